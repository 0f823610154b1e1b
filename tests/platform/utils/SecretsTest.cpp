#include "platform/utils/Secrets.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/utils/Log.h"
#include "tests/support/LogCapture.h"

namespace tarn::utils {

using Cases = std::vector<std::pair<std::string, std::string>>;

static void expectBlanked(const Cases& cases) {
    for (const auto& [text, wanted] : cases) {
        EXPECT_EQ(withoutSecrets(text), wanted);
        EXPECT_EQ(withoutSecrets(wanted), wanted) << "the second time";
    }
}

static void expectReadable(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        EXPECT_EQ(withoutSecrets(text), text);
    }
}

TEST(SecretsTest, OfUrlsArePasswords) {
    expectBlanked({
        {"rtsp://user:geheim@cam/1", "rtsp://user:***@cam/1"},
        {"location=\"http://a:b@h:80/x?y=1\" ! fakesink",
         "location=\"http://a:***@h:80/x?y=1\" ! fakesink"},
        {"from rtsp://u:p@a and rtsp://u:q@b", "from rtsp://u:***@a and rtsp://u:***@b"},
        {"rtsp://u:p@ss@cam/", "rtsp://u:***@cam/"},
        {"rtsp://u:p/a?s#s@cam/", "rtsp://u:***@cam/"},
        {"rtsp://u:@cam/", "rtsp://u:@cam/"},
        {"rtsp://:p@cam/", "rtsp://:***@cam/"},
        {"http://proxy?to=http://u:p@cam/", "http://proxy?to=http://u:***@cam/"},
    });
}

TEST(SecretsTest, OfUrlsAreParametersOfSecretNames) {
    expectBlanked({
        {"srt://h:9000?mode=caller&passphrase=0123456789&latency=20",
         "srt://h:9000?mode=caller&passphrase=***&latency=20"},
        {"srt://h:9000?streamid=#!::r=live/a,m=publish", "srt://h:9000?streamid=***"},
        {"https://h/p?access_token=abc&v=1", "https://h/p?access_token=***&v=1"},
        {"https://h/p?key=abc", "https://h/p?key=***"},
        {"https://h/p?pass=abc&auth=def", "https://h/p?pass=***&auth=***"},
        {"https://h/p?X-Amz-Signature=abc", "https://h/p?X-Amz-Signature=***"},
        {"HTTPS://H/P?TOKEN=ABC", "HTTPS://H/P?TOKEN=***"},
    });
}

TEST(SecretsTest, AreStreamKeysOfRtmp) {
    expectBlanked({
        {"rtmpsink location=rtmp://live.example/app/st-key-1",
         "rtmpsink location=rtmp://live.example/app/***"},
        {"location=\"rtmps://h:443/app/inst/key live=1\"",
         "location=\"rtmps://h:443/app/inst/*** live=1\""},
        {"rtmp2sink location=rtmp://h/app/key?token=1 sync=false",
         "rtmp2sink location=rtmp://h/app/*** sync=false"},
        {"rtmp://u:p@h/app/key", "rtmp://u:***@h/app/***"},
        {"RTMP://h/app/key", "RTMP://h/app/***"},
    });
}

TEST(SecretsTest, ArePropertiesOfSecretNames) {
    expectBlanked({
        {"srtsink passphrase=0123456789 latency=5", "srtsink passphrase=*** latency=5"},
        {"srtsink passphrase = 0123456789 ! x", "srtsink passphrase = *** ! x"},
        {"rtspsrc user-id=me user-pw=\"two words\" latency=5",
         "rtspsrc user-id=me user-pw=\"***\" latency=5"},
        {"a password='it\"s' b", "a password='***' b"},
        {"a password=two\\ words b", "a password=*** b"},
        {"a secret=\"with \\\" inside\" b", "a secret=\"***\" b"},
        {"aesenc key=1f9423681beb9a79215820f6bda73d0f iv=1", "aesenc key=*** iv=1"},
        {"whipsink auth-token=abc.def", "whipsink auth-token=***"},
        {"caps, passphrase=(string)abc x", "caps, passphrase=(string)*** x"},
        {"h, token=(string)\"a b\", n=1", "h, token=(string)\"***\", n=1"},
        {"unclosed password=\"abc def", "unclosed password=\"***"},
        {"PASSWORD=x", "PASSWORD=***"},
        {"password=", "password="},
    });
}

TEST(SecretsTest, AreHeaders) {
    expectBlanked({
        {"Authorization: Bearer abc.def", "Authorization: ***"},
        {"GET / HTTP/1.1\r\nAuthorization: Basic dTpw\r\nHost: h",
         "GET / HTTP/1.1\r\nAuthorization: ***\r\nHost: h"},
        {"-H \"authorization: Digest a=1, b=2\" url", "-H \"authorization: ***\" url"},
        {"Cookie: sid=1; other=2", "Cookie: ***"},
        {"x,Authorization=(string)\\\"Bearer\\ abc\\\" y", "x,Authorization=(string)\\\"***\\\" y"},
    });
}

TEST(SecretsTest, OfPrintedMessagesAreFound) {
    expectBlanked({
        {"{\"passphrase\":\"abc\",\"n\":1}", "{\"passphrase\":\"***\",\"n\":1}"},
        {"{\"key\": \"abc\"}", "{\"key\": \"***\"}"},
        {"passphrase: \"abc\" other: 1", "passphrase: \"***\" other: 1"},
        {"configuration: \"srtsink uri=\\\"srt://h?passphrase=abc\\\" password=\\\"a b\\\" x=1\"",
         "configuration: \"srtsink uri=\\\"srt://h?passphrase=***\\\" password=\\\"***\\\" x=1\""},
        {"properties {\n  name: \"passphrase\"\n  values: \"abc\"\n}\nproperties {\n  name: "
         "\"x\"\n  values: \"y\"\n}",
         "properties {\n  name: \"passphrase\"\n  values: \"***\"\n}\nproperties {\n  name: "
         "\"x\"\n  values: \"y\"\n}"},
    });
}

TEST(SecretsTest, AreNotWhatOperatorsRead) {
    expectReadable({
        "",
        "Service terminated",
        "videotestsrc num-buffers=10 ! x264enc key-int-max=50 pass=qual bitrate=2000 ! mp4mux "
        "streamable=true ! filesink location=/srv/tarn/a.mp4",
        "rtmp://live.example/app",
        "rtmp://live.example/app/",
        "srt://0.0.0.0:9000?mode=listener&latency=120",
        "http://host:8080/path@2x/logo.png",
        "http://[::1]:80/a@b",
        "rtsp://user@cam/1",
        "udp://239.0.0.1:5004",
        "ipc:///tmp/requests",
        "tcp://*:5000",
        "The key frame interval: 50",
        "registry key: Endpoint",
        "public-key=abcdef",
        "rtspsrc protocols=tcp user-id=me",
        "Pass 1: 50 %, keyframes=12, tokens=3",
        "GetInfo request took longer than expected: 6ms, threshold at 5",
        "Deltacast service on ipc:///tmp/x: name=a",
        "application/x-rtp, payload=96, encoding-name=H264",
        "videoconvert ! alpha method=green ! key-color",
    });
}

// Hostile text costs time in proportion to its length.
TEST(SecretsTest, AreLookedForInLinearTime) {
    for (const std::string part :
         {"://", "name:", "name:\"", "key=\"", "a@://b:", "key='\\", "=", " "}) {
        std::string text;
        while (text.size() < 500000) {
            text += part;
        }
        const auto begin = std::chrono::steady_clock::now();
        withoutSecrets(text);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10)) << part;
    }
}

TEST(SecretsTest, DoNotReachTheLog) {
    const test::LogCapture log;
    logError("Cannot play rtsp://u:geheim@cam/1\npassphrase=abc");
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("ERROR Cannot play rtsp://u:***@cam/1\\npassphrase=***"));
}

}  // namespace tarn::utils

#include "platform/tls/CertifiedKey.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "platform/keys/Fingerprint.h"
#include "platform/keys/PrivateFile.h"
#include "tests/support/TemporaryFolder.h"

namespace tarn::tls {
namespace {

using testing::HasSubstr;
using testing::Not;

Validity aDay() {
    const auto now = std::chrono::system_clock::now();
    return {.begin = now, .end = now + std::chrono::hours(24)};
}

struct CertifiedKeyTest : testing::Test {
    std::string refusalOf(const std::string& file) const {
        try {
            readCertifiedKeyFile(file);
        } catch (const keys::KeyFileError& failure) {
            return failure.what();
        }
        return "";
    }
    std::string written(const std::string& content) const {
        const auto file = folder.write("content", content);
        ::chmod(file.c_str(), 0600);
        return file;
    }
    static std::string part(const std::string& pem, const std::string& what) {
        const auto begin = pem.find("-----BEGIN " + what);
        const auto end = pem.find("-----END " + what);
        return pem.substr(begin, pem.find('\n', end) + 1 - begin);
    }

    const test::TemporaryFolder folder;
    const std::string path = folder.path() / "key";
    const CertifiedKey key = generateCertifiedKey("storage", aDay());
};

TEST_F(CertifiedKeyTest, IsReadAsItWasWritten) {
    writeCertifiedKeyFile(path, key);
    const auto read = readCertifiedKeyFile(path);
    EXPECT_EQ(read.fingerprint, key.fingerprint);
    EXPECT_EQ(read.end, key.end);
    EXPECT_TRUE(keys::fingerprintIn(read.fingerprint));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777U, 0600U);
}

TEST_F(CertifiedKeyTest, ExpiresWhenItWasToldTo) {
    const auto end = std::chrono::time_point_cast<std::chrono::seconds>(aDay().end);
    EXPECT_LE(key.end - end, std::chrono::seconds(2));
    EXPECT_GE(key.end - end, std::chrono::seconds(-10));
}

TEST_F(CertifiedKeyTest, EachIsAnother) {
    EXPECT_NE(generateCertifiedKey("storage", aDay()).fingerprint, key.fingerprint);
}

TEST_F(CertifiedKeyTest, IsNotReplaced) {
    writeCertifiedKeyFile(path, key);
    EXPECT_THROW(writeCertifiedKeyFile(path, generateCertifiedKey("storage", aDay())),
                 keys::KeyFileError);
    EXPECT_EQ(readCertifiedKeyFile(path).fingerprint, key.fingerprint);
}

TEST_F(CertifiedKeyTest, ThatOthersMayReadIsNotUsed) {
    writeCertifiedKeyFile(path, key);
    for (const mode_t mode : {0604, 0640, 0620, 0602}) {
        ::chmod(path.c_str(), mode);
        EXPECT_THAT(refusalOf(path), HasSubstr("others than its owner may read or write it"));
    }
}

TEST_F(CertifiedKeyTest, IsAKeyAndItsOwnCertificateInWhateverOrder) {
    const auto secret = part(key.pem, "PRIVATE KEY");
    const auto certificate = part(key.pem, "CERTIFICATE");
    const auto other = generateCertifiedKey("other", aDay());
    EXPECT_EQ(refusalOf(written(certificate + secret)), "");
    EXPECT_EQ(refusalOf(written("about it\n" + secret + "more\n" + certificate)), "");
    EXPECT_THAT(refusalOf(written(secret)), HasSubstr("it holds no key with its certificate"));
    EXPECT_THAT(refusalOf(written(certificate)), HasSubstr("it holds no key with its certificate"));
    EXPECT_THAT(refusalOf(written("")), HasSubstr("it holds no key with its certificate"));
    EXPECT_THAT(refusalOf(written(secret + part(other.pem, "CERTIFICATE"))),
                HasSubstr("its certificate is not that of its key"));
}

TEST_F(CertifiedKeyTest, TheFileIsNeverRepeated) {
    const auto file = written("-----BEGIN PRIVATE KEY-----\nc2VjcmV0\n-----END PRIVATE KEY-----\n");
    EXPECT_THAT(refusalOf(file), Not(HasSubstr("c2Vj")));
}

TEST_F(CertifiedKeyTest, ThatIsTooLargeIsRefusedInsteadOfHalfRead) {
    EXPECT_THAT(refusalOf(written(std::string(100'000, '\n') + key.pem)),
                HasSubstr("it is too large to be a key"));
}

TEST(FingerprintTest, IsTakenAsOtherToolsWriteIt) {
    std::string colons = "AB";
    std::string plain = "ab";
    for (int i = 1; i < 32; ++i) {
        colons += ":0f";
        plain += "0f";
    }
    EXPECT_EQ(keys::fingerprintIn(colons), plain);
    EXPECT_EQ(keys::fingerprintIn(plain), plain);
}

TEST(FingerprintTest, IsNothingElse) {
    const std::string good(64, 'a');
    std::string shifted = good + std::string(31, 'b');
    for (const auto& text : {std::string(), good.substr(1), good + "a", good.substr(1) + "g",
                             good.substr(1) + " ", shifted}) {
        EXPECT_FALSE(keys::fingerprintIn(text)) << text;
    }
}

TEST(FingerprintTest, OrTheFileThatHoldsIt) {
    const test::TemporaryFolder folder;
    const std::string print(64, 'a');
    EXPECT_EQ(keys::readFingerprint(print), print);
    EXPECT_EQ(keys::readFingerprint(folder.write("one", keys::fingerprintFileText(print))), print);
    EXPECT_EQ(keys::readFingerprint(folder.write("two", print + "\n")), print);
    EXPECT_THROW(keys::readFingerprint(folder.write("three", "nothing\n")), keys::KeyFileError);
    EXPECT_THROW(keys::readFingerprint((folder.path() / "none").string()), keys::KeyFileError);
}

}  // namespace
}  // namespace tarn::tls

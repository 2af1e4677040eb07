/*
 * Checks foundation::VerifyUpdateSignature with a fresh SigningKey for each test. Content signed
 * by the key verifies, including an empty file. Each BadCase first spoils the file, its .sig or
 * the hex key, and verification must then fail.
 */
#include "foundation/update/UpdateSignature.h"

#include "tests/agent/update/UpdateFixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::WriteFile;
using update_tests::SigningKey;

class UpdateSignatureTest : public ::testing::Test {
protected:
    testing_support::TestSandbox sandbox;
    std::string file = sandbox.Root() + "/url.dif";
    SigningKey key;
};

TEST_F(UpdateSignatureTest, SignatureOfTheContentVerifies) {
    WriteFile(file, "#\tfields\thost\r\n");
    key.Sign(file);
    EXPECT_TRUE(foundation::VerifyUpdateSignature(file, key.PublicHex()));
}

TEST_F(UpdateSignatureTest, EmptyFileCanBeSigned) {
    WriteFile(file, "");
    key.Sign(file);
    EXPECT_TRUE(foundation::VerifyUpdateSignature(file, key.PublicHex()));
}

struct BadCase {
    const char* name;
    std::function<std::string(const std::string& file, const SigningKey& key)> spoil;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadSignatureTest : public UpdateSignatureTest,
                         public ::testing::WithParamInterface<BadCase> {};

// spoil returns the key to verify with, after spoiling the file or its signature.
TEST_P(BadSignatureTest, Fails) {
    WriteFile(file, "treść");
    key.Sign(file);
    // `spoil` may change the file or its signature, and returns the hex key to verify with.
    const std::string keyHex = GetParam().spoil(file, key);
    EXPECT_FALSE(foundation::VerifyUpdateSignature(file, keyHex));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSignatureTest,
    ::testing::Values(
        BadCase{"NoSignatureFile",
                [](const std::string& f, const SigningKey& k) {
                    std::remove((f + ".sig").c_str());
                    return k.PublicHex();
                }},
        BadCase{"ContentChanged",
                [](const std::string& f, const SigningKey& k) {
                    WriteFile(f, "treść!");
                    return k.PublicHex();
                }},
        BadCase{"ShortSignature",
                [](const std::string& f, const SigningKey& k) {
                    // The signature is cut to its first 63 bytes.
                    WriteFile(f + ".sig", update_tests::ReadFile(f + ".sig").substr(0, 63));
                    return k.PublicHex();
                }},
        BadCase{"OtherKey",
                [](const std::string&, const SigningKey&) { return SigningKey().PublicHex(); }},
        BadCase{"EmptyKey", [](const std::string&, const SigningKey&) { return std::string(); }},
        BadCase{"ShortKey", [](const std::string&,
                               const SigningKey& k) { return k.PublicHex().substr(0, 62); }},
        BadCase{"KeyWithTrailingText",
                [](const std::string&, const SigningKey& k) { return k.PublicHex() + "zz"; }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The update's signed list: what it accepts, what refuses it whole, and the
// digest a file is checked by.
#include "foundation/update/UpdateManifest.h"

#include "foundation/update/UpdateFileNames.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>

namespace {

using foundation::ParseManifest;

const std::string kDigest(64, 'a');

struct ListText {
    const char* name;
    std::string text;
    bool accepted;
    std::string error; // the start of the refusal
};

void PrintTo(const ListText& c, std::ostream* os) {
    *os << c.name;
}

class ManifestText : public ::testing::TestWithParam<ListText> {};

TEST_P(ManifestText, IsAcceptedOrRefusedWhole) {
    std::string error;
    auto manifest = ParseManifest(GetParam().text, error);
    EXPECT_EQ(manifest.has_value(), GetParam().accepted) << error;
    if (!GetParam().accepted) {
        EXPECT_EQ(error.substr(0, GetParam().error.size()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestText,
    ::testing::Values(
        ListText{"SerialOnly", "serial\t1\n", true, ""},
        ListText{"FilesWithCrLf",
                 "serial\t7\r\nurl.dif\t10\t" + kDigest + "\r\nżółw ω.zip\t0\t" + kDigest + "\r\n",
                 true, ""},
        ListText{"Empty", "", false, "pusta lista"},
        ListText{"NoSerialFirst", "url.dif\t10\t" + kDigest + "\nserial\t1\n", false, "wiersz 1"},
        ListText{"SerialNotANumber", "serial\tx1\n", false, "wiersz 1"},
        ListText{"NegativeSerial", "serial\t-1\n", false, "wiersz 1"},
        ListText{"SerialTooLarge", "serial\t99999999999999999999\n", false, "wiersz 1"},
        ListText{"SpacesForTabs", "serial 1\n", false, "wiersz 1"},
        ListText{"NegativeSize", "serial\t1\na\t-1\t" + kDigest + "\n", false, "wiersz 2"},
        ListText{"UpperCaseDigest", "serial\t1\na\t1\t" + std::string(64, 'A') + "\n", false,
                 "wiersz 2"},
        ListText{"ShortDigest", "serial\t1\na\t1\t" + std::string(63, 'a') + "\n", false,
                 "wiersz 2"},
        ListText{"ExtraField", "serial\t1\na\t1\t" + kDigest + "\tx\n", false, "wiersz 2"},
        ListText{"EmptyName", "serial\t1\n\t1\t" + kDigest + "\n", false, "wiersz 2"},
        ListText{"RepeatedName", "serial\t1\na\t1\t" + kDigest + "\na\t2\t" + kDigest + "\n", false,
                 "wiersz 3: plik a wymieniony dwukrotnie"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file matches its line only with the same name, size and SHA-256; the
// list itself counts only with its signature.
TEST(Manifest, FileMatchesItsLineAndTheListItsSignature) {
    testing_support::TestSandbox sandbox;
    testing_support::SigningKey key;
    const std::string file = sandbox.Root() + "/url.dif";
    testing_support::WriteFile(file, "abc");
    const std::string text = "serial\t3\nurl.dif\t3\t"
                             "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n";
    const std::string list = sandbox.Root() + "/update.man";
    testing_support::WriteFile(list, text);
    std::string error;
    EXPECT_FALSE(foundation::LoadSignedManifest(list, key.PublicHex(), error)) << "unsigned";
    key.Sign(list);
    auto manifest = foundation::LoadSignedManifest(list, key.PublicHex(), error);
    ASSERT_TRUE(manifest) << error;
    EXPECT_EQ(manifest->serial, 3u);
    EXPECT_EQ(manifest->TotalSize(), 3);
    EXPECT_TRUE(foundation::MatchesManifest(*manifest, "url.dif", file));
    EXPECT_FALSE(foundation::MatchesManifest(*manifest, "word.dif", file));
    testing_support::WriteFile(file, "abd");
    EXPECT_FALSE(foundation::MatchesManifest(*manifest, "url.dif", file));
    testing_support::WriteFile(list, text + "word.dif\t3\t" + std::string(64, '0') + "\n");
    EXPECT_FALSE(foundation::LoadSignedManifest(list, key.PublicHex(), error))
        << "changed after signing";
    EXPECT_FALSE(foundation::IsPlainFileName("update.man")) << "a download never replaces it";
    EXPECT_FALSE(foundation::IsPlainFileName("Update.MAN"));
}

} // namespace

/*
 * Exercises platform::RegistryKey, which keeps each key as a values.ini file in a folder under its
 * hive's folder inside a TestSandbox root. The tests cover round trips of string and binary
 * values, case-blind names and paths, escaping of path components, missing keys and values, type
 * mismatches, permissions for read-only handles, the nobody user and root-only keys, rejection of
 * corrupt files, sharing between processes, and key deletion. Most tests create a key, write
 * through it, then reopen it read-only or stat its file to check what was stored.
 */
#include "platform/registry/RegistryKey.h"

#include "tests/common/ScopedLocale.h"
#include "tests/platform/registry/RegistryFixture.h"

#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

using platform::Access;
using platform::Hive;
using platform::KeyVisibility;
using platform::RegistryError;
using platform::RegistryKey;
using registry_test::kVigilorKey;
using registry_test::RegistryFixture;
using testing::ElementsAre;
using testing::HasSubstr;

namespace platform {

// A hive case is named as the registry names the hive.
void PrintTo(Hive hive, std::ostream* os) {
    *os << RegistryKey::HiveName(hive);
}

} // namespace platform

namespace {

class RegistryKeyTest : public RegistryFixture {};

// Run once per hive, LocalMachine and CurrentUser, each named by RegistryKey::HiveName.
class RegistryHiveTest : public RegistryFixture, public testing::WithParamInterface<Hive> {};

TEST_P(RegistryHiveTest, StringsAndBinaryValuesKeepEveryByte) {
    // The explicit length 29 keeps the embedded NUL and the bytes after it, which a plain C string
    // would cut off.
    const std::string awkward("line1\r\nline2\t%41=x;[y]\0tail\xB9\xFF", 29);
    // Binary data including 0x00 and 0xFF must come back unchanged.
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x0A, 0x25, 0x3D};
    {
        // The writing handle ends with this block, so the reads below go through a separate
        // read-only handle opened after writing finished.
        auto key = RegistryKey::Open(GetParam(), kVigilorKey, Access::ReadWrite, true);
        key.WriteString("Plain", "/opt/vigilor/");
        key.WriteString("Awkward", awkward);
        key.WriteString("Empty", "");
        // The empty name is stored and read back like any other name.
        key.WriteString("", "default value");
        // A name holding '=', '%' and a newline must stay intact even though stored lines use '='
        // and line breaks as separators.
        key.WriteString("name=with%odd\nchars", "v");
        key.WriteBinary("Layout", bytes);
    }
    auto key = RegistryKey::Open(GetParam(), kVigilorKey, Access::Read, false);
    EXPECT_EQ(key.ReadString("Plain"), "/opt/vigilor/");
    EXPECT_EQ(key.ReadString("Awkward"), awkward);
    EXPECT_EQ(key.ReadString("Empty"), "");
    EXPECT_EQ(key.ReadString(""), "default value");
    EXPECT_EQ(key.ReadString("name=with%odd\nchars"), "v");
    EXPECT_EQ(key.ReadBinary("Layout"), bytes);
    // A value written with WriteBinary reports ValueType::Binary.
    EXPECT_EQ(key.GetValueType("Layout"), platform::ValueType::Binary);
}

TEST_P(RegistryHiveTest, OverwriteKeepsOneValue) {
    auto key = RegistryKey::Open(GetParam(), kVigilorKey, Access::ReadWrite, true);
    key.WriteString("Name", "first");
    // Names compare without case, so this write replaces "Name"; ValueNames keeps the spelling
    // first written.
    key.WriteString("NAME", "second");
    EXPECT_EQ(key.ReadString("name"), "second");
    EXPECT_THAT(key.ValueNames(), ElementsAre("Name"));
}

INSTANTIATE_TEST_SUITE_P(Hives, RegistryHiveTest,
                         testing::Values(Hive::LocalMachine, Hive::CurrentUser),
                         [](const auto& info) {
                             return std::string(RegistryKey::HiveName(info.param));
                         });

TEST_F(RegistryKeyTest, KeyPathsCompareWithoutCaseAndSurroundingBackslashes) {
    RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, true)
        .WriteString("A", "1");
    // Each spelling differs in case, in a missing leading backslash, an extra trailing one or a
    // doubled leading one, and all must reach the same key.
    for (const char* spelling :
         {"\\software\\quillmoor\\vigilor1", "SOFTWARE\\Quillmoor\\Vigilor1\\",
          "\\\\SoftWare\\QUILLMOOR\\vigilor1"}) {
        EXPECT_TRUE(RegistryKey::KeyExists(Hive::LocalMachine, spelling)) << spelling;
        EXPECT_EQ(
            RegistryKey::Open(Hive::LocalMachine, spelling, Access::Read, false).ReadString("a"),
            "1")
            << spelling;
    }
}

// Names fold A-Z only: under a Polish single-byte locale the C library would
// also fold "\xA3" (capital L with stroke) to "\xB3", joining two names.
TEST_F(RegistryKeyTest, NamesFoldOnlyAsciiLettersUnderThePolishLocale) {
    // Ok false means the locale could not be set, and the test is skipped rather than failed.
    testing_support::ScopedLocale polish("pl_PL.ISO-8859-2");
    if (!polish.Ok())
        GTEST_SKIP() << "locale pl_PL.ISO-8859-2 is not installed (run scripts/install-deps.sh)";

    RegistryKey::Open(Hive::LocalMachine, "\\SOFTWARE\\\xA3", Access::ReadWrite, true)
        .WriteString("\xA3", "capital");
    // The key reached with a lowercase "software" is the one created above, because ASCII letters
    // still fold under this locale.
    auto key = RegistryKey::Open(Hive::LocalMachine, "\\software\\\xA3", Access::ReadWrite, false);
    // With the locale's own folding this write would replace the value named by byte 0xA3; both
    // must stay separate.
    key.WriteString("\xB3", "small");
    EXPECT_EQ(key.ReadString("\xA3"), "capital");
    EXPECT_EQ(key.ReadString("\xB3"), "small");
    // The same holds for key components: the 0xB3 spelling names another key, which does not
    // exist.
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, "\\SOFTWARE\\\xB3"));
}

TEST_F(RegistryKeyTest, KeysNeverEscapeTheirHive) {
    // The path mixes "..", "." and a '/' inside a component; each component becomes its own
    // escaped folder name, so nothing lands outside the hive folder.
    auto key = RegistryKey::Open(Hive::LocalMachine, "\\..\\..\\x/y\\.", Access::ReadWrite, true);
    key.WriteString("v", "1");
    // Path returns the spelling as given, not the escaped folder form.
    EXPECT_EQ(key.Path(), "\\..\\..\\x/y\\.");
    EXPECT_EQ(::access((RegistryKey::HiveFolder(Hive::LocalMachine) +
                        "/%2e%2e/%2e%2e/x%2fy/%2e/values.ini")
                           .c_str(),
                       F_OK),
              0);
    // The hive folder is <root>/etc/vigilor/registry/HKLM, and no values.ini may appear two levels
    // above it.
    EXPECT_EQ(::access((sandbox_.Root() + "/etc/vigilor/values.ini").c_str(), F_OK), -1);
}

TEST_F(RegistryKeyTest, MissingValueAndMissingKey) {
    auto key = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, true);
    // A missing value reads as nullopt for both types, and DeleteValue returns false rather than
    // throwing.
    EXPECT_EQ(key.ReadString("VigilorPath"), std::nullopt);
    EXPECT_EQ(key.ReadBinary("VigilorPath"), std::nullopt);
    EXPECT_FALSE(key.ValueExists("VigilorPath"));
    EXPECT_FALSE(key.DeleteValue("VigilorPath"));
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, "\\SOFTWARE\\Other"));
    // Opening a missing key without create throws, and the message names the hive prefix with the
    // full path.
    try {
        (void)RegistryKey::Open(Hive::LocalMachine, "\\SOFTWARE\\Other", Access::Read, false);
        FAIL() << "a missing key opened";
    } catch (const RegistryError& error) {
        EXPECT_THAT(error.what(), HasSubstr("HKLM\\SOFTWARE\\Other"));
        EXPECT_THAT(error.what(), HasSubstr("does not exist"));
    }
}

TEST_F(RegistryKeyTest, ValueOfTheOtherTypeIsAnError) {
    auto key = RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::ReadWrite, true);
    key.WriteBinary("Bin", {1, 2});
    key.WriteString("Str", "x");
    // Reading through the accessor of the other type throws instead of converting the value.
    EXPECT_THROW((void)key.ReadString("Bin"), RegistryError);
    EXPECT_THROW((void)key.ReadBinary("Str"), RegistryError);
}

// A key path that cannot be created and the text its error must contain.
struct UncreatableCase {
    const char* name;
    const char* keyPath;
    const char* message;
};

void PrintTo(const UncreatableCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryUncreatable : public RegistryFixture,
                            public testing::WithParamInterface<UncreatableCase> {};

TEST_P(RegistryUncreatable, KeyThatCannotBeCreatedIsAnError) {
    // ExpectRegistryError gives 1 when nothing throws and 2 for other text, so comparing to 0
    // demands exactly this failure.
    EXPECT_EQ(ExpectRegistryError(
                  [] {
                      (void)RegistryKey::Open(Hive::CurrentUser, GetParam().keyPath,
                                              Access::ReadWrite, true);
                  },
                  GetParam().message),
              0);
    // A failed create leaves nothing behind, not even the first component \a.
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::CurrentUser, "\\a"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryUncreatable,
                         testing::Values(UncreatableCase{"EmptyName", "\\a\\\\b", "empty name"},
                                         UncreatableCase{
                                             "TooLong",
                                             "\\a\\%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"
                                             "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"
                                             "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
                                             "too long"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryKeyTest, KeyUnderAnUnwritableFolderIsAnError) {
    // The config home is pointed below an ordinary file, so the hive folder cannot be created; the
    // error must name the key with its HKCU prefix.
    std::ofstream(sandbox_.Root() + "/plainfile") << "x";
    ::setenv("XDG_CONFIG_HOME", (sandbox_.Root() + "/plainfile/config").c_str(), 1);
    EXPECT_EQ(ExpectRegistryError(
                  [] {
                      (void)RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::ReadWrite,
                                              true);
                  },
                  "HKCU\\SOFTWARE\\Quillmoor\\Vigilor1"),
              0);
}

TEST_F(RegistryKeyTest, ReadOnlyKeyRefusesChanges) {
    RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::ReadWrite, true)
        .WriteString("A", "1");
    // The file's exact text is kept to prove that the refused calls below change nothing on disk.
    std::string before =
        testing_support::ReadFile(ValuesFile(Hive::CurrentUser, "software/quillmoor/vigilor1"));
    auto key = RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::Read, false);
    // Every change through a read-only handle throws, including DeleteValue of a value that
    // exists.
    EXPECT_THROW(key.WriteString("A", "2"), RegistryError);
    EXPECT_THROW(key.WriteBinary("B", {1}), RegistryError);
    EXPECT_THROW(key.DeleteValue("A"), RegistryError);
    EXPECT_EQ(key.ReadString("A"), "1");
    EXPECT_EQ(
        testing_support::ReadFile(ValuesFile(Hive::CurrentUser, "software/quillmoor/vigilor1")),
        before);
}

TEST_F(RegistryKeyTest, NobodyReadsButCannotChangeTheMachineHive) {
    RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, true)
        .WriteString("VigilorPath", "/opt/vigilor/");
    // Each lambda returns 0 for the expected outcome, and the test expects RunAsNobody to yield 0.
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  auto key =
                      RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, false);
                  return key.ReadString("VigilorPath") == "/opt/vigilor/" ? 0 : 1;
              }),
              0);
    // Opening the machine key for writing is refused to nobody even without create.
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return ExpectRegistryError(
                      [] {
                          (void)RegistryKey::Open(Hive::LocalMachine, kVigilorKey,
                                                  Access::ReadWrite, false);
                      },
                      "access denied");
              }),
              0);
    // Creating a key is refused even when only read access is asked for.
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return ExpectRegistryError(
                      [] {
                          (void)RegistryKey::Open(Hive::LocalMachine, "\\SOFTWARE\\New",
                                                  Access::Read, true);
                      },
                      "access denied");
              }),
              0);
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return ExpectRegistryError(
                      [] { RegistryKey::DeleteKey(Hive::LocalMachine, kVigilorKey); },
                      "access denied");
              }),
              0);
    // Back as the test's own user, the value is intact and \SOFTWARE\New was never made.
    EXPECT_EQ(RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, false)
                  .ReadString("VigilorPath"),
              "/opt/vigilor/");
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, "\\SOFTWARE\\New"));
}

TEST_F(RegistryKeyTest, RootOnlyKeyIsHiddenFromOtherUsers) {
    const std::string secrets = std::string(kVigilorKey) + "\\Secrets";
    // RootOnly on create gives the key's file mode 0600, so another user cannot even read it.
    RegistryKey::Open(Hive::LocalMachine, secrets, Access::ReadWrite, true, KeyVisibility::RootOnly)
        .WriteString("DatabasePassword", "WrzosiskoK");
    std::string file = ValuesFile(Hive::LocalMachine, "software/quillmoor/vigilor1/secrets");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing_support::RunAsNobody([&] {
                  return ExpectRegistryError(
                      [&] {
                          (void)RegistryKey::Open(Hive::LocalMachine, secrets, Access::Read, false)
                              .ReadString("DatabasePassword");
                      },
                      "access denied");
              }),
              0);
}

TEST_F(RegistryKeyTest, OpeningAsRootOnlyNarrowsAnExistingKey) {
    const std::string secrets = std::string(kVigilorKey) + "\\Secrets";
    RegistryKey::Open(Hive::LocalMachine, secrets, Access::ReadWrite, true).WriteString("A", "1");
    // Reopening an ordinary key with RootOnly narrows its existing file to 0600 as well.
    RegistryKey::Open(Hive::LocalMachine, secrets, Access::ReadWrite, true, KeyVisibility::RootOnly)
        .WriteString("B", "2");
    struct stat st {};
    ASSERT_EQ(
        ::stat(ValuesFile(Hive::LocalMachine, "software/quillmoor/vigilor1/secrets").c_str(), &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Text put in place of a key's values.ini and a phrase its error must include.
struct CorruptCase {
    const char* name;
    std::string contents;
    const char* message;
};

void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryCorrupt : public RegistryFixture, public testing::WithParamInterface<CorruptCase> {};

TEST_P(RegistryCorrupt, CorruptOrForeignFileIsAnErrorAndStaysAsItWas) {
    RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, true)
        .WriteString("A", "1");
    std::string file = ValuesFile(Hive::LocalMachine, "software/quillmoor/vigilor1");
    // Replaces the file written above; Open without create still succeeds, and the errors come
    // with each read, write or delete.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << GetParam().contents;
    auto key = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, false);
    for (const std::function<void()>& action : std::vector<std::function<void()>>{
             [&] { (void)key.ReadString("A"); }, [&] { key.WriteString("A", "2"); },
             [&] { key.DeleteValue("A"); }}) {
        // Each action must throw a RegistryError naming the file path and the case's phrase.
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const RegistryError& error) {
            EXPECT_THAT(error.what(), HasSubstr(file));
            EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
        }
    }
    // No failed action may rewrite or repair the file.
    EXPECT_EQ(testing_support::ReadFile(file), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCorrupt,
    testing::Values(
        CorruptCase{"Empty", "", "incomplete"},
        CorruptCase{"Foreign", "[Desktop Entry]\nName=x\n", "not a registry key file"},
        CorruptCase{"OtherKey", "; vigilor-registry 1\n[\\SOFTWARE\\Other]\nA=sz:1\n",
                    "another key"},
        CorruptCase{"NoType", "; vigilor-registry 1\n[\\SOFTWARE\\Quillmoor\\Vigilor1]\nA=1\n",
                    "line 3"},
        CorruptCase{"BadHex", "; vigilor-registry 1\n[\\SOFTWARE\\Quillmoor\\Vigilor1]\nA=hex:0g\n",
                    "line 3"},
        CorruptCase{"BadEscape",
                    "; vigilor-registry 1\n[\\SOFTWARE\\Quillmoor\\Vigilor1]\nA=sz:%4\n", "line 3"},
        CorruptCase{"Twice",
                    "; vigilor-registry 1\n[\\SOFTWARE\\Quillmoor\\Vigilor1]\nA=sz:1\na=sz:2\n",
                    "twice"},
        CorruptCase{"Binary",
                    std::string("\x7f"
                                "ELF\0\0\x01",
                                7),
                    "not a registry key file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryKeyTest, ChangesOfOtherProcessesAreSeenAtOnce) {
    // Opened before the child writes; the later read must see the child's value without reopening.
    auto key = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, true);
    EXPECT_EQ(key.ReadString("A"), std::nullopt);
    // The child writes through its own handle and ends with _exit, which skips destructors and
    // gtest's exit handling in the forked copy.
    pid_t child = ::fork();
    if (child == 0) {
        RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, false)
            .WriteString("A", "from child");
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(key.ReadString("A"), "from child");
}

// Six processes each write 40 distinct names at once; all 240 must be present afterwards, so
// writes from separate processes to one key must not overwrite each other's values.
TEST_F(RegistryKeyTest, ConcurrentWritersLoseNoValue) {
    constexpr int kWriters = 6;
    constexpr int kValuesEach = 40;
    (void)RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, true);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t child = ::fork();
        if (child == 0) {
            auto key = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::ReadWrite, false);
            for (int i = 0; i < kValuesEach; ++i)
                key.WriteString("w" + std::to_string(w) + "v" + std::to_string(i),
                                std::to_string(i));
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 0 means the child reached _exit(0), so none of its writes threw.
        EXPECT_EQ(status, 0);
    }
    auto key = RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, false);
    EXPECT_EQ(key.ValueNames().size(), static_cast<std::size_t>(kWriters * kValuesEach));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(key.ReadString("w" + std::to_string(w) + "v" + std::to_string(i)),
                      std::to_string(i));
}

TEST_F(RegistryKeyTest, DeleteKeyTakesItsSubkeys) {
    RegistryKey::Open(Hive::CurrentUser, std::string(kVigilorKey) + "\\Forms\\Main",
                      Access::ReadWrite, true)
        .WriteString("Left", "10");
    // A handle opened before the key is deleted; writing through it afterwards must fail with
    // "deleted".
    auto open = RegistryKey::Open(Hive::CurrentUser, std::string(kVigilorKey) + "\\Forms",
                                  Access::ReadWrite, false);
    // The path matches without case, and the Main subkey goes with it while the parent key stays.
    EXPECT_TRUE(RegistryKey::DeleteKey(Hive::CurrentUser, std::string(kVigilorKey) + "\\FORMS"));
    EXPECT_FALSE(
        RegistryKey::KeyExists(Hive::CurrentUser, std::string(kVigilorKey) + "\\Forms\\Main"));
    EXPECT_TRUE(RegistryKey::KeyExists(Hive::CurrentUser, kVigilorKey));
    // Deleting a key that is already gone returns false instead of throwing.
    EXPECT_FALSE(RegistryKey::DeleteKey(Hive::CurrentUser, std::string(kVigilorKey) + "\\Forms"));
    EXPECT_EQ(ExpectRegistryError([&] { open.WriteString("A", "1"); }, "deleted"), 0);
    // The hive root itself cannot be deleted.
    EXPECT_THROW(RegistryKey::DeleteKey(Hive::CurrentUser, "\\"), RegistryError);
}

TEST_F(RegistryKeyTest, DeleteValueRemovesOnlyThatValue) {
    auto key = RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::ReadWrite, true);
    key.WriteString("A", "1");
    key.WriteBinary("B", {2});
    // Lowercase "a" deletes "A" and leaves the binary value B.
    EXPECT_TRUE(key.DeleteValue("a"));
    EXPECT_THAT(key.ValueNames(), ElementsAre("B"));
}

TEST_F(RegistryKeyTest, UserHiveFollowsXdgConfigHomeElseHome) {
    // The expected folder shows the sandbox's config home at <root>/config; once XDG_CONFIG_HOME
    // is unset the folder comes from HOME plus /.config, and HOME is restored afterwards.
    EXPECT_EQ(RegistryKey::HiveFolder(Hive::CurrentUser),
              sandbox_.Root() + "/config/vigilor/registry");
    ::unsetenv("XDG_CONFIG_HOME");
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (sandbox_.Root() + "/home").c_str(), 1);
    EXPECT_EQ(RegistryKey::HiveFolder(Hive::CurrentUser),
              sandbox_.Root() + "/home/.config/vigilor/registry");
    ::setenv("HOME", home.c_str(), 1);
    // The machine hive lives under the sandbox root, at etc/vigilor/registry/HKLM.
    EXPECT_EQ(RegistryKey::HiveFolder(Hive::LocalMachine),
              sandbox_.Root() + "/etc/vigilor/registry/HKLM");
}

} // namespace

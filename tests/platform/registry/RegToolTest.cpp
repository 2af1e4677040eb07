/*
 * Runs the built vigilor-reg command-line tool as a child process inside the registry sandbox and
 * checks its exit codes, its output and the registry state it leaves. Run wraps the tool in
 * /bin/sh so stdout and stderr both land in a file, then returns the exit code with that file's
 * text; RegistryKey and the SystemSettings readers check the effect directly. The parameterised
 * suite lists misuse: exit code 2 for wrong usage, 1 for a missing key, 3 for errors such as a bad
 * key path or unreadable ini files.
 */
#include "platform/process/Process.h"
#include "platform/registry/SystemSettings.h"
#include "tests/platform/registry/RegistryFixture.h"

#include <sys/stat.h>

using platform::Access;
using platform::Hive;
using platform::RegistryKey;
using registry_test::kVigilorKey;
using registry_test::RegistryFixture;

namespace {

class RegToolTest : public RegistryFixture {
protected:
    // Exit code and the combined stdout and stderr of one run.
    struct Result {
        int exitCode;
        std::string output;
    };

    Result Run(std::vector<std::string> args) {
        std::string out = sandbox_.Root() + "/out.txt";
        // Under sh -c the word after the script becomes $0 and the rest $@, so exec "$0" "$@" runs
        // the tool with the test's arguments unchanged and redirects both streams into out.txt.
        std::string command = "exec \"$0\" \"$@\" > " + out + " 2>&1";
        args.insert(args.begin(), {"-c", command, testing_support::BuiltBinary("vigilor-reg")});
        auto pid = platform::StartProgram("/bin/sh", args);
        if (!pid)
            return {-1, ""};
        // A failed start, or a wait that yields no exit code within 30 seconds, reads as -1.
        return {platform::WaitForProgram(*pid, 30000).value_or(-1), testing_support::ReadFile(out)};
    }
};

TEST_F(RegToolTest, SetGetAndDeleteAValue) {
    EXPECT_EQ(Run({"set", "HKLM", kVigilorKey, "VigilorPath", "/opt/vigilor/"}).exitCode, 0);
    EXPECT_EQ(RegistryKey::Open(Hive::LocalMachine, kVigilorKey, Access::Read, false)
                  .ReadString("VigilorPath"),
              "/opt/vigilor/");
    // The key path and value name given in other case still find the value set above.
    Result got = Run({"get", "HKLM", "\\software\\quillmoor\\vigilor1", "vigilorpath"});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "/opt/vigilor/\n");
    EXPECT_EQ(Run({"delete", "HKLM", kVigilorKey, "VigilorPath"}).exitCode, 0);
    // Once the value is deleted, get and a second delete both report 1; delete with no value name
    // then removes the whole key.
    EXPECT_EQ(Run({"get", "HKLM", kVigilorKey, "VigilorPath"}).exitCode, 1);
    EXPECT_EQ(Run({"delete", "HKLM", kVigilorKey, "VigilorPath"}).exitCode, 1);
    EXPECT_EQ(Run({"delete", "HKLM", kVigilorKey}).exitCode, 0);
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, kVigilorKey));
}

TEST_F(RegToolTest, BinaryValuesPrintAsHex) {
    RegistryKey::Open(Hive::CurrentUser, kVigilorKey, Access::ReadWrite, true)
        .WriteBinary("B", {0, 0xAB});
    Result got = Run({"get", "HKCU", kVigilorKey, "B"});
    EXPECT_EQ(got.exitCode, 0);
    // Each byte prints as two lowercase hex digits after "hex:", so bytes 0 and 0xAB give
    // "hex:00ab".
    EXPECT_EQ(got.output, "hex:00ab\n");
}

TEST_F(RegToolTest, RootOnlySwitchHidesTheKey) {
    std::string secrets = std::string(kVigilorKey) + "\\Secrets";
    // --root-only must leave the key's values.ini with mode 0600, readable and writable by its
    // owner alone.
    EXPECT_EQ(Run({"set", "HKLM", secrets, "DatabasePassword", "x", "--root-only"}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(
        ::stat(ValuesFile(Hive::LocalMachine, "software/quillmoor/vigilor1/secrets").c_str(), &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegToolTest, ImportSettingsInstallsBothFiles) {
    EXPECT_EQ(Run({"import-settings", testing_support::SourcePath("data/settings/Settings.ini"),
                   testing_support::SourcePath("data/settings/Secrets.ini")})
                  .exitCode,
              0);
    // Values from the settings file must reach the setting reader and those from the secrets file
    // the secret reader.
    EXPECT_EQ(platform::ReadInstallSetting("ErrorReportMail"), "bledy@vigilor.info");
    EXPECT_EQ(platform::ReadInstallSecret("DatabasePassword"), "WrzosiskoK");
}

// One misuse: the arguments given to the tool and the exit code it must return; every case must
// also print something.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

// Shows each case in gtest output by its name field alone.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class RegToolExitCodes : public RegToolTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(RegToolExitCodes, WrongUseAndErrorsHaveTheirOwnCodes) {
    Result result = Run(GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.output;
    EXPECT_FALSE(result.output.empty());
}

// Test names come from the name field, so each case is reported as, say,
// Cases/RegToolExitCodes.NoCommand.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegToolExitCodes,
    testing::Values(UsageCase{"NoCommand", {}, 2},
                    UsageCase{"UnknownHive", {"get", "HKXX", "\\a", "b"}, 2},
                    UsageCase{"MissingValueArgument", {"set", "HKLM", "\\a", "b"}, 2},
                    UsageCase{"UnknownSwitch", {"set", "HKLM", "\\a", "b", "c", "--all"}, 2},
                    UsageCase{"MissingKey", {"get", "HKLM", "\\none", "b"}, 1},
                    UsageCase{"BadKeyPath", {"set", "HKLM", "\\a\\\\b", "n", "v"}, 3},
                    UsageCase{"MissingIni",
                              {"import-settings", "/nonexistent/a.ini", "/nonexistent/b.ini"},
                              3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

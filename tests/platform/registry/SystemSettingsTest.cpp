/*
 * Tests platform::InstallDefaultSettings with the readers ReadInstallSetting, ReadInstallSecret
 * and ReadInstallSettings. Installing parses two ini files of name=value lines, a settings file
 * and a secrets file, into the sandboxed registry; settings are readable by any user, secrets only
 * by root, and a secret's name never reads as a setting. Tests use the shipped files from
 * data/settings or small ones written into the sandbox, and check line parsing, errors that name
 * the file and line, and that a bad file installs nothing.
 */
#include "platform/registry/SystemSettings.h"

#include "tests/platform/registry/RegistryFixture.h"

#include <fstream>
#include <gmock/gmock.h>

using platform::RegistryError;
using registry_test::RegistryFixture;
using testing::HasSubstr;

namespace {

class SystemSettingsTest : public RegistryFixture {
protected:
    // Writes the text in binary mode, so tests control CR and LF bytes exactly; returns the file's
    // path.
    std::string WriteIni(const std::string& name, const std::string& text) {
        std::string path = sandbox_.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Shipped(const std::string& name) {
        return testing_support::SourcePath("data/settings/" + name);
    }
};

TEST_F(SystemSettingsTest, ShippedSettingsAreInstalledAndReadBack) {
    platform::InstallDefaultSettings(Shipped("Settings.ini"), Shipped("Secrets.ini"));
    // Names from the shipped settings file read back, and a value present but empty reads as ""
    // rather than nullopt.
    EXPECT_EQ(platform::ReadInstallSetting("WordListKey"), "Kr0pla-Rosy7");
    EXPECT_EQ(platform::ReadInstallSetting("PassThroughDomains"), "vigilor.info,quillmoor.pl");
    EXPECT_EQ(platform::ReadInstallSetting("UpdatePublicKey"), "");
    EXPECT_EQ(platform::ReadInstallSecret("DatabasePassword"), "WrzosiskoK");
    // A secret's name is invisible to the setting reader.
    EXPECT_EQ(platform::ReadInstallSetting("DatabasePassword"), std::nullopt);
    EXPECT_EQ(platform::ReadInstallSetting("Missing"), std::nullopt);
    // Several at once, each as read alone, a secret no setting.
    using Values = std::vector<std::optional<std::string>>;
    // Results come back in request order, one per name, each as a single read would return it.
    EXPECT_EQ(platform::ReadInstallSettings(
                  {"PassThroughDomains", "Missing", "DatabasePassword", "WordListKey"}),
              (Values{"vigilor.info,quillmoor.pl", std::nullopt, std::nullopt, "Kr0pla-Rosy7"}));
}

TEST_F(SystemSettingsTest, NothingInstalledReadsAsMissing) {
    // Before any install every name reads as nullopt rather than raising an error.
    EXPECT_EQ(platform::ReadInstallSetting("WordListKey"), std::nullopt);
    EXPECT_EQ(platform::ReadInstallSecret("DatabasePassword"), std::nullopt);
    EXPECT_EQ(platform::ReadInstallSettings({"WordListKey", "PassThroughDomains"}),
              (std::vector<std::optional<std::string>>(2)));
}

TEST_F(SystemSettingsTest, SecretsAreForRootAlone) {
    platform::InstallDefaultSettings(Shipped("Settings.ini"), Shipped("Secrets.ini"));
    // As nobody, a setting is readable, reading a secret is refused and installing is refused.
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return platform::ReadInstallSetting("WordListKey") == "Kr0pla-Rosy7" ? 0 : 1;
              }),
              0);
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return ExpectRegistryError(
                      [] { platform::ReadInstallSecret("DatabasePassword"); }, "access denied");
              }),
              0);
    EXPECT_EQ(testing_support::RunAsNobody([&] {
                  return ExpectRegistryError(
                      [] {
                          platform::InstallDefaultSettings(Shipped("Settings.ini"),
                                                           Shipped("Secrets.ini"));
                      },
                      "access denied");
              }),
              0);
}

TEST_F(SystemSettingsTest, LinesKeepTheirValuesAsWritten) {
    // Traced: "  Name = a=b ;c \r\n" yields name Name and value " a=b ;c ", since the name is
    // trimmed but the value keeps everything after the first '=', spaces and ';' included;
    // indented ';' lines are comments; CR LF, LF and a lone CR all end a line, and the last line
    // needs no ending.
    std::string settings = WriteIni("s.ini", "; comment=not a value\r\n\r\n  Name = a=b ;c \r\n"
                                             "   ; indented comment\nOld=mac\rLast=end");
    std::string secrets = WriteIni("x.ini", "Password=p@ss word\n");
    platform::InstallDefaultSettings(settings, secrets);
    EXPECT_EQ(platform::ReadInstallSetting("Name"), " a=b ;c ");
    EXPECT_EQ(platform::ReadInstallSetting("Old"), "mac") << "a lone CR ends a line";
    EXPECT_EQ(platform::ReadInstallSetting("Last"), "end");
    // "comment" appears only inside a comment line, so it is not a setting.
    EXPECT_EQ(platform::ReadInstallSetting("comment"), std::nullopt);
    EXPECT_EQ(platform::ReadInstallSecret("Password"), "p@ss word");
}

struct BadIniCase {
    const char* name;
    const char* text;
    const char* message;
};

void PrintTo(const BadIniCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemSettingsBadFile : public SystemSettingsTest,
                              public testing::WithParamInterface<BadIniCase> {};

// The settings file is good and the secrets file bad; the error names the secrets file and line,
// and Good is absent afterwards, so nothing from either file is written.
TEST_P(SystemSettingsBadFile, MalformedFileWritesNothing) {
    std::string settings = WriteIni("s.ini", "Good=1\n");
    std::string secrets = WriteIni("x.ini", GetParam().text);
    try {
        platform::InstallDefaultSettings(settings, secrets);
        FAIL() << "no error";
    } catch (const RegistryError& error) {
        EXPECT_THAT(error.what(), HasSubstr(secrets));
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
    EXPECT_EQ(platform::ReadInstallSetting("Good"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemSettingsBadFile,
                         testing::Values(BadIniCase{"NoEquals", "A=1\njust text\n", "line 2"},
                                         BadIniCase{"EmptyName", "=value\n", "line 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemSettingsTest, MissingFileIsAnError) {
    // A missing settings file throws, and the valid secrets file passed with it is not installed
    // either.
    EXPECT_THROW(
        platform::InstallDefaultSettings(sandbox_.Root() + "/none.ini", Shipped("Secrets.ini")),
        RegistryError);
    EXPECT_EQ(platform::ReadInstallSecret("DatabasePassword"), std::nullopt);
}

} // namespace

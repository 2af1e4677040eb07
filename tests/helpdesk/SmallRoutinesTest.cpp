// The routine trace, binary registry values, the settings kept in them, the
// command line and the small text routines.
#include "helpdesk/core/SmallRoutines.h"

#include "foundation/core/Exception.h"
#include "helpdesk/core/AutomationRegistration.h"
#include "helpdesk/core/CommandLine.h"
#include "helpdesk/core/HelpPassword.h"
#include "helpdesk/core/RegistryUtils.h"
#include "helpdesk/core/RoutineTrace.h"
#include "helpdesk/core/TAppInfo.h"
#include "helpdesk/core/TOrganizatorTekstu.h"
#include "helpdesk/core/TSettings.h"
#include "platform/notify/MessageBox.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/common/ShownMessageBoxes.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ErrorOf.h"
#include "tests/helpdesk/HelpFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

using foundation_test::ErrorOf;

// There are 241 calls, for 0 through 240. The newest entry comes first, so "240" is at the front,
// "1" is at the back and "0" has dropped out. Filling the trace this far pushes out anything
// earlier tests in the process added.
TEST(RoutineTrace, KeepsTheNewest240Entries) {
    for (int i = 0; i <= 240; ++i)
        helpdesk::TraceRoutine("Test", std::to_string(i));
    const auto& trace = helpdesk::RoutineTrace();
    ASSERT_EQ(trace.size(), 240u);
    EXPECT_EQ(trace.front(), "Unit: \"Test\" Routine: \"240\"");
    EXPECT_EQ(trace.back(), "Unit: \"Test\" Routine: \"1\"");
}

TEST(TextRoutines, PrefixAndLastCharacter) {
    // The prefix test is case-sensitive. An empty prefix always matches, and a prefix longer than
    // the text never does.
    struct Case {
        std::string text, prefix;
        bool result;
    } cases[] = {{"help", "help", true},
                 {"help", "Hel", false},
                 {"help", "", true},
                 {"he", "hel", false},
                 {"Help", "Hel", true}};
    for (const auto& c : cases)
        EXPECT_EQ(helpdesk::CzyZaczynaSie(c.text, c.prefix), c.result) << c.text << "/" << c.prefix;
    // An empty text gives '\0' as its last character, and DeleteLastChar leaves an empty text
    // empty.
    EXPECT_EQ(helpdesk::LastChar(""), '\0');
    EXPECT_EQ(helpdesk::LastChar("ab"), 'b');
    std::string text = "ab";
    helpdesk::DeleteLastChar(text);
    EXPECT_EQ(text, "a");
    text.clear();
    helpdesk::DeleteLastChar(text);
    EXPECT_EQ(text, "");
    // DeleteLastChar records itself in the global routine trace, so its call just above is now the
    // newest entry.
    EXPECT_EQ(helpdesk::RoutineTrace().front(), "Unit: \"Tekstowe\" Routine: \"DeleteLastChar\"");
}

class RegistryValues : public ::testing::Test {
protected:
    // Every registry routine reads the hive and key set here.
    void SetUp() override { helpdesk::SetGlobalRegistry(platform::Hive::CurrentUser, kKey); }
    // Clears the location so later tests in the process start without one.
    void TearDown() override { helpdesk::SetGlobalRegistry(std::nullopt, ""); }
    static constexpr const char* kKey = "\\SOFTWARE\\Quillmoor\\SBk1";
    testing_support::TestSandbox sandbox_;
};

// Each of the four routines throws the same message when no hive is set.
TEST_F(RegistryValues, EveryRoutineNeedsTheLocation) {
    helpdesk::SetGlobalRegistry(std::nullopt, "");
    std::uint8_t byte = 1;
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { helpdesk::GetRegistryBinary("x", &byte, 1); },
                                            [&] { helpdesk::ZmiennaRejestrowaIstnieje("x"); },
                                            [&] { helpdesk::CreateRegistryBinary("x", &byte, 1); },
                                            [&] { helpdesk::SetRegistryBinary("x", &byte, 1); }})
        EXPECT_EQ(ErrorOf(call), "Global registry settings not set!");
    // A hive with an empty key counts as not set as well.
    helpdesk::SetGlobalRegistry(platform::Hive::CurrentUser, "");
    EXPECT_EQ(ErrorOf([&] { helpdesk::ZmiennaRejestrowaIstnieje("x"); }),
              "Global registry settings not set!");
}

// While the key is missing, both routines report the key and the value name. Once
// CreateRegistryBinary has made the key through another value, they report the missing value
// instead; SetRegistryBinary's message then names only the value. SetRegistryBinary never creates
// the value.
TEST_F(RegistryValues, MissingKeysAndValuesAreRefusedByName) {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(helpdesk::ZmiennaRejestrowaIstnieje("AppSettings"));
    EXPECT_EQ(ErrorOf([&] { helpdesk::GetRegistryBinary("AppSettings", bytes, 4); }),
              std::string("U:WinTools F:GetRegistryBinary: Nie mogę otworzyć klucza! klucz: ") +
                  kKey + ", varname: AppSettings");
    EXPECT_EQ(ErrorOf([&] { helpdesk::SetRegistryBinary("AppSettings", bytes, 4); }),
              std::string("U:WinTools P:SetRegistryBinary: Nie mogę otworzyć klucza: ") + kKey +
                  ", var = AppSettings");
    helpdesk::CreateRegistryBinary("Inna", bytes, 4);
    EXPECT_EQ(ErrorOf([&] { helpdesk::GetRegistryBinary("AppSettings", bytes, 4); }),
              std::string("U:WinTools F:GetRegistryBinary: Podana zmienna nie istnieje w kluczu! "
                          "klucz: ") +
                  kKey + ", varname: AppSettings");
    EXPECT_EQ(ErrorOf([&] { helpdesk::SetRegistryBinary("AppSettings", bytes, 4); }),
              "U:WinTools P:SetRegistryBinary: Podana zmienna nie istnieje w kluczu:AppSettings");
    EXPECT_FALSE(helpdesk::ZmiennaRejestrowaIstnieje("AppSettings"));
}

TEST_F(RegistryValues, ValuesAreWrittenAndReadWithinTheBuffer) {
    std::uint8_t written[3] = {7, 8, 9};
    helpdesk::CreateRegistryBinary("Wartosc", written, 3);
    // Value names are matched without regard to case.
    EXPECT_TRUE(helpdesk::ZmiennaRejestrowaIstnieje("wartosc"));
    std::uint8_t read[2] = {};
    // At most the buffer size is copied, and the count copied is returned: 3 bytes are stored, the
    // buffer holds 2, so 2 is returned and read[1] is 8.
    EXPECT_EQ(helpdesk::GetRegistryBinary("Wartosc", read, 2), 2);
    EXPECT_EQ(read[1], 8);
    written[0] = 5;
    // The whole value is replaced with the given length. Reading into 8 bytes then returns 1, not
    // 3.
    helpdesk::SetRegistryBinary("Wartosc", written, 1);
    std::uint8_t all[8] = {};
    EXPECT_EQ(helpdesk::GetRegistryBinary("Wartosc", all, 8), 1);
    EXPECT_EQ(all[0], 5);
}

TEST_F(RegistryValues, SettingsStartWithTheirDefaultsAndKeepEveryChange) {
    helpdesk::TAppInfo info;
    // TAppInfo takes its keys from the global location set in SetUp: the key itself and the key
    // plus "\Forms".
    EXPECT_EQ(info.RegistryKey, kKey);
    EXPECT_EQ(info.FormsKey, std::string(kKey) + "\\Forms");
    {
        // While there is no AppSettings value, the constructor leaves the defaults in place and
        // writes nothing.
        helpdesk::TSettings settings(info.RegistryKey);
        EXPECT_TRUE(settings.Reserved0);
        EXPECT_FALSE(settings.EditMode);
        EXPECT_TRUE(settings.AppendNotExists && settings.ShowTopicIDColumn &&
                    settings.ShowCaptionColumn && settings.ShowCodeColumn);
        EXPECT_FALSE(helpdesk::ZmiennaRejestrowaIstnieje("AppSettings"));
        settings.EditMode = true;
        settings.ShowCodeColumn = false;
        settings.Save();
    }
    // The raw value is read through platform::RegistryKey to see the bytes TSettings saved.
    auto stored = platform::RegistryKey::Open(platform::Hive::CurrentUser, kKey,
                                              platform::Access::Read, false)
                      .ReadBinary("AppSettings");
    // One byte per flag, in the order Reserved0, EditMode, AppendNotExists, ShowTopicIDColumn,
    // ShowCaptionColumn, ShowCodeColumn. The defaults 1,0,1,1,1,1 with EditMode set and
    // ShowCodeColumn cleared become 1,1,1,1,1,0.
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0}));
    helpdesk::TSettings again(info.RegistryKey);
    EXPECT_TRUE(again.EditMode);
    EXPECT_FALSE(again.ShowCodeColumn);
}

TEST(CommandLine, FileEditModeAndAutomationSwitches) {
    struct Case {
        Texts parameters;
        std::optional<std::string> file;
        bool developer;
    } cases[] = {
        {{"pomoc.sbd"}, "pomoc.sbd", false},
        {{"/home/ala/moja pomoc.sbd"}, "/home/ala/moja pomoc.sbd", false},
        {{"/e", "pomoc.sbd"}, "pomoc.sbd", true},
        {{"/E", "pomoc.sbd"}, std::nullopt, false},
        {{"-Embedding"}, std::nullopt, false},
        {{""}, std::nullopt, false},
        {{}, std::nullopt, false},
        {{"/e", "a.sbd", "b.sbd"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto line = helpdesk::ParseCommandLine(c.parameters);
        EXPECT_EQ(line.DatabaseFile, c.file) << testing::PrintToString(c.parameters);
        EXPECT_EQ(line.Developer, c.developer) << testing::PrintToString(c.parameters);
    }
    auto line = helpdesk::ParseCommandLine({"/RegServer"});
    EXPECT_TRUE(line.RegServer);
    // "/RegServer" sets RegServer and is also taken as the file.
    EXPECT_EQ(line.DatabaseFile, "/RegServer") << "a single parameter not after \"-\" is a file";
    // Switch names match without regard to case, but "regserver" without a leading sign is not a
    // switch.
    EXPECT_TRUE(helpdesk::ParseCommandLine({"-unregserver"}).UnregServer);
    EXPECT_TRUE(helpdesk::ParseCommandLine({"-AUTOMATION"}).Automation);
    EXPECT_TRUE(helpdesk::ParseCommandLine({"-Embedding"}).Embedding);
    EXPECT_FALSE(helpdesk::ParseCommandLine({"regserver"}).RegServer);
}

// A root program's help request: the key on standard input, the topic and
// the file on the command line; the switches never pass for the file.
TEST(CommandLine, HelpRequestOfARootProgram) {
    // -KEYIN sets KeyFromInput, -TOPIC takes the next parameter as TopicCode, and the remaining
    // parameter is the file.
    auto line = helpdesk::ParseCommandLine(
        {"-KEYIN", "-TOPIC", "frmLogin\\btnHelp", "/opt/vigilor/vigilor.sbd"});
    EXPECT_TRUE(line.KeyFromInput);
    EXPECT_EQ(line.TopicCode, "frmLogin\\btnHelp");
    EXPECT_EQ(line.TopicID, std::nullopt);
    EXPECT_EQ(line.DatabaseFile, "/opt/vigilor/vigilor.sbd");
    EXPECT_FALSE(line.Automation);

    // The parameter after "/topicid" is read as a number, here 12.
    line = helpdesk::ParseCommandLine({"/topicid", "12", "pomoc.sbd"});
    EXPECT_EQ(line.TopicID, 12);
    EXPECT_FALSE(line.KeyFromInput);
    EXPECT_EQ(line.DatabaseFile, "pomoc.sbd");
    // "-TOPIC" with nothing after it leaves TopicCode empty.
    EXPECT_EQ(helpdesk::ParseCommandLine({"-TOPIC"}).TopicCode, std::nullopt);
}

// The desktop entry's start: the agent is asked for the help; no file, no
// automation.
TEST(CommandLine, HelpAskedOfTheAgent) {
    // The switch is matched in either case. It names no file and sets neither Automation nor
    // KeyFromInput.
    for (const char* form : {"-ASKAGENT", "-AskAgent"}) {
        auto line = helpdesk::ParseCommandLine({form});
        EXPECT_TRUE(line.AskAgent) << form;
        EXPECT_EQ(line.DatabaseFile, std::nullopt) << form;
        EXPECT_FALSE(line.Automation || line.KeyFromInput) << form;
    }
    EXPECT_FALSE(helpdesk::ParseCommandLine({"pomoc.sbd"}).AskAgent);
}

TEST(AutomationRegistration, ServiceFileIsWrittenAndRemovedUnderTheSystemRoot) {
    testing_support::TestSandbox sandbox;
    std::string file = helpdesk::AutomationServiceFile();
    // The file lies under the sandbox root, which stands for the system root here.
    EXPECT_EQ(file,
              sandbox.Root() + "/usr/share/dbus-1/services/pl.quillmoor.Scrollbinder.service");
    // The service file has a Name line and an Exec line made of the given path plus "
    // -AUTOMATION".
    helpdesk::RegisterAutomationServer("/opt/vigilor/scrollbinder");
    EXPECT_EQ(testing_support::ReadFile(file), "[D-BUS Service]\nName=pl.quillmoor.Scrollbinder\n"
                                               "Exec=/opt/vigilor/scrollbinder -AUTOMATION\n");
    // The result is true when a file was removed and false when there was none to remove.
    EXPECT_TRUE(helpdesk::UnregisterAutomationServer());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(helpdesk::UnregisterAutomationServer());
}

TEST(HelpPassword, IsTheRootOnlyInstallationSecret) {
    testing_support::TestSandbox sandbox;
    // The password is not available before the default settings are installed, so the call throws.
    EXPECT_THROW(helpdesk::HelpDatabasePassword(), std::runtime_error);
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    EXPECT_FALSE(helpdesk::HelpDatabasePassword().empty());
    // The password is still not among the values ReadInstallSetting returns.
    EXPECT_EQ(platform::ReadInstallSetting(helpdesk::kHelpDatabasePasswordSetting), std::nullopt);
}

// --- the text splitter --------------------------------------------------------

class Splitter : public ::testing::Test {
protected:
    Texts Pieces(helpdesk::TOrganizatorTekstu& t) {
        Texts pieces;
        // Pieces are numbered from 1 to LiczbaWyrazow inclusive.
        for (int i = 1; i <= t.LiczbaWyrazow; ++i)
            pieces.push_back(t.DajWyraz(i));
        return pieces;
    }
    // Collects the text of each message box shown during a test, so a clean run can be checked by
    // an empty list.
    testing_support::ShownMessageBoxes boxes_;
};

TEST_F(Splitter, PiecesAndTheirSeparators) {
    helpdesk::TOrganizatorTekstu t;
    // Each piece keeps the first separator after it, and the last piece keeps '\0'. Runs of
    // separators produce no empty pieces. In "{#b}Uwaga{#ub} tekst", "#ub" keeps '}' rather than
    // the space that follows it.
    t.Separatory = " {}";
    struct Case {
        std::string text;
        Texts pieces;
        std::string separators;
    } cases[] = {
        {"ala ma kota", {"ala", "ma", "kota"}, std::string(" ") + ' ' + '\0'},
        {"  ala  ma ", {"ala", "ma"}, std::string(" ") + '\0'},
        {"{#b}Uwaga{#ub} tekst", {"#b", "Uwaga", "#ub", "tekst"}, std::string("}{}") + '\0'},
        {"", {}, ""},
        {"x", {"x"}, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        t.UstawTekst(c.text);
        EXPECT_EQ(Pieces(t), c.pieces) << c.text;
        std::string separators;
        for (int i = 1; i <= t.LiczbaWyrazow; ++i)
            separators += t.DajSeparator(i);
        EXPECT_EQ(separators, c.separators) << c.text;
    }
    EXPECT_TRUE(boxes_.Texts.empty());
}

TEST_F(Splitter, BadNumbersAndLongPiecesAreReported) {
    helpdesk::TOrganizatorTekstu t;
    // The newline splits the text, so there are two pieces and number 3 is out of range.
    t.UstawTekst("jeden\ndwa");
    EXPECT_EQ(t.DajWyraz(3), "");
    // A number outside 1..LiczbaWyrazow returns '@' from DajSeparator and "" from DajWyraz, and
    // each shows a message box.
    EXPECT_EQ(t.DajSeparator(0), '@');
    EXPECT_EQ(boxes_.Texts, (Texts{"U:Tekst O:TOrganizatorTekstu.DajWyraz => Błędne parametry "
                                   "wejściowe,  nie ma wyrazu nr:3",
                                   "U:Tekst O:TOrganizatorTekstu.DajSeparator => Błędne parametry "
                                   "wejściowe,  nie ma wyrazu nr:0"}));
    boxes_.Texts.clear();
    // The 300-character piece still counts, so there are 2 pieces, but it is returned as "" with a
    // message of its own.
    t.UstawTekst(std::string(300, 'a') + "\nb");
    EXPECT_EQ(t.LiczbaWyrazow, 2);
    EXPECT_EQ(t.DajWyraz(1), "");
    EXPECT_EQ(t.DajWyraz(2), "b");
    EXPECT_EQ(boxes_.Texts, Texts{"TOrganizatorTekstu.Wycinek => Błędne dane wyejściowe"});
    t.UstawTekst(std::string("ab\0cd", 5));
    // A text with an embedded NUL gives "ab@" as its first piece.
    EXPECT_EQ(t.DajWyraz(1), "ab@");
}

} // namespace

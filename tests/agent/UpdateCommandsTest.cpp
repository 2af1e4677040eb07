// Commands 18 and 19 of the agent program: the update send and the
// installation of signed files, with progress to the updater's window.
#include "foundation/core/AgentChannel.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"
#include "tests/common/FileText.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::HIWORD;
using foundation::InstallProgress;
using foundation::LOWORD;
using foundation::WM_FONTCHANGE;
using platform::db::Access;
using platform::db::Table;

// Writes in binary and truncates any earlier content; errors are not checked.
void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Each test gets a fresh Ed25519 key pair. The public key is stored in the settings, so the agent
// checks update files against this test's key.
class UpdateCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 0, or 1 when already initialised, and -1 on failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
        // A 32-byte public key gives 64 hex digits plus the terminating zero.
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
        platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                    platform::Access::ReadWrite, false)
            .WriteString("UpdatePublicKey", hex);
        // Empties the update log, so a failing file's name found there later comes from this test.
        WriteAll(install.UpdatesDir() + "update.log", "");
        // One sent and one unsent user address. Only the unsent one goes into the update send.
        AddUserUrl("wyslany.pl", true);
        AddUserUrl("nowy.pl", false);
    }

    void AddUserUrl(const std::string& host, bool sent) {
        auto database = install.OpenDatabase();
        Table userurl(*database, "userurl", Access::ReadWrite);
        userurl.Append();
        userurl.FieldByName("host").SetAsString(host);
        userurl.FieldByName("category").SetAsString("S");
        userurl.FieldByName("allow").SetAsBoolean(true);
        userurl.FieldByName("send").SetAsBoolean(sent);
        userurl.Post();
    }

    // Writes the file and, when signing, a detached signature of exactly its bytes beside it as
    // name + ".sig". Returns the file's full path.
    std::string UpdateFile(const std::string& name, const std::string& content, bool sign) {
        std::string path = install.UpdatesDir() + name;
        WriteAll(path, content);
        if (sign) {
            unsigned char signature[crypto_sign_BYTES];
            crypto_sign_detached(signature, nullptr,
                                 reinterpret_cast<const unsigned char*>(content.data()),
                                 content.size(), secretKey);
            WriteAll(path + ".sig",
                     std::string(reinterpret_cast<char*>(signature), sizeof signature));
        }
        return path;
    }

    // The example installation: a difference file, a version file and a
    // "replace.ini" that moves one file into the install folder.
    void WriteExample(bool sign) {
        UpdateFile("nowyplik", "zawartość", sign);
        // update.lst lists the full paths of the three installed files, each ended by CRLF.
        // "nowyplik" is left off the list; replace.ini moves it to the install folder.
        std::string list = UpdateFile("url.dif",
                                      "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n"
                                      "+\tnowa-strona.pl\t\t\tP\t0\r\n",
                                      sign) +
                           "\r\n" + UpdateFile("V2.5.VER", "", sign) + "\r\n" +
                           UpdateFile("replace.ini", "[replace]\r\nnowyplik=%appdir%\r\n", sign) +
                           "\r\n";
        WriteAll(install.UpdatesDir() + "update.lst", list);
    }

    // Returns the last version row as {num, success}, both read as strings.
    std::vector<std::string> LastVersion() {
        auto database = install.OpenDatabase();
        Table version(*database, "version", Access::ReadOnly);
        version.Last();
        return {version.FieldByName("num").AsString(), version.FieldByName("success").AsString()};
    }

    bool UrlListed(const std::string& host) {
        auto database = install.OpenDatabase();
        Table url(*database, "url", Access::ReadOnly);
        url.SetIndex("idxHost");
        // The row from url.dif leaves path and document empty, so the host is looked up with two
        // empty key parts.
        return url.FindKey({host, "", ""});
    }

    int UnsentUserUrls() {
        auto database = install.OpenDatabase();
        Table userurl(*database, "userurl", Access::ReadOnly);
        int unsent = 0;
        for (userurl.First(); !userurl.Eof(); userurl.Next())
            unsent += userurl.FieldByName("send").AsBoolean() ? 0 : 1;
        return unsent;
    }

    // The updater's window, served on this thread while it waits for the
    // agent: records (file number, percent) of every progress message.
    std::int32_t InstallWithProgress(std::vector<std::pair<int, int>>& progress, int& count) {
        platform::ipc::HWND window = platform::ipc::CreateWindow(
            "TfrmUpdate", "VigilorUpdate", 0,
            [&](platform::ipc::HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
                // The low word of wParam marks install progress and its high word is the file
                // count. The low and high words of lParam are the file number and the percent.
                if (msg == WM_FONTCHANGE && LOWORD(wParam) == InstallProgress) {
                    count = HIWORD(wParam);
                    progress.emplace_back(LOWORD(lParam), HIWORD(lParam));
                }
                return 0;
            });
        install.Block().FParam = 0;
        std::int32_t reply = install.Send(acInstallUpdates, static_cast<std::int32_t>(window));
        // The window is destroyed only after the agent's reply, so every progress message arrives
        // while it exists.
        platform::ipc::DestroyWindow(window);
        return reply;
    }

    AgentInstallation install;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

TEST_F(UpdateCommandsTest, PrepareUpdateSendWritesTheUnsentAddresses) {
    install.StartAgent();
    ASSERT_EQ(install.Send(acPrepareUpdateSend), AgentReplyHandled);
    // The reply names the database version that the last version row holds.
    EXPECT_EQ(install.Block().FParam1.Get(), "dbver=" + LastVersion()[0]);
    // Only nowy.pl, whose send flag is false, is written, with empty path and document, category S
    // and allow 1.
    EXPECT_EQ(testing_support::ReadFile(install.UpdatesDir() + "update.snd"),
              "nowy.pl\t\t\tS\t1\r\n");
}

TEST_F(UpdateCommandsTest, SignedFilesAreInstalledWithTheProgressPairs) {
    WriteExample(true);
    install.StartAgent();
    std::vector<std::pair<int, int>> progress;
    int count = 0;
    ASSERT_EQ(InstallWithProgress(progress, count), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 1);

    EXPECT_TRUE(UrlListed("nowa-strona.pl"));
    // V2.5.VER is recorded as "v2.5" with a success of "True".
    EXPECT_EQ(LastVersion(), (std::vector<std::string>{"v2.5", "True"}));
    EXPECT_EQ(UnsentUserUrls(), 0);
    // Three listed files: url.dif, V2.5.VER and replace.ini.
    EXPECT_EQ(count, 3);
    // Between each file's 0 and 100 there may be more pairs, so only the first pair and the last
    // five are fixed.
    ASSERT_GE(progress.size(), 6u);
    EXPECT_EQ(progress.front(), std::make_pair(1, 0));
    std::vector<std::pair<int, int>> tail(progress.end() - 5, progress.end());
    EXPECT_EQ(tail,
              (std::vector<std::pair<int, int>>{{1, 100}, {2, 0}, {2, 100}, {3, 0}, {3, 100}}));
    for (const auto& [file, percent] : progress)
        EXPECT_TRUE(file >= 1 && file <= 3 && percent >= 0 && percent <= 100);
}

// The agent's answers to the address check are kept between requests; an
// address list installed through the agent's own connection drops them.
TEST_F(UpdateCommandsTest, AnInstalledAddressListAnswersTheNextCheck) {
    WriteExample(true);
    install.StartAgent();
    auto check = [&] {
        install.Block().FParam1.Set("http://nowa-strona.pl/");
        EXPECT_EQ(install.Send(acCanOpenURL), AgentReplyHandled);
        return std::make_pair(install.Block().FResult, install.Block().FParam2.Get());
    };
    // url.dif adds the host in category P with allow 0, so after installing, the check answers 1
    // with "P".
    const std::pair<std::int32_t, std::string> notListed{0, ""}, blocked{1, "P"};
    // The check is asked twice before installing, so a kept answer exists that the install has to
    // drop.
    ASSERT_EQ(check(), notListed);
    ASSERT_EQ(check(), notListed);
    std::vector<std::pair<int, int>> progress;
    int count = 0;
    ASSERT_EQ(InstallWithProgress(progress, count), AgentReplyHandled);
    ASSERT_EQ(install.Block().FResult, 1);
    EXPECT_EQ(check(), blocked);
}

TEST_F(UpdateCommandsTest, UnsignedFilesAreRefused) {
    WriteExample(false);
    std::string before = LastVersion()[0];
    install.StartAgent();
    std::vector<std::pair<int, int>> progress;
    int count = 0;
    ASSERT_EQ(InstallWithProgress(progress, count), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_FALSE(UrlListed("nowa-strona.pl"));
    // The version number stays as before, and the failed attempt is recorded with success "False".
    EXPECT_EQ(LastVersion(), (std::vector<std::string>{before, "False"}));
    EXPECT_TRUE(fs::exists(install.UpdatesDir() + "url.dif")) << "a failing file stays";
    EXPECT_NE(testing_support::ReadFile(install.UpdatesDir() + "update.log").find("url.dif"),
              std::string::npos);
    EXPECT_EQ(UnsentUserUrls(), 0) << "rows are marked sent whatever the outcome";
}

TEST_F(UpdateCommandsTest, UnprivilegedSenderCannotInstall) {
    WriteExample(true);
    int versions = install.OpenDatabase()->TableRecordCount("version");
    install.StartAgent();
    // 42 in the session block proves that the later 0 was written by the agent in answer to this
    // sender.
    install.SessionBlock().FResult = 42;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!testing_support::BecomeNobody())
            ::_exit(2);
        // As nobody, the child sends the raw request message to the agent's window, bypassing
        // AgentInstallation's Send.
        platform::ipc::SendMessage(install.AgentWindow(), WM_FONTCHANGE,
                                   MAKELONG(AgentRequest, acInstallUpdates), 0);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must have become nobody and sent the message; otherwise the checks below would
    // prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(install.SessionBlock().FResult, 0) << "answered in the sender's block";
    EXPECT_FALSE(UrlListed("nowa-strona.pl"));
    // No version row, no address and no change to the send flags: the request changed nothing.
    EXPECT_EQ(install.OpenDatabase()->TableRecordCount("version"), versions);
    EXPECT_EQ(UnsentUserUrls(), 1);
}

} // namespace

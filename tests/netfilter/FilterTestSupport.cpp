/*
 * Gives the netfilter tests a sandboxed install and two fixtures. FilterFixture::SetUp creates the
 * DB and Data folders and copies in the block pages, then writes the install path to the registry
 * and installs the default settings. It also opens the shared block and resets the library's
 * fields. Send and Receive drive the socket hooks WSPSend, WSPRecv and WSPRecvCheck, with a
 * ReceiveBuffer holding the bytes from the network. AgentFixture runs the built test agent as the
 * tray program and reads its log back, settling posted messages first; its TearDown kills the
 * agent before detaching the library and closing the block.
 */
#include "tests/netfilter/FilterTestSupport.h"

#include "foundation/core/AgentChannel.h"
#include "foundation/core/Tekst.h"
#include "netfilter/entry/DllEntry.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/BlockPages.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/WaitUntil.h"
#include "tests/netfilter/PageEncodings.h"
#include "tests/netfilter/TestAgentProtocol.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace netfilter::testing_support {

using ::testing_support::BuiltBinary;
using ::testing_support::SourcePath;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    // A file that cannot be opened yields no lines.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
    }
    return lines;
}
} // namespace

std::string EncodeWordRow(const std::string& row) {
    return foundation::XorHexEncode(netfilter_test::kWordListKey, row);
}

std::string WordFile(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        // Each row is scrambled with the word-list key and ends in CR LF, the way a word file is
        // laid out on disk.
        text += EncodeWordRow(row) + "\r\n";
    }
    return text;
}

std::int32_t ReceiveBuffer::Receive(const std::string& data, std::int32_t room) {
    // room is the byte offset at which network data lands, and it must not exceed bytes.size().
    auto at = static_cast<std::size_t>(room);
    // Only what fits after that offset is copied: with 100 bytes, room 40 and 80 bytes of data, 60
    // are copied and returned.
    std::size_t count = std::min(data.size(), bytes.size() - at);
    bytes.replace(at, count, data.substr(0, count));
    return static_cast<std::int32_t>(count);
}

void ReceiveBuffer::Check(SocketFilterContext& context, std::int32_t room, std::int32_t& count) {
    // The second buffer covers just the count bytes written at offset room; with room 0, only the
    // fixture's own buffer is passed.
    WSABUF buffers[2] = {wsabuf, {static_cast<std::uint32_t>(count), bytes.data() + room}};
    WSPRecvCheck(&context, buffers, room > 0 ? 2 : 1, &count);
}

void FilterFixture::SetUp() {
    install = sandbox.InstallDir();
    std::filesystem::create_directories(install + "DB");
    std::filesystem::create_directories(install + "Data");
    // Each page from bpBlocked to bpInPage is copied from the source data into the install, where
    // the loop below loads it.
    for (int page = bpBlocked; page <= bpInPage; ++page) {
        std::filesystem::copy_file(SourcePath(std::string("data/html/") + PageFileName(page)),
                                   install + "Data/" + PageFileName(page));
    }
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString("VigilorPath", install);
    platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                     SourcePath("data/settings/Secrets.ini"));
    boxLog = sandbox.Root() + "/boxes.log";
    ::setenv(platform::kMessageBoxLogVariable, boxLog.c_str(), 1);
    foundation::OpenSharedBlock();
    InitializeCommon();
    Library& lib = Lib();
    // These library fields are set again on every SetUp, so each test starts from the same values
    // whatever an earlier test left.
    lib.WordListKey = netfilter_test::kWordListKey;
    lib.PassThroughDomains = {"vigilor.info", "quillmoor.pl"};
    for (int page = bpBlocked; page <= bpInPage; ++page) {
        lib.BlockPageTemplates[page] = LoadPageFile(lib.DataFolder + PageFileName(page));
    }
    // The error page comes from the built-in template, not from a file.
    lib.BlockPageTemplates[bpError] = BuiltInErrorPage();
    lib.FilterErrorFlag = false;
    lib.TimeWasExceeded = false;
    lib.LastUserId = 0;
    lib.LastSettingsStamp = 0;
    SetLastErrorText({});
    // An empty set of lists is installed, so no word counts as listed unless a test adds it.
    ReplaceLists(std::make_shared<const FilterLists>());
    lib.FailedRequestsAtList = lib.FailedRequests.load(); // as if the list was had
}

void FilterFixture::TearDown() {
    foundation::CloseSharedBlock();
    CloseAgentMutex();
    ::unsetenv(platform::kMessageBoxLogVariable);
}

void FilterFixture::LogInChild() {
    Block().FUserId = 7;
    Block().FUserName.Set("Ala");
    Block().FIsParent = false;
    Block().FContentRestr.Set("PSVD");
}

void FilterFixture::ExceedTime() {
    Block().FTimeRestrictions = true;
    Block().FDayTime = 60;
    Block().FDayMinutes = 60;
    Block().FWeekTime = 1000;
    Block().FTimeBegin = 0;
    Block().FTimeEnd = 24;
}

void FilterFixture::Send(SocketFilterContext& context, const std::string& request,
                         const sockaddr* peer) {
    std::string bytes = request;
    WSABUF buffer{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    WSPSend(&context, &buffer, 1, const_cast<sockaddr*>(peer));
}

std::string FilterFixture::Receive(SocketFilterContext& context, ReceiveBuffer& buffer,
                                   const std::string& network, bool* eof) {
    std::int32_t count = 0;
    if (eof) {
        *eof = false;
    }
    // When WSPRecv returns 0 its count is the result, and a count of 0 is reported as end of
    // stream.
    if (WSPRecv(&context, &buffer.wsabuf, 1, &count) == 0) {
        if (eof) {
            *eof = count == 0;
        }
        return buffer.Text(count);
    }
    // Otherwise the count it left is used as the offset at which the network bytes are placed
    // before the check runs.
    std::int32_t room = count;
    count = buffer.Receive(network, room);
    if (count > 0) {
        buffer.Check(context, room, count);
    }
    return buffer.Text(count);
}

std::string FilterFixture::ReadInstallFile(const std::string& relative) const {
    std::ifstream file(install + relative, std::ios::binary);
    // The file is read in binary so line endings stay as they are, and a missing file gives an
    // empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilterFixture::MessageBoxCaptions() const {
    std::vector<std::string> captions;
    for (const auto& box : platform::ReadCapturedMessageBoxes(boxLog)) {
        captions.push_back(box.caption);
    }
    return captions;
}

void AgentFixture::SetUp() {
    FilterFixture::SetUp();
    tableFile = sandbox.Root() + "/agent-table.txt";
    // These variables tell the test agent where to read its table and where to write its log.
    logFile = sandbox.Root() + "/agent.log";
    ::setenv("VNETF_TEST_AGENT_TABLE", tableFile.c_str(), 1);
    ::setenv("VNETF_TEST_AGENT_LOG", logFile.c_str(), 1);
    // A link named vigilortray in the install makes starting the tray program start the test
    // agent.
    std::filesystem::create_symlink(BuiltBinary("vnetf_test_agent"), install + "vigilortray");
    std::ofstream(tableFile).flush();
}

void AgentFixture::TearDown() {
    // The agent is killed before the library is detached, and the detach runs only if Attach was
    // called.
    StopAgent();
    if (attached) {
        DLLEntry(DLL_PROCESS_DETACH);
    }
    ::unsetenv("VNETF_TEST_AGENT_TABLE");
    ::unsetenv("VNETF_TEST_AGENT_LOG");
    FilterFixture::TearDown();
}

void AgentFixture::SetAgentTable(const std::vector<std::string>& lines) {
    // The file is truncated, so each call replaces the whole table.
    std::ofstream table(tableFile, std::ios::trunc);
    for (const std::string& line : lines) {
        table << line << "\n";
    }
}

void AgentFixture::Attach() {
    // The real load work opens the block itself; start from a fresh one.
    foundation::CloseSharedBlock();
    DLLEntry(DLL_PROCESS_ATTACH);
    attached = true;
}

std::vector<std::string> AgentFixture::AgentLog() const {
    return ReadLines(logFile);
}

// The agent handles this thread's posts in order: once the marker posted
// after them is logged, so are they.
void AgentFixture::SettlePosts() const {
    // The counter is static, so each call waits for its own number even across fixtures.
    static std::int32_t marker = 0;
    platform::ipc::HWND wnd =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    // With no agent window, or when the post fails, there is nothing to wait for, so the call
    // returns at once.
    if (wnd == 0 || !platform::ipc::PostMessage(wnd, kTestAgentSettle, 0, ++marker)) {
        return;
    }
    std::string settled = "settled " + std::to_string(marker);
    // WaitUntil polls the log until the marker's line appears, and a timeout fails the test
    // without stopping it.
    EXPECT_TRUE(::testing_support::WaitUntil([&] {
        auto log = AgentLog();
        return std::find(log.begin(), log.end(), settled) != log.end();
    })) << "the agent never handled the posts";
}

std::vector<std::string> AgentFixture::AgentCommands() const {
    SettlePosts();
    std::vector<std::string> commands;
    for (const std::string& line : AgentLog()) {
        // Lines starting with start or settled, and the lines ready and second, are skipped; the
        // rest are returned as commands.
        if (line.rfind("start", 0) != 0 && line.rfind("settled", 0) != 0 && line != "ready" &&
            line != "second") {
            commands.push_back(line);
        }
    }
    return commands;
}

void AgentFixture::StopAgent() {
    platform::ipc::HWND wnd =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    if (wnd == 0) {
        return;
    }
    pid_t pid = platform::ipc::GetWindowProcessId(wnd);
    // The process is ended with SIGKILL, and WaitForProgram is given a limit of 5000 so that
    // TearDown cannot wait without end.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        platform::WaitForProgram(pid, 5000);
    }
}

} // namespace netfilter::testing_support

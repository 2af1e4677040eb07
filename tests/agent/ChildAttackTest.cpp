// What a child can try against the root agent from its own programs, played
// as `nobody` over the real channel and the real shared block: each attempt
// is refused, the agent keeps working and no row changes.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"
#include "platform/ipc/MessageNumbers.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedMemory.h"
#include "platform/sysroot/DescriptorIo.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/AsNobody.h"

#include <cstddef>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using enum foundation::TAgentCommand;
using agent_testing::AgentInstallation;
using agent_testing::WaitForWindow;
using foundation::AgentReplyHandled;
using foundation::AgentRequest;
using foundation::kSharedBlockName;
using foundation::MAKELONG;
using foundation::SharedBlock;
using foundation::WM_FONTCHANGE;
using platform::ipc::HWND;
using platform::ipc::WM_CLOSE;
using platform::ipc::WM_ENDSESSION;
using platform::ipc::WM_QUERYENDSESSION;
using testing_support::RunAsNobody;

// The block as a child's own program opens it: by its name, read and write.
class ChildsView {
public:
    // Opens the block by its shared-memory name for reading and writing. It uses neither a mapping
    // nor the agent's handle, so every later write goes through this one descriptor.
    ChildsView()
        : fd_(::shm_open(platform::SharedMemory::PosixName(kSharedBlockName).c_str(), O_RDWR, 0)) {}
    // True only when pwrite put all size bytes at offset. A short or failed write gives false, and
    // the lambdas turn that into exit code 2 rather than 1.
    bool Write(std::size_t offset, const void* data, std::size_t size) const {
        return ::pwrite(fd_.Get(), data, size, static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(size);
    }
    // Writes the raw bytes of value at offset. Set<bool> writes one byte and Set<std::int32_t>
    // writes four, so T must match the field's type in SharedBlock.
    template <typename T> bool Set(std::size_t offset, T value) const {
        return Write(offset, &value, sizeof value);
    }
    // Writes a length-prefixed text: one length byte, then the characters, with no terminator. "S"
    // becomes two bytes, 1 then 'S', and "" becomes a single zero byte. The temporary from bytes +
    // text lives until Write returns, so its data() stays valid.
    bool SetText(std::size_t offset, const std::string& text) const {
        std::string bytes(1, static_cast<char>(text.size()));
        return Write(offset, (bytes + text).data(), text.size() + 1);
    }
    // Shrinks the shared object to zero bytes while the agent still uses it. True only if
    // ftruncate succeeds.
    bool Truncate() const { return ::ftruncate(fd_.Get(), 0) == 0; }

private:
    platform::Descriptor fd_;
};

// Each test gets a fresh installation with a running agent. The agent's window is kept so lambdas
// can capture it by value.
class ChildAttackTest : public ::testing::Test {
protected:
    // Both users are added before StartAgent, so they exist when the agent starts. childId and
    // parentId hold the ids AddUser returned.
    void SetUp() override {
        childId = install.AddUser({.name = "Ania", .password = "kot"});
        parentId = install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        install.StartAgent();
        agentWindow = install.AgentWindow();
    }
    // Logs the child in as root. A failed ASSERT_EQ here returns only from this helper, so the
    // calling test goes on.
    void LogInChild() {
        install.Send(acSetUser, childId);
        ASSERT_EQ(install.Block().FUserId, childId);
    }
    // Opens a new connection for each count, so it sees only what the agent has already written.
    int Rows(const char* table) { return install.OpenDatabase()->TableRecordCount(table); }
    // Sends as nobody from a process of its own; its exit code: 0 = the
    // reply was 7427.
    int SendAsChild(int command, std::int32_t lParam = 0) {
        // Copied into a local so the lambda captures values and no fixture member.
        HWND window = agentWindow;
        return RunAsNobody([window, command, lParam] {
            // The request is packed as the low word AgentRequest and the high word the command,
            // cast to 16 bits. The exit code is 0 only when the reply equals AgentReplyHandled.
            return platform::ipc::SendMessage(
                       window, WM_FONTCHANGE,
                       MAKELONG(AgentRequest, static_cast<std::uint16_t>(command)),
                       lParam) == AgentReplyHandled
                       ? 0
                       : 1;
        });
    }

    AgentInstallation install;
    HWND agentWindow = 0;
    int childId = 0;
    int parentId = 0;
};

// Each session-end or close message from nobody must get reply 0. After each one, a handshake from
// root must still be answered, so the failure report names the message that stopped the agent.
TEST_F(ChildAttackTest, SessionEndAndCloseFromAChildAreIgnored) {
    HWND window = agentWindow;
    for (std::uint32_t msg : {WM_QUERYENDSESSION, WM_ENDSESSION, WM_CLOSE}) {
        EXPECT_EQ(RunAsNobody([window, msg] {
                      return platform::ipc::SendMessage(window, msg, 1, 0) == 0 ? 0 : 1;
                  }),
                  0)
            << msg;
        EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled) << msg;
    }
    EXPECT_TRUE(platform::IsProcessAlive(install.AgentPid()));
    // The database is still there for the child's programs.
    LogInChild();
    EXPECT_EQ(install.Send(acUpdateUserTime), AgentReplyHandled);
    EXPECT_EQ(install.Block().FDayMinutes, 5);
}

TEST_F(ChildAttackTest, ChildCannotReopenTheDatabaseTheConsoleReleased) {
    // 12345 is passed as the console's window, and FResult 1 reports the release. The child's
    // reopen is answered, but a second release then yields 0, which shows the database stayed
    // released.
    ASSERT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    ASSERT_EQ(install.Block().FResult, 1);
    EXPECT_EQ(SendAsChild(acReopenDatabase), 0) << "answered, not obeyed";
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 0) << "still released: the console's window is modal";
    EXPECT_EQ(install.Send(acReopenDatabase), AgentReplyHandled);
    EXPECT_EQ(install.Send(acReleaseDatabase, 12345), AgentReplyHandled);
    EXPECT_EQ(install.Block().FResult, 1) << "the releasing sender reopened it";
    // Leaves the database reopened for the rest of the installation's life.
    install.Send(acReopenDatabase);
}

TEST_F(ChildAttackTest, ForgedParentFlagOpensNoUnblockDialog) {
    LogInChild();
    HWND window = agentWindow;
    // Runs on another thread so this thread can find and close the notice while the child's
    // request is still outstanding.
    auto unblock = std::async(std::launch::async, [window] {
        return RunAsNobody([window] {
            ChildsView block;
            // The child forges the parent flag and the address to unblock in the shared block
            // before asking. Exit code 2 marks a failed write, as opposed to a refused reply.
            if (!block.Set<bool>(offsetof(SharedBlock, FIsParent), true) ||
                !block.SetText(offsetof(SharedBlock, FParam3), "http://zakazane.pl/"))
                return 2;
            return platform::ipc::SendMessage(window, WM_FONTCHANGE,
                                              MAKELONG(AgentRequest, acUnblockURL),
                                              0) == AgentReplyHandled
                       ? 0
                       : 1;
        });
    });
    HWND notice = WaitForWindow("TfrmMessage");
    ASSERT_NE(notice, 0u) << "the parents-only notice, not the unblock dialog";
    EXPECT_EQ(platform::ipc::FindWindow("TfrmBlockURLIE", std::nullopt), 0u);
    // Posted rather than sent, so this thread does not wait on the agent's window.
    platform::ipc::PostMessage(notice, WM_CLOSE, 0, 0);
    EXPECT_EQ(unblock.get(), 0);
    // No row is written to userurl. After the refusal the block again shows the agent's own flag,
    // not the forged one.
    EXPECT_EQ(Rows("userurl"), 0);
    EXPECT_FALSE(install.Block().FIsParent) << "the agent publishes its own state again";
}

TEST_F(ChildAttackTest, ForgedUserIdLogsTheVisitForTheLoggedInChild) {
    LogInChild();
    HWND window = agentWindow;
    int parent = parentId;
    // The child writes the parent's id as the user and asks for a visit to be logged. The row must
    // still carry the logged-in child's id, and the block must show the child again.
    ASSERT_EQ(RunAsNobody([window, parent] {
                  ChildsView block;
                  if (!block.Set<std::int32_t>(offsetof(SharedBlock, FUserId), parent) ||
                      !block.SetText(offsetof(SharedBlock, FParam1), "http://example.pl/") ||
                      !block.SetText(offsetof(SharedBlock, FParam2), ""))
                      return 2;
                  return platform::ipc::SendMessage(window, WM_FONTCHANGE,
                                                    MAKELONG(AgentRequest, acAddURLToLog),
                                                    0) == AgentReplyHandled
                             ? 0
                             : 1;
              }),
              0);
    auto database = install.OpenDatabase();
    platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadOnly);
    ASSERT_EQ(sitelog.RecordCount(), 1);
    sitelog.First();
    EXPECT_EQ(sitelog.FieldByName("user_id").AsInteger(), childId);
    EXPECT_EQ(install.Block().FUserId, childId);
}

TEST_F(ChildAttackTest, ForgedUserIdWithNobodyLoggedInLogsNothing) {
    HWND window = agentWindow;
    int child = childId;
    // Write and send results are ignored and the exit code is always 0, so only the agent's effect
    // is checked. With nobody logged in, FResult stays 0 and sitelog stays empty.
    ASSERT_EQ(RunAsNobody([window, child] {
                  ChildsView block;
                  block.Set<std::int32_t>(offsetof(SharedBlock, FUserId), child);
                  block.SetText(offsetof(SharedBlock, FParam1), "http://example.pl/");
                  platform::ipc::SendMessage(window, WM_FONTCHANGE,
                                             MAKELONG(AgentRequest, acAddURLToLog), 0);
                  return 0;
              }),
              0);
    EXPECT_EQ(install.Block().FResult, 0);
    EXPECT_EQ(Rows("sitelog"), 0);
}

// The row's category, by the visit's address.
std::string CategoryOf(AgentInstallation& install) {
    auto database = install.OpenDatabase();
    platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadOnly);
    sitelog.First();
    return sitelog.FieldByName("category").AsString();
}

TEST_F(ChildAttackTest, OnlyTheSenderThatLoggedARowMaySetItsCategory) {
    LogInChild();
    HWND window = agentWindow;
    // One program logs a visit and sets its category, as the filter does; it
    // tells the row's number by its exit code.
    int recordNumber = RunAsNobody([window] {
        ChildsView block;
        block.SetText(offsetof(SharedBlock, FParam1), "http://example.pl/");
        block.SetText(offsetof(SharedBlock, FParam2), "");
        platform::ipc::SendMessage(window, WM_FONTCHANGE, MAKELONG(AgentRequest, acAddURLToLog), 0);
        std::int32_t number = 0;
        // A second, read-only descriptor reads the four bytes of FResult, where the agent answered
        // with the new row's number.
        platform::Descriptor result(
            ::shm_open(platform::SharedMemory::PosixName(kSharedBlockName).c_str(), O_RDONLY, 0));
        if (::pread(result.Get(), &number, sizeof number, offsetof(SharedBlock, FResult)) != 4)
            return 200;
        block.Set<std::int32_t>(offsetof(SharedBlock, FParam), number);
        block.SetText(offsetof(SharedBlock, FParam1), "S");
        platform::ipc::SendMessage(window, WM_FONTCHANGE, MAKELONG(AgentRequest, acUpdateURLLog),
                                   0);
        return number;
    });
    ASSERT_GT(recordNumber, 0);
    ASSERT_LT(recordNumber, 200);
    ASSERT_EQ(CategoryOf(install), "S");

    // Another program of the child, and root's own process, try the same row.
    EXPECT_EQ(RunAsNobody([window, recordNumber] {
                  ChildsView block;
                  block.Set<std::int32_t>(offsetof(SharedBlock, FParam), recordNumber);
                  block.SetText(offsetof(SharedBlock, FParam1), "");
                  return platform::ipc::SendMessage(window, WM_FONTCHANGE,
                                                    MAKELONG(AgentRequest, acUpdateURLLog),
                                                    0) == AgentReplyHandled
                             ? 0
                             : 1;
              }),
              0);
    // Root writes its arguments straight into its own block and asks to set "P". The category
    // stays "S" and no row is added.
    install.Block().FParam = recordNumber;
    install.Block().FParam1.Set("P");
    EXPECT_EQ(install.Send(acUpdateURLLog), AgentReplyHandled);
    EXPECT_EQ(CategoryOf(install), "S");
    EXPECT_EQ(Rows("sitelog"), 1);
}

TEST_F(ChildAttackTest, TruncatedBlockDoesNotEndTheAgent) {
    LogInChild();
    HWND window = agentWindow;
    // After truncating, the child sends four commands. Each one must be answered, and exit code 10
    // + command names the first that was not.
    ASSERT_EQ(RunAsNobody([window] {
                  ChildsView block;
                  if (!block.Truncate())
                      return 2;
                  for (int command : {acHandshake, acCanOpenURL, acUpdateUserTime, acAddURLToLog})
                      if (platform::ipc::SendMessage(
                              window, WM_FONTCHANGE,
                              MAKELONG(AgentRequest, static_cast<std::uint16_t>(command)),
                              0) != AgentReplyHandled)
                          return 10 + command;
                  return 0;
              }),
              0);
    EXPECT_TRUE(platform::IsProcessAlive(install.AgentPid()));
    struct stat st {};
    // Opened afresh to check the object's size. The agent has grown it back to exactly
    // sizeof(SharedBlock).
    platform::Descriptor block(
        ::shm_open(platform::SharedMemory::PosixName(kSharedBlockName).c_str(), O_RDONLY, 0));
    ASSERT_GE(block.Get(), 0);
    ASSERT_EQ(::fstat(block.Get(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(sizeof(SharedBlock))) << "grown back";
    // A handshake from root shows the agent answering again and republishing the logged-in user
    // and its window.
    EXPECT_EQ(install.Send(acHandshake), AgentReplyHandled);
    EXPECT_EQ(install.Block().FUserId, childId) << "the agent published its own state again";
    EXPECT_EQ(install.Block().FAgentWnd, agentWindow);
}

// Root's programs (the console, the updater) write their arguments into
// root's block and read the answer there: what a child writes into the
// session's block, or its shrinking it, reaches none of their requests.
TEST_F(ChildAttackTest, RootsRequestsUseRootsBlockWhateverAChildWrites) {
    LogInChild();
    // The child writes an address into the session's block and then truncates it. Exit code 0 only
    // if both steps succeed.
    ASSERT_EQ(RunAsNobody([] {
                  ChildsView block;
                  return block.SetText(offsetof(SharedBlock, FParam1), "http://dziecko.pl/") &&
                                 block.Truncate()
                             ? 0
                             : 1;
              }),
              0);
    // Root's arguments go into root's block. The single logged row must carry root's address, not
    // the child's.
    install.Block().FParam1.Set("http://rodzic.pl/");
    install.Block().FParam2.Set("");
    ASSERT_EQ(install.Send(acAddURLToLog), AgentReplyHandled);
    EXPECT_GT(install.Block().FResult, 0) << "the answer is in root's block";
    auto database = install.OpenDatabase();
    platform::db::Table sitelog(*database, "sitelog", platform::db::Access::ReadOnly);
    ASSERT_EQ(sitelog.RecordCount(), 1);
    sitelog.First();
    EXPECT_EQ(sitelog.FieldByName("site").AsString(), "http://rodzic.pl/");
    EXPECT_EQ(install.Block().FUserId, childId) << "root's block carries the agent's state";
}

} // namespace

#pragma once

#include "foundation/core/SharedBlock.h"
#include "platform/db/Database.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/shm/SharedMemory.h"
#include "tests/common/TestSandbox.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace agent_testing {

struct UserRow {
    std::string name;
    std::string password; // plain text; stored hashed
    bool parent = false;
    std::string contentrestr = "PSVD";
    bool exeblocking = true;
    bool docblocking = false;
    bool timerestrictions = false;
    int daytime = 45;
    int weektime = 240;
    int timebegin = 8;
    int timeend = 22;
};

// An installation in a private sandbox: the installation settings in the
// registry, the shipped database with a user table, the folder Updates and
// the agent program, which it can start and stop. Message boxes of the
// programs it starts are collected in BoxLog().
class AgentInstallation {
public:
    AgentInstallation();
    ~AgentInstallation();

    const std::string& InstallDir() const { return installDir_; }
    std::string DBDir() const { return installDir_ + "DB/"; }
    std::string UpdatesDir() const { return installDir_ + "Updates/"; }
    std::string DataDir() const { return installDir_ + "Data/"; }
    std::string BoxLog() const;
    std::string DatabasePassword() const;

    // The database, opened in this process once a running agent has
    // committed every visit it answered (a command that is no filter's
    // per-request one commits them first; its answer replaces FResult).
    std::unique_ptr<platform::db::Database> OpenDatabase() const;
    // Appends a row to table user; returns its id_user.
    int AddUser(const UserRow& user);

    // Starts the agent (with -noshowlfrm unless loginForm) and returns once
    // its window answers; extraEnv is added to the agent's environment.
    void StartAgent(bool loginForm = false,
                    const std::vector<std::pair<std::string, std::string>>& extraEnv = {});
    // Ends the agent as the end of the session does and waits for it.
    // Returns its exit code.
    std::optional<int> StopAgent();
    pid_t AgentPid() const { return agentPid_; }
    platform::ipc::HWND AgentWindow() const { return agentWindow_; }

    // A request as a client sends it: WM_FONTCHANGE, MAKELONG(7, command);
    // returns the agent's reply.
    std::int32_t Send(int command, std::int32_t lParam = 0) const;
    // The shared block as this process maps it: root's block, where the
    // agent answers what root sends.
    foundation::SharedBlock& Block() const;
    // The session's block, where the agent answers the programs of every
    // other user; mapped on first use.
    foundation::SharedBlock& SessionBlock();

    // The boxes the programs showed so far, "caption: text" each.
    std::vector<std::string> Boxes() const;

private:
    // The installation's own writes (the user table, the users) share one
    // connection until the test opens the database or starts the agent:
    // each connection derives the key, 0.2 s of processor time.
    platform::db::Database& SetupDatabase();
    void CloseSetupDatabase() const;

    testing_support::TestSandbox sandbox_;
    std::string installDir_;
    mutable std::unique_ptr<platform::db::Database> setupDatabase_;
    pid_t agentPid_ = -1;
    platform::ipc::HWND agentWindow_ = 0;
    platform::SharedMemory sessionBlock_;
};

// Polls (at most 20 s) until a window of that class, such as one of the
// agent's dialogs, is registered; 0 when none came.
platform::ipc::HWND WaitForWindow(const std::string& className);

} // namespace agent_testing

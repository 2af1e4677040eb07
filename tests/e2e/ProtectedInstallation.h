#pragma once

#include "foundation/core/SharedBlock.h"
#include "platform/db/Database.h"
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/RunProgram.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

enum class Client { Curl, Wget, Python };

inline const char* ClientName(Client client) {
    switch (client) {
    case Client::Curl:
        return "curl";
    case Client::Wget:
        return "wget";
    default:
        return "python";
    }
}
inline void PrintTo(Client client, std::ostream* out) {
    *out << ClientName(client);
}

struct Fetched {
    int exitCode = -1;
    std::string body;
    std::string errors;
};

// A whole installation in a sandbox, laid out by scripts/install-sandbox.sh
// from the build (programs, shipped database, block pages, settings, one
// child), with the real tray agent running in the session.
class ProtectedInstallation {
public:
    struct Options {
        std::string child = "Jas";
        // A child with a password is no automatic user: the agent opens its
        // login dialog at start and nobody is logged in.
        std::string password;
        // False: no agent yet; the filter starts it itself.
        bool startAgent = true;
    };

    ProtectedInstallation();
    explicit ProtectedInstallation(Options options);
    ~ProtectedInstallation();
    ProtectedInstallation(const ProtectedInstallation&) = delete;
    ProtectedInstallation& operator=(const ProtectedInstallation&) = delete;

    const std::string& InstallDir() const { return installDir_; }
    const std::string& Root() const { return sandbox_.Root(); }

    // curl, wget or Python's urllib through LD_PRELOAD=<install>/libvnetlay.so,
    // fetching urls one after another with the given Host header. wget may try
    // a page twice, so that a broken answer shows as a second request.
    Fetched Fetch(Client client, const std::vector<std::string>& urls, const std::string& host,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) const;

    // Any program of the child's through the filter, with the environment
    // Fetch gives its clients plus `environment`; killed after timeoutSeconds.
    netlayer_test::ProgramRun
    RunFiltered(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& environment = {},
                int timeoutSeconds = 120) const;

    // curl as one of a child's programs: run as nobody, so its filter reads
    // the session's block, as a child's does. `environment` is curl's alone,
    // set once it runs as nobody (LD_PRELOAD joins the filter's).
    netlayer_test::ProgramRun
    FetchAsChild(const std::string& url, const std::string& host,
                 const std::vector<std::pair<std::string, std::string>>& environment = {}) const;
    // A program of the child's desktop as it runs there: as nobody, the
    // provider loaded from the preload list (in a private view of /etc made
    // for the run), no LD_PRELOAD; with the environment Fetch gives its
    // clients plus `environment`, set once it runs as nobody. A command
    // line of the shell runs with program "/bin/sh" and args {"-c", ...}.
    netlayer_test::ProgramRun
    RunAsChild(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               int timeoutSeconds = 120) const;
    // Where a child's program runs: in the sandbox's desktop session, in a
    // login of its own that no root program has seen yet (a desktop opened
    // before the installation, an ssh or cron login), or outside any login.
    enum class Login { Sandbox, Fresh, None };
    // RunAsChild in the given login.
    netlayer_test::ProgramRun
    RunAsChildIn(Login login, const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& environment = {},
                 int timeoutSeconds = 120) const;
    // The session's block as the children's filters read it (root's programs
    // map root's own).
    foundation::SharedBlock SessionBlock() const;
    // Root's block, which the programs RunFiltered starts (as root) read.
    foundation::SharedBlock RootBlock() const;

    // A block page as the filter hands it out: the template from Data/ with
    // the child's name (the installation's own child unless given) and the
    // install folder filled in, behind the HTTP head when withHead.
    std::string ExpectedPage(const std::string& templateFile, bool withHead,
                             const std::string& child = {}) const;

    // Starts the agent of the session (an installation made with startAgent
    // false, once its database is laid out as the caller wants it).
    void StartAgent();
    // The agent of the session (0 when none).
    pid_t AgentPid() const;
    // The console the agent opens on a fresh installation, for the first
    // parent account: waits for it, ends it and waits for its end. False when
    // the agent opened none within the deadline.
    bool EndAgentsConsole();
    // Kills the agent with SIGKILL, as a crash would end it, and waits for it.
    void KillAgent();
    // Ends the agent (the one this installation started, and the one whose
    // window the session shows); the database then holds everything it wrote.
    void StopAgent();
    // A request to the agent as a client sends it (WM_FONTCHANGE,
    // MAKELONG(7, command)); the agent's reply.
    std::int32_t Send(int command, std::int32_t lParam = 0) const;
    // The installation's database, opened in this process: it holds what the
    // agent has committed (its visits at most TVisitCommits::kBound after
    // their answer).
    std::unique_ptr<platform::db::Database> OpenDatabase() const;
    // A query of the database once a running agent has committed every
    // visit it answered (a command that is no filter's per-request one
    // commits them first).
    platform::db::QueryResult Query(const std::string& sql,
                                    const std::vector<platform::db::Value>& params = {}) const;
    // Ends the agent, then the visit log as "site|category|forbiden" rows,
    // in order.
    std::vector<std::string> VisitLog();
    int ChildId() const { return childId_; }

private:
    Options options_;
    testing_support::TestSandbox sandbox_;
    std::string installDir_;
    int childId_ = 0;
    pid_t startedAgent_ = 0;
};

} // namespace e2e

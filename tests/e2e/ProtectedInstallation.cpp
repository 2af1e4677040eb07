/*
 * Lays out a whole installation in a sandbox with scripts/install-sandbox.sh, turns off the
 * automatic database update in its settings and, unless told not to, starts the tray agent, which
 * is found again at any time by its window. Programs run through the filter in three ways: as root
 * with LD_PRELOAD (RunFiltered and Fetch), as uid 65534 through setpriv (FetchAsChild), or inside
 * a private mount namespace whose overlaid /etc holds an ld.so.preload (RunAsChildIn). The agent
 * is reached by window messages, its shared block is read from the session or root scope, and
 * Query asks the agent to commit its visits before reading the database. The destructor ends any
 * agent still running.
 */
#include "tests/e2e/ProtectedInstallation.h"

#include "console/core/DatabasePassword.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/Settings.h"
#include "foundation/core/StrUtils.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/process/Process.h"
#include "platform/shm/SharedMemory.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/netlayer/support/RunProgram.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using foundation::ReplaceAll;

// BuiltBinary of a dummy name "x" gives "<build>/bin/x"; cutting the six characters of "/bin/x"
// leaves the build folder, e.g. "/b/bin/x" gives "/b".
std::string BuildDir() {
    std::string program = testing_support::BuiltBinary("x");
    return program.substr(0, program.size() - std::string("/bin/x").size());
}

// Throws instead of returning an empty string, so a missing block template fails the test rather
// than comparing against nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Proxy variables are emptied and no_proxy is "*", so that no proxy set on the test machine comes
// between a client and the loopback server; XDG_RUNTIME_DIR points at the sandbox's own folder.
std::vector<std::pair<std::string, std::string>> ProgramEnvironment(const std::string& root) {
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", root + "/xdg"},
            {"http_proxy", ""},
            {"https_proxy", ""},
            {"HTTP_PROXY", ""},
            {"no_proxy", "*"}};
}

// Python's urllib: the Host header, then the addresses.
constexpr const char* kUrllibFetch = R"(import sys, urllib.request
for url in sys.argv[2:]:
    request = urllib.request.Request(url, headers={"Host": sys.argv[1]})
    with urllib.request.urlopen(request, timeout=600) as answer:
        sys.stdout.buffer.write(answer.read())
)";

// Waits for a process of ours or of a program we started (the filter starts
// the agent from inside curl) to end.
bool WaitGone(pid_t pid, int timeoutMs) {
    // pidfd_open works on any process, not only this one's children; a failure to open counts as
    // the process being gone.
    int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (exited < 0)
        return true;
    pollfd wait{exited, POLLIN, 0};
    // The pidfd becomes readable once the process ends; the WNOHANG waitpid reaps it when it is a
    // child of ours and simply fails otherwise.
    bool gone = ::poll(&wait, 1, timeoutMs) == 1;
    ::close(exited);
    ::waitpid(pid, nullptr, WNOHANG);
    return gone;
}

// The processes that any thread of pid started.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    // /proc lists children per thread, so every task's children file is read; an error while
    // listing ends the walk with what was gathered so far.
    std::vector<pid_t> children;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        std::ifstream list(it->path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

// Returns an empty string when the link cannot be read, which never equals the console's path.
std::string ProgramOf(pid_t pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Root may give a process a login once more (a new session number) or take
// it out of any (the unset uid), as pam_loginuid and cron leave it.
std::string LoginCommand(ProtectedInstallation::Login login) {
    // Sandbox gives an empty prefix, so the process keeps the login it inherits.
    switch (login) {
    case ProtectedInstallation::Login::Fresh:
        return "echo 65534 > /proc/self/loginuid && ";
    case ProtectedInstallation::Login::None:
        return "echo 4294967295 > /proc/self/loginuid && ";
    default:
        return {};
    }
}

} // namespace

ProtectedInstallation::ProtectedInstallation() : ProtectedInstallation(Options{}) {}

// install-sandbox.sh prints the child's id on stdout; stoi throws if that output is not a number.
ProtectedInstallation::ProtectedInstallation(Options options)
    : options_(std::move(options)), installDir_(sandbox_.InstallDir()) {
    std::vector<std::string> args{testing_support::SourcePath("scripts/install-sandbox.sh"),
                                  sandbox_.Root(), "--child", options_.child};
    if (!options_.password.empty())
        args.insert(args.end(), {"--password", options_.password});
    auto run = netlayer_test::RunProgram("/bin/bash", args, {{"VIGILOR_BUILD_DIR", BuildDir()}});
    if (run.exitCode != 0)
        throw std::runtime_error("install-sandbox.sh failed: " + run.errors);
    childId_ = std::stoi(run.output);
    // The xdg folder must exist, mode 0700, before any program gets XDG_RUNTIME_DIR pointing at
    // it.
    platform::MakeDirectories(sandbox_.Root() + "/xdg", 0700);
    // The agent starts the updater's hidden run at the first logged visit
    // when an update is due; only the updater's own tests want that run.
    foundation::TSettings settings(installDir_ + foundation::kSettingsFileName);
    // Saved before StartAgent, so the agent reads the update setting already turned off.
    settings.Load();
    settings.Record.FAutoUpdateDb = false;
    settings.Save();
    if (options_.startAgent)
        StartAgent();
}

ProtectedInstallation::~ProtectedInstallation() {
    StopAgent();
}

// AgentPid looks the agent up by its window, not by the pid StartProgram returns; when no window
// is found, StopAgent ends whatever was started before throwing.
void ProtectedInstallation::StartAgent() {
    platform::ipc::InstallInputIdleProbe();
    auto environment = ProgramEnvironment(sandbox_.Root());
    startedAgent_ =
        platform::StartProgram(installDir_ + "vigilortray", {}, environment, true).value_or(0);
    if (AgentPid() == 0) {
        StopAgent();
        throw std::runtime_error("the agent did not start");
    }
}

Fetched ProtectedInstallation::Fetch(
    Client client, const std::vector<std::string>& urls, const std::string& host,
    const std::vector<std::pair<std::string, std::string>>& environment) const {
    std::vector<std::string> args;
    std::string program;
    // Python's script takes the Host value as argv[1] and the urls after it, matching
    // kUrllibFetch.
    if (client == Client::Curl) {
        program = "/usr/bin/curl";
        args = {"-s", "-S", "--max-time", "600", "-H", "Host: " + host};
    } else if (client == Client::Wget) {
        program = "/usr/bin/wget";
        args = {"-q", "-O", "-", "--timeout=600", "--tries=2", "--header=Host: " + host};
    } else {
        program = "/usr/bin/python3";
        args = {"-c", kUrllibFetch, host};
    }
    args.insert(args.end(), urls.begin(), urls.end());
    // The run is killed after 120 s, well before the clients' own 600 s limits.
    auto run = RunFiltered(program, args, environment, 120);
    return {run.exitCode, run.output, run.errors};
}

netlayer_test::ProgramRun ProtectedInstallation::RunFiltered(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds) const {
    // A caller's LD_PRELOAD is appended to the filter's with a space, so the filter loads first,
    // e.g. "<install>/libvnetlay.so <faketime library>"; every other variable follows the base
    // ones.
    auto env = ProgramEnvironment(sandbox_.Root());
    env.emplace_back("LD_PRELOAD", installDir_ + "libvnetlay.so");
    std::size_t preload = env.size() - 1;
    for (const auto& [name, value] : environment) {
        if (name == "LD_PRELOAD")
            env[preload].second += " " + value;
        else
            env.emplace_back(name, value);
    }
    return netlayer_test::RunProgram(program, args, env, timeoutSeconds);
}

netlayer_test::ProgramRun ProtectedInstallation::FetchAsChild(
    const std::string& url, const std::string& host,
    const std::vector<std::pair<std::string, std::string>>& environment) const {
    // Through env, so that nothing of it reaches setpriv, which runs as root.
    std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                  "/usr/bin/env"};
    // These assignments are arguments to env, so they take effect only after setpriv has dropped
    // to 65534; setpriv itself runs with the filter's preload alone.
    for (const auto& [name, value] : environment)
        args.push_back(name + "=" +
                       (name == "LD_PRELOAD" ? installDir_ + "libvnetlay.so " + value : value));
    args.insert(args.end(),
                {"/usr/bin/curl", "-s", "-S", "--max-time", "600", "-H", "Host: " + host, url});
    // An empty environment here keeps the caller's variables out of setpriv's own environment.
    return RunFiltered("/usr/bin/setpriv", args, {}, 120);
}

netlayer_test::ProgramRun ProtectedInstallation::RunAsChild(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds) const {
    return RunAsChildIn(Login::Sandbox, program, args, environment, timeoutSeconds);
}

netlayer_test::ProgramRun ProtectedInstallation::RunAsChildIn(
    Login login, const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& environment, int timeoutSeconds) const {
    // The machine's /etc seen through an overlay whose changes stay in the
    // sandbox: the preload list exists for this run's programs only.
    const std::string etc = sandbox_.Root() + "/child-etc";
    // The overlay's folders stay in the sandbox and are reused by later runs.
    std::filesystem::create_directories(etc + "/upper");
    std::filesystem::create_directories(etc + "/work");
    // In sh -c, $0 is the library path given after the script and "$@" is the env assignments,
    // program and args; env -u LD_PRELOAD leaves the preload list as the only way the library gets
    // loaded.
    const std::string script =
        "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + etc + "/upper,workdir=" + etc +
        "/work /etc && echo \"$0\" > /etc/ld.so.preload && " + LoginCommand(login) +
        "exec setpriv --reuid=65534 "
        "--regid=65534 --clear-groups -- /usr/bin/env -u LD_PRELOAD \"$@\"";
    // unshare --mount with private propagation keeps the overlay on /etc inside this run's
    // namespace, away from the host.
    std::vector<std::string> command{"--mount", "--propagation",
                                     "private", "--",
                                     "/bin/sh", "-c",
                                     script,    installDir_ + "libvnetlay.so"};
    // env applies assignments in order, so a caller's variable overrides a base one of the same
    // name.
    for (const auto& [name, value] : ProgramEnvironment(sandbox_.Root()))
        command.push_back(name + "=" + value);
    for (const auto& [name, value] : environment)
        command.push_back(name + "=" + value);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return netlayer_test::RunProgram("/usr/bin/unshare", command, {}, timeoutSeconds);
}

std::vector<std::string> ProtectedInstallation::VisitLog() {
    // The agent is stopped first so that the database holds every visit it wrote.
    StopAgent();
    auto text = [](const platform::db::Value& value) {
        if (value.IsNull())
            return std::string();
        // NULL becomes an empty field and integers are printed in decimal, e.g. site "x", a NULL
        // category and 0 give "x||0".
        return value.IsText() ? value.Text() : std::to_string(value.Integer());
    };
    std::vector<std::string> rows;
    for (const auto& row :
         Query("SELECT site, category, forbiden FROM sitelog ORDER BY id_sitelog").rows)
        rows.push_back(text(row[0]) + "|" + text(row[1]) + "|" + text(row[2]));
    return rows;
}

namespace {

foundation::SharedBlock BlockOf(platform::NameScope scope) {
    // The block is zeroed before it is read into.
    foundation::SharedBlock block{};
    platform::SharedMemory mapping;
    mapping.Open(foundation::kSharedBlockName, sizeof block, platform::SharedMemory::View::Unmapped,
                 scope);
    mapping.Read(0, &block, sizeof block);
    return block;
}

} // namespace

foundation::SharedBlock ProtectedInstallation::SessionBlock() const {
    return BlockOf(platform::NameScope::Session);
}

foundation::SharedBlock ProtectedInstallation::RootBlock() const {
    return BlockOf(platform::NameScope::Root);
}

// %VNETF_ERROR% is always emptied; with withHead, Content-Length is the filled-in page's size,
// e.g. a 120-byte page gives "Content-Length: 120".
std::string ProtectedInstallation::ExpectedPage(const std::string& templateFile, bool withHead,
                                                const std::string& child) const {
    std::string page = ReadFile(installDir_ + "Data/" + templateFile);
    ReplaceAll(page, "%VIGILOR_USER%", child.empty() ? options_.child : child);
    ReplaceAll(page, "%APP_PATH%", installDir_);
    ReplaceAll(page, "%VNETF_ERROR%", "");
    if (!withHead)
        return page;
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: Close\r\n"
           "Cache-control: no-cache\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\n\r\n" + page;
}

pid_t ProtectedInstallation::AgentPid() const {
    auto window =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    return window ? platform::ipc::GetWindowProcessId(window) : 0;
}

std::int32_t ProtectedInstallation::Send(int command, std::int32_t lParam) const {
    auto window =
        platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption);
    // The command rides in the high word of wParam beside AgentRequest; the agent's return value
    // is handed back as the reply.
    return platform::ipc::SendMessage(
        window, foundation::WM_FONTCHANGE,
        foundation::MAKELONG(foundation::AgentRequest, static_cast<std::uint16_t>(command)),
        lParam);
}

bool ProtectedInstallation::EndAgentsConsole() {
    // weakly_canonical resolves links so the path compares equal to the /proc exe link.
    const std::string console = fs::weakly_canonical(installDir_ + "vigilor").string();
    const pid_t agent = AgentPid();
    pid_t started = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With no agent the loop never runs and the method returns false; otherwise the agent's
    // children are checked every 10 ms for up to 60 s.
    while (agent > 0 && started == 0 && std::chrono::steady_clock::now() < deadline) {
        for (pid_t child : ChildrenOf(agent))
            if (ProgramOf(child) == console)
                started = child;
        if (started == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (started == 0 || ::kill(started, SIGTERM) != 0)
        return false;
    // SIGTERM is given 10 s, then SIGKILL another 10 s.
    if (!WaitGone(started, 10000)) {
        ::kill(started, SIGKILL);
        WaitGone(started, 10000);
    }
    return true;
}

void ProtectedInstallation::StopAgent() {
    // The window's agent and the started one may be the same process; the second kill then fails
    // on the gone pid and is skipped. exchange clears startedAgent_ so that the destructor does
    // not try again.
    for (pid_t agent : {AgentPid(), std::exchange(startedAgent_, 0)}) {
        if (agent <= 0 || ::kill(agent, SIGTERM) != 0)
            continue;
        if (!WaitGone(agent, 10000)) {
            ::kill(agent, SIGKILL);
            WaitGone(agent, 10000);
        }
    }
}

void ProtectedInstallation::KillAgent() {
    pid_t agent = AgentPid();
    if (agent > 0 && ::kill(agent, SIGKILL) == 0)
        WaitGone(agent, 10000);
    // startedAgent_ is cleared only when the killed agent is the one this installation started.
    if (agent == startedAgent_)
        startedAgent_ = 0;
}

platform::db::QueryResult
ProtectedInstallation::Query(const std::string& sql,
                             const std::vector<platform::db::Value>& params) const {
    // Only sent when an agent is running; without one the database already holds everything.
    if (AgentPid() != 0)
        Send(foundation::acRefreshState); // commits the visits the agent has answered
    return OpenDatabase()->Query(sql, params);
}

std::unique_ptr<platform::db::Database> ProtectedInstallation::OpenDatabase() const {
    // Each call opens a new connection with the console's database password; the caller owns it.
    return std::make_unique<platform::db::Database>(installDir_ + "DB",
                                                    console::DatabasePassword());
}

} // namespace e2e

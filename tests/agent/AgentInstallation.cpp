#include "tests/agent/AgentInstallation.h"

#include "console/core/CreateUserTable.h"
#include "foundation/core/AgentChannel.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/SharedBlock.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FixturePassword.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace agent_testing {
namespace fs = std::filesystem;
using testing_support::BuiltBinary;
using testing_support::SourcePath;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

void WriteInstallSettings(const std::string& installDir) {
    platform::InstallDefaultSettings(SourcePath("data/settings/Settings.ini"),
                                     SourcePath("data/settings/Secrets.ini"));
    platform::RegistryKey::Open(platform::Hive::LocalMachine, foundation::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString(foundation::kInstallPathValue, installDir);
}

} // namespace

AgentInstallation::AgentInstallation() : installDir_(sandbox_.InstallDir()) {
    WriteInstallSettings(installDir_);
    fs::copy(VIGILOR_SHIPPED_DB_DIR, DBDir(), fs::copy_options::recursive);
    fs::create_directories(UpdatesDir());
    fs::create_directories(DataDir());
    fs::copy_file(BuiltBinary("vigilortray"), installDir_ + "vigilortray");
    fs::create_directories(sandbox_.Root() + "/xdg");
    fs::permissions(sandbox_.Root() + "/xdg", fs::perms::owner_all);
    console::CreateUserTable(SetupDatabase());
}

AgentInstallation::~AgentInstallation() {
    StopAgent();
    foundation::CloseSharedBlock();
}

std::string AgentInstallation::BoxLog() const {
    return sandbox_.Root() + "/boxes.log";
}

std::string AgentInstallation::DatabasePassword() const {
    return platform::ReadInstallSecret("DatabasePassword").value();
}

platform::db::Database& AgentInstallation::SetupDatabase() {
    if (!setupDatabase_) {
        setupDatabase_ = std::make_unique<platform::db::Database>(DBDir(), DatabasePassword());
        setupDatabase_->Connect();
    }
    return *setupDatabase_;
}

void AgentInstallation::CloseSetupDatabase() const {
    setupDatabase_.reset();
}

std::unique_ptr<platform::db::Database> AgentInstallation::OpenDatabase() const {
    CloseSetupDatabase();
    if (agentPid_ > 0)
        Send(foundation::acRefreshState); // commits the visits the agent has answered
    auto database = std::make_unique<platform::db::Database>(DBDir(), DatabasePassword());
    database->Connect();
    return database;
}

int AgentInstallation::AddUser(const UserRow& user) {
    platform::db::Table users(SetupDatabase(), "user", platform::db::Access::ReadWrite);
    users.Append();
    users.FieldByName("name").SetAsString(user.name);
    users.FieldByName("password").SetAsString(testing_support::FixturePasswordHash(user.password));
    users.FieldByName("parent").SetAsBoolean(user.parent);
    users.FieldByName("contentrestr").SetAsString(user.contentrestr);
    users.FieldByName("exeblocking").SetAsBoolean(user.exeblocking);
    users.FieldByName("docblocking").SetAsBoolean(user.docblocking);
    users.FieldByName("timerestrictions").SetAsBoolean(user.timerestrictions);
    users.FieldByName("daytime").SetAsInteger(user.daytime);
    users.FieldByName("weektime").SetAsInteger(user.weektime);
    users.FieldByName("timebegin").SetAsInteger(user.timebegin);
    users.FieldByName("timeend").SetAsInteger(user.timeend);
    users.FieldByName("icon").SetAsInteger(0);
    users.Post();
    users.FlushBuffers();
    return users.FieldByName("id_user").AsInteger();
}

void AgentInstallation::StartAgent(
    bool loginForm, const std::vector<std::pair<std::string, std::string>>& extraEnv) {
    CloseSetupDatabase();
    platform::EnvironmentAdditions env = {{"QT_QPA_PLATFORM", "offscreen"},
                                          {"XDG_RUNTIME_DIR", sandbox_.Root() + "/xdg"},
                                          {platform::kMessageBoxLogVariable, BoxLog()}};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> args;
    if (!loginForm)
        args.push_back("-noshowlfrm");
    auto pid = platform::StartProgram(installDir_ + "vigilortray", args, env);
    if (!pid)
        throw std::runtime_error("the agent program cannot be started");
    agentPid_ = *pid;
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while ((agentWindow_ = platform::ipc::FindWindow(foundation::kAgentWindowClass,
                                                     foundation::kAgentWindowCaption)) == 0) {
        if (!platform::IsProcessAlive(agentPid_) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the agent did not register its window");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!foundation::Shared())
        foundation::OpenSharedBlock();
}

std::optional<int> AgentInstallation::StopAgent() {
    if (agentPid_ <= 0)
        return std::nullopt;
    ::kill(agentPid_, SIGTERM);
    std::optional<int> code = platform::WaitForProgram(agentPid_, 20000);
    if (!code) {
        ::kill(agentPid_, SIGKILL);
        code = platform::WaitForProgram(agentPid_, 5000);
    }
    agentPid_ = -1;
    agentWindow_ = 0;
    return code;
}

std::int32_t AgentInstallation::Send(int command, std::int32_t lParam) const {
    return platform::ipc::SendMessage(
        agentWindow_, foundation::WM_FONTCHANGE,
        foundation::MAKELONG(foundation::AgentRequest, static_cast<std::uint16_t>(command)),
        lParam);
}

foundation::SharedBlock& AgentInstallation::Block() const {
    return *foundation::Shared();
}

foundation::SharedBlock& AgentInstallation::SessionBlock() {
    if (!sessionBlock_.IsOpen())
        sessionBlock_.Open(foundation::kSharedBlockName, sizeof(foundation::SharedBlock));
    return *static_cast<foundation::SharedBlock*>(sessionBlock_.Data());
}

std::vector<std::string> AgentInstallation::Boxes() const {
    std::vector<std::string> boxes;
    for (const auto& box : platform::ReadCapturedMessageBoxes(BoxLog()))
        boxes.push_back(box.caption + ": " + box.text);
    return boxes;
}

platform::ipc::HWND WaitForWindow(const std::string& className) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    platform::ipc::HWND window = 0;
    while ((window = platform::ipc::FindWindow(className, std::nullopt)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return window;
}

} // namespace agent_testing

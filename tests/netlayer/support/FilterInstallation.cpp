/*
 * Lays out an installation inside a test sandbox for programs that preload the provider, and
 * starts netlayer-agent-peer beside it. The constructor works in a fixed order. It copies both
 * libraries and the block-page templates into the install folder, records that folder in a
 * local-machine registry value and installs settings from the source tree. Only then does it start
 * the agent and wait for its ready line. ProviderWithoutFilter builds a separate folder holding
 * the provider alone.
 */
#include "tests/netlayer/support/FilterInstallation.h"

#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"

#include <filesystem>
#include <stdexcept>

namespace netlayer_test {

namespace fs = std::filesystem;

void CopyFile(const std::string& from, const std::string& to) {
    // overwrite_existing lets a folder be filled again over earlier copies; other failures throw
    // filesystem_error.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

FilterInstallation::FilterInstallation() {
    const std::string install = sandbox_.InstallDir();
    CopyFile(testing_support::BuiltBinary("libvnetlay.so"), install + "libvnetlay.so");
    CopyFile(testing_support::BuiltBinary("libvnetf.so"), install + "libvnetf.so");
    fs::create_directories(install + "Data");
    // Each entry of data/html is copied flat into Data/, keeping its file name.
    for (const auto& page : fs::directory_iterator(testing_support::SourcePath("data/html")))
        CopyFile(page.path().string(), install + "Data/" + page.path().filename().string());
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kVigilorKey,
                                platform::Access::ReadWrite, true)
        .WriteString("VigilorPath", install);
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    agent_ = std::make_unique<BackgroundProgram>(
        testing_support::BuiltBinary("netlayer-agent-peer"), std::vector<std::string>{});
    // WaitForLine's default limit of 20000 ms applies. If this throws, the already-built agent_
    // member is destroyed, which ends the agent the way BackgroundProgram's destructor does.
    if (!agent_->WaitForLine("ready"))
        throw std::runtime_error("the agent peer did not start");
}

std::string FilterInstallation::Provider() const {
    return sandbox_.InstallDir() + "libvnetlay.so";
}

std::string ProviderWithoutFilter(const std::string& root) {
    std::string folder = root + "/provider-alone/";
    // create_directories also succeeds when the folder exists, so a second call with the same root
    // reuses it and overwrites the copy.
    fs::create_directories(folder);
    CopyFile(testing_support::BuiltBinary("libvnetlay.so"), folder + "libvnetlay.so");
    return folder + "libvnetlay.so";
}

} // namespace netlayer_test

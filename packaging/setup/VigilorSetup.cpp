// vigilor-setup: the root steps of an installation (registry values,
// secrets made for this installation, the database keyed with them).
//
// Exit codes: 0 done, 1 failed (message on stderr), 2 wrong command line.
#include "packaging/setup/InstallationSetup.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: vigilor-setup install <install folder> [--files <folder>] [--settings <Settings.ini>]\n"
    "                     [--shipped-db <DB folder>] [--shipped-help <vigilor.sbd>]\n"
    "                     [--shipped-secrets <Shipped.ini>]\n"
    "The install folder is the one the programs see (\"/opt/vigilor/\"); under a system\n"
    "root ($VIGILOR_ROOT) its files are in <root><install folder> unless --files names\n"
    "them. The other files default to the install folder's setup/ folder.\n";

int Usage() {
    std::fputs(kUsageText, stderr);
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "install" || argc % 2 != 1)
        return Usage();
    std::map<std::string, std::string> options;
    for (int i = 3; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    setup::InstallationPaths paths;
    paths.installDir = argv[2];
    paths.filesDir = platform::SystemPath(paths.installDir);
    auto option = [&](const char* name, std::string& into) {
        auto found = options.find(name);
        if (found != options.end()) {
            into = found->second;
            options.erase(found);
        }
    };
    option("--files", paths.filesDir);
    if (!paths.filesDir.empty() && paths.filesDir.back() != '/')
        paths.filesDir += '/';
    paths.settingsIni = paths.filesDir + "setup/Settings.ini";
    paths.shippedDb = paths.filesDir + "setup/DB";
    paths.shippedHelp = paths.filesDir + "setup/vigilor.sbd";
    paths.shippedSecrets = paths.filesDir + "setup/Shipped.ini";
    option("--settings", paths.settingsIni);
    option("--shipped-db", paths.shippedDb);
    option("--shipped-help", paths.shippedHelp);
    option("--shipped-secrets", paths.shippedSecrets);
    if (!options.empty())
        return Usage();
    try {
        setup::SetUpInstallation(paths);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vigilor-setup: %s\n", error.what());
        return kFailed;
    }
}

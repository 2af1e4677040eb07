// The Debian package installed into a system root in a sandbox, inside
// private mount and pid namespaces (tests/install/sandbox-root.sh): its
// maintainer scripts do the root steps and undo them, and inside that root
// a child's session is filtered through /etc/ld.so.preload alone while
// root's programs outside any session are left alone. The package file
// itself passes Debian's checks: lintian, the hardening of every program
// and library, the service's sandbox.
#include "foundation/core/StrUtils.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/netlayer/support/RunProgram.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace install_test {
namespace {

using foundation::ReplaceAll;
using testing_support::ReadFile;
using testing_support::SourcePath;

std::string Package() {
    for (const auto& entry : std::filesystem::directory_iterator(BuildDir() + "/package"))
        if (entry.path().extension() == ".deb")
            return entry.path().string();
    throw std::runtime_error("no package in " + BuildDir() + "/package: run scripts/package.sh");
}

netlayer_test::ProgramRun RunTool(const std::string& program, const std::vector<std::string>& args,
                                  int timeoutSeconds = 600) {
    return netlayer_test::RunProgram(program, args, {}, timeoutSeconds);
}

bool IsElfFile(const std::filesystem::path& path) {
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    return std::string(magic, sizeof magic) == "\x7f"
                                               "ELF";
}

// Every file (not folder) under a folder, and every folder whose name is
// the system's, as paths relative to it; what dpkg and the tests keep for
// themselves is left out, and so is fontconfig's cache of the machine's
// fonts, which any program that draws text fills.
std::set<std::string> FilesUnder(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string kSkipped[] = {"var/lib/dpkg/", "var/log/", "results/", "tmp/",
                                    "var/cache/fontconfig/"};
    std::set<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), folder).string();
        bool folderOnly = it->is_directory() && !it->is_symlink();
        if (folderOnly)
            relative += "/";
        bool skipped = false;
        for (const std::string& prefix : kSkipped)
            skipped = skipped || relative.rfind(prefix, 0) == 0;
        if (!skipped && (!folderOnly || relative.find("vigilor") != std::string::npos))
            files.insert(relative);
    }
    return files;
}

class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        machinePreload_ = ReadFile("/etc/ld.so.preload");
        Step({"install", Package()});
    }

    // The machine's own preload list is what it was before the test.
    void TearDown() override { EXPECT_EQ(ReadFile("/etc/ld.so.preload"), machinePreload_); }

    void Step(const std::vector<std::string>& args, const std::string& root = {}) const {
        std::vector<std::string> all{root.empty() ? root_ : root};
        all.insert(all.end(), args.begin(), args.end());
        auto run =
            netlayer_test::RunProgram(SourcePath("tests/install/sandbox-root.sh"), all, {}, 240);
        if (run.exitCode != 0)
            throw std::runtime_error("sandbox-root.sh " + args.front() + " failed (" +
                                     std::to_string(run.exitCode) + "):\n" + run.output +
                                     run.errors);
    }

    std::string Path(const std::string& absolute) const { return root_ + absolute; }
    std::string Result(const std::string& name) const {
        return ReadFile(root_ + "/results/" + name);
    }

    testing_support::TestSandbox sandbox_;
    std::string root_ = sandbox_.Root() + "/root";
    std::string machinePreload_;
};

const char* const kUnit = "/lib/systemd/system/vigilor.service";
const char* const kUnitMask = "/etc/systemd/system/vigilor.service";
const char* const kWantsLink = "/etc/systemd/system/multi-user.target.wants/vigilor.service";

TEST_F(PackageInstall, MaintainerScriptsDoTheRootStepsAndUndoThem) {
    EXPECT_EQ(Lines(Path("/etc/ld.so.preload")), std::vector<std::string>{kProvider});
    EXPECT_EQ(Inspect(Path(kWantsLink)).linkTarget, kUnit);
    EXPECT_FALSE(Inspect(Path(kUnitMask)).exists) << "the administrator's folder stays his";
    EXPECT_TRUE(Inspect(Path("/etc/xdg/autostart/vigilortray.desktop")).exists);
    EXPECT_EQ(RegistryValue(root_, kVigilorKey, "VigilorPath"), kInstallDir);
    PathInfo db = Inspect(Path("/opt/vigilor/DB/vigilor.db"));
    EXPECT_EQ(db.mode, 0600u);
    EXPECT_EQ(db.uid, 0u);
    EXPECT_EQ(Inspect(Path("/opt/vigilor/DB")).mode, 0700u);
    EXPECT_EQ(Inspect(Path("/opt/vigilor/vigilor.sbd")).mode, 0600u) << "the help, keyed anew";
    auto password = RegistryValue(root_, kSecretsKey, "DatabasePassword");
    ASSERT_TRUE(password);
    EXPECT_NE(*password, ShippedValue("Secrets.ini", "DatabasePassword"));

    std::string other = sandbox_.Root() + "/other";
    Step({"install", Package()}, other);
    EXPECT_NE(RegistryValue(other, kSecretsKey, "DatabasePassword"), password);
    EXPECT_NE(RegistryValue(other, kSettingsKey, "WordListKey"),
              RegistryValue(root_, kSettingsKey, "WordListKey"));

    // Removal: no preload line (the list held only ours), no unit (masked
    // while its enabled state waits for the purge, as Debian's helpers keep
    // it), no agent for the autostart entry (a conffile, kept until the
    // purge: sessions skip it by its TryExec); the parent's database and
    // its key stay.
    Step({"remove"});
    EXPECT_FALSE(Inspect(Path("/etc/ld.so.preload")).exists);
    EXPECT_FALSE(Inspect(Path(kUnit)).exists);
    EXPECT_EQ(Inspect(Path(kUnitMask)).linkTarget, "/dev/null");
    std::string autostart = Path("/etc/xdg/autostart/vigilortray.desktop");
    EXPECT_EQ(KeyValue(autostart, "TryExec"), "/opt/vigilor/vigilortray");
    EXPECT_FALSE(Inspect(Path("/opt/vigilor/vigilortray")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor/libvnetlay.so")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor/vigilor.sbd")).exists);
    EXPECT_TRUE(Inspect(Path("/opt/vigilor/DB/vigilor.db")).exists);
    EXPECT_EQ(RegistryValue(root_, kSecretsKey, "DatabasePassword"), password);

    // Installed again, it finds the parent's database and keeps its key,
    // and the service is enabled again.
    Step({"install", Package()});
    EXPECT_EQ(RegistryValue(root_, kSecretsKey, "DatabasePassword"), password);
    EXPECT_FALSE(Inspect(Path(kUnitMask)).exists);
    EXPECT_EQ(Inspect(Path(kWantsLink)).linkTarget, kUnit);

    Step({"purge"});
    EXPECT_FALSE(Inspect(Path("/etc/ld.so.preload")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor")).exists);
    EXPECT_FALSE(Inspect(Path("/etc/vigilor")).exists);
    EXPECT_FALSE(Inspect(Path(kWantsLink)).exists);
    EXPECT_FALSE(Inspect(Path(kUnitMask)).exists);
    EXPECT_FALSE(Inspect(autostart).exists);
}

// An upgrade enables the service again only if it was enabled: the
// administrator's `systemctl disable` stays, and so does a later enable.
TEST_F(PackageInstall, UpgradeKeepsTheAdministratorsChoiceOfService) {
    Step({"systemctl", "disable", "vigilor.service"});
    ASSERT_FALSE(Inspect(Path(kWantsLink)).exists);
    Step({"install", Package()});
    EXPECT_FALSE(Inspect(Path(kWantsLink)).exists) << "disabled by the administrator";

    Step({"systemctl", "enable", "vigilor.service"});
    Step({"install", Package()});
    EXPECT_EQ(Inspect(Path(kWantsLink)).linkTarget, kUnit);
}

// Purge removes what the package's files were and what the programs wrote
// while they ran (the compiled word list, settings, session folders,
// registry): the root holds what a root without the package holds.
TEST_F(PackageInstall, PurgeLeavesNoFileOfTheSystem) {
    auto child = netlayer_test::RunProgram(testing_support::BuiltBinary("vigilor-mkdb"),
                                           {"add-child", Path("/opt/vigilor/DB"), "Jas"},
                                           {{"VIGILOR_ROOT", root_}});
    ASSERT_EQ(child.exitCode, 0) << child.errors;
    Step({"session", ListedWord()});
    ASSERT_TRUE(Inspect(Path("/opt/vigilor/Data/words.bin")).exists) << "the agent ran";

    Step({"purge"});
    std::string fresh = sandbox_.Root() + "/fresh";
    Step({"prepare"}, fresh);
    EXPECT_EQ(FilesUnder(root_), FilesUnder(fresh));
    EXPECT_EQ(FilesUnder(root_ + ".usr-upper"), FilesUnder(fresh + ".usr-upper"))
        << "the root's /usr";
}

// Firefox ESR reads the system's policies from /etc/firefox/policies/; its
// own distribution folder is firefox-esr's, a link that must still be made
// when the browser comes after the package. The browser is this machine's
// firefox-esr, packed again as it is installed, into a root whose /usr
// does not show it.
TEST_F(PackageInstall, FirefoxInstalledAfterKeepsItsOwnLayout) {
    std::string packages = sandbox_.Root() + "/debs";
    std::filesystem::create_directories(packages);
    auto repack = netlayer_test::RunProgram(
        "/bin/sh", {"-c", "cd \"$0\" && dpkg-repack --deb-option=-Znone firefox-esr", packages}, {},
        600);
    ASSERT_EQ(repack.exitCode, 0) << repack.output << repack.errors;
    std::string browser;
    for (const auto& entry : std::filesystem::directory_iterator(packages))
        browser = entry.path().string();

    std::string other = sandbox_.Root() + "/other";
    Step({"hide", "firefox-esr"}, other);
    Step({"install", Package()}, other);
    Step({"install", browser}, other);

    PathInfo distribution = Inspect(other + ".usr-upper/lib/firefox-esr/distribution");
    EXPECT_TRUE(distribution.symlink);
    EXPECT_EQ(distribution.linkTarget, "../../share/firefox-esr/distribution");
    EXPECT_EQ(ReadFile(other + "/etc/firefox/policies/policies.json"),
              ReadFile(SourcePath("packaging/policies/firefox-policies.json")));
}

TEST_F(PackageInstall, PreloadLineOfOthersStaysAtRemoval) {
    testing_support::WriteFile(Path("/etc/ld.so.preload"),
                               "/usr/lib/other-preload.so\n" + std::string(kProvider) + "\n");
    Step({"remove"});
    EXPECT_EQ(Lines(Path("/etc/ld.so.preload")),
              std::vector<std::string>{"/usr/lib/other-preload.so"});
}

TEST_F(PackageInstall, ChildSessionIsFilteredAndRootOutsideAnySessionIsLeftAlone) {
    auto child = netlayer_test::RunProgram(testing_support::BuiltBinary("vigilor-mkdb"),
                                           {"add-child", Path("/opt/vigilor/DB"), "Jas"},
                                           {{"VIGILOR_ROOT", root_}});
    ASSERT_EQ(child.exitCode, 0) << child.errors;
    std::string word = ListedWord();

    Step({"session", word});

    // Started the way a session starts programs: no LD_PRELOAD, yet the
    // provider is loaded (from /etc/ld.so.preload).
    EXPECT_EQ(Result("child-provider"), "loaded\nnone\n");
    EXPECT_EQ(Result("child-allowed.html"), Result("przyroda.html")) << Result("child-allowed.err");
    std::string blockPage = ReadFile(Path("/opt/vigilor/Data/block.html"));
    ReplaceAll(blockPage, "%VIGILOR_USER%", "Jas");
    ReplaceAll(blockPage, "%APP_PATH%", kInstallDir);
    ReplaceAll(blockPage, "%VNETF_ERROR%", "");
    EXPECT_EQ(Result("child-listed.html"), blockPage) << Result("child-listed.err");

    // Root's programs outside any session carry the provider too, and it
    // leaves them alone: the page as served, and no agent for them.
    EXPECT_EQ(Result("root-provider"), "loaded\n");
    EXPECT_EQ(Result("root-listed.html"), Result("artykul.html")) << Result("root-listed.err");
    EXPECT_EQ(Result("run-folders"), Result("session") + "service.lock\nservice.sock\n")
        << "the child's login is the only session";
}

// Debian's own checks of the package file, each failing on an error.
TEST(PackageFile, IsLintianClean) {
    auto lintian = RunTool("/usr/bin/lintian", {"--fail-on", "error,warning", Package()});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output << lintian.errors;
}

TEST(PackageFile, EveryProgramAndLibraryIsHardened) {
    testing_support::TestSandbox sandbox;
    auto unpack = RunTool("/usr/bin/dpkg-deb", {"-x", Package(), sandbox.Root()});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.errors;
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.Root())) {
        if (!entry.is_regular_file() || !IsElfFile(entry.path()))
            continue;
        // Debian 12's C library start files carry no control-flow note, so
        // the linker marks no program (not even the system's own) with it,
        // though every object of ours is compiled with -fcf-protection.
        auto check =
            RunTool("/usr/bin/hardening-check", {"--nocfprotection", entry.path().string()});
        EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no program in the package";
}

// The service's unit keeps its sandbox: systemd's own rating of it (0 to
// 100, lower is safer) stays where docs/security.md records it.
TEST(PackageFile, ServiceSandboxKeepsItsExposure) {
    testing_support::TestSandbox sandbox;
    auto unpack = RunTool("/usr/bin/dpkg-deb", {"-x", Package(), sandbox.Root()});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.errors;
    auto rating =
        RunTool("/usr/bin/systemd-analyze", {"security", "--offline=true", "--threshold=68",
                                             "--root=" + sandbox.Root(), sandbox.Root() + kUnit});
    EXPECT_EQ(rating.exitCode, 0) << rating.output << rating.errors;
}

} // namespace
} // namespace install_test

// The Debian package installed into a system root in a sandbox, inside
// private mount and pid namespaces (tests/install/sandbox-root.sh): its
// maintainer scripts do the root steps and undo them, and inside that root
// a child's session is filtered through /etc/ld.so.preload alone while
// root's programs outside any session are left alone.
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/netlayer/support/RunProgram.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace install_test {
namespace {

using testing_support::ReadFile;
using testing_support::SourcePath;

std::string Package() {
    for (const auto& entry : std::filesystem::directory_iterator(BuildDir() + "/package"))
        if (entry.path().extension() == ".deb")
            return entry.path().string();
    throw std::runtime_error("no package in " + BuildDir() + "/package: run scripts/package.sh");
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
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

TEST_F(PackageInstall, MaintainerScriptsDoTheRootStepsAndUndoThem) {
    EXPECT_EQ(Lines(Path("/etc/ld.so.preload")), std::vector<std::string>{kProvider});
    EXPECT_EQ(
        Inspect(Path("/etc/systemd/system/multi-user.target.wants/vigilor.service")).linkTarget,
        "/etc/systemd/system/vigilor.service");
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

    // Removal: no preload line (the list held only ours), no unit, no
    // autostart entry; the parent's database and its key stay.
    Step({"remove"});
    EXPECT_FALSE(Inspect(Path("/etc/ld.so.preload")).exists);
    EXPECT_FALSE(Inspect(Path("/etc/systemd/system/vigilor.service")).exists);
    EXPECT_FALSE(
        Inspect(Path("/etc/systemd/system/multi-user.target.wants/vigilor.service")).exists);
    EXPECT_FALSE(Inspect(Path("/etc/xdg/autostart/vigilortray.desktop")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor/libvnetlay.so")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor/vigilor.sbd")).exists);
    EXPECT_TRUE(Inspect(Path("/opt/vigilor/DB/vigilor.db")).exists);
    EXPECT_EQ(RegistryValue(root_, kSecretsKey, "DatabasePassword"), password);

    // Installed again, it finds the parent's database and keeps its key.
    Step({"install", Package()});
    EXPECT_EQ(RegistryValue(root_, kSecretsKey, "DatabasePassword"), password);

    Step({"purge"});
    EXPECT_FALSE(Inspect(Path("/etc/ld.so.preload")).exists);
    EXPECT_FALSE(Inspect(Path("/opt/vigilor")).exists);
    EXPECT_FALSE(Inspect(Path("/etc/vigilor")).exists);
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

} // namespace
} // namespace install_test

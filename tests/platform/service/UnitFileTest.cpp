#include "platform/service/UnitFile.h"

#include "platform/service/ServiceControl.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace svc = platform::service;

const svc::ServiceDefinition kDefinition{"Vigilor", "Serwis systemowy"};

TEST(UnitFile, NamesTheProgramTheRootAndAManualStartThatLeavesStartedProgramsAlone) {
    testing_support::TestSandbox sandbox;
    std::string text = svc::UnitFileText(kDefinition, "/opt/vigilor/vigilorservice");
    EXPECT_NE(text.find("Description=Serwis systemowy\n"), std::string::npos);
    EXPECT_NE(text.find("KillMode=process\n"), std::string::npos);
    EXPECT_EQ(text.find("[Install]"), std::string::npos) << "no automatic start";
    auto unit = svc::ParseUnitFile(text);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->command, std::vector<std::string>{"/opt/vigilor/vigilorservice"});
    ASSERT_EQ(unit->environment.size(), 1u);
    EXPECT_EQ(unit->environment[0].first, "VIGILOR_ROOT");
    EXPECT_EQ(unit->environment[0].second, sandbox.Root());
}

TEST(UnitFile, WithoutAProgramIsNoUnit) {
    EXPECT_FALSE(svc::ParseUnitFile("[Unit]\nDescription=x\n"));
    EXPECT_FALSE(svc::ParseUnitFile("ExecStart=   \n"));
}

TEST(UnitFile, LivesInTheUnitFolderUnderItsLowerCasedName) {
    testing_support::TestSandbox sandbox;
    EXPECT_EQ(svc::UnitFilePath("Vigilor"), sandbox.Root() + "/etc/systemd/system/vigilor.service");
}

TEST(InstallService, WritesTheUnitOnceAndRemovesItOnce) {
    testing_support::TestSandbox sandbox;
    ASSERT_TRUE(svc::InstallService(kDefinition, "/bin/true"));
    struct stat st {};
    ASSERT_EQ(::stat(svc::UnitFilePath("Vigilor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(svc::ReadUnitFile("Vigilor")->command.front(), "/bin/true");

    EXPECT_FALSE(svc::InstallService(kDefinition, "/bin/false"));
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_EXISTS);
    EXPECT_EQ(svc::ReadUnitFile("Vigilor")->command.front(), "/bin/true") << "kept as it was";

    EXPECT_TRUE(svc::UninstallService("Vigilor"));
    EXPECT_NE(::stat(svc::UnitFilePath("Vigilor").c_str(), &st), 0);
    EXPECT_FALSE(svc::UninstallService("Vigilor"));
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_DOES_NOT_EXIST);
}

// A package puts its unit into systemd's vendor folder; the administrator's
// folder comes first, and a masked unit (a link to /dev/null) is none.
TEST(InstalledUnit, IsTheAdministratorsElseThePackagesAndNeverAMaskedOne) {
    struct Case {
        const char* name;
        const char* packageFolder;   // nullptr: no package's unit
        const char* administrators;  // "unit", "mask" or nullptr
        const char* expectedCommand; // nullptr: not installed
    };
    const Case cases[] = {
        {"none", nullptr, nullptr, nullptr},
        {"package's in /lib", "/lib/systemd/system", nullptr, "/opt/vigilor/vigilorservice"},
        {"package's in /usr/lib", "/usr/lib/systemd/system", nullptr,
         "/opt/vigilor/vigilorservice"},
        {"administrator's over the package's", "/lib/systemd/system", "unit", "/bin/true"},
        {"masked package's", "/lib/systemd/system", "mask", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TestSandbox sandbox;
        if (c.packageFolder) {
            platform::MakeDirectories(sandbox.Root() + c.packageFolder, 0755);
            std::ofstream(sandbox.Root() + c.packageFolder + "/vigilor.service")
                << svc::UnitFileText(kDefinition, "/opt/vigilor/vigilorservice");
        }
        platform::MakeDirectories(sandbox.Root() + "/etc/systemd/system", 0755);
        if (c.administrators && std::string(c.administrators) == "unit")
            std::ofstream(svc::UnitFilePath("Vigilor")) << "ExecStart=/bin/true\n";
        if (c.administrators && std::string(c.administrators) == "mask") {
            ASSERT_EQ(::symlink("/dev/null", svc::UnitFilePath("Vigilor").c_str()), 0);
        }

        auto unit = svc::ReadUnitFile("Vigilor");
        auto handle = svc::OpenSCManager()->OpenService("Vigilor");
        if (!c.expectedCommand) {
            EXPECT_FALSE(unit);
            EXPECT_FALSE(handle);
            EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_DOES_NOT_EXIST);
            continue;
        }
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->command.front(), c.expectedCommand);
        EXPECT_TRUE(handle);
        EXPECT_FALSE(svc::InstallService(kDefinition, "/bin/false"));
        EXPECT_EQ(svc::GetLastError(), svc::ERROR_SERVICE_EXISTS);
    }
}

// The package's unit goes with the package: the service's own uninstall
// leaves it, and removes only a unit it wrote itself.
TEST(InstallService, LeavesAPackagesUnitToItsPackage) {
    testing_support::TestSandbox sandbox;
    std::string packaged = sandbox.Root() + "/lib/systemd/system/vigilor.service";
    platform::MakeDirectories(sandbox.Root() + "/lib/systemd/system", 0755);
    std::ofstream(packaged) << svc::UnitFileText(kDefinition, "/opt/vigilor/vigilorservice");
    EXPECT_FALSE(svc::UninstallService("Vigilor"));
    EXPECT_EQ(svc::GetLastError(), svc::ERROR_ACCESS_DENIED);
    struct stat st {};
    EXPECT_EQ(::stat(packaged.c_str(), &st), 0);
}

TEST(InstallService, ByAnOrdinaryUserIsDenied) {
    testing_support::TestSandbox sandbox;
    platform::MakeDirectories(sandbox.Root() + "/etc/systemd/system", 0755);
    EXPECT_EQ(testing_support::RunAsNobody([] {
                  return svc::InstallService(kDefinition, "/bin/true") ? 0 : svc::GetLastError();
              }),
              svc::ERROR_ACCESS_DENIED);
    ASSERT_TRUE(svc::InstallService(kDefinition, "/bin/true"));
    EXPECT_EQ(testing_support::RunAsNobody(
                  [] { return svc::UninstallService("Vigilor") ? 0 : svc::GetLastError(); }),
              svc::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(svc::ReadUnitFile("Vigilor"));
}

} // namespace

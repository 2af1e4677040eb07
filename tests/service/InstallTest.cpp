#include "platform/notify/MessageBox.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace svc = platform::service;
using foundation_test::kNobody;
using foundation_test::RunChild;

struct InstallCase {
    const char* name;
    const char* switchText;
    bool installedBefore;
    uid_t uid;
    int exitCode;
    bool installedAfter;
    const char* boxText; // "" when no box is expected
};

void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallSwitches : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallSwitches, WriteOrRemoveTheUnitWithTheirExitCodes) {
    testing_support::TestSandbox sandbox;
    std::string program = testing_support::BuiltBinary("vigilorservice");
    std::string boxes = sandbox.Root() + "/boxes.log";
    foundation_test::CreateSharedFile(boxes);
    platform::MakeDirectories(sandbox.Root() + "/etc/systemd/system", 0755);
    if (GetParam().installedBefore) {
        ASSERT_EQ(RunChild(program, {"/install"}).exitCode, 0);
    }

    EXPECT_EQ(RunChild(program, {GetParam().switchText}, GetParam().uid,
                       {{platform::kMessageBoxLogVariable, boxes}})
                  .exitCode,
              GetParam().exitCode);

    auto unit = svc::ReadUnitFile("Vigilor");
    EXPECT_EQ(unit.has_value(), GetParam().installedAfter);
    if (unit && !GetParam().installedBefore) {
        EXPECT_EQ(unit->command, std::vector<std::string>{program});
        EXPECT_EQ(unit->description, "Serwis systemowy programu Vigilor dziecka w Internecie");
    }
    auto shown = platform::ReadCapturedMessageBoxes(boxes);
    if (*GetParam().boxText == '\0') {
        EXPECT_TRUE(shown.empty());
    } else {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Vigilor - Błąd wewnętrzny serwisu systemowego");
        EXPECT_NE(shown[0].text.find(GetParam().boxText), std::string::npos) << shown[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Service, InstallSwitches,
    ::testing::Values(InstallCase{"Install", "/install", false, 0, 0, true, ""},
                      InstallCase{"InstallAnySpelling", "-INSTALL", false, 0, 0, true, ""},
                      InstallCase{"InstallTwice", "/install", true, 0, 1, true,
                                  "Win32Error Funkcja: CreateService\nkod: 1073\n"},
                      InstallCase{"InstallByAnOrdinaryUser", "/install", false, kNobody, 1, false,
                                  "Funkcja: CreateService\nkod: 5\n"},
                      InstallCase{"Uninstall", "/uninstall", true, 0, 0, false, ""},
                      InstallCase{"UninstallWhatIsNotInstalled", "/Uninstall", false, 0, 2, false,
                                  "Win32Error Funkcja: DeleteService\nkod: 1060\n"},
                      InstallCase{"UninstallByAnOrdinaryUser", "/uninstall", true, kNobody, 2, true,
                                  "Funkcja: DeleteService\nkod: 5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

#include "platform/notify/MessageBox.h"

#include "tests/common/AsNobody.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::CapturedMessageBox;
using testing_support::TestSandbox;

namespace {

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        logFile_ = sandbox_.Root() + "/boxes.log";
        ::setenv(platform::kMessageBoxLogVariable, logFile_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(platform::kMessageBoxLogVariable);
        platform::SetMessageBoxPresenter({});
    }
    TestSandbox sandbox_;
    std::string logFile_;
};

TEST_F(MessageBoxTest, CaptureFileKeepsCaptionAndTextExactly) {
    const std::string text = "Nie można uruchomić programu\r\n/opt/vigilor/\tvigilortray\\x";
    platform::MessageBox(text, "Vigilor - Błąd krytyczny", platform::MB_SERVICE_NOTIFICATION);
    platform::MessageBox("drugi", "Vigilor", platform::MB_OK);
    auto boxes = platform::ReadCapturedMessageBoxes(logFile_);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (CapturedMessageBox{"Vigilor - Błąd krytyczny", text}));
    EXPECT_EQ(boxes[1], (CapturedMessageBox{"Vigilor", "drugi"}));
}

TEST_F(MessageBoxTest, BoxesOfChildProcessesReachTheCaptureFile) {
    for (int i = 0; i < 4; ++i) {
        if (::fork() == 0) {
            platform::MessageBox(std::string(2000, 'a' + i), "child", platform::MB_OK);
            ::_exit(0);
        }
    }
    for (int i = 0; i < 4; ++i)
        ::wait(nullptr);
    auto boxes = platform::ReadCapturedMessageBoxes(logFile_);
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto& box : boxes) // lines never interleave
        EXPECT_EQ(box.text, std::string(2000, box.text[0]));
}

TEST_F(MessageBoxTest, BoxesOfEveryUserReachOneCaptureFile) {
    std::string shared = "/tmp/vigilor-boxes-" + std::to_string(::getpid()) + ".log";
    ::setenv(platform::kMessageBoxLogVariable, shared.c_str(), 1);
    platform::MessageBox("root", "root", platform::MB_OK); // creates the file
    pid_t child = ::fork();
    if (child == 0) {
        if (!testing_support::BecomeNobody())
            ::_exit(1);
        platform::MessageBox("Brak uprawnień systemowych", "nobody", platform::MB_OK);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    auto boxes = platform::ReadCapturedMessageBoxes(shared);
    ::unlink(shared.c_str());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (CapturedMessageBox{"root", "root"}));
    EXPECT_EQ(boxes[1], (CapturedMessageBox{"nobody", "Brak uprawnień systemowych"}));
}

TEST_F(MessageBoxTest, PresenterSeesTheBoxAndChoosesTheButton) {
    std::string seenText, seenCaption;
    unsigned seenFlags = 0;
    platform::SetMessageBoxPresenter(
        [&](const std::string& text, const std::string& caption, unsigned flags) {
            seenText = text;
            seenCaption = caption;
            seenFlags = flags;
            return platform::IDNO;
        });
    unsigned flags = platform::MB_YESNO | platform::MB_SERVICE_NOTIFICATION;
    EXPECT_EQ(platform::MessageBox("Pytanie?", "Vigilor", flags), platform::IDNO);
    EXPECT_EQ(seenText, "Pytanie?");
    EXPECT_EQ(seenCaption, "Vigilor");
    EXPECT_EQ(seenFlags, flags);
    EXPECT_EQ(platform::ReadCapturedMessageBoxes(logFile_).size(), 1u);
}

struct DefaultCase {
    const char* name;
    unsigned flags;
    int button;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageBoxDefault : public testing::TestWithParam<DefaultCase> {};

TEST_P(MessageBoxDefault, WithoutPresenterTheDefaultButtonAnswers) {
    EXPECT_EQ(platform::MessageBox("t", "c", GetParam().flags), GetParam().button);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MessageBoxDefault,
    testing::Values(
        DefaultCase{"Ok", platform::MB_OK | platform::MB_SERVICE_NOTIFICATION, platform::IDOK},
        DefaultCase{"YesNo", platform::MB_YESNO, platform::IDYES},
        DefaultCase{"YesNoSecond", platform::MB_YESNO | platform::MB_DEFBUTTON2, platform::IDNO},
        DefaultCase{"OkCancelSecond", platform::MB_OKCANCEL | platform::MB_DEFBUTTON2,
                    platform::IDCANCEL},
        DefaultCase{"YesNoCancelThird", platform::MB_YESNOCANCEL | platform::MB_DEFBUTTON3,
                    platform::IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxCapture, MissingFileReadsAsNoBoxes) {
    EXPECT_TRUE(platform::ReadCapturedMessageBoxes("/nonexistent/boxes.log").empty());
}

} // namespace

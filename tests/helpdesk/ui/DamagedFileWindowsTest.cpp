// The main window's file commands on damaged help files and without a file:
// each error is reported and the window goes on, and Data Repair mends the
// file so that it opens without a report.
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "helpdesk/ui/TfrmMain.h"
#include "platform/notify/MessageBox.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/helpdesk/HelpFixture.h"
#include "tests/helpdesk/HostileFiles.h"

#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using helpdesk_test::HostileFile;
using helpdesk_test::Hostility;
using ui_test::AnswerNextModal;

// Finds the push button by object name anywhere below window. ASSERT_NE in a void function only
// returns from it, so the caller carries on with the failure recorded.
void ClickButton(QWidget& window, const char* button) {
    auto* found = window.findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(found, nullptr) << button;
    found->click();
}

// Builds the data module and main window inside the test process. The log variable is set before
// any window exists, so every message box is written to boxes_ and can be counted.
class WindowFixture {
public:
    WindowFixture() {
        boxes_ = fx_.Path("boxes.log");
        ::setenv(platform::kMessageBoxLogVariable, boxes_.c_str(), 1);
        foundation::ui::SetStdFormsVariant(&variant_);
    }
    ~WindowFixture() {
        // The window is destroyed before the module it was built on (frm_ keeps *dm_), and both
        // before the forms variant is unset.
        frm_.reset();
        dm_.reset();
        foundation::ui::SetStdFormsVariant(nullptr);
        ::unsetenv(platform::kMessageBoxLogVariable);
    }
    // Opens file the way the program's command line would, with the test password. developer
    // selects the developer start.
    helpdesk::TfrmMain& Open(const std::string& file, bool developer) {
        helpdesk::CommandLine line;
        line.DatabaseFile = file;
        line.Developer = developer;
        dm_ = std::make_unique<helpdesk::TdmMain>(line, helpdesk_test::kPassword);
        frm_ = std::make_unique<helpdesk::TfrmMain>(*dm_);
        frm_->show();
        return *frm_;
    }
    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxes_);
    }
    helpdesk_test::HelpFixture fx_;
    std::unique_ptr<helpdesk::TdmMain> dm_;
    std::unique_ptr<helpdesk::TfrmMain> frm_;

private:
    std::string boxes_;
    // Initialised from fx_, which is declared earlier and so is constructed first.
    helpdesk::THelpFormsVariant variant_{fx_.AppInfo()};
};

// One instance per hostile file from HostileFiles(); each carries its kind and the text it must
// show.
class DamagedFileWindows : public ::testing::TestWithParam<HostileFile> {};

TEST_P(DamagedFileWindows, FileOpenReportsItAndDataRepairMendsIt) {
    WindowFixture w;
    // The view layout, which reads the options the edit layout passes by.
    helpdesk::TfrmMain& frm =
        w.Open(w.fx_.MakeFile("dobry.sbd", {{1, 0, "Start", "idh_start"}}), false);
    const std::string hostile = w.fx_.Path("wrogi.sbd");
    GetParam().make(hostile, helpdesk_test::kPassword);
    // The answer is registered before actOpen is triggered because the file dialog is modal and
    // blocks inside trigger.
    AnswerNextModal([&](QWidget& window) {
        auto* dialog = qobject_cast<QFileDialog*>(&window);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(hostile));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    frm.ui.actOpen->trigger();
    // The module keeps the chosen file even when that file is damaged.
    ASSERT_EQ(w.dm_->AppInfo.DatabaseFile, hostile);
    auto boxes = w.Boxes();
    // Heavy files open without a report. Their readable part is shown read-only instead.
    if (GetParam().kind == Hostility::Heavy) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(frm.ui.ctlRVEdit->toPlainText().contains(QString::fromUtf8(GetParam().shows)));
        EXPECT_TRUE(frm.ui.ctlRVEdit->isReadOnly()) << "a topic shown cut is not edited";
        return;
    }
    // A table missing its index is met, and reported, as the file opens.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(GetParam().shows), std::string::npos) << boxes.back().text;

    std::string report;
    // Repair first asks a question, answered with cmdTak, then shows its outcome. The inner answer
    // is registered from inside the outer one, so it catches the second modal.
    AnswerNextModal([&](QWidget&) {
        ASSERT_NE(helpdesk::ShownKomunikat(), nullptr);
        ClickButton(*helpdesk::ShownKomunikat(), "cmdTak");
        AnswerNextModal([&](QWidget&) {
            report = helpdesk::Komunikat().Text;
            ClickButton(*helpdesk::ShownKomunikat(), "cmdOk");
        });
    });
    frm.ui.actRepair->trigger();
    EXPECT_EQ(report, "Repairing finished succesfully.");
    // Repair itself adds no message box, so the count stays as it was after opening.
    EXPECT_EQ(w.Boxes().size(), boxes.size()) << w.Boxes().back().text;
    // The repaired file reloads with an empty result and at least one top-level topic.
    EXPECT_EQ(frm.LoadFromDatabase(), "");
    EXPECT_GE(frm.ui.ctlTopicTree->topLevelItemCount(), 1);
}

// Each instance is named after its file's name field.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileWindows,
                         ::testing::ValuesIn(helpdesk_test::HostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A developer start on a missing file: the commands on the open file say
// there is none, and the window stays.
TEST(NoFileWindows, CommandsOnTheFileAreRefusedWithAReport) {
    WindowFixture w;
    helpdesk::TfrmMain& frm = w.Open(w.fx_.Path("brak.sbd"), true);
    // The missing file itself is reported once as the window opens.
    ASSERT_EQ(w.Boxes().size(), 1u);
    QAction* commands[] = {frm.ui.actNew,         frm.ui.actOptions, frm.ui.actImportData,
                           frm.ui.actSaveAs,      frm.ui.actRepair,  frm.ui.actVersions,
                           frm.ui.actToolKeywords};
    for (QAction* command : commands) {
        // Each command is counted on its own, so every one must add exactly one report of no open
        // database.
        const std::size_t before = w.Boxes().size();
        command->trigger();
        const auto boxes = w.Boxes();
        ASSERT_EQ(boxes.size(), before + 1) << command->objectName().toStdString();
        EXPECT_EQ(boxes.back().text, "No help database is open.")
            << command->objectName().toStdString();
    }
    EXPECT_TRUE(frm.isVisible());
}

} // namespace

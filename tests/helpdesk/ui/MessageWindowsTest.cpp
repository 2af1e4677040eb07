// The message dialog, the text window and the progress window, driven as a
// user would: a button clicked while the modal dialog runs.
#include "helpdesk/core/RoutineTrace.h"
#include "helpdesk/ui/Komunika.h"
#include "helpdesk/ui/TOPisak.h"
#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/TfrmShowTextFile.h"
#include "helpdesk/ui/TfrmSimpleProgress.h"
#include "tests/foundation/ErrorOf.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/helpdesk/HelpFixture.h"
#include "ui_TfrmShowTextFile.h"
#include "ui_TfrmSimpleProgress.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using helpdesk::ShownKomunikat;

// Runs `act` on the message dialog once it is shown.
void WhenShown(std::function<void(helpdesk::TfrmKomunikat&)> act) {
    QTimer::singleShot(0, [act] {
        ASSERT_NE(ShownKomunikat(), nullptr);
        act(*ShownKomunikat());
    });
}

void ClickShownButton(helpdesk::TfrmKomunikat& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisibleTo(&dialog)) << name << " is not on the page shown";
    button->click();
}

TEST(MessageDialog, QuestionsAnswerByTheButtonChosen) {
    struct Case {
        const char* button;
        bool tak;
    } questions[] = {{"cmdTak", true}, {"cmdNie", false}};
    for (const auto& c : questions) {
        WhenShown([&](auto& d) { ClickShownButton(d, c.button); });
        EXPECT_EQ(helpdesk::CzyTak("Naprawić bazę?", 1), c.tak) << c.button;
    }
    WhenShown([](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(helpdesk::Zapytaj("Escape?", 1), helpdesk::kAnswerNie);

    WhenShown([](auto& d) { ClickShownButton(d, "cmdOk3"); });
    EXPECT_TRUE(helpdesk::CzyOk("Usunąć wszystko?", 2));
    WhenShown([](auto& d) { ClickShownButton(d, "cmdAnuluj"); });
    EXPECT_FALSE(helpdesk::CzyOk("Usunąć wszystko?", 2));
    EXPECT_EQ(helpdesk::RoutineTrace().front(),
              "Unit: \"Komunika\" Routine: \"TfrmKomunikat.cmdAnulujClick\"");
}

TEST(MessageDialog, PicturesByKindAndTheStopPageForOthers) {
    struct Case {
        std::uint8_t kind;
        const char* page;
    } cases[] = {{0, "Informacja"}, {1, "Pytanie"}, {2, "Ostrzezenie"}, {3, "Stop"}, {5, "Stop"}};
    for (const auto& c : cases) {
        QString page;
        WhenShown([&](auto& d) {
            page = d.PicturePage();
            ClickShownButton(d, "cmdOk");
        });
        helpdesk::DajInformacje("Komunikat", c.kind);
        EXPECT_EQ(page, c.page) << int(c.kind);
    }
    std::string keyword;
    helpdesk::TfrmKomunikat::HelpJump() = [&](const std::string& k) { keyword = k; };
    WhenShown([](auto& d) {
        ClickShownButton(d, "cmdPomoc");
        ClickShownButton(d, "cmdOk2");
    });
    helpdesk::PokazInformacje("Z pomocą", 0, "idh_pomoc");
    EXPECT_EQ(keyword, "idh_pomoc");
    helpdesk::TfrmKomunikat::HelpJump() = nullptr;
}

// Enter presses the default button of the page shown, whichever button
// came first in the dialog.
TEST(MessageDialog, EnterPressesThePagesDefaultButton) {
    const struct {
        const char* name;
        std::function<void()> show;
        std::uint8_t answer;
    } cases[] = {
        {"warning", [] { helpdesk::DajOstrzezenie("Kontynuować?", 2); }, helpdesk::kAnswerOk},
        {"question", [] { helpdesk::Zapytaj("Czy na pewno?", 1); }, helpdesk::kAnswerTak},
        {"stop", [] { helpdesk::PokazBlad("Błąd."); }, helpdesk::kAnswerOk},
        {"help", [] { helpdesk::PokazInformacje("Z pomocą", 0, "idh_pomoc"); },
         helpdesk::kAnswerOk},
    };
    for (const auto& c : cases) {
        helpdesk::Komunikat().Answer = helpdesk::kAnswerNie;
        bool shown = false;
        WhenShown([&](auto& d) {
            shown = true;
            QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
            if (ShownKomunikat() != nullptr)
                d.done(QDialog::Rejected);
        });
        c.show();
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(helpdesk::Komunikat().Answer, c.answer) << c.name;
    }
}

TEST(MessageDialog, TheDialogGrowsWithItsTextUpToAPainterOf350) {
    auto heightFor = [](const std::string& text) {
        int height = 0, painter = 0;
        WhenShown([&](auto& d) {
            height = d.height();
            painter = d.Painter().height();
            // The button row stands below the frame and inside the dialog.
            auto* frame = d.template findChild<QWidget*>("belRamka");
            auto* buttons = d.template findChild<QWidget*>("strKlawisze");
            EXPECT_GE(buttons->y(), frame->geometry().bottom() + 1) << text;
            EXPECT_LE(buttons->geometry().bottom(), d.height() - 1) << text;
            ClickShownButton(d, "cmdOk");
        });
        helpdesk::PokazBlad(text);
        return std::pair{height, painter};
    };
    auto words = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "słowo" + std::to_string(i) + " ";
        return text;
    };
    EXPECT_EQ(heightFor("Jedna linia."), (std::pair{148, 81}));
    auto [tenLines, tenPainter] = heightFor(words(60));
    EXPECT_GT(tenLines, 148);
    EXPECT_EQ(tenLines - tenPainter, 67);
    auto [huge, hugePainter] = heightFor(words(2000));
    EXPECT_EQ(hugePainter, 350);
    EXPECT_EQ(huge, 350 + 67);
}

TEST(TextWindow, ShowsTheLinesUnderTheCaption) {
    for (bool keepFont : {false, true}) {
        QString caption, text, family;
        bool cancelShown = true;
        QTimer::singleShot(0, [&] {
            auto* dialog = helpdesk::ShownTextFile();
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle();
            text = dialog->Form().memText->toPlainText();
            family = dialog->Form().memText->currentFont().family();
            cancelShown = dialog->Form().cmdAnuluj->isVisibleTo(dialog);
            dialog->Form().cmdOk->click();
        });
        helpdesk::ShowText({"Comments: ", "Table was opened"}, "Import report", keepFont);
        EXPECT_EQ(caption, "Import report");
        EXPECT_EQ(text, "Comments: \nTable was opened");
        EXPECT_FALSE(cancelShown);
        EXPECT_EQ(family == "Courier New", !keepFont) << family.toStdString();
    }
}

using foundation_test::ErrorOf;

TEST(ProgressWindow, DelayedShowingAndTheBar) {
    EXPECT_EQ(ErrorOf([] { helpdesk::UpdateSimpleProgress("", 0.5); }),
              "Internal Error with ID: ZRW38 and message: Form not exists!");
    helpdesk::ShowSimpleProgress("Repairing database...", 6);
    ASSERT_NE(helpdesk::SimpleProgress(), nullptr);
    EXPECT_FALSE(helpdesk::SimpleProgress()->isVisible());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    helpdesk::UpdateSimpleProgress("", 1);
    EXPECT_EQ(helpdesk::SimpleProgress()->Form().ProgressBar->value(), 100);
    EXPECT_EQ(helpdesk::SimpleProgress()->Form().labTitle->text(), "Repairing database...");
    EXPECT_EQ(ErrorOf([] { helpdesk::UpdateSimpleProgress("", 1.5); }),
              "Internal Error with ID: ZRW37 and message: Wrong parameters");
    helpdesk::HideSimpleProgress();
    EXPECT_EQ(helpdesk::SimpleProgress(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    helpdesk::ShowSimpleProgress("Od razu", 1);
    EXPECT_TRUE(helpdesk::SimpleProgress()->isVisible());
    EXPECT_TRUE(helpdesk::SimpleProgress()->Form().ProgressBar->isHidden());
    helpdesk::HideSimpleProgress();

    helpdesk::ShowSimpleProgress("Później", 4);
    EXPECT_TRUE(QTest::qWaitFor([] { return helpdesk::SimpleProgress()->isVisible(); }, 3000));
    helpdesk::HideSimpleProgress();
}

} // namespace

namespace {

// Presses `button` on the next message dialog and remembers its text.
void AnswerMessage(const char* button, std::string* text = nullptr) {
    ui_test::AnswerNextModal([button, text](QWidget&) {
        ASSERT_NE(ShownKomunikat(), nullptr);
        if (text)
            *text = helpdesk::Komunikat().Text;
        ClickShownButton(*ShownKomunikat(), button);
    });
}

TEST(DataModule, NewAsksFirstAndRepairReportsItsEnd) {
    helpdesk_test::HelpFixture fx;
    std::string file = fx.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"}});
    helpdesk::CommandLine line;
    line.DatabaseFile = file;
    helpdesk::TdmMain dm(line, helpdesk_test::kPassword);
    ASSERT_TRUE(dm.dbMain.IsDatabaseOpen());

    AnswerMessage("cmdAnuluj");
    dm.ClearDatabase();
    EXPECT_EQ(dm.dbMain.dbMain().TableRecordCount("topic"), 1);
    AnswerMessage("cmdOk3");
    dm.ClearDatabase();
    EXPECT_EQ(dm.dbMain.dbMain().TableRecordCount("topic"), 0);

    AnswerMessage("cmdNie");
    dm.RepairDatabase();
    std::string question, report;
    ui_test::AnswerNextModal([&](QWidget&) {
        question = helpdesk::Komunikat().Text;
        ClickShownButton(*ShownKomunikat(), "cmdTak");
        AnswerMessage("cmdOk", &report);
    });
    dm.RepairDatabase();
    EXPECT_EQ(question, "Repairing will take a few minutes - continue?");
    EXPECT_EQ(report, "Repairing finished succesfully.");
    EXPECT_EQ(helpdesk::SimpleProgress(), nullptr);
    EXPECT_TRUE(dm.dbMain.IsDatabaseOpen());
}

TEST(DataModule, SaveAsOpensTheCopyOrKeepsTheOldFile) {
    helpdesk_test::HelpFixture fx;
    const std::string file = fx.MakeFile("vigilor.sbd", {{1, 0, "Start", "idh_start"}});
    helpdesk::CommandLine line;
    line.DatabaseFile = file;
    helpdesk::TdmMain dm(line, helpdesk_test::kPassword);
    ASSERT_TRUE(dm.dbMain.IsDatabaseOpen());

    EXPECT_FALSE(dm.SaveDatabaseAs(fx.Path("no such folder/copy.sbd")));
    EXPECT_TRUE(dm.dbMain.IsDatabaseOpen());
    EXPECT_EQ(dm.AppInfo.DatabaseFile, file);

    const std::string copy = fx.Path("copy.sbd");
    ASSERT_TRUE(dm.SaveDatabaseAs(copy));
    EXPECT_EQ(dm.AppInfo.DatabaseFile, copy);
    EXPECT_EQ(dm.dbMain.dbMain().TableRecordCount("topic"), 1);
}

} // namespace

// The wizard base: pages, captions, buttons and the step buttons.
#include "console/core/ui/T_frmStdWizardForm.h"
#include "console/core/ui/TfrmSplash.h"
#include "foundation/core/Exception.h"
#include "foundation/ui/ThemeEngine.h"

#include <QLabel>
#include <QStackedWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using console::T_frmStdWizardForm;
using console::TProgresButtons;
using foundation::ui::TTeSpeedButton;

// A wizard of Pages pages named "Krok 1"...; the hooks note what they saw.
class TTestWizard : public T_frmStdWizardForm {
public:
    // The stacked pages must exist before FormCreate, which fails without a notebook. Each page's
    // window title is what labStepDesc shows.
    explicit TTestWizard(int Pages) {
        auto* notebook = new QStackedWidget(ClientArea());
        for (int i = 1; i <= Pages; ++i) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("pgStep%1").arg(i));
            page->setWindowTitle(QStringLiteral("Krok %1").arg(i));
            notebook->addWidget(page);
        }
        FormCreate();
    }
    void ValidatePage(int, bool& Ok) override { Ok = validates; }
    // Target is passed by reference. Only a move away from redirect->first is sent elsewhere, to
    // redirect->second; both are zero-based page indices.
    void PageChanging(int PageIndex, int& Target) override {
        if (redirect && PageIndex == redirect->first)
            Target = redirect->second;
    }
    // Records every page shown, including page 0 shown by FormCreate, which is why the list in
    // SevenPagesForward starts with 0.
    void PageChanged(int PageIndex) override { changed << PageIndex; }
    void Finish(bool& Ok) override { Ok = finishes; }

    // What a person sees: the visible buttons among the four.
    QStringList VisibleButtons() const {
        // Uses isHidden because the wizard is never shown. The fixed order Poprzednia, Zamknij,
        // Nastepna, Start makes the comparisons order-sensitive.
        QStringList names;
        for (const QWidget* b :
             {static_cast<QWidget*>(btnPoprzednia), static_cast<QWidget*>(btnZamknij),
              static_cast<QWidget*>(btnNastepna), static_cast<QWidget*>(btnStart)})
            if (!b->isHidden())
                names << b->objectName();
        return names;
    }

    bool validates = true;
    bool finishes = true;
    std::optional<std::pair<int, int>> redirect;
    QList<int> changed;
};

// The state of the step buttons as text: "11r 12d 13f" (raised, down,
// flat), hidden ones left out.
QString Steps(const TProgresButtons& Progress) {
    // Each visible button becomes its text plus a letter: d when checked, f when auto-raised, r
    // otherwise. Example: "11r 12d 13f".
    QStringList steps;
    for (const TTeSpeedButton* b : Progress.FButtons) {
        if (b->isHidden())
            continue;
        const QChar state = b->isChecked() ? 'd' : (b->autoRaise() ? 'f' : 'r');
        steps << b->text() + state;
    }
    return steps.join(' ');
}

// labPageIndex is one-based. The first page offers Zamknij in place of Poprzednia, and the last
// offers Start in place of Nastepna.
TEST(WizardTest, SevenPagesForward) {
    TTestWizard wizard(7);
    EXPECT_EQ(wizard.labPageIndex->text(), "strona 1 z 7");
    EXPECT_EQ(wizard.labStepDesc->text(), "Krok 1");
    EXPECT_EQ(wizard.VisibleButtons(), (QStringList{"btnZamknij", "btnNastepna"}));
    for (int page = 2; page <= 7; ++page) {
        wizard.btnNastepna->click();
        EXPECT_EQ(wizard.labPageIndex->text(), QStringLiteral("strona %1 z 7").arg(page));
    }
    EXPECT_EQ(wizard.labStepDesc->text(), "Krok 7");
    EXPECT_EQ(wizard.VisibleButtons(), (QStringList{"btnPoprzednia", "btnStart"}));
    // FPosition is one-based: page index 6 is position 7.
    EXPECT_EQ(wizard.FProgress->FPosition, 7);
    wizard.btnPoprzednia->click();
    EXPECT_EQ(wizard.VisibleButtons(), (QStringList{"btnPoprzednia", "btnNastepna"}));
    EXPECT_EQ(wizard.changed, (QList<int>{0, 1, 2, 3, 4, 5, 6, 5}));
}

TEST(WizardTest, OnePageShowsCloseAndNext) {
    TTestWizard wizard(1);
    EXPECT_EQ(wizard.VisibleButtons(), (QStringList{"btnZamknij", "btnNastepna"}));
}

// The snapshot of the step buttons is taken before the refused click, so any change made by that
// click would show.
TEST(WizardTest, RefusedValidationChangesNothing) {
    TTestWizard wizard(3);
    wizard.btnNastepna->click();
    wizard.validates = false;
    const QString steps = Steps(*wizard.FProgress);
    wizard.btnNastepna->click();
    EXPECT_EQ(wizard.GetPageIndex(), 1);
    EXPECT_EQ(wizard.labPageIndex->text(), "strona 2 z 3");
    EXPECT_EQ(Steps(*wizard.FProgress), steps);
    wizard.btnPoprzednia->click(); // going back is never validated
    EXPECT_EQ(wizard.GetPageIndex(), 0);
}

// The redirect sends the move from index 1 to index 3 (Krok 4). The progress still advances a
// single step, from 2 to 3, not to the page's position.
TEST(WizardTest, RedirectedForwardMoveCountsOneStep) {
    TTestWizard wizard(5);
    wizard.btnNastepna->click();
    wizard.redirect = std::pair{1, 3};
    wizard.btnNastepna->click();
    EXPECT_EQ(wizard.GetPageIndex(), 3);
    EXPECT_EQ(wizard.labStepDesc->text(), "Krok 4");
    EXPECT_EQ(wizard.FProgress->FPosition, 3);
}

// Start calls Finish, and its Ok decides the dialog result; a refused Finish leaves the wizard
// open for a second try.
TEST(WizardTest, FinishDecidesTheResult) {
    TTestWizard wizard(2);
    wizard.btnNastepna->click();
    wizard.finishes = false;
    wizard.btnStart->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    wizard.finishes = true;
    wizard.btnStart->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST(WizardTest, WithoutANotebookTheWizardCannotBeCreated) {
    struct TNoNotebook : T_frmStdWizardForm {
        TNoNotebook() { FormCreate(); }
    };
    // FormCreate on a form without a QStackedWidget throws foundation::Exception with this code
    // and text.
    EXPECT_THAT([] { TNoNotebook wizard; },
                testing::ThrowsMessage<foundation::Exception>(testing::HasSubstr(
                    "ZRT37 and message: Na formularzu nie ma obiektu typu TNotebook!")));
}

// Ten buttons by default. With 15 steps, position 12 shows the block 11–15 and hides the rest.
// SetPosition clamps: 0 gives 1, and 25 with ten steps gives 10. Earlier steps are raised and
// later ones flat.
TEST(ProgresButtonsTest, StepTwelveOfFifteenShowsTheSecondBlock) {
    TTestWizard wizard(2);
    TProgresButtons& progress = *wizard.FProgress;
    EXPECT_EQ(Steps(progress), "1d 2f 3f 4f 5f 6f 7f 8f 9f 10f");
    progress.SetCount(15);
    progress.SetPosition(12);
    EXPECT_EQ(Steps(progress), "11r 12d 13f 14f 15f");
    progress.SetPosition(0);
    EXPECT_EQ(progress.FPosition, 1);
    progress.SetCount(10);
    progress.SetPosition(25);
    EXPECT_EQ(progress.FPosition, 10);
    EXPECT_EQ(Steps(progress), "1r 2r 3r 4r 5r 6r 7r 8r 9r 10d");
}

// Button i sits i times (height + 5) pixels below the first, with the same font.
TEST(ProgresButtonsTest, ButtonsFormAColumnLikeTheFirst) {
    TTestWizard wizard(2);
    const auto& buttons = wizard.FProgress->FButtons;
    ASSERT_EQ(buttons.size(), 10);
    for (int i = 1; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->geometry(),
                  buttons[0]->geometry().translated(0, i * (buttons[0]->height() + 5)));
        EXPECT_EQ(buttons[i]->font(), buttons[0]->font());
    }
}

// Three Nexts reach position 4. Clicking step 2 walks back through page 2 then page 1, never
// jumping. Clicking the current step or a later one changes nothing.
TEST(ProgresButtonsTest, EarlierStepGoesBackPageByPage) {
    TTestWizard wizard(6);
    for (int i = 0; i < 3; ++i)
        wizard.btnNastepna->click();
    ASSERT_EQ(wizard.FProgress->FPosition, 4);
    wizard.changed.clear();
    wizard.FProgress->FButtons[1]->click(); // step 2
    EXPECT_EQ(wizard.GetPageIndex(), 1);
    EXPECT_EQ(wizard.changed, (QList<int>{2, 1}));
    EXPECT_EQ(Steps(*wizard.FProgress), "1r 2d 3f 4f 5f 6f 7f 8f 9f 10f");
    // The current and the later steps do nothing.
    wizard.FProgress->FButtons[1]->click();
    wizard.FProgress->FButtons[4]->click();
    EXPECT_EQ(wizard.GetPageIndex(), 1);
    EXPECT_EQ(Steps(*wizard.FProgress), "1r 2d 3f 4f 5f 6f 7f 8f 9f 10f");
}

TEST(SplashTest, BorderlessShapedWindowOfItsSize) {
    console::TfrmSplash splash;
    // The points tested are the corner and the centre, half of 282 × 224.
    EXPECT_EQ(splash.size(), QSize(282, 224));
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(splash.mask().contains(QPoint(0, 0)));    // a rounded corner
    EXPECT_TRUE(splash.mask().contains(QPoint(141, 112))); // the middle
}

} // namespace

#pragma once

// The base of step-by-step windows: the pages of a notebook shown one at a
// time, back, next, close and finish buttons, a caption that names and
// counts the pages, and a column of numbered step buttons that shows how far
// the user has come and lets him jump back.
//
// A descendant's design holds the notebook (a QStackedWidget; each page's
// title, else its object name, names it); SetupClient sets it up and runs
// FormCreate. The descendant fills in the four hooks and sets the number of
// steps through FProgress.

#include "foundation/ui/T_frmStdForm.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <memory>
class QLabel;
class QStackedWidget;

namespace Ui {
class T_frmStdWizardForm;
}

namespace foundation::ui {
class TTeButton;
class TTeSpeedButton;
} // namespace foundation::ui

namespace console {

using foundation::ui::TTeSpeedButton;

// The ten step buttons: one block of ten steps at a time.
class TProgresButtons {
public:
    using TClick = std::function<void(TTeSpeedButton&)>;
    // First: the design's button, the model of the other nine, which are
    // made beside it in a column.
    TProgresButtons(TTeSpeedButton& First, TClick OnClick);

    void SetCount(int N);
    // Clamped to 1..FCount.
    void SetPosition(int P);
    // Shows FPosition again on the buttons (after a click toggled one).
    void ShowSteps();

    QList<TTeSpeedButton*> FButtons;
    int FPosition = 0;
    int FCount = 0;

private:
    void CloneButtons(TTeSpeedButton& First, const TClick& OnClick);
};

class T_frmStdWizardForm : public foundation::ui::T_frmStdForm {
    Q_OBJECT
public:
    explicit T_frmStdWizardForm(QWidget* Owner = nullptr);
    ~T_frmStdWizardForm() override;

    template <class TUi> void SetupClient(TUi& Ui) {
        SetupDesign(Ui, *ClientArea(), QStringLiteral("pnlClient"));
        FormCreate();
    }
    QFrame* ClientArea() const;

    // Finds the notebook (ZRT37 without one), makes the step buttons and
    // shows page 0.
    void FormCreate();

    void GoToPage(int N);
    int GetPageIndex() const { return FPageIndex; }
    void UpdateButtons();
    void UpdatePageCaption();

    virtual void PageChanged(int PageIndex);
    virtual void ValidatePage(int PageIndex, bool& Ok);
    virtual void PageChanging(int PageIndex, int& TargetPageIndex);
    virtual void Finish(bool& Ok);

    QLabel* labPageIndex;
    QLabel* labStepDesc;
    TTeSpeedButton* btnFirstProgress;
    foundation::ui::TTeButton* btnPoprzednia;
    foundation::ui::TTeButton* btnZamknij;
    foundation::ui::TTeButton* btnNastepna;
    foundation::ui::TTeButton* btnStart;

    int FPageIndex = 0;
    QStackedWidget* FNotebook = nullptr;
    std::unique_ptr<TProgresButtons> FProgress;

public slots:
    void btnNastepnaClick();
    void btnPoprzedniaClick();
    void btnZamknijClick();
    void btnStartClick();
    void btnFirstProgressClick(TTeSpeedButton& Button);

private:
    void FindNotebook();
    std::unique_ptr<Ui::T_frmStdWizardForm> ui_;
};

} // namespace console

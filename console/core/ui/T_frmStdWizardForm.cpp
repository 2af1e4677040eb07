#include "console/core/ui/T_frmStdWizardForm.h"

#include "foundation/core/InternalError.h"
#include "foundation/ui/ThemeEngine.h"
#include "foundation/ui/VCLUtils.h"
#include "ui_T_frmStdWizardForm.h"

#include <QStackedWidget>
#include <QStyle>

namespace console {

namespace {

constexpr int kStepButtons = 10;
constexpr int kStepGap = 5;

void SetStepState(TTeSpeedButton& Button, int Group, bool Flat, bool Down) {
    Button.setProperty("GroupIndex", Group);
    if (Button.autoRaise() != Flat) {
        Button.setAutoRaise(Flat);
        // The skin draws flat buttons by that property: read it anew.
        Button.style()->unpolish(&Button);
        Button.style()->polish(&Button);
    }
    Button.setChecked(Down);
}

QString PageTitle(const QWidget& Page) {
    return Page.windowTitle().isEmpty() ? Page.objectName() : Page.windowTitle();
}

} // namespace

TProgresButtons::TProgresButtons(TTeSpeedButton& First, TClick OnClick) {
    CloneButtons(First, OnClick);
    SetCount(kStepButtons);
    SetPosition(1);
}

void TProgresButtons::CloneButtons(TTeSpeedButton& First, const TClick& OnClick) {
    FButtons << &First;
    QObject::connect(&First, &QToolButton::clicked, [&First, OnClick] { OnClick(First); });
    for (int number = 2; number <= kStepButtons; ++number) {
        const TTeSpeedButton& before = *FButtons.back();
        auto* button = new TTeSpeedButton(First.parentWidget());
        button->setObjectName(QStringLiteral("btnProgress%1").arg(number));
        button->setGeometry(First.x(), before.y() + First.height() + kStepGap, First.width(),
                            First.height());
        button->setProperty("GroupIndex", First.property("GroupIndex"));
        button->setThemeEngine(First.themeEngine());
        button->setVisible(!First.isHidden());
        button->setAutoRaise(First.autoRaise());
        button->setCheckable(First.isCheckable());
        button->setFont(First.font());
        button->setText(QString::number(number));
        QObject::connect(button, &QToolButton::clicked, [button, OnClick] { OnClick(*button); });
        FButtons << button;
    }
}

void TProgresButtons::SetCount(int N) {
    if (N != FCount) {
        FCount = N;
        for (int i = 0; i < FButtons.size(); ++i)
            FButtons[i]->setVisible(i < N);
    }
    SetPosition(FPosition);
}

void TProgresButtons::SetPosition(int P) {
    P = std::max(P, 1);
    P = std::min(P, FCount);
    if (P == FPosition)
        return;
    FPosition = P;
    ShowSteps();
}

void TProgresButtons::ShowSteps() {
    const int base = (FPosition - 1) / kStepButtons * kStepButtons + 1;
    const int current = FPosition % kStepButtons == 0 ? kStepButtons : FPosition % kStepButtons;
    for (int i = 0; i < FButtons.size(); ++i) {
        TTeSpeedButton& button = *FButtons[i];
        button.setText(QString::number(base + i));
        button.setVisible(FCount >= base + i);
        if (i + 1 < current)
            SetStepState(button, 0, false, false);
        else if (i + 1 == current)
            SetStepState(button, 1, false, true);
        else
            SetStepState(button, 0, true, false);
    }
}

T_frmStdWizardForm::T_frmStdWizardForm(QWidget* Owner)
    : T_frmStdForm(Owner), ui_(new Ui::T_frmStdWizardForm) {
    ui_->setupUi(this);
    labPageIndex = ui_->labPageIndex;
    labStepDesc = ui_->labStepDesc;
    btnFirstProgress = ui_->btnFirstProgress;
    btnPoprzednia = ui_->btnPoprzednia;
    btnZamknij = ui_->btnZamknij;
    btnNastepna = ui_->btnNastepna;
    btnStart = ui_->btnStart;
    connect(btnNastepna, &QPushButton::clicked, this, &T_frmStdWizardForm::btnNastepnaClick);
    connect(btnPoprzednia, &QPushButton::clicked, this, &T_frmStdWizardForm::btnPoprzedniaClick);
    connect(btnZamknij, &QPushButton::clicked, this, &T_frmStdWizardForm::btnZamknijClick);
    connect(btnStart, &QPushButton::clicked, this, &T_frmStdWizardForm::btnStartClick);
}

T_frmStdWizardForm::~T_frmStdWizardForm() = default;

QFrame* T_frmStdWizardForm::ClientArea() const {
    return ui_->pnlClient;
}

void T_frmStdWizardForm::FindNotebook() {
    FNotebook = foundation::ui::FindComponentOfClass<QStackedWidget>(*this);
    if (FNotebook == nullptr)
        foundation::RaiseInternalError("ZRT37", "Na formularzu nie ma obiektu typu TNotebook!");
}

void T_frmStdWizardForm::FormCreate() {
    FindNotebook();
    FProgress = std::make_unique<TProgresButtons>(
        *btnFirstProgress, [this](TTeSpeedButton& Button) { btnFirstProgressClick(Button); });
    GoToPage(0);
}

void T_frmStdWizardForm::GoToPage(int N) {
    const int old = FPageIndex;
    bool ok = true;
    if (N > old)
        ValidatePage(old, ok); // going back is never validated
    if (!ok)
        return;
    int target = N;
    FProgress->SetPosition(N > old ? FProgress->FPosition + 1 : FProgress->FPosition - 1);
    if (N != old)
        PageChanging(old, target);
    FPageIndex = target;
    FNotebook->setCurrentIndex(target);
    UpdatePageCaption();
    UpdateButtons();
    PageChanged(FPageIndex);
}

void T_frmStdWizardForm::UpdatePageCaption() {
    if (QWidget* page = FNotebook->currentWidget())
        labStepDesc->setText(PageTitle(*page));
    labPageIndex->setText(
        QStringLiteral("strona %1 z %2").arg(FPageIndex + 1).arg(FNotebook->count()));
}

void T_frmStdWizardForm::UpdateButtons() {
    const bool first = FPageIndex == 0;
    const bool last = !first && FPageIndex == FNotebook->count() - 1;
    btnZamknij->setVisible(first);
    btnPoprzednia->setVisible(!first);
    btnNastepna->setVisible(!last);
    btnStart->setVisible(last);
}

void T_frmStdWizardForm::PageChanged(int) {}
void T_frmStdWizardForm::ValidatePage(int, bool&) {}
void T_frmStdWizardForm::PageChanging(int, int&) {}
void T_frmStdWizardForm::Finish(bool&) {}

void T_frmStdWizardForm::btnNastepnaClick() {
    GoToPage(FPageIndex + 1);
}

void T_frmStdWizardForm::btnPoprzedniaClick() {
    GoToPage(FPageIndex - 1);
}

void T_frmStdWizardForm::btnZamknijClick() {
    close();
}

void T_frmStdWizardForm::btnStartClick() {
    bool ok = true;
    Finish(ok);
    if (ok)
        accept();
}

void T_frmStdWizardForm::btnFirstProgressClick(TTeSpeedButton& Button) {
    // The click has already toggled the button: an earlier step (raised and
    // up before the click) is now checked.
    const bool earlierStep = !Button.autoRaise() && Button.isChecked();
    const int moves = earlierStep ? FProgress->FPosition - Button.text().toInt() : 0;
    FProgress->ShowSteps();
    for (int i = 0; i < moves; ++i)
        GoToPage(FPageIndex - 1);
}

} // namespace console

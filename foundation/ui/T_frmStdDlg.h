#pragma once

// The base dialog: the base form with OK, Cancel, Close (hidden) and Help
// buttons at the bottom right. A descendant sets its own design up on
// ClientArea().

#include "foundation/ui/T_frmStdForm.h"

#include <QFrame>
#include <memory>

namespace Ui {
class T_frmStdDlg;
}

namespace foundation::ui {

class TTeButton;

class T_frmStdDlg : public T_frmStdForm {
    Q_OBJECT
public:
    explicit T_frmStdDlg(QWidget* Owner = nullptr);
    ~T_frmStdDlg() override;

    // Where a descendant's design goes.
    QFrame* ClientArea() const;
    // Sets a descendant's design (a QWidget form named after the window) up
    // on the client area; the dialog takes the design's name and caption.
    template <class TUi> void SetupClient(TUi& Ui) {
        SetupDesign(Ui, *ClientArea(), QStringLiteral("pnlClient"));
    }

    TTeButton* btnOk;
    TTeButton* btnCancel;
    TTeButton* btnClose;
    TTeButton* TeThemeButton2; // "Pomoc"

public slots:
    // Ends the dialog with OK (in the console; the help program's dialogs
    // bring their own).
    virtual void btnOkClick();
    virtual void btnCancelClick();
    void TeThemeButton2Click();

protected:
    // The dialog's border does not size; a data dialog's does.
    void SetSizeable(bool Sizeable);
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<Ui::T_frmStdDlg> ui_;
};

} // namespace foundation::ui

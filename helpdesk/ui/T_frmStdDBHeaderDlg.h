#pragma once

#include "foundation/ui/T_frmStdDBDlg.h"

#include <QLabel>
#include <memory>

namespace Ui {
class T_frmStdDBHeaderDlg;
}

namespace helpdesk {

// A data dialog with a header panel at the top whose word-wrapping label
// labHeader the descendant fills; the descendant's design goes below it.
class T_frmStdDBHeaderDlg : public foundation::ui::T_frmStdDBDlg {
    Q_OBJECT

public:
    T_frmStdDBHeaderDlg();
    ~T_frmStdDBHeaderDlg() override;

    QLabel* labHeader;

protected:
    template <class TUi> void SetupHeaderClient(TUi& Ui) {
        SetupDesign(Ui, *HeaderClientArea(), QStringLiteral("panHeaderClient"));
    }

private:
    QWidget* HeaderClientArea() const;

    std::unique_ptr<Ui::T_frmStdDBHeaderDlg> header_;
};

} // namespace helpdesk

#include "helpdesk/ui/T_frmStdDBHeaderDlg.h"

#include "ui_T_frmStdDBHeaderDlg.h"

namespace helpdesk {

T_frmStdDBHeaderDlg::T_frmStdDBHeaderDlg() : header_(std::make_unique<Ui::T_frmStdDBHeaderDlg>()) {
    SetupDesign(*header_, *ClientArea(), QStringLiteral("pnlClient"));
    labHeader = header_->labHeader;
}

T_frmStdDBHeaderDlg::~T_frmStdDBHeaderDlg() = default;

QWidget* T_frmStdDBHeaderDlg::HeaderClientArea() const {
    return header_->panHeaderClient;
}

} // namespace helpdesk

#pragma once

#include "foundation/ui/T_frmStdForm.h"
#include "helpdesk/core/TAppInfo.h"

#include <memory>

namespace Ui {
class TfrmAboutProgram;
}

namespace helpdesk {

// The about box: the program's name, its version and, for the help's
// authors, "Developer Version".
class TfrmAboutProgram : public foundation::ui::T_frmStdForm {
    Q_OBJECT

public:
    explicit TfrmAboutProgram(const TAppInfo& AppInfo);
    ~TfrmAboutProgram() override;
    Ui::TfrmAboutProgram& Form() { return *ui; }

private:
    std::unique_ptr<Ui::TfrmAboutProgram> ui;
};

} // namespace helpdesk

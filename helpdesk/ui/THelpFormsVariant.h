#pragma once

#include "foundation/ui/TStdFormsVariant.h"
#include "helpdesk/core/TAppInfo.h"

namespace helpdesk {

// The help program's base forms: positions under its own Forms key, the
// standard message dialog, English texts in the data dialogs, dialogs that
// bring their own OK, a Cancel that cancels the pending changes, an edit
// started whatever the table's state, and traced frames.
class THelpFormsVariant : public foundation::ui::TStdFormsVariant {
public:
    explicit THelpFormsVariant(const TAppInfo& AppInfo) : appInfo_(AppInfo) {}

    std::string FormsKey() const override { return appInfo_.FormsKey; }
    const foundation::ui::TStdFormsTexts& Texts() const override;
    bool OkEndsDialog() const override { return false; }
    bool CancelCancelsChanges() const override { return true; }
    bool EditOnlyWhileBrowsing() const override { return false; }
    void TraceFrame(const char* Routine) override;

private:
    const TAppInfo& appInfo_;
};

// A warning with an OK button in the standard message dialog.
void ShowWarning(const char* Text);

} // namespace helpdesk

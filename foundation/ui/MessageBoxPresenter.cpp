#include "foundation/ui/MessageBoxPresenter.h"

#include "platform/notify/MessageBox.h"

#include <QMessageBox>
#include <cstdlib>

namespace foundation::ui {

void InstallMessageBoxPresenter() {
    if (std::getenv(platform::kMessageBoxLogVariable))
        return;
    platform::SetMessageBoxPresenter(
        [](const std::string& text, const std::string& caption, unsigned) {
            QMessageBox::critical(nullptr, QString::fromStdString(caption),
                                  QString::fromStdString(text));
            return platform::IDOK;
        });
}

} // namespace foundation::ui

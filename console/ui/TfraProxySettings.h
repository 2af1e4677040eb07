#pragma once

#include "foundation/core/Settings.h"
#include "foundation/ui/T_fraStdFrame.h"

#include <memory>

namespace Ui {
class TfraProxySettings;
}

// The proxy of the settings record: on or off, server, port, user and
// password (shown as typed).
namespace console {

class TfraProxySettings : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfraProxySettings(QWidget* Parent = nullptr);
    ~TfraProxySettings() override;

    void LoadProxy(const foundation::ProxyRecord& Proxy);
    void SaveProxy(foundation::ProxyRecord& Proxy) const;

public slots:
    // The four boxes are enabled exactly while the check box is checked.
    void chbProxyEnabledClick();

protected:
    // tbPortKeyDown: typed characters other than the digits never reach the
    // port box.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::unique_ptr<Ui::TfraProxySettings> ui;
};

} // namespace console

#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace foundation::ui {
class TTeThemeEngine;
}

namespace Ui {
class TfrmShowRtf;
}

namespace updater {

// The news window: the server's document (HTML) with clickable links, each
// opened with the desktop's program for it (xdg-open).
class TfrmShowRtf : public QDialog {
    Q_OBJECT
public:
    // The window takes the engine's look, and the view the skin's window
    // colour; without an engine it has the system's look.
    explicit TfrmShowRtf(QWidget* parent = nullptr,
                         const foundation::ui::TTeThemeEngine* engine = nullptr);
    ~TfrmShowRtf() override;

    // Puts the document into the view (UTF-8 HTML; a document that is not
    // HTML shows as far as it reads).
    void LoadDocument(const std::string& document);
    Ui::TfrmShowRtf& ui() { return *ui_; }

    // The link's address is opened as written (http://..., or a local file).
    static void RichViewJump(const QUrl& link);

private:
    std::unique_ptr<Ui::TfrmShowRtf> ui_;
};

// Shows the document modally with the caption and returns when the user
// closed the window.
void ShowRtfWindow(QWidget* owner, const QString& caption, const std::string& document,
                   const foundation::ui::TTeThemeEngine& engine);

} // namespace updater

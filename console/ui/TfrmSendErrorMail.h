#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TfrmSendErrorMail;
}

// The parent's question or suggestion to the maker, mailed through the
// mail program, optionally with the system information attached.
namespace console {

// Only what is known: the message was handed to the mail program, which
// shows it to be sent (or not) by the user.
inline constexpr const char* kFeedbackSentText =
    "Wiadomość została przekazana do Twojego domyślnego programu pocztowego.";
inline constexpr const char* kFeedbackFailedText =
    "Wystąpił niespodziewany błąd - może nie masz domyślnego programu pocztowego? Skopiuj tekst "
    "i wyślij go samodzielnie.";

class TfrmSendErrorMail : public QDialog {
    Q_OBJECT
public:
    // Folder: where "sysinfo.txt" is written for the send (the console's
    // program folder).
    explicit TfrmSendErrorMail(std::string Folder, QWidget* Owner = nullptr);
    ~TfrmSendErrorMail() override;

    Ui::TfrmSendErrorMail& Form() { return *ui; }
    // The OS, the program files and the console's own lines of the
    // exception report; empty without one.
    static QStringList GetSystemInfo();

public slots:
    void btnSendClick();
    void btnCopyClick();
    void btnZamknijClick();
    void btnHelpClick();

private:
    std::vector<std::string> SystemInfoToSend() const;

    std::unique_ptr<Ui::TfrmSendErrorMail> ui;
    std::string folder_;
};

// Shows the feedback window modally.
void ShowFeedbackWindow();

} // namespace console

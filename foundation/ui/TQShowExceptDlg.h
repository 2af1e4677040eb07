#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TQShowExceptDlg;
}

namespace foundation::ui {

// The report window of an unhandled exception: two questions for the user,
// the report itself behind "Szczegóły", and "Wyślij" to mail it.
class TQShowExceptDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQShowExceptDlg(QWidget* parent = nullptr);
    ~TQShowExceptDlg() override;

    void SetMail(const QString& Address, const QString& Subject);
    // Length of the report text up to and including the "User input data:"
    // line: where the answers go.
    void SetAnswerPosition(int Position) { FAnswerPosition = Position; }
    void SetDetails(const QString& Text);
    void SetDetailsVisible(bool Visible);
    bool DetailsVisible() const { return FDetailsVisible; }
    // The report with the user's answers, as it is mailed.
    QString MailBody() const;

public slots:
    void btnDetailsClick();
    void btnSendClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QString AnswersText() const;

    std::unique_ptr<Ui::TQShowExceptDlg> ui;
    QString FReportText;
    QString FMailAddress;
    QString FMailSubject;
    int FAnswerPosition = 0;
    bool FDetailsVisible = true;
    int FFullHeight = 0;
    int FCollapsedHeight = 0;
};

} // namespace foundation::ui

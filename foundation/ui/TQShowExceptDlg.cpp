#include "foundation/ui/TQShowExceptDlg.h"

#include "foundation/ui/WindowPlacement.h"
#include "platform/mail/Mail.h"
#include "platform/notify/MessageBox.h"
#include "ui_TQShowExceptDlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <exception>

namespace foundation::ui {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

TQShowExceptDlg::TQShowExceptDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::TQShowExceptDlg) {
    ui->setupUi(this);
    ui->imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48));
    connect(ui->btnDetails, &QPushButton::clicked, this, &TQShowExceptDlg::btnDetailsClick);
    connect(ui->btnSend, &QPushButton::clicked, this, &TQShowExceptDlg::btnSendClick);
    FFullHeight = height();
    SetDetailsVisible(false);
}

TQShowExceptDlg::~TQShowExceptDlg() = default;

void TQShowExceptDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    CenterOnScreen(*this);
}

void TQShowExceptDlg::SetMail(const QString& Address, const QString& Subject) {
    FMailAddress = Address;
    FMailSubject = Subject;
}

void TQShowExceptDlg::SetDetails(const QString& Text) {
    FReportText = Text;
    ui->memDetails->setPlainText(Text);
    ui->memDetails->moveCursor(QTextCursor::Start);
    ui->memDetails->ensureCursorVisible();
    ui->btnDetails->setEnabled(!Text.isEmpty());
    ui->btnSend->setEnabled(!Text.isEmpty());
}

// Collapsed: the window ends at the line above the details.
void TQShowExceptDlg::SetDetailsVisible(bool Visible) {
    if (Visible) {
        setMinimumHeight(FCollapsedHeight + 100);
        QScreen* screen = QGuiApplication::primaryScreen();
        setMaximumHeight(screen ? screen->availableGeometry().height() : QWIDGETSIZE_MAX);
        ui->bevDetail->show();
        ui->memDetails->show();
        ui->memDetails->setEnabled(true);
        resize(width(), FFullHeight);
    } else {
        if (FDetailsVisible)
            FFullHeight = height();
        ui->memDetails->setEnabled(false);
        ui->memDetails->hide();
        ui->bevDetail->hide();
        if (FCollapsedHeight == 0) {
            layout()->activate();
            FCollapsedHeight = layout()->sizeHint().height();
        }
        setMinimumHeight(FCollapsedHeight);
        setMaximumHeight(FCollapsedHeight);
    }
    FDetailsVisible = Visible;
    QString caption = ui->btnDetails->text().remove('<').remove('>').trimmed();
    ui->btnDetails->setText(Visible ? QStringLiteral("<< ") + caption
                                    : caption + QStringLiteral(" >>"));
}

void TQShowExceptDlg::btnDetailsClick() {
    SetDetailsVisible(!FDetailsVisible);
}

QString TQShowExceptDlg::AnswersText() const {
    QString checked = ui->rbRare->isChecked()        ? ui->rbRare->text()
                      : ui->rbEveryTime->isChecked() ? ui->rbEveryTime->text()
                                                     : QString();
    QString answers;
    for (QString part :
         {ui->lblQuery1->text(), ui->memQuestion->toPlainText(), ui->lblQuery2->text(), checked})
        if (!part.isEmpty())
            answers += part.replace('\n', kLineEnd) + kLineEnd;
    answers.chop(kLineEnd.size());
    return answers;
}

QString TQShowExceptDlg::MailBody() const {
    int position = qBound(0, FAnswerPosition, static_cast<int>(FReportText.size()));
    return FReportText.left(position) + AnswersText() + kLineEnd + FReportText.mid(position);
}

void TQShowExceptDlg::btnSendClick() {
    try {
        platform::SendMail(FMailAddress.toStdString(), FMailSubject.toStdString(),
                           MailBody().toStdString());
    } catch (const std::exception& e) {
        platform::MessageBox(e.what(), QGuiApplication::applicationDisplayName().toStdString(),
                             platform::MB_OK | platform::MB_ICONERROR);
    }
}

} // namespace foundation::ui

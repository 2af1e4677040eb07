#include "helpdesk/ui/TfraTopicKeywords.h"

#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfraTopicKeywords.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>

namespace helpdesk {

namespace {

const QColor kKnownKeyword(Qt::black);
const QColor kNewKeyword(0, 0x80, 0);

} // namespace

TfraTopicKeywords::TfraTopicKeywords(HelpDatabase& Database, QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraTopicKeywords>()), list_(Database) {
    ui->setupUi(this);
    ui->grdAllKeywords->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->grdAllKeywords->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(ui->btnAdd, &QPushButton::clicked, this, &TfraTopicKeywords::AddKeyword);
    connect(ui->btnRemove, &QPushButton::clicked, this, &TfraTopicKeywords::RemoveKeyword);
    connect(ui->grdAllKeywords, &QTableWidget::cellDoubleClicked, this,
            &TfraTopicKeywords::AddKeyword);
    connect(ui->grdKeywords, &QTableWidget::cellChanged, this,
            [this](int row, int) { KeywordEdited(row); });
    connect(ui->tbQuickSearch, &QLineEdit::textChanged, this,
            &TfraTopicKeywords::tbQuickSearchChange);
    ui->tbQuickSearch->installEventFilter(this);
    ui->grdKeywords->installEventFilter(this);
}

TfraTopicKeywords::~TfraTopicKeywords() = default;

void TfraTopicKeywords::SetTopic(int TopicID) {
    list_.SetTopic(TopicID);
    ShowKeywords();
    ShowAllKeywords();
}

void TfraTopicKeywords::ActivateFrame() {
    T_fraStdFrame::ActivateFrame();
    if (ui->grdKeywords->isEnabled() && ui->grdKeywords->isVisible())
        ui->grdKeywords->setFocus();
}

void TfraTopicKeywords::AddKeyword() {
    const int row = ui->grdAllKeywords->currentRow();
    if (row < 0)
        return;
    if (!list_.AddKeyword(ui->grdAllKeywords->item(row, 0)->text().toStdString())) {
        QApplication::beep();
        return;
    }
    ShowKeywords();
    ShowAllKeywords();
}

void TfraTopicKeywords::RemoveKeyword() {
    const int row = ui->grdKeywords->currentRow();
    if (row < 0 || row >= static_cast<int>(list_.Keywords().size()))
        return;
    list_.RemoveKeyword(static_cast<std::size_t>(row));
    ShowKeywords();
    ShowAllKeywords();
}

// The topic's keywords and one empty row to type a new one in.
void TfraTopicKeywords::ShowKeywords() {
    showing_ = true;
    const auto& keywords = list_.Keywords();
    ui->grdKeywords->setRowCount(static_cast<int>(keywords.size()) + 1);
    for (std::size_t i = 0; i <= keywords.size(); ++i) {
        auto* item = new QTableWidgetItem(i < keywords.size() ? QString::fromStdString(keywords[i])
                                                              : QString());
        // grdKeywordsKeywordCustomDrawCell
        item->setForeground(i < keywords.size() && !list_.IsKnownKeyword(keywords[i])
                                ? kNewKeyword
                                : kKnownKeyword);
        ui->grdKeywords->setItem(static_cast<int>(i), 0, item);
    }
    showing_ = false;
}

void TfraTopicKeywords::ShowAllKeywords() {
    const int current = ui->grdAllKeywords->currentRow();
    const auto& all = list_.AllKeywords();
    ui->grdAllKeywords->setRowCount(static_cast<int>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i) {
        ui->grdAllKeywords->setItem(static_cast<int>(i), 0,
                                    new QTableWidgetItem(QString::fromStdString(all[i])));
        // tblAllKeywordsCalcFields: InTopic
        auto* inTopic =
            new QTableWidgetItem(list_.InTopic(all[i]) ? QStringLiteral("✓") : QString());
        inTopic->setTextAlignment(Qt::AlignCenter);
        ui->grdAllKeywords->setItem(static_cast<int>(i), 1, inTopic);
    }
    if (!all.empty())
        ui->grdAllKeywords->setCurrentCell(std::max(current, 0), 0);
}

void TfraTopicKeywords::KeywordEdited(int Row) {
    if (showing_)
        return;
    const std::string text = ui->grdKeywords->item(Row, 0)->text().trimmed().toStdString();
    if (Row >= static_cast<int>(list_.Keywords().size())) {
        if (!list_.AddKeyword(text) && !text.empty())
            QApplication::beep();
    } else {
        list_.SetKeyword(static_cast<std::size_t>(Row), text);
    }
    // Redrawn after the edit has ended, not inside the grid's own signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ShowKeywords();
            ShowAllKeywords();
        },
        Qt::QueuedConnection);
}

void TfraTopicKeywords::tbQuickSearchChange(const QString& Text) {
    const QString nearest = QString::fromStdString(list_.NearestKeyword(Text.toStdString()));
    const auto items = ui->grdAllKeywords->findItems(nearest, Qt::MatchExactly);
    if (!nearest.isEmpty() && !items.isEmpty())
        ui->grdAllKeywords->setCurrentCell(items.first()->row(), 0);
}

bool TfraTopicKeywords::eventFilter(QObject* Watched, QEvent* Event) {
    const bool keyEvent = Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease;
    if (keyEvent && Watched == ui->tbQuickSearch) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter adds the keyword when released; it never closes the dialog.
            if (Event->type() == QEvent::KeyRelease)
                AddKeyword();
            return true;
        }
    }
    if (Event->type() == QEvent::KeyPress && Watched == ui->grdKeywords) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            auto& variant = foundation::ui::StdFormsVariant();
            if (variant.Message(
                    variant.Texts().DeleteQuestion, foundation::ui::TMsgDlgType::mtConfirmation,
                    foundation::ui::mbYes | foundation::ui::mbNo) == foundation::ui::mrYes)
                RemoveKeyword();
            return true;
        }
    }
    return T_fraStdFrame::eventFilter(Watched, Event);
}

} // namespace helpdesk

#include "helpdesk/ui/TfrmLink.h"

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/ui/THelpFormsVariant.h"
#include "helpdesk/ui/TopicTree.h"
#include "platform/sysroot/AsciiText.h"
#include "ui_TfrmLink.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>

namespace helpdesk {

namespace {

constexpr int kDropDownWidth = 350;

} // namespace

TfrmLink::TfrmLink(HelpDatabase& Database, const QString& Caption)
    : ui(std::make_unique<Ui::TfrmLink>()), database_(Database), trvTarget_(new QTreeWidget(this)) {
    SetupClient(*ui);
    ui->edtLinkCaption->setText(Caption);
    trvTarget_->setObjectName(QStringLiteral("trvLinkTarget"));
    trvTarget_->setWindowFlags(Qt::Popup);
    trvTarget_->setColumnCount(2);
    trvTarget_->setHeaderLabels({QStringLiteral("Caption"), QStringLiteral("Code")});
    trvTarget_->installEventFilter(this);
    connect(ui->btnLinkTarget, &QToolButton::clicked, this, &TfrmLink::DropDownTarget);
    connect(trvTarget_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { SelectTarget(*item, true); });
    connect(trvTarget_, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* item) {
        if (item && item->childCount() > 0 && !item->isExpanded())
            item->setExpanded(true);
    });
    connect(trvTarget_, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
    connect(trvTarget_, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { UpdateTopicImage(*item); });
    FillTree();
}

TfrmLink::~TfrmLink() = default;

void TfrmLink::FillTree() {
    FillTopicTree(*trvTarget_, database_);
    trvTarget_->setColumnHidden(tcTopicID, true);
    trvTarget_->header()->setSectionResizeMode(tcCaption, QHeaderView::Stretch);
}

void TfrmLink::showEvent(QShowEvent* Event) {
    T_frmStdDlg::showEvent(Event);
    ui->edtLinkCaption->setFocus();
}

void TfrmLink::DropDownTarget() {
    trvTarget_->resize(kDropDownWidth, 260);
    trvTarget_->move(ui->cmbLinkTarget->mapToGlobal(QPoint(0, ui->cmbLinkTarget->height())));
    trvTarget_->show();
    trvTarget_->setFocus();
}

void TfrmLink::SelectTarget(QTreeWidgetItem& Item, bool FillCaption) {
    ui->cmbLinkTarget->setText(Item.text(tcCaption));
    targetID_ = Item.data(tcCaption, kTopicIDRole).toInt();
    if (FillCaption && ui->edtLinkCaption->text().isEmpty())
        ui->edtLinkCaption->setText(Item.text(tcCaption));
    trvTarget_->hide();
}

bool TfrmLink::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == trvTarget_ && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && trvTarget_->currentItem()) {
            SelectTarget(*trvTarget_->currentItem(), false);
            return true;
        }
        if (key == Qt::Key_Escape) {
            trvTarget_->hide();
            return true;
        }
    }
    return T_frmStdDlg::eventFilter(Watched, Event);
}

void TfrmLink::btnOkClick() {
    switch (CheckLink(ui->edtLinkCaption->text().toStdString(), targetID_)) {
    case TLinkCheck::EmptyCaption:
        ShowWarning("Link caption cannot be empty!");
        return;
    case TLinkCheck::NoTarget:
        ShowWarning("Target topic must be chosen!");
        return;
    case TLinkCheck::Ok:
        accept();
        return;
    }
}

TLinkRec LinkDialog(HelpDatabase& Database, const QString& Caption) {
    TLinkRec link;
    TfrmLink dialog(Database, Caption);
    if (dialog.exec() == QDialog::Accepted) {
        link.Ok = true;
        link.TopicID = dialog.TargetID();
        link.Caption = platform::Trimmed(dialog.Form().edtLinkCaption->text().toStdString());
    }
    return link;
}

} // namespace helpdesk

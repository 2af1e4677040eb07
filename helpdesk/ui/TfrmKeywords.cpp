#include "helpdesk/ui/TfrmKeywords.h"

#include "foundation/ui/TStdFormsVariant.h"
#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/HelpSchema.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Table.h"
#include "ui_TfrmKeywords.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace helpdesk {
namespace {

constexpr int kKeywordIdRole = Qt::UserRole + 1;
constexpr int kKeywordColumn = 0;
constexpr int kNotAssignedColumn = 1;

} // namespace

TfrmKeywords::TfrmKeywords(HelpDatabase& Database)
    : ui(std::make_unique<Ui::TfrmKeywords>()), database_(Database) {
    ui->setupUi(this);
    ui->grdKeywords->horizontalHeader()->setSectionResizeMode(kKeywordColumn, QHeaderView::Stretch);
    connect(ui->grdKeywords, &QTableWidget::cellChanged, this, &TfrmKeywords::CellChanged);
    connect(ui->grdKeywords, &QTableWidget::currentCellChanged, this, [this] { KeywordChanged(); });
    connect(ui->tbQuickSearchKeyword, &QLineEdit::textChanged, this,
            &TfrmKeywords::tbQuickSearchKeywordChange);
    Load();
}

TfrmKeywords::~TfrmKeywords() = default;

void TfrmKeywords::Load() {
    loading_ = true;
    ui->grdKeywords->setRowCount(0);
    platform::db::Table keywords(database_.dbMain(), kKeywordTable, platform::db::Access::ReadOnly);
    keywords.SetIndex("idxKeyword");
    for (keywords.First(); !keywords.Eof(); keywords.Next())
        AddRow(keywords.FieldByName("id_keyword").AsInteger(),
               QString::fromStdString(keywords.FieldByName("keyword").AsString()));
    AddRow(-1, {});
    loading_ = false;
    ui->grdKeywords->setCurrentCell(0, kKeywordColumn);
    KeywordChanged();
}

void TfrmKeywords::AddRow(int id, const QString& keyword) {
    int row = ui->grdKeywords->rowCount();
    ui->grdKeywords->insertRow(row);
    auto* text = new QTableWidgetItem(keyword);
    if (id >= 0)
        text->setData(kKeywordIdRole, id);
    ui->grdKeywords->setItem(row, kKeywordColumn, text);
    // tblKeywordsCalcFields: NotAssigned
    auto* mark = new QTableWidgetItem(id >= 0 && database_.KeywordNotAssigned(id) ? "✗" : "");
    mark->setFlags(Qt::ItemIsEnabled);
    mark->setTextAlignment(Qt::AlignCenter);
    ui->grdKeywords->setItem(row, kNotAssignedColumn, mark);
}

void TfrmKeywords::CellChanged(int row, int column) {
    if (loading_ || column != kKeywordColumn)
        return;
    QTableWidgetItem* item = ui->grdKeywords->item(row, kKeywordColumn);
    const QVariant id = item->data(kKeywordIdRole);
    if (!id.isValid() && item->text().isEmpty())
        return;
    platform::db::Table keywords(database_.dbMain(), kKeywordTable);
    try {
        keywords.Open();
        if (id.isValid()) {
            if (!keywords.FindKey({id.toInt()}))
                return;
            keywords.Edit();
        } else {
            keywords.Append();
        }
        keywords.FieldByName("keyword").SetAsString(item->text().toStdString());
        keywords.Post();
    } catch (const platform::db::DatabaseError& e) {
        keywords.Cancel();
        foundation::ui::StdFormsVariant().Message(QString::fromUtf8(e.what()),
                                                  foundation::ui::TMsgDlgType::mtError,
                                                  foundation::ui::mbOK);
        return;
    }
    if (!id.isValid()) {
        loading_ = true;
        int newId = keywords.FieldByName("id_keyword").AsInteger();
        item->setData(kKeywordIdRole, newId);
        ui->grdKeywords->item(row, kNotAssignedColumn)->setText("✗");
        AddRow(-1, {});
        loading_ = false;
    }
}

void TfrmKeywords::KeywordChanged() {
    ui->grdTopics->clear();
    int row = ui->grdKeywords->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem* item = ui->grdKeywords->item(row, kKeywordColumn);
    if (!item || !item->data(kKeywordIdRole).isValid())
        return;
    for (const auto& topic : database_.TopicsByKeyword(item->text().toStdString()))
        ui->grdTopics->addItem(QString::fromStdString(topic.Caption));
}

void TfrmKeywords::tbQuickSearchKeywordChange(const QString& text) {
    if (text.isEmpty())
        return;
    QString nearest = QString::fromStdString(database_.NearestKeyword(text.toStdString()));
    for (int row = 0; row < ui->grdKeywords->rowCount(); ++row) {
        if (ui->grdKeywords->item(row, kKeywordColumn)->text() == nearest && !nearest.isEmpty()) {
            ui->grdKeywords->setCurrentCell(row, kKeywordColumn);
            return;
        }
    }
}

void TfrmKeywords::keyPressEvent(QKeyEvent* event) {
    int row = ui->grdKeywords->currentRow();
    if (event->key() != Qt::Key_Delete || event->modifiers() != Qt::ControlModifier || row < 0) {
        T_frmStdForm::keyPressEvent(event);
        return;
    }
    const QVariant id = ui->grdKeywords->item(row, kKeywordColumn)->data(kKeywordIdRole);
    if (!id.isValid())
        return;
    auto& variant = foundation::ui::StdFormsVariant();
    if (variant.Message(variant.Texts().DeleteQuestion, foundation::ui::TMsgDlgType::mtConfirmation,
                        foundation::ui::mbYes | foundation::ui::mbNo) != foundation::ui::mrYes)
        return;
    platform::db::Table keywords(database_.dbMain(), kKeywordTable);
    keywords.Open();
    if (keywords.FindKey({id.toInt()}))
        keywords.Delete();
    ui->grdKeywords->removeRow(row);
}

} // namespace helpdesk

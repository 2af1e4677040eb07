#include "helpdesk/ui/TfraFindKeywords.h"

#include "helpdesk/core/HelpDatabase.h"
#include "ui_TfraFindKeywords.h"

namespace helpdesk {

TfraFindKeywords::TfraFindKeywords(HelpDatabase& Database, QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraFindKeywords>()), database_(Database) {
    ui->setupUi(this);
    connect(ui->cmbFindKeyword, &QComboBox::editTextChanged, this,
            &TfraFindKeywords::cmbFindKeywordChange);
    connect(ui->grdKeywords, &QListWidget::currentRowChanged, this,
            &TfraFindKeywords::KeywordChanged);
    connect(ui->grdTopics, &QListWidget::currentRowChanged, this, &TfraFindKeywords::TopicChanged);
    Refresh();
}

TfraFindKeywords::~TfraFindKeywords() = default;

void TfraFindKeywords::Refresh() {
    refreshing_ = true;
    cmbFindKeywordChange();
    refreshing_ = false;
}

void TfraFindKeywords::ActivateFrame() {
    T_fraStdFrame::ActivateFrame();
    if (ui->cmbFindKeyword->isEnabled() && ui->cmbFindKeyword->isVisible())
        ui->cmbFindKeyword->setFocus();
}

void TfraFindKeywords::cmbFindKeywordChange() {
    ui->grdKeywords->clear();
    if (database_.IsDatabaseOpen()) {
        for (const auto& keyword :
             database_.KeywordsStartingWith(ui->cmbFindKeyword->currentText().toStdString()))
            ui->grdKeywords->addItem(QString::fromStdString(keyword));
    }
    ui->grdKeywords->setCurrentRow(ui->grdKeywords->count() > 0 ? 0 : -1);
    if (ui->grdKeywords->count() == 0)
        KeywordChanged();
}

void TfraFindKeywords::KeywordChanged() {
    QListWidgetItem* keyword = ui->grdKeywords->currentItem();
    std::vector<TopicCaption> topics;
    if (keyword)
        topics = database_.TopicsByKeyword(keyword->text().toStdString());
    const QSignalBlocker blocker(ui->grdTopics);
    ui->grdTopics->clear();
    topicIds_.clear();
    for (const auto& topic : topics) {
        ui->grdTopics->addItem(QString::fromStdString(topic.Caption));
        topicIds_.push_back(topic.TopicID);
    }
    ui->panKeywordTopics->setVisible(topics.size() > 1);
    if (!topics.empty())
        ui->grdTopics->setCurrentRow(0);
    TopicChanged();
}

void TfraFindKeywords::TopicChanged() {
    int row = ui->grdTopics->currentRow();
    int topicID = row >= 0 && row < static_cast<int>(topicIds_.size())
                      ? topicIds_[static_cast<std::size_t>(row)]
                      : -1;
    if (OnTopicSelected && !refreshing_)
        OnTopicSelected(topicID);
}

} // namespace helpdesk

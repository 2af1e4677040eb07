#pragma once

#include "foundation/ui/FormStorage.h"
#include "helpdesk/core/TTopicStyles.h"
#include "helpdesk/core/TopicCommands.h"
#include "helpdesk/ui/TdmMain.h"
#include "helpdesk/ui/TopicTree.h"
#include "helpdesk/ui/ui_TfrmMain.h"

#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::db {
class Table;
}

namespace foundation::ui {
class T_frmStdDBDlg;
}

namespace helpdesk {

class TScrollbinderIntf;
class TSpellChecker;
class TSpellHighlighter;
class TfraFindKeywords;
class TfrmFind;

// The help program's main window: the topic tree on the left, the current
// topic (HTML in a QTextDocument) on the right. A link in a topic is
// <a href="topic:<id_topic>">. The view layout reads; the edit layout (a
// developer start) adds the menu bar, the topic and formatting bars, the
// status bar and an editable topic.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(TdmMain& dmMain, QWidget* parent = nullptr);
    ~TfrmMain() override;

    Ui::TfrmMain ui;
    bool FindNearestTopic = true;
    QTimer HideNotFoundHeader;
    TfraFindKeywords* fraFindKeywords = nullptr;
    // Status bar panes.
    QLabel* spTopicID = nullptr;
    QLabel* spTopicCode = nullptr;
    QLabel* spDebug = nullptr;
    QLabel* stEditing = nullptr;
    QProgressBar* gagStatusProgress = nullptr;

    void UpdateCaption();
    // The tree again from the open database (or empty), and the caption;
    // damage found on the way is reported in the message window.
    void UpdateFromDatabase();
    // The same, with the report of the damage returned ("" when none).
    std::string LoadFromDatabase();
    // To the front, then the topic of that number (or the not-found panel).
    void ShowTopicByID(int TopicID);
    // To the front, then the topic of that code, or the nearest code while
    // FindNearestTopic is on; an unknown code changes nothing in the view
    // layout and offers a new topic in the edit layout.
    void ShowTopicByCode(const std::string& Code);
    // Its two steps: the topic shown (false for an unknown code), and the
    // new topic offered in the edit layout.
    bool ShowTopicOfCode(const std::string& Code);
    void OfferNewTopic(const std::string& Code);
    void GoToTopicID(int TopicID);
    void AddHistory(int Order);
    // The id_topic of the current topic, -1 without one.
    int CurrentTopicID() const;
    const QStringList& TopicHistory() const { return history_; }
    int HistoryPosition() const { return historyPos_; }

    // The last automation object; cleared by the object as it goes.
    void SetAutomationObject(TScrollbinderIntf* Object) { automation_ = Object; }

    // --- the edit layout --------------------------------------------------
    // Only with the developer flag; stored as the setting EditMode.
    void SetEditMode(bool Value);
    bool EditMode() const { return editMode_; }
    TTopicStyles& Styles() { return styles_; }
    // The main window's topic table on the current topic (nullptr while no
    // database is open).
    platform::db::Table* tblTopic() { return tblTopic_; }
    // CurrentTopicID for a command: "No topic exists!" and -1 without one.
    int CommandTopicID();
    // Saves the topic's text when it changed.
    void actTopicSaveExecute();
    void NewTopic(const std::string& Code, int Parent);
    void actTopicNewExecute();
    void actTopicEditExecute();
    void actTopicDeleteExecute();
    void actTopicCommentExecute();
    void MoveTopic(bool Up);
    void actTopicMoveLeftExecute();
    // A topic dropped in the tree: moved in the file as the topic commands
    // allow, then the tree again with it focused.
    void TopicDropped(int TopicID, int TargetID, TDropPosition Position);
    // A caption typed into the tree; false (the old one stays) when refused.
    bool TopicCaptionEdited(int TopicID, const QString& Caption);
    void ChangeStatusClick(int Status);
    void ShowColumn(int Column, bool Visible);
    void actTopicAddKeywordExecute();
    void btnLinkClick();
    void actTopicSpellCheckExecute();
    void InsertPictureFile(const QString& FileName);
    void InsertFileOfFormat(const QString& FileName, int FilterIndex);
    void ImportTopicFile(const QString& FileName, int FilterIndex);
    // The find dialog's find: from the caret, "Can't find" when nothing.
    void FindText(const QString& Text, bool MatchCase, bool Down, bool WholeWord);
    // A formatting command through the style conversions.
    void ConvertStyle(TStyleConversion Conversion);
    // Shows which topic a link leads to (or the current code for -1).
    void ShowLinkTarget(int TopicID);
    TfrmFind* FindDialog();
    TSpellChecker* SpellChecker();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BringToFront();
    // The window's place and the splitter's position, kept in the registry
    // under the forms key.
    void RestorePlacement();
    void RestoreSplitter();
    void SavePlacement() const;
    void ToggleTree();
    void UpdateTreeButton();
    bool SelectOrder(int Order);
    bool SelectTopicID(int TopicID);
    bool LocateTopic(int TopicID);
    void ShowCurrentTopic();
    void FollowLink(const QUrl& Link);
    void StepHistory(int Step);
    void ApplyDefaultExpansion();

    bool AskCreateTopic(const std::string& Code);
    bool RunTopicDialog(std::unique_ptr<foundation::ui::T_frmStdDBDlg> Dialog, std::uint8_t Action);
    // The edit layout's bars, built once (TfrmMainEdit).
    void SetupEditLayout();
    void SetupStatusBar();
    void SetupEditImages();
    void SetupEditBars();
    std::array<QAction*, 6> StatusActions() const;
    void FitEditLayout();
    int FitTreeColumns();
    int TreeColumnWidth(int Column);
    void ShowEditBars(bool Value);
    void ShowEditColumns(bool Value);
    // The topic commands (TfrmMainTopicCommands).
    void ConnectEditCommands();
    void ConnectTopicCommands();
    void ConnectTopicOptions();
    void ConnectStatusAndColumnCommands();
    void ConnectTreeEdits();
    void ReloadTree(int FocusTopicID);
    QSet<int> ExpandedTopics();
    void FocusTreeTopic(int TopicID);
    void RecordChanged();
    // The editor's commands (TfrmMainFormatCommands).
    void ConnectFormatCommands();
    void ConnectUndoAndClipboard();
    void ConnectBreakCommands();
    void ConnectFontCommands();
    void ConnectStyleBoxes();
    void ChooseFont();
    void CurrentFormatChanged();
    void FillStyleBoxes();
    void PasteAs(const QString& Format);
    // The file commands (TfrmMainFileCommands).
    void ConnectFileCommands();
    void ConnectDatabaseCommands();
    void ConnectFileTools();
    void ConnectInsertFileCommands();
    std::function<void()> OnOpenFile(std::function<void()> Work);
    std::function<void()> Reloaded(std::function<void()> Work);
    void SaveAs();
    // Runs Work; its error goes to the message window.
    void Reported(const std::function<void()>& Work);

    TdmMain& dmMain_;
    foundation::ui::TFormStorage placement_;
    bool splitterRestored_ = false;
    TScrollbinderIntf* automation_ = nullptr;
    TTopicTreeItems items_;
    QStringList history_;
    int historyPos_ = -1;

    bool editMode_ = false;
    TTopicStyles styles_;
    TConversionParams conversion_;
    platform::db::Table* tblTopic_ = nullptr;
    int shownTopicID_ = -1; // the topic the editor holds
    std::unique_ptr<TSpellChecker> spellChecker_;
    std::unique_ptr<TSpellHighlighter> spellHighlighter_;
    TfrmFind* findDialog_ = nullptr;
    bool updatingFormat_ = false;
};

} // namespace helpdesk

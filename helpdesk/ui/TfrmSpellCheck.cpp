/*
 * Runs an interactive spell check over the editor's document, one unknown word at a time.
 * `NextWord` searches from `position_`, selects the found word in the editor and lists the
 * checker's suggestions. Each button moves `position_` past the handled word and calls `NextWord`
 * again. The dialog accepts itself when no word is left, so the caller must call `NextWord` once
 * before `exec`.
 */
#include "helpdesk/ui/TfrmSpellCheck.h"

#include "helpdesk/core/TSpellChecker.h"
#include "helpdesk/core/TopicSpelling.h"
#include "ui_TfrmSpellCheck.h"

#include <QTextEdit>

namespace helpdesk {

TfrmSpellCheck::TfrmSpellCheck(QTextEdit& Editor, TSpellChecker& Checker, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TfrmSpellCheck>()), editor_(Editor),
      checker_(Checker) {
    ui->setupUi(this);
    connect(ui->btnChange, &QPushButton::clicked, this, &TfrmSpellCheck::btnChangeClick);
    connect(ui->btnIgnore, &QPushButton::clicked, this, &TfrmSpellCheck::btnIgnoreClick);
    connect(ui->btnIgnoreAll, &QPushButton::clicked, this, &TfrmSpellCheck::btnIgnoreAllClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a suggestion copies it into the edit box, and `btnChangeClick` inserts whatever
    // that box holds.
    connect(ui->lstSuggestions, &QListWidget::currentTextChanged, ui->edtWord, &QLineEdit::setText);
    connect(ui->lstSuggestions, &QListWidget::itemDoubleClicked, this,
            &TfrmSpellCheck::btnChangeClick);
}

TfrmSpellCheck::~TfrmSpellCheck() = default;

bool TfrmSpellCheck::NextWord() {
    word_ = NextMisspelledWord(*editor_.document(), position_, checker_);
    // A null cursor means no unknown word remains after `position_`.
    if (word_.isNull()) {
        accept();
        return false;
    }
    editor_.setTextCursor(word_);
    const QString word = word_.selectedText();
    ui->edtWord->setText(word);
    ui->lstSuggestions->clear();
    for (const auto& suggestion : checker_.Suggest(word.toStdString()))
        ui->lstSuggestions->addItem(QString::fromStdString(suggestion));
    return true;
}

void TfrmSpellCheck::btnChangeClick() {
    if (word_.isNull())
        return;
    word_.insertText(ui->edtWord->text());
    // After `insertText` the cursor sits at the end of the replacement, so the search resumes
    // after it, whatever the new word's length.
    position_ = word_.position();
    NextWord();
}

void TfrmSpellCheck::btnIgnoreClick() {
    if (word_.isNull())
        return;
    // The search skips to the end of the selection, so the same word is not found again at once.
    position_ = word_.selectionEnd();
    NextWord();
}

void TfrmSpellCheck::btnIgnoreAllClick() {
    if (word_.isNull())
        return;
    // Ignore All registers the word with the checker, then skips this occurrence just as Ignore
    // does.
    checker_.Ignore(word_.selectedText().toStdString());
    btnIgnoreClick();
}

} // namespace helpdesk

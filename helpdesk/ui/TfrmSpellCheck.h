#pragma once

#include <QDialog>
#include <QTextCursor>
#include <memory>

class QTextEdit;

namespace Ui {
class TfrmSpellCheck;
}

namespace helpdesk {

class TSpellChecker;

// The interactive spell check of a topic's text, from its start: each
// unknown word is selected in the editor and may be changed (to the typed
// or the chosen suggestion), ignored once or ignored for the session.
class TfrmSpellCheck : public QDialog {
    Q_OBJECT

public:
    TfrmSpellCheck(QTextEdit& Editor, TSpellChecker& Checker, QWidget* Parent = nullptr);
    ~TfrmSpellCheck() override;
    Ui::TfrmSpellCheck& Form() { return *ui; }

    // Moves to the next unknown word; false (and the dialog closed) at the end.
    bool NextWord();
    void btnChangeClick();
    void btnIgnoreClick();
    void btnIgnoreAllClick();

private:
    std::unique_ptr<Ui::TfrmSpellCheck> ui;
    QTextEdit& editor_;
    TSpellChecker& checker_;
    QTextCursor word_;
    int position_ = 0;
};

} // namespace helpdesk

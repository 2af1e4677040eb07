#pragma once

#include <QSyntaxHighlighter>
#include <QTextCursor>

class QTextDocument;

// Spell checking of a topic's text: the interactive check's next word and
// the live marks under unknown words while the author types.
namespace helpdesk {

class TSpellChecker;

// The first word at or after Position that the checker does not know,
// selected; a null cursor when there is none.
QTextCursor NextMisspelledWord(QTextDocument& Document, int Position, TSpellChecker& Checker);

// Live spelling: unknown words get a red wavy underline, which is drawn
// only and never stored with the topic.
class TSpellHighlighter : public QSyntaxHighlighter {
public:
    TSpellHighlighter(QTextDocument& Document, TSpellChecker& Checker);

protected:
    void highlightBlock(const QString& Text) override;

private:
    TSpellChecker& checker_;
};

} // namespace helpdesk

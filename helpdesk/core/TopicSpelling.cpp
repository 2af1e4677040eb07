#include "helpdesk/core/TopicSpelling.h"

#include "helpdesk/core/TSpellChecker.h"

#include <QTextBlock>
#include <QTextDocument>

namespace helpdesk {

namespace {

std::u16string_view Utf16(const QString& Text) {
    return {reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size())};
}

} // namespace

QTextCursor NextMisspelledWord(QTextDocument& Document, int Position, TSpellChecker& Checker) {
    for (QTextBlock block = Document.findBlock(Position); block.isValid(); block = block.next()) {
        const QString text = block.text();
        for (const auto& word : SpellWords(Utf16(text))) {
            const int start = block.position() + static_cast<int>(word.Start);
            if (start < Position || Checker.Check(word.Text))
                continue;
            QTextCursor found(&Document);
            found.setPosition(start);
            found.setPosition(start + static_cast<int>(word.Length), QTextCursor::KeepAnchor);
            return found;
        }
    }
    return {};
}

TSpellHighlighter::TSpellHighlighter(QTextDocument& Document, TSpellChecker& Checker)
    : QSyntaxHighlighter(&Document), checker_(Checker) {}

void TSpellHighlighter::highlightBlock(const QString& Text) {
    QTextCharFormat mark;
    mark.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    mark.setUnderlineColor(Qt::red);
    for (const auto& word : SpellWords(Utf16(Text))) {
        if (!checker_.Check(word.Text))
            setFormat(static_cast<int>(word.Start), static_cast<int>(word.Length), mark);
    }
}

} // namespace helpdesk

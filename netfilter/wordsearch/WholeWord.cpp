/*
 * Decides whether an occurrence of a word is a whole word and, when it is not, where the search
 * goes on. ContainsWholeWord alternates a plain find with these two until a whole occurrence turns
 * up or the text runs out.
 */
#include "netfilter/wordsearch/WholeWord.h"

#include "netfilter/wordsearch/AnsiText.h"

namespace netfilter {

bool IsWholeWordAt(std::size_t wordLength, std::string_view text, std::size_t p) {
    if (p > 0) {
        std::size_t before = CharStart(text, p - 1);
        TextChar c = CharAt(text, before);
        // The first test catches p falling inside a multi-byte character, whose end then lies past
        // p.
        if (before + c.length > p || c.letter) {
            return false;
        }
    }
    std::size_t after = p + wordLength;
    if (after < text.size()) {
        // The same rule at the word's end: after must start a character, and that character must
        // not be a letter.
        if (CharStart(text, after) != after || CharAt(text, after).letter) {
            return false;
        }
    }
    return true;
}

std::size_t ResumeAfter(std::size_t wordLength, std::string_view text, std::size_t p) {
    // An occurrence that starts inside a sign (a UTF-8 quotation mark) stands
    // in no word: what follows the sign is searched.
    std::size_t first = CharStart(text, p);
    if (first != p) {
        TextChar c = CharAt(text, first);
        if (!c.letter) {
            return first + c.length;
        }
    }
    // Otherwise the search skips the word's own bytes, steps out of a character it ends inside,
    // then passes the letters that follow. For example, "kot" at 0 in "kotek kot" resumes at 5.
    std::size_t next = p + wordLength;
    if (next < text.size()) {
        std::size_t start = CharStart(text, next);
        if (start != next) {
            next = start + CharAt(text, start).length;
        }
    }
    while (next < text.size()) {
        TextChar c = CharAt(text, next);
        if (!c.letter) {
            break;
        }
        next += c.length;
    }
    return next;
}

bool ContainsWholeWord(std::string_view word, std::string_view text) {
    // An empty word is found at every position, and remove_prefix would never shorten the text.
    if (word.empty()) {
        return false;
    }
    while (true) {
        std::size_t p = text.find(word);
        if (p == std::string_view::npos) {
            return false;
        }
        if (IsWholeWordAt(word.size(), text, p)) {
            return true;
        }
        text.remove_prefix(ResumeAfter(word.size(), text, p));
    }
}

} // namespace netfilter

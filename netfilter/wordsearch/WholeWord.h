#pragma once

#include <cstddef>
#include <string_view>

// The whole-word test that decides whether a listed word was found. Positions
// are 0-based. A text's characters are read as AnsiText.h says: UTF-8
// sequences where the bytes form one, single bytes elsewhere.
namespace netfilter {

// The occurrence of a word of wordLength bytes at position p of text is a whole
// word: it starts and ends on character boundaries, and neither the character
// before it nor the one after it is a letter (of either case); the text's ends
// count as blanks.
bool IsWholeWordAt(std::size_t wordLength, std::string_view text, std::size_t p);

// Where the search goes on after an occurrence at p that is not a whole word:
// behind the rest of the word it stands in, or behind the sign it starts in.
std::size_t ResumeAfter(std::size_t wordLength, std::string_view text, std::size_t p);

// Word occurs in text as a whole word. Searches the first occurrence; when it is
// not whole, drops the text up to the end of the word it stands in and searches
// the rest as a text of its own. This is the definition; WordMatcher gives the
// same answers for many words in one pass.
bool ContainsWholeWord(std::string_view word, std::string_view text);

} // namespace netfilter

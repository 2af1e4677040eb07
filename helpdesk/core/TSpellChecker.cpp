/*
 * Splits editor text into words and checks them with Hunspell. SpellWords walks UTF-16 text and
 * gives each word's UTF-16 position and length with its UTF-8 text. TSpellChecker takes such UTF-8
 * words, turns typographic apostrophes into plain ones and converts them to ISO-8859-2 before each
 * Hunspell call, converting suggestions back. The checker owns its Hunspell object and throws
 * instead of building it when either dictionary file is missing.
 */
#include "helpdesk/core/TSpellChecker.h"

#include "platform/codepage/Codepage.h"

#include <filesystem>
#include <hunspell/hunspell.hxx>
#include <stdexcept>

namespace helpdesk {

namespace {

bool IsApostrophe(char16_t c) {
    return c == u'\'' || c == u'\u2019';
}

bool IsWordChar(char16_t c) {
    static constexpr std::u16string_view kPolish = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'&' || IsApostrophe(c) || kPolish.find(c) != std::u16string_view::npos;
}

// The typographic apostrophe has no place in ISO-8859-2; the dictionary
// knows the plain one.
std::string ToDictionary(const std::string& Word) {
    std::string plain;
    for (std::size_t at = 0; at < Word.size();) {
        // U+2019 is three bytes in UTF-8; each such run becomes one plain apostrophe before the
        // ISO-8859-2 conversion.
        if (Word.compare(at, 3, "\u2019") == 0) {
            plain += '\'';
            at += 3;
        } else {
            plain += Word[at++];
        }
    }
    return platform::ToIso88592(plain);
}

} // namespace

std::vector<TSpellWord> SpellWords(std::u16string_view Text) {
    std::vector<TSpellWord> words;
    std::size_t at = 0;
    while (at < Text.size()) {
        while (at < Text.size() && (!IsWordChar(Text[at]) || IsApostrophe(Text[at])))
            ++at;
        std::size_t end = at;
        while (end < Text.size() && IsWordChar(Text[end]))
            ++end;
        std::size_t last = end;
        // Trailing apostrophes are trimmed yet still passed, as at moves on to end:
        // u"’rock'n'roll'" gives "rock'n'roll" with Start 1 and Length 11.
        while (last > at && IsApostrophe(Text[last - 1]))
            --last;
        if (last > at) {
            TSpellWord word{at, last - at, {}};
            // Every word character is a single UTF-16 unit, so units convert one by one with no
            // surrogate pairs.
            for (std::size_t i = at; i < last; ++i)
                platform::AppendUtf8(word.Text, Text[i]);
            words.push_back(std::move(word));
        }
        at = end;
    }
    return words;
}

TSpellChecker::TSpellChecker(const std::string& AffixFile, const std::string& DictionaryFile) {
    for (const auto& file : {AffixFile, DictionaryFile}) {
        if (!std::filesystem::is_regular_file(file))
            throw std::runtime_error("Spell checking dictionary \"" + file + "\" not found");
    }
    hunspell_ = std::make_unique<Hunspell>(AffixFile.c_str(), DictionaryFile.c_str());
}

TSpellChecker::~TSpellChecker() = default;

bool TSpellChecker::Check(const std::string& Word) {
    return hunspell_->spell(ToDictionary(Word));
}

std::vector<std::string> TSpellChecker::Suggest(const std::string& Word) {
    std::vector<std::string> suggestions;
    for (const auto& suggestion : hunspell_->suggest(ToDictionary(Word))) {
        // Stops at kMaxSuggestions, five, converting only the suggestions kept.
        if (suggestions.size() == kMaxSuggestions)
            break;
        suggestions.push_back(platform::FromIso88592(suggestion));
    }
    return suggestions;
}

void TSpellChecker::Ignore(const std::string& Word) {
    hunspell_->add(ToDictionary(Word));
}

} // namespace helpdesk

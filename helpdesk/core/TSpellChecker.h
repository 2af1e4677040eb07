#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Hunspell;

// The topic editor's spell checker: Hunspell with Debian's Polish
// dictionary. Words come and go in UTF-8; the dictionary is ISO-8859-2, so
// every word is converted on the way in and every suggestion on the way out.
namespace helpdesk {

inline constexpr const char* kPolishAffixFile = "/usr/share/hunspell/pl_PL.aff";
inline constexpr const char* kPolishDictionaryFile = "/usr/share/hunspell/pl_PL.dic";
// The checker's suggestions at most.
inline constexpr std::size_t kMaxSuggestions = 5;

// One word of a text: where it starts and how long it is, in UTF-16 units
// (the editor's positions), and its text in UTF-8.
struct TSpellWord {
    std::size_t Start = 0;
    std::size_t Length = 0;
    std::string Text;
};

// The words of a text by the checker's word characters: the apostrophes
// (’ and '), the digits, '&', the Latin letters and the Polish letters;
// every other character separates words. Apostrophes at a word's ends are
// not part of it.
std::vector<TSpellWord> SpellWords(std::u16string_view Text);

class TSpellChecker {
public:
    // Throws std::runtime_error when the dictionary's files are missing.
    TSpellChecker(const std::string& AffixFile = kPolishAffixFile,
                  const std::string& DictionaryFile = kPolishDictionaryFile);
    ~TSpellChecker();
    TSpellChecker(const TSpellChecker&) = delete;
    TSpellChecker& operator=(const TSpellChecker&) = delete;

    bool Check(const std::string& Word);
    std::vector<std::string> Suggest(const std::string& Word);
    // Accepted from now on, for this checker's life ("Ignore All").
    void Ignore(const std::string& Word);

private:
    std::unique_ptr<Hunspell> hunspell_;
};

} // namespace helpdesk

/*
 * Small text helpers. The random ones all draw through RandomCharOf, which picks one character
 * uniformly from a given alphabet using a per-thread random_device.
 */
#include "foundation/core/StrUtils.h"

#include "platform/sysroot/AsciiText.h"

#include <random>

namespace foundation {
namespace {

char RandomCharOf(std::string_view alphabet) {
    static thread_local std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    return alphabet[pick(source)];
}

} // namespace

char FirstChar(std::string_view S) {
    return S.empty() ? '\0' : S.front();
}

char LastChar(std::string_view S) {
    return S.empty() ? '\0' : S.back();
}

void DeleteFirstChar(std::string& S) {
    if (!S.empty())
        S.erase(0, 1);
}

bool IsNumber(std::string_view Text) {
    const std::string trimmed = platform::Trimmed(Text);
    std::string_view S = trimmed;
    if (S.empty())
        return false;
    if (S.front() == '-')
        S.remove_prefix(1);
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string BoolToText(bool Value, bool Polish) {
    if (Polish)
        return Value ? "Tak" : "Nie";
    return Value ? "True" : "False";
}

std::string RandomLetters(int N, bool WithBlanks) {
    std::string alphabet = "qwertyuiopasdfghjklzxcvbnm";
    // The five blanks join the 26 letters as separate choices, so each drawn character is a blank
    // with chance 5/31.
    if (WithBlanks)
        alphabet += "     ";
    std::string result;
    for (int i = 0; i < N; ++i)
        result += RandomCharOf(alphabet);
    return result;
}

std::string RepeatChar(char Ch, int N) {
    return std::string(N > 0 ? N : 0, Ch);
}

std::string Format(std::string_view Pattern, std::string_view Value) {
    std::string text(Pattern);
    // Only the first "%s" is replaced: "%s of %s" with "3" gives "3 of %s".
    if (std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, Value);
    return text;
}

void ReplaceAll(std::string& Text, std::string_view What, std::string_view With) {
    // Searching resumes after the inserted With. So replacing "a" by "aa" in "aa" gives "aaaa" and
    // ends, instead of matching its own output again.
    for (auto at = Text.find(What); at != std::string::npos; at = Text.find(What, at + With.size()))
        Text.replace(at, What.size(), With);
}

std::string CutFirst(std::string& S, int N) {
    // An N past the length takes the whole of S and leaves S empty; an N at or below zero takes
    // nothing.
    std::size_t count = N > 0 ? static_cast<std::size_t>(N) : 0;
    std::string head = S.substr(0, count);
    S.erase(0, head.size());
    return head;
}

void RandomCode(bool DigitsOnly, int Groups, int GroupLength, std::string& Result, char Separator) {
    std::string_view alphabet = DigitsOnly ? "0123456789" : "0123456789QWERTYUIOPASDFGHJKLZXCVBNM";
    Result.clear();
    for (int group = 0; group < Groups; ++group) {
        // Separator goes before every group but the first: Groups 2, GroupLength 4 and '-' give a
        // text shaped like "7K2P-Q9X1".
        if (group > 0)
            Result += Separator;
        for (int i = 0; i < GroupLength; ++i)
            Result += RandomCharOf(alphabet);
    }
}

} // namespace foundation

#pragma once

#include <string>
#include <string_view>

// Character, number-test, Boolean-text and random-text helpers on
// single-byte strings.
namespace foundation {

// The first / last character, or '\0' for an empty text.
char FirstChar(std::string_view S);
char LastChar(std::string_view S);
void DeleteFirstChar(std::string& S);

// Blanks trimmed, an optional leading '-', then only digits; a lone "-"
// counts as a number, an empty text does not.
bool IsNumber(std::string_view S);

// "False"/"True", or "Nie"/"Tak" when Polish.
std::string BoolToText(bool Value, bool Polish);

// N letters drawn uniformly from the lower-case alphabet (plus five blanks
// among the choices when WithBlanks).
std::string RandomLetters(int N, bool WithBlanks);

std::string RepeatChar(char Ch, int N);

// Pattern with its "%s" replaced by Value: a message with one value in it.
std::string Format(std::string_view Pattern, std::string_view Value);

// Every What in Text replaced by With, from left to right; what With brings
// in is not searched again.
void ReplaceAll(std::string& Text, std::string_view What, std::string_view With);

// Returns the first N characters of S and removes them from S.
std::string CutFirst(std::string& S, int N);

// Groups of GroupLength random digits (or digits and capitals), Separator
// between groups; empty for Groups below 1. Drawn from the system's
// cryptographic source: the codes unlock things.
void RandomCode(bool DigitsOnly, int Groups, int GroupLength, std::string& Result, char Separator);

} // namespace foundation

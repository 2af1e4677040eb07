#pragma once

#include <string>
#include <vector>

namespace helpdesk {

// Splits a text into pieces at a set of separator characters. A piece is a
// run of other characters with the first separator after it (the last piece
// may have none); separators before a piece belong to no piece. Bad numbers
// are shown in a message box and answered with a fall-back value. Pieces
// count from 1.
class TOrganizatorTekstu {
public:
    TOrganizatorTekstu();

    void UstawTekst(const std::string& Text);
    // Piece N without its separator; "" for a number out of range.
    std::string DajWyraz(int N) const;
    // The separator that ends piece N, character 0 for the last piece, "@"
    // for a number out of range.
    char DajSeparator(int N) const;
    // Characters From..To of the text (1-based, both included), cut at a
    // character 0 (then "@" is added); "" and a message for more than 256
    // characters or a range outside the text.
    std::string Wycinek(int From, int To) const;

    std::string Separatory;
    int LiczbaWyrazow = 0;

private:
    bool IsSeparator(char c) const;

    std::string text_;
    std::vector<std::string> pieces_;
    int length_ = 0;
};

// The standard message box of the help program (text, its caption the
// program's name).
void ShowMessage(const std::string& Text);

} // namespace helpdesk

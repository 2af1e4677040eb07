/*
 * Splits a text into numbered pieces at newline and carriage-return characters and answers
 * questions about them, counting from 1. UstawTekst must come first: it keeps the text and its
 * length and cuts every piece through Wycinek, so DajWyraz and DajSeparator only read the stored
 * pieces and LiczbaWyrazow. Bad numbers and ranges are reported in a message box and answered with
 * a fall-back value.
 */
#include "helpdesk/core/TOrganizatorTekstu.h"

#include "platform/notify/MessageBox.h"

namespace helpdesk {

void ShowMessage(const std::string& Text) {
    platform::MessageBox(Text, "Scroll Binder", platform::MB_OK);
}

TOrganizatorTekstu::TOrganizatorTekstu() : Separatory("\n\r") {}

bool TOrganizatorTekstu::IsSeparator(char c) const {
    return Separatory.find(c) != std::string::npos;
}

void TOrganizatorTekstu::UstawTekst(const std::string& Text) {
    text_ = Text;
    length_ = static_cast<int>(Text.size());
    LiczbaWyrazow = 0;
    pieces_.clear();
    // at reads the text 1-based, so positions 1..length_ match Wycinek's arguments.
    auto at = [&](int k) { return text_[static_cast<std::size_t>(k - 1)]; };
    int i = 1;
    for (;;) {
        while (i <= length_ && IsSeparator(at(i)))
            ++i;
        if (i > length_)
            break;
        int j = i;
        // j stops on the first separator, which Wycinek keeps as the piece's last character:
        // "ab\ncd" gives "ab\n" (1..3) and "cd" (4..5).
        while (j < length_ && !IsSeparator(at(j)))
            ++j;
        pieces_.push_back(Wycinek(i, j));
        ++LiczbaWyrazow;
        if (j == length_)
            break;
        // Restarting on the separator lets the skip loop pass it and any run of separators after
        // it.
        i = j;
    }
}

std::string TOrganizatorTekstu::DajWyraz(int N) const {
    if (N < 1 || N > LiczbaWyrazow) {
        ShowMessage("U:Tekst O:TOrganizatorTekstu.DajWyraz => Błędne parametry wejściowe,  nie ma "
                    "wyrazu nr:" +
                    std::to_string(N));
        return {};
    }
    std::string piece = pieces_[static_cast<std::size_t>(N - 1)];
    if (!piece.empty() && IsSeparator(piece.back()))
        piece.pop_back();
    return piece;
}

char TOrganizatorTekstu::DajSeparator(int N) const {
    if (N < 1 || N > LiczbaWyrazow) {
        ShowMessage("U:Tekst O:TOrganizatorTekstu.DajSeparator => Błędne parametry wejściowe,  "
                    "nie ma wyrazu nr:" +
                    std::to_string(N));
        return '@';
    }
    const std::string& piece = pieces_[static_cast<std::size_t>(N - 1)];
    // The last piece gives 0 even when the text ends with a separator: for "ab\n", piece 1 ends in
    // '\n' but gives 0.
    if (N == LiczbaWyrazow || piece.empty())
        return '\0';
    return piece.back();
}

std::string TOrganizatorTekstu::Wycinek(int From, int To) const {
    if (To - From > 255 || From < 0 || To > length_) {
        ShowMessage("TOrganizatorTekstu.Wycinek => Błędne dane wyejściowe");
        return {};
    }
    if (To < From || From < 1)
        return {};
    std::string slice =
        text_.substr(static_cast<std::size_t>(From - 1), static_cast<std::size_t>(To - From + 1));
    std::size_t zero = slice.find('\0');
    if (zero == std::string::npos)
        return slice;
    return slice.substr(0, zero) + "@";
}

} // namespace helpdesk

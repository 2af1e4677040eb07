#include "helpdesk/ui/TOPisak.h"

#include "foundation/core/Round.h"
#include "platform/sysroot/AsciiText.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <charconv>
#include <cmath>

namespace helpdesk {
namespace {

using foundation::RoundHalfEven;

std::string Trim(const std::string& piece) {
    std::size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::size_t last = piece.find_last_not_of(" \n\r");
    return last == std::string::npos || last < first ? std::string()
                                                     : piece.substr(first, last - first + 1);
}

bool IsCommand(const std::string& piece) {
    return Trim(piece).starts_with('#');
}

QColor FromWindowsColor(unsigned value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

TOPisak::TOPisak(QWidget* parent) : QWidget(parent) {
    words_.Separatory = " {}";
    commands_.Separatory = "#:";
}

unsigned TOPisak::DajKolor(const std::string& Name) {
    static const std::pair<const char*, unsigned> kColors[] = {
        {"black", 0x000000},   {"maroon", 0x000080}, {"green", 0x008000}, {"olive", 0x008080},
        {"navy", 0x800000},    {"purple", 0x800080}, {"teal", 0x808000},  {"gray", 0x808080},
        {"silver", 0xC0C0C0},  {"red", 0x0000FF},    {"lime", 0x00FF00},  {"blue", 0xFF0000},
        {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},   {"white", 0xFFFFFF},
    };
    std::string name = platform::Lower(Name);
    for (const auto& [text, value] : kColors) {
        if (name == text)
            return value;
    }
    ShowMessage("TOPisak.DajKolor => podany nieznany kolor: " + name);
    return 0x000080;
}

void TOPisak::WykonajRozkaz(const std::string& Piece) {
    commands_.UstawTekst(Piece);
    std::string name = platform::Lower(commands_.DajWyraz(1).substr(0, 10));
    auto argument = [&] { return commands_.DajWyraz(2); };
    if (name == "b") {
        canvasFont_.setBold(true);
        canvasFont_.setItalic(false);
        canvasFont_.setUnderline(false);
    } else if (name == "ub") {
        canvasFont_.setBold(false);
    } else if (name == "i") {
        canvasFont_.setBold(false);
        canvasFont_.setItalic(true);
        canvasFont_.setUnderline(false);
    } else if (name == "ui") {
        canvasFont_.setItalic(false);
    } else if (name == "u") {
        canvasFont_.setBold(false);
        canvasFont_.setItalic(false);
        canvasFont_.setUnderline(true);
    } else if (name == "uu") {
        canvasFont_.setUnderline(false);
    } else if (name == "color") {
        canvasColor_ = FromWindowsColor(DajKolor(argument()));
    } else if (name == "size") {
        std::string text = argument();
        int height = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), height);
        if (error != std::errc() || end != text.data() + text.size() || height == 0)
            ShowMessage("TOPisak.WykonajRozkaz => Błędny rozmiar: " + text);
        else
            canvasFont_.setPixelSize(std::abs(height));
    } else if (name == "plain") {
        RestoreFont();
    } else {
        ShowMessage("TOPisak.WykonajRozkaz => Nie rozpoznany rozkaz: " + name);
    }
}

void TOPisak::RestoreFont() {
    canvasFont_ = savedFont_;
    canvasColor_ = savedColor_;
}

int TOPisak::LineHeight() const {
    return RoundHalfEven(QFontMetrics(canvasFont_).height() * 0.81);
}

int TOPisak::Measure(const std::string& piece) {
    if (IsCommand(piece)) {
        WykonajRozkaz(Trim(piece));
        return 0;
    }
    return QFontMetrics(canvasFont_).horizontalAdvance(QString::fromStdString(piece));
}

std::string TOPisak::SpaceAfter(int n) const {
    if (n >= 1 && n <= words_.LiczbaWyrazow && words_.DajSeparator(n) == ' ')
        return " ";
    return {};
}

void TOPisak::UstawTekst(const std::string& Text) {
    layoutValid_ = false;
    words_.UstawTekst(Text);
    update();
}

int TOPisak::WysokoscTekstu() {
    if (!layoutValid_ && words_.LiczbaWyrazow > 0)
        Layout();
    return words_.LiczbaWyrazow > 0 ? totalHeight_ : 0;
}

void TOPisak::Layout() {
    savedFont_ = canvasFont_ = font();
    savedColor_ = canvasColor_ = palette().color(QPalette::WindowText);
    totalHeight_ = 0;
    lines_.clear();
    wordList_.clear();
    const int count = words_.LiczbaWyrazow;
    int x = 0, first = 1;
    int w = Measure(Piece(1) + SpaceAfter(1));
    int h = LineHeight();
    int lineHeight = h;
    for (int i = 1; i <= count; ++i) {
        x += w;
        wordList_.push_back({w, h});
        if (i + 1 <= count) {
            w = Measure(Piece(i + 1));
            h = LineHeight();
            lineHeight = std::max(lineHeight, h);
        }
        if (x + w > width() || i == count) {
            lines_.push_back({x, lineHeight, first, i});
            totalHeight_ += RoundHalfEven(lineHeight * 1.21);
            first = i + 1;
            x = 0;
        }
        if (i + 1 <= count)
            w = Measure(Piece(i + 1) + SpaceAfter(i + 1));
    }
    RestoreFont();
    layoutValid_ = true;
}

void TOPisak::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Rysuj(painter, event->rect());
}

void TOPisak::Rysuj(QPainter& painter, const QRect& clip) {
    if (words_.LiczbaWyrazow == 0)
        return;
    if (!layoutValid_)
        Layout();
    if (paintedOnce_)
        painter.fillRect(clip, palette().color(backgroundRole()));
    int y = 0;
    for (const Line& line : lines_) {
        int x = centrowanie_ ? static_cast<int>((width() - line.width) / 2.0) : 0;
        for (int k = line.first; k <= line.last; ++k) {
            const Word& word = wordList_[static_cast<std::size_t>(k - 1)];
            std::string text = Piece(k);
            if (IsCommand(text)) {
                WykonajRozkaz(Trim(text));
            } else {
                painter.setFont(canvasFont_);
                painter.setPen(canvasColor_);
                int top = y + line.height - word.height;
                painter.drawText(x, top + QFontMetrics(canvasFont_).ascent(),
                                 QString::fromStdString(text));
            }
            x += word.width;
        }
        y += RoundHalfEven(line.height * 1.22);
    }
    RestoreFont();
    paintedOnce_ = true;
}

} // namespace helpdesk

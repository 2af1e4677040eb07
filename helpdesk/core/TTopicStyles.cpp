/*
 * Builds the topic editor's twelve standard text styles and eight paragraph styles and converts
 * between them and Qt text formats. CharFormat and BlockFormat turn a style number into a Qt
 * format; LookOf, StyleNumberOf and ParaStyleOf go the other way by matching a format against the
 * styles. Text styles are found by look through FindOrAdd, which appends a non-standard "Style N"
 * when none matches, so TextStyles grows as read-in text and formatting commands need new looks,
 * while existing numbers keep their place.
 */
#include "helpdesk/core/TTopicStyles.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <cmath>

namespace helpdesk {

namespace {

// Window Caption's text colour; the other two are the backgrounds of paragraph styles 6 and 7.
const QColor kCaptionText(Qt::white);
const QColor kCaptionBack(0x00, 0x54, 0xE3);
const QColor kButtonFace(0xEC, 0xE9, 0xD8);

// Fields it does not take keep their defaults: no background, no shift, no jump, no overline,
// standard.
TTextStyle Text(const char* Name, const char* Font, int Size, bool Bold, bool Italic,
                bool Underline, QColor Color) {
    TTextStyle style;
    style.Name = QString::fromUtf8(Name);
    style.FontName = QString::fromUtf8(Font);
    style.Size = Size;
    style.Bold = Bold;
    style.Italic = Italic;
    style.Underline = Underline;
    style.Color = Color;
    return style;
}

TParaStyle Para(const char* Name, int First, int Left, int Right, Qt::Alignment Alignment) {
    TParaStyle style;
    style.Name = QString::fromUtf8(Name);
    style.FirstIndent = First;
    style.LeftIndent = Left;
    style.RightIndent = Right;
    style.Alignment = Alignment;
    return style;
}

// An invalid colour means no background of the style's own.
void SetBackground(QTextFormat& Format, const QColor& Color) {
    if (Color.isValid())
        Format.setBackground(Color);
    else
        Format.clearBackground();
}

} // namespace

bool TTextStyle::SameLook(const TTextStyle& Other) const {
    return FontName == Other.FontName && Size == Other.Size && Bold == Other.Bold &&
           Italic == Other.Italic && Underline == Other.Underline && Overline == Other.Overline &&
           Color == Other.Color && BackColor == Other.BackColor && Jump == Other.Jump &&
           Shift == Other.Shift;
}

TTopicStyles::TTopicStyles() {
    // The order must follow TStandardTextStyle, as the lines below and ConvertStyle index by its
    // values.
    TextStyles = {
        Text("Normal", "Arial", 10, false, false, false, Qt::black),
        Text("Heading", "Arial", 20, true, false, false, Qt::blue),
        Text("Subheading", "Arial", 14, true, false, false, QColor(0, 0, 0x80)),
        Text("Courier", "Courier New", 10, false, true, false, QColor(0x80, 0, 0)),
        Text("Jump Arial", "Arial", 10, true, false, true, QColor(0, 0x80, 0)),
        Text("Colored Jump Times", "Times New Roman", 12, false, false, true, Qt::white),
        Text("Symbols", "Symbol", 10, true, false, false, Qt::black),
        Text("Subscript", "Arial", 9, false, false, false, Qt::black),
        Text("Superscript", "Arial", 9, false, false, false, Qt::black),
        Text("Vector", "Arial", 12, true, false, false, Qt::black),
        Text("Window Caption", "Arial", 10, true, true, false, kCaptionText),
        Text("Unicode", "Arial Unicode MS", 10, false, false, false, Qt::black),
    };
    TextStyles[tsJumpArial].Jump = true;
    TextStyles[tsColoredJumpTimes].Jump = true;
    TextStyles[tsColoredJumpTimes].BackColor = QColor(0, 0x80, 0x80);
    TextStyles[tsSubscript].Shift = QTextCharFormat::AlignSubScript;
    TextStyles[tsSuperscript].Shift = QTextCharFormat::AlignSuperScript;
    TextStyles[tsVector].Overline = true;

    // Indices 5 to 7 below are Framed, Window Caption and Window Workspace; reordering this list
    // changes which styles get spacing and backgrounds.
    ParaStyles = {
        Para("Left", 30, 0, 0, Qt::AlignLeft),
        Para("Left Indent", 0, 50, 0, Qt::AlignLeft),
        Para("Centered", 0, 50, 50, Qt::AlignHCenter),
        Para("Right", 0, 0, 0, Qt::AlignRight),
        Para("Justify", 30, 0, 0, Qt::AlignJustify),
        Para("Framed", 0, 20, 20, Qt::AlignHCenter),
        Para("Window Caption", 0, 20, 20, Qt::AlignHCenter),
        Para("Window Workspace", 0, 20, 20, Qt::AlignHCenter),
    };
    for (std::size_t i = 5; i < ParaStyles.size(); ++i) {
        ParaStyles[i].SpaceBefore = 5;
        ParaStyles[i].SpaceAfter = 5;
    }
    ParaStyles[6].BackColor = kCaptionBack;
    ParaStyles[7].BackColor = kButtonFace;
}

QTextCharFormat TTopicStyles::CharFormat(int Style) const {
    // at throws std::out_of_range for a number outside the list.
    const TTextStyle& style = TextStyles.at(static_cast<std::size_t>(Style));
    QTextCharFormat format;
    format.setFontFamilies({style.FontName});
    format.setFontPointSize(style.Size);
    format.setFontWeight(style.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.Italic);
    format.setFontUnderline(style.Underline);
    format.setFontOverline(style.Overline);
    format.setForeground(style.Color);
    SetBackground(format, style.BackColor);
    format.setVerticalAlignment(style.Shift);
    // setAnchor only marks the text as a link; LookOf reads it back as Jump.
    format.setAnchor(style.Jump);
    return format;
}

QTextBlockFormat TTopicStyles::BlockFormat(int Style) const {
    const TParaStyle& style = ParaStyles.at(static_cast<std::size_t>(Style));
    QTextBlockFormat format;
    format.setTextIndent(style.FirstIndent);
    format.setLeftMargin(style.LeftIndent);
    format.setRightMargin(style.RightIndent);
    format.setAlignment(style.Alignment);
    format.setTopMargin(style.SpaceBefore);
    format.setBottomMargin(style.SpaceAfter);
    SetBackground(format, style.BackColor);
    return format;
}

TTextStyle TTopicStyles::LookOf(const QTextCharFormat& Format) {
    TTextStyle look;
    // Properties the format lacks leave the defaults, so text with no font, size or colour reads
    // as Arial 10 black.
    const QStringList families = Format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        look.FontName = families.first();
    if (Format.hasProperty(QTextFormat::FontPointSize))
        look.Size = static_cast<int>(std::lround(Format.fontPointSize()));
    // Any weight from DemiBold up counts as bold, so semibold text matches bold styles.
    look.Bold = Format.fontWeight() >= QFont::DemiBold;
    look.Italic = Format.fontItalic();
    look.Underline = Format.fontUnderline();
    look.Overline = Format.fontOverline();
    if (Format.hasProperty(QTextFormat::ForegroundBrush))
        look.Color = Format.foreground().color();
    if (Format.hasProperty(QTextFormat::BackgroundBrush))
        look.BackColor = Format.background().color();
    look.Jump = Format.isAnchor();
    look.Shift = Format.verticalAlignment();
    return look;
}

int TTopicStyles::StyleNumberOf(const QTextCharFormat& Format) {
    return FindOrAdd(LookOf(Format));
}

int TTopicStyles::ParaStyleOf(const QTextBlockFormat& Format) const {
    for (std::size_t i = 0; i < ParaStyles.size(); ++i) {
        const TParaStyle& style = ParaStyles[i];
        // Only indents and horizontal alignment are compared, not spacing or background, so
        // Framed, Window Caption and Window Workspace blocks all give 5, the first of the three.
        if (std::lround(Format.textIndent()) == style.FirstIndent &&
            std::lround(Format.leftMargin()) == style.LeftIndent &&
            std::lround(Format.rightMargin()) == style.RightIndent &&
            (Format.alignment() & Qt::AlignHorizontal_Mask) == style.Alignment)
            return static_cast<int>(i);
    }
    return -1;
}

int TTopicStyles::ConvertStyle(int Current, TStyleConversion Conversion,
                               const TConversionParams& Params) {
    // tsSymbols comes back unchanged for every conversion.
    if (Current == tsSymbols) // protected from style changes
        return Current;
    // A copy of the current look; Name and Standard do not matter, as SameLook ignores them.
    TTextStyle look = TextStyles.at(static_cast<std::size_t>(Current));
    switch (Conversion) {
    case TStyleConversion::FontName:
        look.FontName = Params.FontName;
        break;
    case TStyleConversion::FontSize:
        look.Size = Params.FontSize;
        break;
    case TStyleConversion::AddBold:
    case TStyleConversion::RemoveBold:
        look.Bold = Conversion == TStyleConversion::AddBold;
        break;
    case TStyleConversion::AddItalic:
    case TStyleConversion::RemoveItalic:
        look.Italic = Conversion == TStyleConversion::AddItalic;
        break;
    case TStyleConversion::AddUnderline:
    case TStyleConversion::RemoveUnderline:
        look.Underline = Conversion == TStyleConversion::AddUnderline;
        break;
    case TStyleConversion::Font:
        look.FontName = Params.Font.family();
        // QFont::pointSize is -1 for a font sized in pixels; then the current size stays.
        look.Size = Params.Font.pointSize() > 0 ? Params.Font.pointSize() : look.Size;
        look.Bold = Params.Font.bold();
        look.Italic = Params.Font.italic();
        look.Underline = Params.Font.underline();
        break;
    }
    // Example: tsNormal with AddBold asks for Arial 10 bold black; no standard style has that
    // look, so "Style 12" is added and 12 returned, while AddBold on tsHeading returns 1.
    return FindOrAdd(look);
}

int TTopicStyles::FindOrAdd(const TTextStyle& Look) {
    // The first match wins, and FindOrAdd appends no look the list already holds.
    for (std::size_t i = 0; i < TextStyles.size(); ++i) {
        if (TextStyles[i].SameLook(Look))
            return static_cast<int>(i);
    }
    TTextStyle added = Look;
    // Named from the size before the push, so the name carries the new index.
    added.Name = QStringLiteral("Style %1").arg(TextStyles.size());
    added.Standard = false;
    TextStyles.push_back(added);
    return static_cast<int>(TextStyles.size() - 1);
}

} // namespace helpdesk

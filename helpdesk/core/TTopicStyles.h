#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextFormat>
#include <vector>

// The topic editor's style sheet: numbered text styles and paragraph styles.
// A topic is HTML, which keeps a text's look but not its style's number, so
// the number of a piece of text is the first style with the same look; a
// look no style has is added as a non-standard style, as read-in text adds
// the styles it needs.
namespace helpdesk {

struct TTextStyle {
    QString Name;
    QString FontName = QStringLiteral("Arial");
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Overline = false;
    QColor Color = Qt::black;
    QColor BackColor; // invalid: none
    bool Jump = false;
    QTextCharFormat::VerticalAlignment Shift = QTextCharFormat::AlignNormal;
    bool Standard = true;

    // Everything but the name and the standard mark.
    bool SameLook(const TTextStyle& Other) const;
};

struct TParaStyle {
    QString Name;
    int FirstIndent = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    QColor BackColor; // invalid: none
    bool Standard = true;
};

// The text styles by number.
enum TStandardTextStyle {
    tsNormal = 0,
    tsHeading = 1,
    tsSubheading = 2,
    tsCourier = 3,
    tsJumpArial = 4,
    tsColoredJumpTimes = 5,
    tsSymbols = 6,
    tsSubscript = 7,
    tsSuperscript = 8,
    tsVector = 9,
    tsWindowCaption = 10,
    tsUnicode = 11
};

// What a formatting command changes in the current text style.
enum class TStyleConversion {
    FontName = 1,
    FontSize = 2,
    AddBold = 3,
    AddItalic = 4,
    AddUnderline = 5,
    RemoveBold = 6,
    RemoveItalic = 7,
    RemoveUnderline = 8,
    Font = 9
};

// The font name and size last chosen in the formatting bar, and the font
// of the font dialog.
struct TConversionParams {
    QString FontName;
    int FontSize = 10;
    QFont Font;
};

class TTopicStyles {
public:
    TTopicStyles();

    std::vector<TTextStyle> TextStyles;
    std::vector<TParaStyle> ParaStyles;

    // The format that gives text the look of the style (links get their
    // target separately).
    QTextCharFormat CharFormat(int Style) const;
    QTextBlockFormat BlockFormat(int Style) const;
    // The look of a piece of text, as a style without a name.
    static TTextStyle LookOf(const QTextCharFormat& Format);
    // The number of the first style with that look, added as a
    // non-standard style when none has it.
    int StyleNumberOf(const QTextCharFormat& Format);
    // The paragraph style with those indents and alignment; -1 when none.
    int ParaStyleOf(const QTextBlockFormat& Format) const;
    // The style to use when a formatting command changes Current: an
    // existing style equal but for the changed attribute, or a new
    // non-standard copy with it.
    int ConvertStyle(int Current, TStyleConversion Conversion, const TConversionParams& Params);

private:
    int FindOrAdd(const TTextStyle& Look);
};

} // namespace helpdesk

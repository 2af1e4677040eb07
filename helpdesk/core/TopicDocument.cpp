#include "helpdesk/core/TopicDocument.h"

#include "helpdesk/core/HelpDatabase.h"
#include "platform/codepage/Codepage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <optional>
#include <utility>

namespace helpdesk {

namespace {

constexpr auto kTopicScheme = QLatin1String("topic:");
constexpr auto kBase64Marker = QLatin1String(";base64,");

// Calls Visit with every fragment of the document, in order.
template <class TVisit> void ForEachFragment(const QTextDocument& Document, TVisit Visit) {
    for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                Visit(it.fragment());
        }
    }
}

// The pieces of the selection, each with the format it has now.
std::vector<std::pair<std::pair<int, int>, QTextCharFormat>>
SelectedPieces(const QTextCursor& Cursor) {
    std::vector<std::pair<std::pair<int, int>, QTextCharFormat>> pieces;
    const int start = Cursor.selectionStart();
    const int end = Cursor.selectionEnd();
    ForEachFragment(*Cursor.document(), [&](const QTextFragment& fragment) {
        const int from = std::max(start, fragment.position());
        const int to = std::min(end, fragment.position() + fragment.length());
        if (from < to)
            pieces.push_back({{from, to}, fragment.charFormat()});
    });
    return pieces;
}

QTextCharFormat KeepLink(QTextCharFormat Format, const QTextCharFormat& Old) {
    if (Format.isAnchor() && Old.isAnchor())
        Format.setAnchorHref(Old.anchorHref());
    return Format;
}

std::optional<QString> DecodeUtf8(const QByteArray& Bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(Bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString DecodeUnicode(const QByteArray& Bytes) {
    // Windows' "Unicode" text: UTF-16, little-endian without a mark.
    if (Bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE)(Bytes.mid(2));
    QByteArray body = Bytes.startsWith("\xFF\xFE") ? Bytes.mid(2) : Bytes;
    return QStringDecoder(QStringConverter::Utf16LE)(body);
}

QString DecodeAnsi(const QByteArray& Bytes) {
    return QString::fromStdString(platform::FromCp1250(
        std::string_view(Bytes.constData(), static_cast<std::size_t>(Bytes.size()))));
}

// Text files of today are UTF-8; a file with a UTF-16 mark is "Unicode";
// anything else is the Polish Windows code page.
QString DecodeAutodetect(const QByteArray& Bytes) {
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF"))
        return DecodeUnicode(Bytes);
    if (auto text = DecodeUtf8(Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes))
        return *text;
    return DecodeAnsi(Bytes);
}

bool InsertFileContents(QTextCursor& Cursor, const QString& FileName, TTopicFileFormat Format) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    switch (Format) {
    case TTopicFileFormat::Html: {
        auto html = DecodeUtf8(bytes);
        if (!html)
            return false;
        Cursor.insertFragment(QTextDocumentFragment::fromHtml(*html, Cursor.document()));
        return true;
    }
    case TTopicFileFormat::TextAutodetect:
        Cursor.insertText(DecodeAutodetect(bytes));
        return true;
    case TTopicFileFormat::AnsiText:
        Cursor.insertText(DecodeAnsi(bytes));
        return true;
    case TTopicFileFormat::UnicodeText:
        Cursor.insertText(DecodeUnicode(bytes));
        return true;
    }
    return false;
}

void InsertEncodedImage(QTextCursor& Cursor, const QImage& Image, const QString& Type,
                        const QByteArray& Bytes) {
    const QString name =
        QStringLiteral("data:") + Type + kBase64Marker + QString::fromLatin1(Bytes.toBase64());
    Cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), Image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(Image.width());
    format.setHeight(Image.height());
    Cursor.insertImage(format);
}

} // namespace

QString TopicLinkHref(int TopicID) {
    return kTopicScheme + QString::number(TopicID);
}

int LinkTopicID(const QString& Href) {
    if (!Href.startsWith(kTopicScheme))
        return -1;
    bool ok = false;
    const int id = Href.mid(kTopicScheme.size()).toInt(&ok);
    return ok ? id : -1;
}

void InsertTopicLink(QTextCursor& Cursor, const TTopicStyles& Styles, const TLinkRec& Link) {
    const QTextCharFormat before = Cursor.charFormat();
    QTextCharFormat format = Styles.CharFormat(tsJumpArial);
    format.setAnchorHref(TopicLinkHref(Link.TopicID));
    Cursor.insertText(QString::fromStdString(Link.Caption), format);
    QTextCharFormat after = before;
    after.setAnchor(false);
    after.setAnchorHref({});
    Cursor.setCharFormat(after);
}

std::vector<TTopicLinkRow> FillLinks(const QTextDocument& Document, HelpDatabase& Database) {
    std::vector<TTopicLinkRow> rows;
    int lastEnd = -1;
    ForEachFragment(Document, [&](const QTextFragment& fragment) {
        const QTextCharFormat format = fragment.charFormat();
        const int id = format.isAnchor() ? LinkTopicID(format.anchorHref()) : -1;
        if (id < 0)
            return;
        // One link split into pieces of other looks stays one link.
        if (!rows.empty() && lastEnd == fragment.position() && rows.back().TopicID == id) {
            rows.back().LinkCaption += fragment.text();
        } else {
            TTopicLinkRow row;
            row.TopicID = id;
            row.LinkCaption = fragment.text();
            TTopicRec rec;
            Database.GetTopicInfo(id, rec);
            row.LinkCheck = rec.Found;
            if (rec.Found) {
                row.TopicCaption = QString::fromStdString(rec.Caption);
                row.TopicCode = QString::fromStdString(rec.Code);
            }
            rows.push_back(row);
        }
        lastEnd = fragment.position() + fragment.length();
    });
    return rows;
}

int CurrentTextStyle(const QTextCursor& Cursor, TTopicStyles& Styles) {
    QTextCursor at(Cursor.document());
    at.setPosition(Cursor.selectionStart());
    if (Cursor.hasSelection())
        at.movePosition(QTextCursor::NextCharacter);
    return Styles.StyleNumberOf(Cursor.hasSelection() ? at.charFormat() : Cursor.charFormat());
}

void ApplyTextStyle(QTextCursor& Cursor, const TTopicStyles& Styles, int Style) {
    Cursor.setCharFormat(Styles.CharFormat(Style));
}

void ApplyStyleConversion(QTextCursor& Cursor, TTopicStyles& Styles, TStyleConversion Conversion,
                          const TConversionParams& Params) {
    auto converted = [&](const QTextCharFormat& old) {
        const int style = Styles.ConvertStyle(Styles.StyleNumberOf(old), Conversion, Params);
        return KeepLink(Styles.CharFormat(style), old);
    };
    if (!Cursor.hasSelection()) {
        Cursor.setCharFormat(converted(Cursor.charFormat()));
        return;
    }
    QTextCursor piece(Cursor.document());
    piece.beginEditBlock();
    for (const auto& [range, format] : SelectedPieces(Cursor)) {
        piece.setPosition(range.first);
        piece.setPosition(range.second, QTextCursor::KeepAnchor);
        piece.setCharFormat(converted(format));
    }
    piece.endEditBlock();
}

void ApplyParaStyle(QTextCursor& Cursor, const TTopicStyles& Styles, int Style) {
    Cursor.setBlockFormat(Styles.BlockFormat(Style));
}

TInsertResult InsertPicture(QTextCursor& Cursor, const QString& FileName) {
    const QString extension = QFileInfo(FileName).suffix().toUpper();
    static const QStringList kSupported = {
        QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("DIB"),
        QStringLiteral("ICO"), QStringLiteral("WMF"),  QStringLiteral("EMF")};
    if (!kSupported.contains(extension))
        return TInsertResult::UnsupportedFormat;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return TInsertResult::ReadError;
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes))
        return TInsertResult::ReadError;
    // A JPEG keeps its own bytes; every other picture is kept as PNG.
    if (extension == QLatin1String("JPG") || extension == QLatin1String("JPEG"))
        InsertEncodedImage(Cursor, image, QStringLiteral("image/jpeg"), bytes);
    else
        InsertImage(Cursor, image);
    return TInsertResult::Inserted;
}

void InsertImage(QTextCursor& Cursor, const QImage& Image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, "PNG");
    InsertEncodedImage(Cursor, Image, QStringLiteral("image/png"), png);
}

QString UnsupportedPictureMessage(const QString& FileName) {
    return QStringLiteral("Format \"%1\" is not supported")
        .arg(QLatin1Char('.') + QFileInfo(FileName).suffix().toUpper());
}

QString TopicFileFilter() {
    return QStringLiteral("Topic Files(*.htm *.html);;Text Files - autodetect (*.txt);;"
                          "ANSI Text Files (*.txt);;Unicode Text Files (*.txt)");
}

bool InsertTopicFile(QTextCursor& Cursor, const QString& FileName, TTopicFileFormat Format) {
    return InsertFileContents(Cursor, FileName, Format);
}

bool ImportTopicData(QTextCursor& Cursor, const QString& FileName, TTopicFileFormat Format) {
    const QTextCharFormat textStyle = Cursor.charFormat();
    const QTextBlockFormat paraStyle = Cursor.blockFormat();
    Cursor.document()->clear();
    Cursor = QTextCursor(Cursor.document());
    Cursor.setBlockFormat(paraStyle);
    Cursor.setCharFormat(textStyle);
    return InsertFileContents(Cursor, FileName, Format);
}

void InsertBreak(QTextCursor& Cursor) {
    Cursor.insertHtml(QStringLiteral("<hr/>"));
}

void SetPageBreak(QTextCursor& Cursor, bool Break) {
    QTextBlockFormat format = Cursor.blockFormat();
    format.setPageBreakPolicy(Break ? QTextFormat::PageBreak_AlwaysBefore
                                    : QTextFormat::PageBreak_Auto);
    Cursor.setBlockFormat(format);
}

QTextCursor FindInTopic(const QTextCursor& From, const QString& Text, bool MatchCase, bool Down,
                        bool WholeWord) {
    QTextDocument::FindFlags flags;
    if (MatchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (!Down)
        flags |= QTextDocument::FindBackward;
    if (WholeWord)
        flags |= QTextDocument::FindWholeWords;
    return From.document()->find(Text, From, flags);
}

} // namespace helpdesk

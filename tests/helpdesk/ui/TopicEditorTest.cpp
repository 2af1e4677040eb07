// The topic editor's commands on a topic's document, without a window:
// style conversions, links, pictures, files, search and paragraph styles,
// each checked after the topic went through its stored form (HTML).
#include "helpdesk/core/TopicDocument.h"
#include "platform/codepage/Codepage.h"
#include "tests/helpdesk/HelpFixture.h"

#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

using helpdesk::TStyleConversion;
using helpdesk::TTopicStyles;

// The document as the help database keeps it and the editor reads it back.
std::unique_ptr<QTextDocument> Stored(const QTextDocument& document) {
    auto copy = std::make_unique<QTextDocument>();
    copy->setHtml(document.toHtml());
    return copy;
}

QTextCursor Select(QTextDocument& document, int from, int to) {
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor;
}

// A document of two lines in "Normal": "alpha beta" and "gamma delta".
std::unique_ptr<QTextDocument> TwoLines(const TTopicStyles& styles) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    cursor.setCharFormat(styles.CharFormat(helpdesk::tsNormal));
    cursor.insertText("alpha beta\ngamma delta");
    return document;
}

TEST(TopicEditor, BoldAddsOneNonStandardStyleAndReusesIt) {
    TTopicStyles styles;
    auto document = TwoLines(styles);
    const std::size_t standard = styles.TextStyles.size();
    helpdesk::TConversionParams params;

    QTextCursor alpha = Select(*document, 0, 5);
    helpdesk::ApplyStyleConversion(alpha, styles, TStyleConversion::AddBold, params);
    ASSERT_EQ(styles.TextStyles.size(), standard + 1);
    const int bold = static_cast<int>(standard);
    EXPECT_FALSE(styles.TextStyles.back().Standard);
    EXPECT_TRUE(styles.TextStyles.back().Bold);
    EXPECT_EQ(styles.TextStyles.back().FontName, "Arial");

    QTextCursor delta = Select(*document, 17, 22);
    helpdesk::ApplyStyleConversion(delta, styles, TStyleConversion::AddBold, params);
    EXPECT_EQ(styles.TextStyles.size(), standard + 1) << "the bold variant is reused";

    auto stored = Stored(*document);
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 0, 5), styles), bold);
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 17, 22), styles), bold);
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 6, 10), styles), helpdesk::tsNormal);

    QTextCursor again = Select(*stored, 0, 5);
    helpdesk::ApplyStyleConversion(again, styles, TStyleConversion::RemoveBold, params);
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 0, 5), styles), helpdesk::tsNormal);
    // Bold on text whose style is bold already, and the protected symbols.
    QTextCursor heading = Select(*stored, 6, 10);
    helpdesk::ApplyTextStyle(heading, styles, helpdesk::tsHeading);
    QTextCursor caret(stored.get());
    caret.setPosition(7);
    EXPECT_EQ(helpdesk::CurrentTextStyle(caret, styles), helpdesk::tsHeading) << "caret in it";
    QTextDocument titled;
    QTextCursor title(&titled);
    title.insertText("Tytuł", styles.CharFormat(helpdesk::tsHeading));
    auto storedTitle = Stored(titled);
    EXPECT_EQ(helpdesk::CurrentTextStyle(QTextCursor(storedTitle.get()), styles),
              helpdesk::tsHeading)
        << "the caret before the first letter takes that letter's style";
    helpdesk::ApplyStyleConversion(heading, styles, TStyleConversion::AddBold, params);
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 6, 10), styles), helpdesk::tsHeading);
    EXPECT_EQ(styles.ConvertStyle(helpdesk::tsSymbols, TStyleConversion::RemoveBold, params),
              helpdesk::tsSymbols);
    params.FontSize = 20;
    const int added = static_cast<int>(styles.TextStyles.size());
    EXPECT_EQ(styles.ConvertStyle(helpdesk::tsSubheading, TStyleConversion::FontSize, params),
              added)
        << "navy 20 is no standard style";
}

TEST(TopicEditor, LinksKeepTheirTargetsAndAreListedWithWhatTheyFind) {
    helpdesk_test::HelpFixture fx;
    fx.Module().OpenDatabase(fx.MakeFile(
        "vigilor.sbd", {{1, 0, "Logowanie", "TfrmLogin"}, {2, 0, "Opcje", "TfrmOptions"}}));
    TTopicStyles styles;
    auto document = TwoLines(styles);
    QTextCursor cursor = Select(*document, 6, 10); // "beta" becomes the link
    helpdesk::InsertTopicLink(cursor, styles, {true, 2, "ustawienia"});
    cursor.insertText(" dalej");
    cursor.movePosition(QTextCursor::End);
    helpdesk::InsertTopicLink(cursor, styles, {true, 7, "stary temat"});
    // A link whose pieces look different stays one link.
    QTextCursor half = Select(*document, 6, 9);
    helpdesk::ApplyStyleConversion(half, styles, TStyleConversion::AddItalic, {});

    auto stored = Stored(*document);
    EXPECT_EQ(stored->toPlainText(), "alpha ustawienia dalej\ngamma deltastary temat");
    const auto links = helpdesk::FillLinks(*stored, fx.Module());
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].TopicID, 2);
    EXPECT_EQ(links[0].LinkCaption, "ustawienia");
    EXPECT_EQ(links[0].TopicCaption, "Opcje");
    EXPECT_EQ(links[0].TopicCode, "TfrmOptions");
    EXPECT_TRUE(links[0].LinkCheck);
    EXPECT_EQ(links[1].TopicID, 7);
    EXPECT_FALSE(links[1].LinkCheck) << "the target was deleted";
    EXPECT_TRUE(links[1].TopicCaption.isEmpty());
    EXPECT_TRUE(links[1].TopicCode.isEmpty());

    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 12, 16), styles), helpdesk::tsJumpArial);
    EXPECT_FALSE(Select(*stored, 16, 18).charFormat().isAnchor()) << "typing after a link is plain";
    EXPECT_EQ(helpdesk::LinkTopicID("topic:12"), 12);
    EXPECT_EQ(helpdesk::LinkTopicID("http://127.0.0.1/"), -1);
    EXPECT_EQ(helpdesk::LinkTopicID("topic:x"), -1);
}

class TopicFiles : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = QString::fromStdString(fx_.Path(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString Picture(const char* name, const char* format) {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = QString::fromStdString(fx_.Path(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    helpdesk_test::HelpFixture fx_;
    TTopicStyles styles_;
};

TEST_F(TopicFiles, PicturesByTheirExtensionKeptInsideTheTopic) {
    auto document = TwoLines(styles_);
    const QString before = document->toHtml();
    QTextCursor cursor(document.get());
    const QString gif = Write("obraz.gif", "GIF89a\x01\x00\x01\x00");
    EXPECT_EQ(helpdesk::InsertPicture(cursor, gif), helpdesk::TInsertResult::UnsupportedFormat);
    EXPECT_EQ(helpdesk::UnsupportedPictureMessage(gif), "Format \".GIF\" is not supported");
    EXPECT_EQ(document->toHtml(), before) << "nothing inserted";
    EXPECT_EQ(helpdesk::InsertPicture(cursor, Write("zepsuty.jpg", "not a picture")),
              helpdesk::TInsertResult::ReadError);
    EXPECT_EQ(helpdesk::InsertPicture(cursor, Picture("obraz.bmp", "BMP")),
              helpdesk::TInsertResult::Inserted);
    EXPECT_EQ(helpdesk::InsertPicture(cursor, Picture("zdjecie.JPEG", "JPEG")),
              helpdesk::TInsertResult::Inserted);

    auto stored = Stored(*document);
    std::vector<QImage> pictures;
    for (QTextBlock block = stored->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures.push_back(qvariant_cast<QImage>(
                    stored->resource(QTextDocument::ImageResource,
                                     QUrl(it.fragment().charFormat().toImageFormat().name()))));
    ASSERT_EQ(pictures.size(), 2u);
    for (const QImage& picture : pictures) {
        EXPECT_EQ(picture.size(), QSize(6, 4)) << "the picture travels with the topic";
        EXPECT_GE(QColor(picture.pixel(1, 1)).red(), 250) << "red, as far as JPEG keeps it";
    }
}

TEST_F(TopicFiles, TextFilesByTheirEncoding) {
    const std::string polish = "Zażółć gęślą jaźń";
    const std::string cp1250 = platform::ToCp1250(polish);
    const QString utf16 = QString::fromStdString(polish);
    QByteArray utf16le("\xFF\xFE", 2);
    utf16le.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    using helpdesk::TTopicFileFormat;
    const struct {
        const char* name;
        QByteArray bytes;
        TTopicFileFormat format;
    } cases[] = {
        {"utf8.txt", QByteArray::fromStdString(polish), TTopicFileFormat::TextAutodetect},
        {"ansi-auto.txt", QByteArray::fromStdString(cp1250), TTopicFileFormat::TextAutodetect},
        {"ansi.txt", QByteArray::fromStdString(cp1250), TTopicFileFormat::AnsiText},
        {"unicode-auto.txt", utf16le, TTopicFileFormat::TextAutodetect},
        {"unicode.txt", utf16le, TTopicFileFormat::UnicodeText},
        {"temat.html", QByteArray::fromStdString("<p><b>" + polish + "</b></p>"),
         TTopicFileFormat::Html},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText("[]");
        cursor.setPosition(1);
        ASSERT_TRUE(helpdesk::InsertTopicFile(cursor, Write(c.name, c.bytes), c.format)) << c.name;
        EXPECT_EQ(document.toPlainText().toStdString(), "[" + polish + "]") << c.name;
    }
    QTextDocument document;
    QTextCursor cursor(&document);
    EXPECT_FALSE(helpdesk::InsertTopicFile(cursor, QString::fromStdString(fx_.Path("brak.txt")),
                                           TTopicFileFormat::TextAutodetect));
}

TEST_F(TopicFiles, ImportReplacesTheTopicAndKeepsTheCurrentStyles) {
    auto document = TwoLines(styles_);
    QTextCursor cursor(document.get());
    cursor.movePosition(QTextCursor::End);
    helpdesk::ApplyTextStyle(cursor, styles_, helpdesk::tsCourier);
    helpdesk::ApplyParaStyle(cursor, styles_, 2);
    ASSERT_TRUE(helpdesk::ImportTopicData(cursor, Write("nowy.txt", "nowa treść"),
                                          helpdesk::TTopicFileFormat::TextAutodetect));
    auto stored = Stored(*document);
    EXPECT_EQ(stored->toPlainText(), "nowa treść");
    EXPECT_EQ(helpdesk::CurrentTextStyle(Select(*stored, 0, 4), styles_), helpdesk::tsCourier);
    EXPECT_EQ(styles_.ParaStyleOf(stored->begin().blockFormat()), 2) << "Centered";

    EXPECT_FALSE(helpdesk::ImportTopicData(cursor, QString::fromStdString(fx_.Path("brak.rvf")),
                                           helpdesk::TTopicFileFormat::Html));
}

TEST(TopicEditor, FindFollowsCaseWholeWordsAndDirection) {
    QTextDocument document;
    document.setPlainText("Hasło i hasłowy HASŁO, hasło");
    QTextCursor start(&document);
    auto find = [&](const QTextCursor& from, bool matchCase, bool down, bool whole) {
        const QTextCursor found = helpdesk::FindInTopic(from, "hasło", matchCase, down, whole);
        return found.isNull() ? -1 : found.selectionStart();
    };
    EXPECT_EQ(find(start, false, true, false), 0);
    EXPECT_EQ(find(start, true, true, false), 8);
    EXPECT_EQ(find(start, true, true, true), 23);
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(find(end, false, false, true), 23);
    EXPECT_EQ(find(end, true, true, false), -1) << "nothing after the caret";
    EXPECT_EQ(helpdesk::FindInTopic(start, "brak", false, true, false).isNull(), true);
}

TEST(TopicEditor, BreaksAndParagraphStylesSurviveStoring) {
    TTopicStyles styles;
    auto document = TwoLines(styles);
    QTextCursor cursor(document.get());
    helpdesk::ApplyParaStyle(cursor, styles, 4);
    cursor.movePosition(QTextCursor::End);
    helpdesk::SetPageBreak(cursor, true);
    helpdesk::InsertBreak(cursor);
    auto stored = Stored(*document);
    EXPECT_EQ(styles.ParaStyleOf(stored->begin().blockFormat()), 4) << "Justify";
    EXPECT_EQ(stored->begin().next().blockFormat().pageBreakPolicy(),
              QTextFormat::PageBreak_AlwaysBefore);
    bool rule = false;
    for (QTextBlock block = stored->begin(); block.isValid(); block = block.next())
        rule =
            rule || block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    EXPECT_TRUE(rule) << "the horizontal line";
    QTextCursor second(stored->begin().next());
    helpdesk::SetPageBreak(second, false);
    EXPECT_EQ(second.blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
}

} // namespace

#pragma once

#include "helpdesk/core/TTopicStyles.h"
#include "helpdesk/core/TopicCommands.h"

#include <QString>
#include <QTextCursor>
#include <vector>

class QImage;
class QTextDocument;

// The topic editor's commands on a topic's document (HTML in a
// QTextDocument): links to other topics, text and paragraph styles,
// pictures and files, search, breaks. No window: the main window calls them
// on its editor's cursor and shows their reports.
namespace helpdesk {

class HelpDatabase;

// A link is an anchor "topic:<id_topic>" on text in a jump style.
QString TopicLinkHref(int TopicID);
// The topic a link leads to; -1 for any other address.
int LinkTopicID(const QString& Href);

// Inserts the link's caption at the cursor in "Jump Arial", leading to its
// topic; the text typed after it is plain again.
void InsertTopicLink(QTextCursor& Cursor, const TTopicStyles& Styles, const TLinkRec& Link);

// One link of a topic's document, as the topic dialog lists it.
struct TTopicLinkRow {
    int TopicID = -1;
    QString TopicCaption;
    QString LinkCaption;
    QString TopicCode;
    bool LinkCheck = false; // the target exists
};
// Every link of the document in order, each with what its target is now.
std::vector<TTopicLinkRow> FillLinks(const QTextDocument& Document, HelpDatabase& Database);

// The text style of the text before the cursor (of the selection's start).
int CurrentTextStyle(const QTextCursor& Cursor, TTopicStyles& Styles);
// Gives the selection (or the text typed next) that text style.
void ApplyTextStyle(QTextCursor& Cursor, const TTopicStyles& Styles, int Style);
// A formatting command: each piece of the selection (or the text typed
// next) takes the style its own style converts to.
void ApplyStyleConversion(QTextCursor& Cursor, TTopicStyles& Styles, TStyleConversion Conversion,
                          const TConversionParams& Params);
void ApplyParaStyle(QTextCursor& Cursor, const TTopicStyles& Styles, int Style);

enum class TInsertResult { Inserted, UnsupportedFormat, ReadError };

// Insert "Picture": the upper-cased extension decides (.JPG .JPEG .BMP .DIB
// .ICO .WMF .EMF); the picture is kept inside the topic as a "data:"
// address, which the document reads back by itself.
TInsertResult InsertPicture(QTextCursor& Cursor, const QString& FileName);
// A picture from the clipboard ("Paste As" "Bitmap"), kept inside the topic.
void InsertImage(QTextCursor& Cursor, const QImage& Image);
// "Format ".GIF" is not supported" for the file's extension.
QString UnsupportedPictureMessage(const QString& FileName);

// The formats of Insert "File" and "Import topic data", in the order of
// their file dialogs' filters.
enum class TTopicFileFormat { Html, TextAutodetect, AnsiText, UnicodeText };
// The file dialogs' filter list for those formats.
QString TopicFileFilter();
// Inserts the file at the cursor; false when it cannot be read.
bool InsertTopicFile(QTextCursor& Cursor, const QString& FileName, TTopicFileFormat Format);
// Replaces the document by the file; text comes in the styles current at
// the cursor before. False when it cannot be read (the document is then
// empty).
bool ImportTopicData(QTextCursor& Cursor, const QString& FileName, TTopicFileFormat Format);

// Insert "Break": a horizontal line at the cursor.
void InsertBreak(QTextCursor& Cursor);
// "Insert Page Break" / "Remove Page Break" before the cursor's paragraph.
void SetPageBreak(QTextCursor& Cursor, bool Break);

// Finds Text from the cursor; the found text selected, or a null cursor.
QTextCursor FindInTopic(const QTextCursor& From, const QString& Text, bool MatchCase, bool Down,
                        bool WholeWord);

} // namespace helpdesk

// The main window's editor commands: the clipboard, the formatting bar and
// its style boxes, pictures and files put into a topic, and the find dialog.
#include "foundation/ui/HourglassCursor.h"
#include "helpdesk/core/TopicDocument.h"
#include "helpdesk/ui/TfrmFind.h"
#include "helpdesk/ui/TfrmMain.h"

#include <QClipboard>
#include <QFontDialog>
#include <QMessageBox>
#include <QMimeData>

namespace helpdesk {

namespace {

void ErrorBox(QWidget* Parent, const QString& Text) {
    QMessageBox::critical(Parent, QStringLiteral("Error"), Text);
}

} // namespace

// --- connections ------------------------------------------------------------------

void TfrmMain::ConnectFormatCommands() {
    ConnectUndoAndClipboard();
    ConnectBreakCommands();
    ConnectFontCommands();
    ConnectStyleBoxes();
    connect(ui.actFind, &QAction::triggered, this, [this] {
        FindDialog()->show();
        FindDialog()->raise();
    });
}

void TfrmMain::ConnectUndoAndClipboard() {
    QTextBrowser* editor = ui.ctlRVEdit;
    QTextDocument* document = editor->document();
    connect(document, &QTextDocument::undoAvailable, ui.actUndo, &QAction::setEnabled);
    connect(document, &QTextDocument::redoAvailable, ui.actRedo, &QAction::setEnabled);
    connect(document, &QTextDocument::modificationChanged, ui.actTopicSave, &QAction::setEnabled);
    connect(ui.actUndo, &QAction::triggered, editor, &QTextEdit::undo);
    connect(ui.actRedo, &QAction::triggered, editor, &QTextEdit::redo);
    connect(ui.actCut, &QAction::triggered, editor, &QTextEdit::cut);
    connect(ui.actCopy, &QAction::triggered, editor, &QTextEdit::copy);
    connect(ui.actPaste, &QAction::triggered, editor, &QTextEdit::paste);
    connect(ui.actPasteAsRVF, &QAction::triggered, editor, &QTextEdit::paste);
    connect(ui.actPasteAsText, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("text")); });
    connect(ui.actPasteAsUnicodeText, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("text")); });
    connect(ui.actPasteAsBitmap, &QAction::triggered, this,
            [this] { PasteAs(QStringLiteral("bitmap")); });
    connect(ui.actSelectAll, &QAction::triggered, this, [editor] {
        editor->selectAll();
        editor->setFocus();
        editor->viewport()->update();
    });
}

void TfrmMain::ConnectBreakCommands() {
    QTextBrowser* editor = ui.ctlRVEdit;
    auto onCursor = [this, editor](auto Work) {
        return [this, editor, Work] {
            QTextCursor cursor = editor->textCursor();
            Work(cursor);
            editor->setTextCursor(cursor);
        };
    };
    connect(ui.actInsertPageBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { SetPageBreak(c, true); }));
    connect(ui.actRemovePageBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { SetPageBreak(c, false); }));
    connect(ui.actInsertBreak, &QAction::triggered, this,
            onCursor([](QTextCursor& c) { InsertBreak(c); }));
}

void TfrmMain::ConnectFontCommands() {
    connect(ui.actBold, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddBold : TStyleConversion::RemoveBold);
    });
    connect(ui.actItalic, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddItalic : TStyleConversion::RemoveItalic);
    });
    connect(ui.actUnderline, &QAction::triggered, this, [this](bool on) {
        ConvertStyle(on ? TStyleConversion::AddUnderline : TStyleConversion::RemoveUnderline);
    });
    connect(ui.actSetFont, &QAction::triggered, this, &TfrmMain::ChooseFont);
    connect(ui.cmbFont, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (updatingFormat_)
            return;
        conversion_.FontName = font.family();
        ConvertStyle(TStyleConversion::FontName);
    });
    connect(ui.cmbFontSize, &QComboBox::textActivated, this, [this](const QString& text) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (updatingFormat_ || !ok || size <= 0)
            return;
        conversion_.FontSize = size;
        ConvertStyle(TStyleConversion::FontSize);
    });
}

void TfrmMain::ChooseFont() {
    bool ok = false;
    const int style = CurrentTextStyle(ui.ctlRVEdit->textCursor(), styles_);
    const QFont font = QFontDialog::getFont(&ok, styles_.CharFormat(style).font(), this);
    if (ok) {
        conversion_.Font = font;
        ConvertStyle(TStyleConversion::Font);
    }
}

void TfrmMain::ConnectStyleBoxes() {
    connect(ui.cmbParaStyles, &QComboBox::activated, this, [this](int index) {
        QTextCursor cursor = ui.ctlRVEdit->textCursor();
        ApplyParaStyle(cursor, styles_, index);
        ui.ctlRVEdit->setFocus();
    });
    connect(ui.cmbTextStyles, &QComboBox::activated, this, [this](int index) {
        QTextCursor cursor = ui.ctlRVEdit->textCursor();
        ApplyTextStyle(cursor, styles_, index);
        ui.ctlRVEdit->setTextCursor(cursor);
        ui.ctlRVEdit->setFocus();
    });
    connect(ui.ctlRVEdit, &QTextEdit::cursorPositionChanged, this, &TfrmMain::CurrentFormatChanged);
}

// --- the formatting bar -----------------------------------------------------------

void TfrmMain::FillStyleBoxes() {
    const QSignalBlocker paraBlocker(ui.cmbParaStyles);
    const QSignalBlocker textBlocker(ui.cmbTextStyles);
    if (ui.cmbParaStyles->count() != static_cast<int>(styles_.ParaStyles.size())) {
        ui.cmbParaStyles->clear();
        for (const auto& style : styles_.ParaStyles)
            ui.cmbParaStyles->addItem(style.Name);
    }
    for (int i = ui.cmbTextStyles->count(); i < static_cast<int>(styles_.TextStyles.size()); ++i)
        ui.cmbTextStyles->addItem(styles_.TextStyles[static_cast<std::size_t>(i)].Name);
}

void TfrmMain::CurrentFormatChanged() {
    if (!editMode_)
        return;
    updatingFormat_ = true;
    const QTextCursor cursor = ui.ctlRVEdit->textCursor();
    const int textStyle = CurrentTextStyle(cursor, styles_);
    FillStyleBoxes();
    ui.cmbParaStyles->setCurrentIndex(styles_.ParaStyleOf(cursor.blockFormat()));
    ui.cmbTextStyles->setCurrentIndex(textStyle);
    const TTextStyle& style = styles_.TextStyles[static_cast<std::size_t>(textStyle)];
    ui.cmbFont->setCurrentFont(QFont(style.FontName));
    ui.cmbFontSize->setCurrentText(QString::number(style.Size));
    ui.actBold->setChecked(style.Bold);
    ui.actItalic->setChecked(style.Italic);
    ui.actUnderline->setChecked(style.Underline);
    updatingFormat_ = false;
}

void TfrmMain::ConvertStyle(TStyleConversion Conversion) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    ApplyStyleConversion(cursor, styles_, Conversion, conversion_);
    ui.ctlRVEdit->setTextCursor(cursor);
    CurrentFormatChanged();
}

void TfrmMain::PasteAs(const QString& Format) {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    if (data == nullptr)
        return;
    if (Format == QLatin1String("bitmap")) {
        if (data->hasImage())
            InsertImage(cursor, qvariant_cast<QImage>(data->imageData()));
    } else if (data->hasText()) {
        cursor.insertText(data->text());
    }
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::InsertPictureFile(const QString& FileName) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    switch (InsertPicture(cursor, FileName)) {
    case TInsertResult::UnsupportedFormat:
        ErrorBox(this, UnsupportedPictureMessage(FileName));
        return;
    case TInsertResult::ReadError:
        ErrorBox(this, QStringLiteral("Error reading file"));
        return;
    case TInsertResult::Inserted:
        ui.ctlRVEdit->setTextCursor(cursor);
        return;
    }
}

void TfrmMain::InsertFileOfFormat(const QString& FileName, int FilterIndex) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    bool read = false;
    {
        foundation::ui::HourglassCursor hourglass;
        read = InsertTopicFile(cursor, FileName, static_cast<TTopicFileFormat>(FilterIndex));
    }
    if (!read)
        ErrorBox(this, QStringLiteral("Error reading file"));
    ui.ctlRVEdit->setTextCursor(cursor);
}

void TfrmMain::ImportTopicFile(const QString& FileName, int FilterIndex) {
    QTextCursor cursor = ui.ctlRVEdit->textCursor();
    bool read = false;
    {
        foundation::ui::HourglassCursor hourglass;
        read = ImportTopicData(cursor, FileName, static_cast<TTopicFileFormat>(FilterIndex));
    }
    if (!read)
        ErrorBox(this, QStringLiteral("Error during loading"));
    ui.ctlRVEdit->setTextCursor(cursor);
    CurrentFormatChanged();
}

TfrmFind* TfrmMain::FindDialog() {
    if (findDialog_ == nullptr) {
        findDialog_ = new TfrmFind(this);
        connect(findDialog_->ui.btnFindNext, &QPushButton::clicked, this, [this] {
            const auto& form = findDialog_->ui;
            FindText(form.edtFindText->text(), form.chkMatchCase->isChecked(),
                     form.rbDown->isChecked(), form.chkWholeWord->isChecked());
        });
    }
    return findDialog_;
}

void TfrmMain::FindText(const QString& Text, bool MatchCase, bool Down, bool WholeWord) {
    const QTextCursor found =
        FindInTopic(ui.ctlRVEdit->textCursor(), Text, MatchCase, Down, WholeWord);
    if (found.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Search complete"), QStringLiteral("Can't find"));
        return;
    }
    ui.ctlRVEdit->setTextCursor(found);
}

} // namespace helpdesk

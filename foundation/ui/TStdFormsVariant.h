#pragma once

// What a program's base forms do their own way: the console's (skinned,
// with a help button and its themed message box) and the help program's
// (plain, standard message dialog, English texts in its data dialogs). A
// program installs its variant once, before its first form.

#include "foundation/ui/MessageDlg.h"

#include <QString>
#include <string>

class QWidget;

namespace foundation::ui {

struct TStdFormsTexts {
    QString NoRecords;  // a data dialog on an empty dataset
    QString AddCaption; // appended to the caption
    QString EditCaption;
    QString ViewCaption;
    QString DeleteQuestion;
};

class TStdFormsVariant {
public:
    virtual ~TStdFormsVariant() = default;

    // Registry key (HKCU) under which each form keeps its position, in a
    // subkey named after the form.
    virtual std::string FormsKey() const = 0;
    // Called once a form's design is loaded (its controls exist).
    virtual void PrepareForm(QWidget& Form) { (void)Form; }
    virtual TModalResult Message(const QString& Text, TMsgDlgType Type, TMsgDlgButtons Buttons);
    virtual const TStdFormsTexts& Texts() const = 0;

    // The dialog's help button and what it shows.
    virtual bool HasHelpButton() const { return false; }
    virtual bool CanShowHelp() const { return false; }
    virtual void ShowHelpTopic(const QString& Topic) { (void)Topic; }

    // The console's OK ends the dialog with OK; the help program's dialogs
    // supply their own OK handler.
    virtual bool OkEndsDialog() const { return true; }
    // The help program's Cancel cancels the data dialog's pending changes;
    // the console's leaves them for the caller.
    virtual bool CancelCancelsChanges() const { return false; }
    // The console starts an edit only on a browsing dataset; the help
    // program always asks for it.
    virtual bool EditOnlyWhileBrowsing() const { return true; }

    // A frame's construction and destruction ("Constructor", "Destructor").
    virtual void TraceFrame(const char* Routine) { (void)Routine; }
};

// The installed variant; without one a plain variant with no stored
// positions stands in.
TStdFormsVariant& StdFormsVariant();
void SetStdFormsVariant(TStdFormsVariant* Variant);

} // namespace foundation::ui

#pragma once

// The base of every window of the console and of the help program: a
// parameter list, a chance to refuse to open, a stored position and the
// program's look (through its TStdFormsVariant).
//
// A descendant loads its .ui design in its constructor (setupUi on the form,
// or on a dialog's ClientArea()) and prepares itself in CanShow. ShowStdForm
// and ShowStdFormParams create, show modally and always free a form.

#include "foundation/ui/FormStorage.h"

#include <QDialog>
#include <QVariant>
#include <memory>

class QAction;

namespace foundation::ui {

class T_frmStdForm : public QDialog {
    Q_OBJECT
public:
    explicit T_frmStdForm(QWidget* Owner = nullptr);
    ~T_frmStdForm() override;

    // Called after construction and before the modal show; false cancels
    // the show. Descendants read their parameters and load their data here.
    virtual bool CanShow();
    // Parameter 0 is not Null.
    virtual bool HasParams();

    // The element Index of an array of parameters (internal error BXQ2 past
    // its end), the single parameter whatever the index, Null without any.
    QVariant GetParam(int Index) const;
    // The parameter as text; any failure (Null included) raises BXQ4.
    QString GetParamString(int Index) const;
    // The parameter must be a Boolean, else BXQ7.
    bool GetParamBoolean(int Index) const;
    // The parameter must be an integer, else BXQ6.
    int GetParamInteger(int Index) const;

    // Null, one value or a QVariantList.
    QVariant FParams;
    TFormStorage FormStorage;
    QAction* actClose;

public slots:
    void actCloseExecute();

protected:
    // Sets a descendant's design (a QWidget form named after the window) up
    // on a part of the form: the form takes the design's name and caption and
    // the part keeps PartName. The part is unnamed meanwhile, since setupUi
    // names only a widget without a name.
    template <class TUi, class TClient>
    void SetupDesign(TUi& Ui, TClient& Client, const QString& PartName) {
        Client.setObjectName(QString());
        Ui.setupUi(&Client);
        AdoptClientDesign(Client, PartName);
    }
    // The form's design is in place (called at the first show, when the
    // descendant's setupUi has given the form its name and controls).
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    void AdoptClientDesign(QWidget& Client, const QString& PartName);

    void Prepare();
    bool prepared_ = false;
};

// Runs the create/CanShow/show-modally/free cycle on a made form.
bool ShowStdFormInstance(std::unique_ptr<T_frmStdForm> Form, const QVariant* Params);

// Opens a form modally without parameters; true when it ended with OK.
template <class TForm> bool ShowStdForm() {
    return ShowStdFormInstance(std::make_unique<TForm>(), nullptr);
}

// The same, with FParams set between the construction and CanShow.
template <class TForm> bool ShowStdFormParams(const QVariant& Params) {
    return ShowStdFormInstance(std::make_unique<TForm>(), &Params);
}

} // namespace foundation::ui

#pragma once

#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QListWidgetItem;
class QTextEdit;

namespace Ui {
class TfrmBlockURL;
}

namespace foundation::ui {

// Kinds of an address form: the scope a row of userurl covers.
enum TAddressKind : int { akHost = 0, akPath = 1, akPage = 2 };

// The parent's dialog that adds one address to table userurl, as a block or
// as an exception, in the form the agent's address lookup finds. It has no
// buttons: descendants add them and call Apply.
class TfrmBlockURL : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBlockURL(QWidget* parent = nullptr);
    ~TfrmBlockURL() override;

    // Table: userurl, open; the dialog keys it by idxHost.
    void Init(platform::db::Table& Table, const QString& Address, bool Unblock, bool TypedMode);
    void SetUnblockMode(bool Unblock);
    void SetAddress(const QString& Text);
    // Writes the row(s); true closes the dialog with Accepted, false keeps
    // it open (an invalid address).
    bool Apply();
    int AddressKind() const;
    bool CheckAddress();

    virtual void SetTypedMode(bool Typed);
    virtual int GetLevel() const;
    virtual void SetLevel(int N);
    virtual int GetMinLevel() const;
    virtual void SetMinLevel(int Level);
    virtual int GetMaxLevel() const;
    virtual void SetMaxLevel(int Level);
    virtual QString GetCategory() const;

    const QStringList& Forms() const { return FForms; }
    const QString& URL() const { return FURL; }

public slots:
    void edtTypedURLBlockChange(const QString& Text);
    void chkUnBlockURLClick();

protected:
    void showEvent(QShowEvent* Event) override;

    // The places a descendant fills with its own controls: the level
    // control, the category choice and the buttons.
    QBoxLayout& SliderPlace() const;
    QGridLayout& CategoryPlace() const;
    QBoxLayout& ButtonPlace() const;
    // The view of the address with the chosen form marked.
    QTextEdit& AddressView() const;
    bool ShowsUnblockPage() const;

private:
    void FormCreate();
    void BuildAddressForms();
    void AddAddressForm(const QString& AddressForm, TAddressKind Kind);
    void MarkForm(QTextEdit& Edit, const QString& AddressForm);
    void ShowLevelInfo(int Level);
    void BuildUnblockList();
    void FindUnblockItem(const QString& Host, const QString& Path, const QString& Document,
                         TAddressKind Kind);
    void AddUnblockItem(const QString& Text, TAddressKind Kind);
    bool KeyExists(const QString& Host, const QString& Path, const QString& Document);
    bool ApplyBlock();
    bool ApplyUnblock();
    void WriteBlockRow(const QString& Host, const QString& Path, const QString& Document);
    void WriteAllowRow(const QString& Host, QString Path, const QString& Document, bool Checked);
    void FindOrAppend(const QString& Host, const QString& Path, const QString& Document);
    void PostRow();

    std::unique_ptr<Ui::TfrmBlockURL> ui;
    platform::db::Table* FTable = nullptr;
    QString FURL, FHost, FPath, FDocument;
    int FLevel = 0;
    int FMaxLevel = 0;
    QStringList FForms;
    std::vector<TAddressKind> FFormKinds;
    QStringList FFormInfos;
    std::vector<bool> FItemStates;
    bool FTypedMode = false;
    bool FUnblockMode = false;
};

// A new dialog of the class to show (TfrmBlockURL or a descendant).
using TBlockURLDialogClass = std::function<std::unique_ptr<TfrmBlockURL>()>;
// Shows the dialog modally while the program's one modal window names it;
// returns the dialog's result. The default just runs it.
using TModalRunner = std::function<int(QDialog&)>;

// Shows the dialog for Address (empty: typed by the parent) on its block or
// unblock page; true when the parent confirmed. Parent is the window of the
// program that asked (0: none); the dialog is freed on every path.
bool ShowBlockURLDialog(const TBlockURLDialogClass& DialogClass, const QString& Address,
                        bool Unblock, platform::db::Table& Table, platform::ipc::HWND Parent,
                        const TModalRunner& RunModal = {});

} // namespace foundation::ui

#include "foundation/ui/TfrmBlockURL.h"

#include "foundation/core/AddressCase.h"
#include "foundation/core/ListedAddress.h"
#include "foundation/ui/FoldedInput.h"
#include "foundation/ui/WindowPlacement.h"
#include "platform/notify/MessageBox.h"
#include "ui_TfrmBlockURL.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>

namespace foundation::ui {
namespace {

// Indexed by TAddressKind.
const char* const LevelInfoTemplates[] = {
    "Blokada obejmuje wszystkie strony znajdujące się w domenie %url%, a także jej poddomenach "
    "(np. blondynki.%url%)",
    "Blokada obejmuje wszystkie strony o adresie rozpoczynającym się od %url%",
    "Blokada obejmuje pojedynczą stronę o adresie %url%",
};

constexpr int kKindRole = Qt::UserRole;

// A partly typed "www." or "http://www." proposes nothing yet.
bool IsWwwPrefix(const QString& Text) {
    return Text.isEmpty() || QStringLiteral("http://www.").startsWith(Text) ||
           QStringLiteral("www.").startsWith(Text);
}

// The agent looks addresses up folded the same way.
QString FoldCase(const QString& text) {
    return QString::fromStdString(FoldAddressCase(text.toStdString()));
}

} // namespace

TfrmBlockURL::TfrmBlockURL(QWidget* parent) : QDialog(parent), ui(new Ui::TfrmBlockURL) {
    ui->setupUi(this);
    FormCreate();
}

TfrmBlockURL::~TfrmBlockURL() = default;

void TfrmBlockURL::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    CenterOnScreen(*this);
}

void TfrmBlockURL::FormCreate() {
    ui->pgMain->tabBar()->hide();
    ui->pgMain->setDocumentMode(true);
    QFont urlFont(QStringLiteral("Arial"));
    urlFont.setPixelSize(18);
    ui->edtURL->setFont(urlFont);
    ui->imgLevel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24));
    KeepFoldedInput(*ui->edtTypedURLBlock, FoldCase);
    KeepFoldedInput(*ui->edtTypedURLUnBlock, FoldCase);
    connect(ui->edtTypedURLBlock, &QLineEdit::textChanged, this,
            &TfrmBlockURL::edtTypedURLBlockChange);
    connect(ui->edtTypedURLUnBlock, &QLineEdit::textChanged, this,
            &TfrmBlockURL::edtTypedURLBlockChange);
    connect(ui->chkUnBlockURL, &QListWidget::itemChanged, this, &TfrmBlockURL::chkUnBlockURLClick);
}

void TfrmBlockURL::Init(platform::db::Table& Table, const QString& Address, bool Unblock,
                        bool TypedMode) {
    FTable = &Table;
    if (FTable->IndexName() != "idxHost")
        FTable->SetIndex("idxHost");
    SetAddress(Address);
    SetUnblockMode(Unblock);
    SetTypedMode(TypedMode);
    if (Unblock) {
        ui->edtTypedURLUnBlock->setText(Address);
        BuildAddressForms(); // also when the text did not change
    }
}

void TfrmBlockURL::SetUnblockMode(bool Unblock) {
    FUnblockMode = Unblock;
    ui->pgMain->setCurrentWidget(Unblock ? ui->tbUnBlock : ui->tbBlock);
}

void TfrmBlockURL::SetTypedMode(bool Typed) {
    FTypedMode = Typed;
    ui->edtTypedURLBlock->setVisible(Typed);
    ui->edtTypedURLUnBlock->setEnabled(Typed);
    if (Typed)
        (FUnblockMode ? ui->edtTypedURLUnBlock : ui->edtTypedURLBlock)->setFocus();
}

int TfrmBlockURL::GetLevel() const {
    return FLevel;
}

void TfrmBlockURL::SetLevel(int N) {
    if (N < 0)
        return;
    FLevel = N;
    if (!FForms.isEmpty()) {
        QTextCursor all(ui->edtURL->document());
        all.select(QTextCursor::Document);
        QTextCharFormat plain;
        plain.setForeground(Qt::black);
        plain.setFontWeight(QFont::Bold);
        all.mergeCharFormat(plain);
        if (N < FForms.size())
            MarkForm(*ui->edtURL, FForms[N]);
    }
    ShowLevelInfo(N);
}

int TfrmBlockURL::GetMinLevel() const {
    return 0;
}

void TfrmBlockURL::SetMinLevel(int) {}

int TfrmBlockURL::GetMaxLevel() const {
    return FMaxLevel;
}

void TfrmBlockURL::SetMaxLevel(int Level) {
    FMaxLevel = Level;
}

QString TfrmBlockURL::GetCategory() const {
    return {};
}

void TfrmBlockURL::edtTypedURLBlockChange(const QString& Text) {
    SetAddress(Text);
}

void TfrmBlockURL::SetAddress(const QString& Text) {
    TListedAddress address = NormalizeAddress(Text.toStdString());
    FHost = QString::fromStdString(address.Host);
    FPath = QString::fromStdString(address.Path);
    FDocument = QString::fromStdString(address.Document);
    FURL = QString::fromStdString(address.Shown);
    ui->edtURL->clear();
    ui->edtURL->setPlainText(FURL);
    BuildAddressForms();
}

void TfrmBlockURL::BuildAddressForms() {
    SetMinLevel(-1);
    SetMaxLevel(0);
    SetLevel(0);
    FForms.clear();
    FFormKinds.clear();
    FFormInfos.clear();

    // The host forms are the domains the agent's lookup tries, shortest first.
    std::vector<std::string> suffixes =
        FHost.contains('.') ? HostSuffixes(FHost.toStdString()) : std::vector<std::string>{};
    for (auto suffix = suffixes.crbegin(); suffix != suffixes.crend(); ++suffix) {
        AddAddressForm(QString::fromStdString(*suffix), akHost);
        SetLevel(FForms.size() - 1);
    }
    if (suffixes.empty() && !IsWwwPrefix(FHost))
        AddAddressForm(FHost, akHost);
    if (!FPath.isEmpty() && FPath != QLatin1String("/"))
        AddAddressForm(FHost + FPath, akPath);
    if (!FDocument.isEmpty())
        AddAddressForm(FHost + FPath + FDocument, akPage);

    SetMaxLevel(FForms.size() >= 2 ? FForms.size() - 1 : 0);
    SetLevel(GetMaxLevel());
    SetMinLevel(0);
    if (FUnblockMode)
        BuildUnblockList();
    ShowLevelInfo(GetLevel());
}

void TfrmBlockURL::AddAddressForm(const QString& AddressForm, TAddressKind Kind) {
    FForms.append(AddressForm);
    FFormKinds.push_back(Kind);
    QString info = QString::fromUtf8(LevelInfoTemplates[Kind]);
    info.replace(QLatin1String("%url%"), AddressForm);
    info.replace(QLatin1String(".."), QLatin1String("."));
    FFormInfos.append(info);
}

void TfrmBlockURL::MarkForm(QTextEdit& Edit, const QString& AddressForm) {
    QTextCursor found = Edit.document()->find(AddressForm, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull())
        return;
    QTextCharFormat red;
    red.setForeground(Qt::red);
    found.mergeCharFormat(red);
}

void TfrmBlockURL::ShowLevelInfo(int Level) {
    ui->edtBlockInfo->clear();
    if (FFormInfos.isEmpty() || Level < 0 || Level >= FFormInfos.size())
        return;
    QTextCharFormat navy;
    navy.setForeground(QColor(0, 0, 128));
    QTextCursor(ui->edtBlockInfo->document()).insertText(FFormInfos[Level], navy);
}

void TfrmBlockURL::BuildUnblockList() {
    QSignalBlocker quiet(ui->chkUnBlockURL);
    ui->chkUnBlockURL->clear();
    FItemStates.clear();
    if (!FTable)
        return;
    for (int i = 0; i < FForms.size(); ++i) {
        switch (FFormKinds[i]) {
        case akHost:
            FindUnblockItem(FForms[i], {}, {}, akHost);
            break;
        case akPath:
            FindUnblockItem(FHost, FPath, {}, akPath);
            break;
        case akPage:
            FindUnblockItem(FHost, FPath, FDocument, akPage);
            break;
        }
    }
    QString typed = ui->edtTypedURLUnBlock->text();
    if (!typed.isEmpty()) {
        int kind = AddressKind();
        QString path = kind == akHost ? QString() : FPath;
        QString document = kind == akPage ? FDocument : QString();
        if (!KeyExists(FHost, path, document))
            AddUnblockItem(kind == akHost ? typed : FHost + path + document,
                           static_cast<TAddressKind>(kind));
    }
    if (ui->chkUnBlockURL->count() > 0) {
        QListWidgetItem* current = ui->chkUnBlockURL->item(ui->chkUnBlockURL->count() - 1);
        current->setCheckState(Qt::Checked);
        current->setFlags(current->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        FItemStates.back() = true;
    }
}

void TfrmBlockURL::FindUnblockItem(const QString& Host, const QString& Path,
                                   const QString& Document, TAddressKind Kind) {
    if (KeyExists(Host, Path, Document))
        AddUnblockItem(Host + Path + Document, Kind);
}

void TfrmBlockURL::AddUnblockItem(const QString& Text, TAddressKind Kind) {
    auto* item = new QListWidgetItem(Text, ui->chkUnBlockURL);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kKindRole, static_cast<int>(Kind));
    FItemStates.push_back(false);
}

bool TfrmBlockURL::KeyExists(const QString& Host, const QString& Path, const QString& Document) {
    return FTable->FindKey({Host.toStdString(), Path.toStdString(), Document.toStdString()});
}

// The items run from the widest scope to the narrowest: unblocking a scope
// unblocks every narrower one, never a wider one.
void TfrmBlockURL::chkUnBlockURLClick() {
    QListWidget& list = *ui->chkUnBlockURL;
    if (static_cast<std::size_t>(list.count()) != FItemStates.size())
        return;
    QSignalBlocker quiet(&list);
    for (int i = 0; i < list.count(); ++i) {
        if ((list.item(i)->checkState() == Qt::Checked) == FItemStates[i])
            continue;
        for (int j = 0; j < list.count(); ++j)
            if (j != i)
                list.item(j)->setCheckState(j < i ? Qt::Unchecked : Qt::Checked);
        break;
    }
    for (int i = 0; i < list.count(); ++i)
        FItemStates[i] = list.item(i)->checkState() == Qt::Checked;
}

int TfrmBlockURL::AddressKind() const {
    if (!FDocument.isEmpty())
        return akPage;
    if (!FPath.isEmpty() && FPath != QLatin1String("/"))
        return akPath;
    return akHost;
}

bool TfrmBlockURL::CheckAddress() {
    if (FHost.contains('.'))
        return true;
    platform::MessageBox("Wprowadzono nieprawidłowy adres WWW !",
                         QGuiApplication::applicationDisplayName().toStdString(),
                         platform::MB_OK | platform::MB_ICONINFORMATION);
    return false;
}

QBoxLayout& TfrmBlockURL::SliderPlace() const {
    return *ui->laySlider;
}

QGridLayout& TfrmBlockURL::CategoryPlace() const {
    return *ui->layCategory;
}

QBoxLayout& TfrmBlockURL::ButtonPlace() const {
    return *ui->layButtons;
}

QTextEdit& TfrmBlockURL::AddressView() const {
    return *ui->edtURL;
}

bool TfrmBlockURL::ShowsUnblockPage() const {
    return ui->pgMain->currentWidget() == ui->tbUnBlock;
}

bool TfrmBlockURL::Apply() {
    bool applied = FUnblockMode ? ApplyUnblock() : ApplyBlock();
    if (applied)
        done(QDialog::Accepted);
    return applied;
}

bool TfrmBlockURL::ApplyBlock() {
    if (!CheckAddress())
        return false;
    int level = GetLevel();
    if (level < 0 || level >= FForms.size())
        return false;
    switch (FFormKinds[level]) {
    case akHost:
        WriteBlockRow(FForms[level], {}, {});
        break;
    case akPath:
        WriteBlockRow(FHost, FPath, {});
        break;
    case akPage:
        WriteBlockRow(FHost, FPath, FDocument);
        break;
    }
    return true;
}

bool TfrmBlockURL::ApplyUnblock() {
    if (!CheckAddress())
        return false;
    QListWidget& list = *ui->chkUnBlockURL;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem& item = *list.item(i);
        bool checked = item.checkState() == Qt::Checked;
        switch (item.data(kKindRole).toInt()) {
        case akPath:
            WriteAllowRow(FHost, FPath, {}, checked);
            break;
        case akPage:
            WriteAllowRow(FHost, FPath, FDocument, checked);
            break;
        default:
            if (i == list.count() - 1)
                WriteAllowRow(FHost, FPath, FDocument, true);
            else
                WriteAllowRow(item.text(), {}, {}, checked);
        }
    }
    return true;
}

void TfrmBlockURL::WriteBlockRow(const QString& Host, const QString& Path,
                                 const QString& Document) {
    std::string category = GetCategory().toStdString(); // may refuse before the table is touched
    FindOrAppend(Host, Path, Document);
    FTable->FieldByName("category").SetAsString(category);
    FTable->FieldByName("allow").SetAsBoolean(false);
    PostRow();
}

void TfrmBlockURL::WriteAllowRow(const QString& Host, QString Path, const QString& Document,
                                 bool Checked) {
    if (!Checked)
        return;
    if (Path == QLatin1String("/") && Document.isEmpty())
        Path.clear();
    FindOrAppend(Host, Path, Document);
    FTable->FieldByName("allow").SetAsBoolean(true);
    PostRow();
}

// Leaves the table editing the row of the key, a found one or a new one.
void TfrmBlockURL::FindOrAppend(const QString& Host, const QString& Path, const QString& Document) {
    if (KeyExists(Host, Path, Document))
        FTable->Edit();
    else
        FTable->Append();
    FTable->FieldByName("host").SetAsString(Host.toStdString());
    FTable->FieldByName("path").SetAsString(Path.toStdString());
    FTable->FieldByName("document").SetAsString(Document.toStdString());
}

// A row that cannot be stored is given up, so the table is not left editing.
void TfrmBlockURL::PostRow() {
    try {
        FTable->Post();
    } catch (...) {
        FTable->Cancel();
        throw;
    }
    FTable->FlushBuffers();
}

bool ShowBlockURLDialog(const TBlockURLDialogClass& DialogClass, const QString& Address,
                        bool Unblock, platform::db::Table& Table, platform::ipc::HWND Parent,
                        const TModalRunner& RunModal) {
    std::unique_ptr<TfrmBlockURL> dialog = DialogClass();
    // The asking window belongs to another program (a browser's plug-in):
    // the dialog cannot be its child, so it stays above it instead.
    if (Parent != 0)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->Init(Table, Address, Unblock, Address.isEmpty());
    int result = RunModal ? RunModal(*dialog) : dialog->exec();
    return result == QDialog::Accepted;
}

} // namespace foundation::ui

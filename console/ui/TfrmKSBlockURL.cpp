#include "console/ui/TfrmKSBlockURL.h"

#include "console/core/ui/SkinColor.h"
#include "console/core/ui/TdmMain.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "ui_TfrmKSBlockURL.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <stdexcept>

namespace console {

TfrmKSBlockURL::TfrmKSBlockURL()
    : ui(std::make_unique<Ui::TfrmKSBlockURL>()), rgCategoryItems(new QButtonGroup(this)) {
    auto* parts = new QWidget(this);
    ui->setupUi(parts);
    PlaceControls();
    delete parts;
    setObjectName(QStringLiteral("TfrmKSBlockURL"));
    setWindowTitle(QString::fromUtf8("Ograniczenia dostępu"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    rgCategoryItems->addButton(ui->rbCategory0, 0);
    rgCategoryItems->addButton(ui->rbCategory1, 1);
    rgCategoryItems->addButton(ui->rbCategory2, 2);
    rgCategoryItems->addButton(ui->rbCategory3, 3);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmKSBlockURL::btnOkClick);
    connect(ui->TeThemeButton1, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmKSBlockURL::btnHelpClick);
    FormCreate();
}

TfrmKSBlockURL::~TfrmKSBlockURL() = default;

// The dialog keeps its own colours; its buttons have the skin's look, as every
// base dialog's have.
void TfrmKSBlockURL::ThemeButtons() {
    if (dmMain == nullptr)
        return;
    dmMain->AssignThemeEngine(*this);
    const QString look = dmMain->TeThemeEngine.StyleSheet();
    for (QPushButton* button : {ui->btnHelp, ui->btnOk, ui->TeThemeButton1})
        button->setStyleSheet(look);
}

void TfrmKSBlockURL::PlaceControls() {
    CategoryPlace().addWidget(ui->rgCategory, 0, 0);
    QBoxLayout& buttons = ButtonPlace();
    buttons.addWidget(ui->btnHelp);
    buttons.addStretch();
    buttons.addWidget(ui->btnOk);
    buttons.addWidget(ui->TeThemeButton1);
}

void TfrmKSBlockURL::FormCreate() {
    ThemeButtons();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkinColor(11));
    setPalette(palette);
    for (const char* name : {"edtTypedURLBlock", "edtTypedURLUnBlock", "chkUnBlockURL"}) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(name))) {
            QPalette own = control->palette();
            own.setColor(QPalette::Base, SkinColor(6));
            control->setPalette(own);
        }
    }
}

// The parent types the address: the marked address view and the base's
// category prompt give way to the typed text and rgCategory.
void TfrmKSBlockURL::showEvent(QShowEvent* Event) {
    TfrmBlockURL::showEvent(Event);
    AddressView().hide();
    if (auto* prompt = findChild<QLabel*>(QStringLiteral("lblCategory")))
        prompt->hide();
}

QString TfrmKSBlockURL::CategoryLetter(int ItemIndex) {
    static const char* const kLetters[] = {"P", "S", "V", "D"};
    if (ItemIndex < 0 || ItemIndex >= static_cast<int>(std::size(kLetters)))
        throw std::runtime_error("Unknow url category !");
    return QString::fromLatin1(kLetters[ItemIndex]);
}

QString TfrmKSBlockURL::GetCategory() const {
    return CategoryLetter(CategoryIndex());
}

int TfrmKSBlockURL::CategoryIndex() const {
    return rgCategoryItems->checkedId();
}

void TfrmKSBlockURL::SetCategoryIndex(int ItemIndex) {
    if (QAbstractButton* item = rgCategoryItems->button(ItemIndex))
        item->setChecked(true);
}

QString TfrmKSBlockURL::HelpTopic() const {
    return ShowsUnblockPage() ? QStringLiteral("idh_tbUnBlock") : QStringLiteral("idh_tbBlock");
}

void TfrmKSBlockURL::btnOkClick() {
    Apply();
}

void TfrmKSBlockURL::btnHelpClick() {
    foundation::ui::StdFormsVariant().ShowHelpTopic(HelpTopic());
}

} // namespace console

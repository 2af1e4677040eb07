#include "foundation/ui/T_frmStdForm.h"

#include "foundation/core/InternalError.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/WindowPlacement.h"

#include <QAction>
#include <QKeySequence>
#include <QShowEvent>

namespace foundation::ui {

T_frmStdForm::T_frmStdForm(QWidget* Owner) : QDialog(Owner) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    setFont(font);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    actClose = new QAction(QStringLiteral("Zamknij"), this);
    actClose->setObjectName(QStringLiteral("actClose"));
    actClose->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(actClose, &QAction::triggered, this, &T_frmStdForm::actCloseExecute);
    addAction(actClose);
}

T_frmStdForm::~T_frmStdForm() = default;

bool T_frmStdForm::CanShow() {
    return true;
}

bool T_frmStdForm::HasParams() {
    return !GetParam(0).isNull();
}

void T_frmStdForm::actCloseExecute() {
    close();
}

QVariant T_frmStdForm::GetParam(int Index) const {
    if (FParams.typeId() != QMetaType::QVariantList)
        return FParams;
    const QVariantList params = FParams.toList();
    if (Index < 0 || Index >= params.size())
        RaiseInternalError("BXQ2", "ParamIndex out of bound");
    return params[Index];
}

QString T_frmStdForm::GetParamString(int Index) const {
    try {
        const QVariant param = GetParam(Index);
        if (param.isNull() || !param.canConvert<QString>())
            RaiseInternalError("BXQ4", "GetParamString error");
        return param.toString();
    } catch (...) {
        RaiseInternalError("BXQ4", "GetParamString error");
    }
}

bool T_frmStdForm::GetParamBoolean(int Index) const {
    const QVariant param = GetParam(Index);
    if (param.typeId() != QMetaType::Bool)
        RaiseInternalError("BXQ7", "GetParamBoolean error");
    return param.toBool();
}

int T_frmStdForm::GetParamInteger(int Index) const {
    const QVariant param = GetParam(Index);
    switch (param.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return param.toInt();
    default:
        RaiseInternalError("BXQ6", "GetParamInteger error");
    }
}

void T_frmStdForm::AdoptClientDesign(QWidget& Client, const QString& PartName) {
    setObjectName(Client.objectName());
    if (!Client.windowTitle().isEmpty())
        setWindowTitle(Client.windowTitle());
    Client.setObjectName(PartName);
}

void T_frmStdForm::Prepare() {
    if (prepared_)
        return;
    prepared_ = true;
    std::string key = StdFormsVariant().FormsKey();
    if (!key.empty() && key.back() != '\\')
        key += '\\';
    FormStorage.Key = key + objectName().toStdString();
    StdFormsVariant().PrepareForm(*this);
}

void T_frmStdForm::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous() && !prepared_) {
        Prepare();
        if (!FormStorage.RestorePlacement(*this))
            CenterOnScreen(*this);
    }
    QDialog::showEvent(Event);
}

void T_frmStdForm::done(int Result) {
    FormStorage.SavePlacement(*this);
    QDialog::done(Result);
}

bool ShowStdFormInstance(std::unique_ptr<T_frmStdForm> Form, const QVariant* Params) {
    if (Params != nullptr)
        Form->FParams = *Params;
    if (!Form->CanShow())
        return false;
    return Form->exec() == QDialog::Accepted;
}

} // namespace foundation::ui

#include "helpdesk/ui/THelpFormsVariant.h"

#include "helpdesk/core/RoutineTrace.h"

namespace helpdesk {

const foundation::ui::TStdFormsTexts& THelpFormsVariant::Texts() const {
    static const foundation::ui::TStdFormsTexts texts{
        QStringLiteral("The table has no records!"), QStringLiteral(" (Adding)"),
        QStringLiteral(" (Editing)"), QStringLiteral(" (Przegląd)"),
        QStringLiteral("Are you sure to delete record?")};
    return texts;
}

void THelpFormsVariant::TraceFrame(const char* Routine) {
    TraceRoutine("_umStdFrame", Routine);
}

void ShowWarning(const char* Text) {
    foundation::ui::StdFormsVariant().Message(
        QString::fromUtf8(Text), foundation::ui::TMsgDlgType::mtWarning, foundation::ui::mbOK);
}

} // namespace helpdesk

#include "console/core/SettingsWizardData.h"

#include "foundation/core/AddressCase.h"
#include "foundation/core/PasswordHash.h"
#include "platform/db/Table.h"
#include "platform/sysroot/AsciiText.h"

namespace console {

namespace {

using platform::Trimmed;

// Names and passwords compare without regard to letter case, Polish
// letters included.
std::string Folded(const std::string& Text) {
    return foundation::FoldAddressCase(Trimmed(Text));
}

// What table user keeps of a child's password.
std::string StoredPassword(const TWizardChild& Child) {
    return Child.NewPassword.empty() ? Child.Info.password
                                     : foundation::HashPassword(Child.NewPassword);
}

} // namespace

int WizardStepCount(int ChildCount) {
    return 3 * ChildCount + 4;
}

TSettingsWizardData::TSettingsWizardData() {
    for (int number = 1; number <= kWizardChildren; ++number) {
        TWizardChild& child = Child(number);
        DefaultChildInfo(child.Info);
        child.Info.name = "Dziecko " + std::to_string(number);
        child.NewPassword = kDefaultChildPasswordWord + std::to_string(number);
    }
}

TSettingsWizardData::TLoad TSettingsWizardData::Load(platform::db::Database& database,
                                                     IConsolePrompts& prompts) {
    TLoad load;
    platform::db::Table user(database, "user", platform::db::Access::ReadOnly);
    for (user.First(); !user.Eof(); user.Next()) {
        if (user.FieldByName("parent").AsBoolean())
            continue;
        if (load.Read == kWizardChildren) {
            load.Ok = prompts.MessageDlg(kMoreThanFourChildrenText, TMsgDlgType::mtWarning,
                                         mbYes | mbNo, 0) == mrYes;
            break;
        }
        TWizardChild& child = FChildren[load.Read++];
        ReadChildInfo(user, child.Info);
        child.NewPassword.clear();
    }
    return load;
}

TSettingsWizardData::TCountChange TSettingsWizardData::SetChildCount(int Number) {
    TCountChange change;
    if (Number > kWizardChildren) {
        change.TooManyChildren = true;
    } else if (Number > 0) {
        FChildCount = Number;
        change.Changed = true;
    }
    change.StepCount = WizardStepCount(FChildCount);
    return change;
}

bool TSettingsWizardData::SetSingleChildName(const std::string& Name) {
    std::string name = Trimmed(Name);
    if (name.empty())
        return false;
    TWizardChild& child = Child(1);
    child.Info.name = name;
    child.Info.password.clear();
    child.NewPassword.clear();
    return true;
}

std::optional<std::string>
TSettingsWizardData::ValidateNames(const std::array<TNameRow, kWizardChildren>& Rows) const {
    const int n = FChildCount;
    for (int i = 0; i < n; ++i)
        if (Trimmed(Rows[i].Name).empty())
            return kNamesMissingText;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (Folded(Rows[i].Name) == Folded(Rows[j].Name))
                return kNamesRepeatText;
    for (int i = 0; i < n; ++i)
        if (Trimmed(Rows[i].Password).find(' ') != std::string::npos)
            return kPasswordOneWordText;

    // A row left empty keeps the password its child has in table user.
    auto keepsStored = [&](int i) {
        return Trimmed(Rows[i].Password).empty() && !FChildren[i].Info.password.empty();
    };
    int withoutPassword = 0;
    for (int i = 0; i < n; ++i)
        if (Trimmed(Rows[i].Password).empty() && !keepsStored(i))
            ++withoutPassword;
    if (withoutPassword > 1)
        return kOnePasswordEmptyText;

    for (int i = 0; i < n; ++i) {
        const std::string typed = Folded(Rows[i].Password);
        if (typed.empty())
            continue;
        for (int j = 0; j < n; ++j) {
            if (j == i)
                continue;
            if (j > i && typed == Folded(Rows[j].Password))
                return kPasswordsRepeatText;
            if (keepsStored(j) &&
                foundation::VerifyPassword(FChildren[j].Info.password, Trimmed(Rows[i].Password)))
                return kPasswordsRepeatText;
        }
    }
    return std::nullopt;
}

void TSettingsWizardData::CopyNameRows(const std::array<TNameRow, kWizardChildren>& Rows) {
    for (int i = 0; i < kWizardChildren; ++i) {
        FChildren[i].Info.name = Trimmed(Rows[i].Name);
        FChildren[i].NewPassword = Trimmed(Rows[i].Password);
    }
}

TSettingsWizardData::TPageMove TSettingsWizardData::PageChanging(int Page, int Target) const {
    const bool forward = Target > Page;
    const int namesPage = FChildCount == 1 ? wpOneName : wpNames;
    switch (Page) {
    case wpCount:
        return forward ? TPageMove{namesPage, 1} : TPageMove{Target, 0};
    case wpOneName:
    case wpNames:
        return {forward ? wpContent : wpCount, 0};
    case wpContent:
        if (forward)
            return {wpDownloads, 0};
        if (FCurrentChild <= 1)
            return {namesPage, 0};
        return {wpTime, FCurrentChild - 1};
    case wpDownloads:
        return {forward ? wpTime : wpContent, 0};
    case wpTime:
        if (!forward)
            return {wpDownloads, 0};
        if (FCurrentChild >= FChildCount)
            return {wpUpdate, 0};
        return {wpContent, FCurrentChild + 1};
    case wpUpdate:
        return {forward ? wpEnd : wpTime, 0};
    case wpEnd:
        return forward ? TPageMove{Target, 0} : TPageMove{wpUpdate, 0};
    default:
        return {Target, 0};
    }
}

void TSettingsWizardData::Finish(platform::db::Database& database,
                                 foundation::TSettings& settings) const {
    settings.Record.FAutoUpdateDb = FAutoUpgrade;
    settings.Save();
    std::vector<TChildInfoRec> children;
    for (int number = 1; number <= FChildCount; ++number) {
        children.push_back(Child(number).Info);
        children.back().password = StoredPassword(Child(number));
    }
    ReplaceChildProfiles(database, children);
}

} // namespace console

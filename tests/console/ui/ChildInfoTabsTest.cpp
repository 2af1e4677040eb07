// The child tabs on a real database: the tabs and the add page, a week of
// day rows from nettime and sitelog, the selected day's sites, marking the
// warnings seen, deleting and adding a profile.
#include "console/core/ChildInfo.h"
#include "console/core/ui/ConsolePictures.h"
#include "console/ui/TfraChildInfoTabs.h"
#include "console/ui/TfrmRestrictionsDlg.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/Exception.h"
#include "foundation/ui/TQMThemeTabControl.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace console {
namespace {

using platform::db::Access;
using platform::db::Table;
using ui_test::ChildOrThrow;

const std::int32_t kToday = static_cast<std::int32_t>(std::floor(foundation::Now()));

class ChildInfoTabs : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        AddUser("Rodzic", true);
    }
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    int AddUser(const std::string& name, bool parent = false, int daytime = 45) {
        Table user(*db_, "user", Access::ReadWrite);
        TChildInfoRec info;
        DefaultChildInfo(info);
        info.name = name;
        info.timerestrictions = true;
        info.daytime = daytime;
        user.Append();
        WriteChildInfo(info, user);
        user.FieldByName("parent").SetAsBoolean(parent);
        user.Post();
        return user.FieldByName("id_user").AsInteger();
    }
    void AddTime(int child, int day, int minutes, const std::string& graph) {
        Table nettime(*db_, "nettime", Access::ReadWrite);
        nettime.Append();
        nettime.FieldByName("user_id").SetAsInteger(child);
        nettime.FieldByName("date").SetAsInteger(day);
        nettime.FieldByName("minutes").SetAsInteger(minutes);
        nettime.FieldByName("graph").SetAsString(graph);
        nettime.Post();
    }
    int AddVisit(int child, int day, const std::string& site, const std::string& category = "") {
        Table sitelog(*db_, "sitelog", Access::ReadWrite);
        return db_test::AddVisit(sitelog, child, day, site, category, false);
    }
    int Users() {
        Table user(*db_, "user", Access::ReadOnly);
        return user.RecordCount();
    }
    std::unique_ptr<TfraChildInfoTabs> Loaded() {
        auto frame = std::make_unique<TfraChildInfoTabs>();
        frame->resize(900, 560);
        frame->SetDatabase(*db_);
        frame->LoadTabs();
        return frame;
    }
    foundation::ui::TQMThemeTabControl& Tabs(TfraChildInfoTabs& frame) {
        return ChildOrThrow<foundation::ui::TQMThemeTabControl>(frame, "ChildrentTabControl");
    }
    QWidget* Page(TfraChildInfoTabs& frame) {
        return ChildOrThrow<QStackedWidget>(frame, "PageControl").currentWidget();
    }
    const TDayRow& TodayRow(TfraChildInfoTabs& frame) {
        for (const TDayRow& row : frame.memDates())
            if (row.Date == kToday)
                return row;
        throw std::runtime_error("no row of today");
    }

    ui_test::TRecordingFormsVariant variant_;
    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
};

TEST_F(ChildInfoTabs, WithoutAChildOnlyTheAddTabAndItsPageAreShown) {
    auto frame = Loaded();

    EXPECT_EQ(Tabs(*frame).count(), 1);
    EXPECT_TRUE(frame->IsAddTab());
    EXPECT_EQ(Page(*frame)->objectName(), "tsAddChildProfile");
    EXPECT_THROW(frame->CurrentChildInfo(), foundation::Exception); // ZRT79
}

TEST_F(ChildInfoTabs, TheWeekShowsEachDaysTimeSitesAndWarning) {
    const int ala = AddUser("Ala");
    AddUser("Bartek");
    AddTime(ala, kToday, 20, std::string(72, 'F'));
    AddVisit(ala, kToday, "szkola.pl");
    AddVisit(ala, kToday, "gry.pl");
    AddVisit(ala, kToday, "zakazane.pl", "P");
    auto frame = Loaded();

    ASSERT_EQ(Tabs(*frame).count(), 3);
    EXPECT_EQ(Tabs(*frame).tabText(0), "Ala");
    EXPECT_EQ(Tabs(*frame).tabText(2), "AC");
    EXPECT_EQ(Page(*frame)->objectName(), "tsChildInfo");
    ASSERT_EQ(frame->memDates().size(), 7u);
    EXPECT_EQ(frame->CurrentDay(), kToday);
    const TDayRow& today = TodayRow(*frame);
    EXPECT_EQ(today.OnlineTime, 20);
    EXPECT_EQ(today.SitesCount, 3);
    EXPECT_EQ(today.Warning, 1);
    EXPECT_EQ(ChildOrThrow<QTableWidget>(*frame, "grdDate").currentRow(),
              static_cast<int>(&today - frame->memDates().data()));
    EXPECT_FALSE(ChildOrThrow<QTabWidget>(*frame, "ChildInfoTabControl").isHidden());
    EXPECT_TRUE(ChildOrThrow<QLabel>(*frame, "labNoActivity").isHidden());
    EXPECT_EQ(ChildOrThrow<QTableWidget>(*frame, "grdSites").rowCount(), 3);
    // Another child's tab shows the same week for that child: no use today.
    Tabs(*frame).setCurrentIndex(1);
    EXPECT_EQ(TodayRow(*frame).OnlineTime, 0);
    EXPECT_TRUE(ChildOrThrow<QTabWidget>(*frame, "ChildInfoTabControl").isHidden());
    EXPECT_FALSE(ChildOrThrow<QLabel>(*frame, "labNoActivity").isHidden());
}

TEST_F(ChildInfoTabs, MarkingTheWarningsSeenAsksAndKeepsTheTab) {
    AddUser("Ala");
    const int bartek = AddUser("Bartek");
    AddTime(bartek, kToday, 30, "");
    AddVisit(bartek, kToday, "zakazane.pl", "S");
    auto frame = Loaded();
    Tabs(*frame).setCurrentIndex(1);
    ASSERT_EQ(TodayRow(*frame).Warning, 1);
    const int warnedWidth = Tabs(*frame).tabRect(1).width();

    variant_.Answer = foundation::ui::mrCancel;
    frame->actDactivateWarnings->trigger();
    EXPECT_EQ(TodayRow(*frame).Warning, 1);

    variant_.Answer = foundation::ui::mrOk;
    frame->actDactivateWarnings->trigger();
    EXPECT_EQ(Tabs(*frame).currentIndex(), 1);
    EXPECT_EQ(TodayRow(*frame).Warning, 2);
    // The tab loses its warning sign.
    EXPECT_EQ(warnedWidth - Tabs(*frame).tabRect(1).width(), il32().value(0).width() + 3);
    EXPECT_EQ(variant_.Messages.last(),
              QString::fromUtf8("Wszystkie ostrzeżenia dla dziecka (Bartek) zostaną usunięte."));
}

TEST_F(ChildInfoTabs, ADayWithRequestsButNoMinutesIsAnError) {
    const int ala = AddUser("Ala");
    AddVisit(ala, kToday, "bez-czasu.pl");
    auto frame = std::make_unique<TfraChildInfoTabs>();
    frame->SetDatabase(*db_);

    EXPECT_THROW(frame->LoadTabs(), foundation::Exception); // ZRT68
    // The days before the faulty one stay shown.
    EXPECT_LT(frame->memDates().size(), 7u);
    for (const TDayRow& row : frame->memDates())
        EXPECT_LT(row.Date, kToday);
}

TEST_F(ChildInfoTabs, TheWeekButtonsKeepTheWeekday) {
    AddUser("Ala");
    auto frame = Loaded();

    ChildOrThrow<QAbstractButton>(*frame, "btnPreviousWeek").click();
    EXPECT_EQ(frame->CurrentDay(), kToday - 7);
    const int row = ChildOrThrow<QTableWidget>(*frame, "grdDate").currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(frame->memDates()[static_cast<std::size_t>(row)].Date, kToday - 7);
    ChildOrThrow<QAbstractButton>(*frame, "btnNextWeek").click();
    ChildOrThrow<QAbstractButton>(*frame, "btnNextWeek").click();
    EXPECT_EQ(frame->CurrentDay(), kToday + 7);
}

TEST_F(ChildInfoTabs, TheLastChildCannotBeDeletedAnotherOneAfterTheQuestion) {
    AddUser("Ala");
    auto single = Loaded();
    single->actDeleteChildProfile->trigger();
    EXPECT_EQ(variant_.Messages.last(),
              QString::fromUtf8("Został tylko jeden profil dziecka - nie można go usunąć."));
    EXPECT_EQ(Users(), 2);
    single.reset();

    AddUser("Bartek");
    auto frame = Loaded();
    Tabs(*frame).setCurrentIndex(1);
    variant_.Answer = foundation::ui::mrCancel;
    frame->actDeleteChildProfile->trigger();
    EXPECT_EQ(Users(), 3);

    variant_.Answer = foundation::ui::mrOk;
    frame->actDeleteChildProfile->trigger();
    EXPECT_EQ(variant_.Messages.last(),
              QString::fromUtf8("Profil dziecka (Bartek) zostanie usunięty."));
    EXPECT_EQ(Users(), 2);
    EXPECT_EQ(Tabs(*frame).count(), 2);
    EXPECT_EQ(Tabs(*frame).currentIndex(), 0);
}

// Parents are not counted: with two parents the only child still stays.
TEST_F(ChildInfoTabs, TheLastChildStaysWhateverTheNumberOfParents) {
    for (int parents : {2, 3}) {
        db_->ExecSQL("DELETE FROM user");
        for (int i = 0; i < parents; ++i)
            AddUser("Rodzic" + std::to_string(i), true);
        AddUser("Ala");
        auto frame = Loaded();
        variant_.Answer = foundation::ui::mrOk;
        frame->actDeleteChildProfile->trigger();
        EXPECT_EQ(variant_.Messages.last(),
                  QString::fromUtf8("Został tylko jeden profil dziecka - nie można go usunąć."));
        EXPECT_EQ(Users(), parents + 1);
    }
}

class NewChild : public ChildInfoTabs {
protected:
    void Add(const QString& name, const QString& password, bool ok) {
        frame_ = Loaded();
        Tabs(*frame_).setCurrentIndex(Tabs(*frame_).count() - 1);
        ChildOrThrow<QLineEdit>(*frame_, "tbChildName").setText(name);
        ChildOrThrow<QLineEdit>(*frame_, "tbPassword").setText(password);
        ui_test::AnswerNextModal([ok](QWidget& window) {
            auto& dialog = dynamic_cast<TfrmRestrictionsDlg&>(window);
            if (ok)
                dialog.btnOk->click();
            if (dialog.isVisible())
                dialog.reject();
        });
        ChildOrThrow<QPushButton>(*frame_, "btnNewChild").click();
    }
    std::unique_ptr<TfraChildInfoTabs> frame_;
};

TEST_F(NewChild, ANameIsRequired) {
    AddUser("Ala");
    frame_ = Loaded();
    Tabs(*frame_).setCurrentIndex(1);
    ChildOrThrow<QPushButton>(*frame_, "btnNewChild").click();

    EXPECT_EQ(variant_.Messages,
              QStringList{QString::fromUtf8("Nie podałeś(łaś) imienia dziecka.")});
    EXPECT_EQ(Users(), 2);
}

TEST_F(NewChild, OkInTheDialogAddsTheTabCancelLeavesNoRow) {
    AddUser("Ala");
    Add("Celina", "haslo", false);
    EXPECT_EQ(Users(), 2);
    EXPECT_EQ(Tabs(*frame_).count(), 2);

    Add("Celina", "haslo", true);
    EXPECT_EQ(Users(), 3);
    ASSERT_EQ(Tabs(*frame_).count(), 3);
    EXPECT_EQ(Tabs(*frame_).tabText(1), "Celina");
    EXPECT_EQ(Tabs(*frame_).currentIndex(), 0);
}

TEST_F(NewChild, ASecondChildWithoutAPasswordIsRefusedBeforeTheDialog) {
    AddUser("Ala"); // a new profile has no password
    frame_ = Loaded();
    Tabs(*frame_).setCurrentIndex(1);
    ChildOrThrow<QLineEdit>(*frame_, "tbChildName").setText("Celina");
    ChildOrThrow<QPushButton>(*frame_, "btnNewChild").click();

    ASSERT_EQ(variant_.Messages.size(), 1);
    EXPECT_TRUE(variant_.Messages[0].contains(QString::fromUtf8("użytkownikiem domyślnym")));
    EXPECT_EQ(Users(), 2);
}

} // namespace
} // namespace console

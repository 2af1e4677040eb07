// The access-time, content and picture frames and the restrictions dialog
// on a real table user.
#include "console/core/ChildInfo.h"
#include "console/core/ui/ConsolePictures.h"
#include "console/ui/TfraAccessTime.h"
#include "console/ui/TfraContentRestrictions.h"
#include "console/ui/TfraImageSpin.h"
#include "console/ui/TfrmRestrictionsDlg.h"
#include "foundation/core/PasswordHash.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "tests/common/FixturePassword.h"
#include "tests/foundation/ui/ChildWidget.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/platform/db/DbTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace console {
namespace {

using ui_test::Child;

using platform::db::Access;
using platform::db::Table;

// DefaultChildInfo leaves the rules off, so the panel is hidden and the combos show a new
// profile's limits (45 minutes, 4 hours, 8:00 to 22:00) instead of the record's 600 and 1800.
TEST(AccessTime, RulesOffShowTheNewProfilesLimitsAndSwitchingOnSavesThem) {
    TfraAccessTime frame;
    TChildInfoRec info;
    DefaultChildInfo(info);
    info.daytime = 600;
    info.weektime = 1800;
    frame.SetTimeRules(info);

    EXPECT_TRUE(Child<QFrame>(frame, "panSettings")->isHidden());
    EXPECT_EQ(Child<QComboBox>(frame, "cmbDayTime")->currentText(), "45 minut");
    EXPECT_EQ(Child<QComboBox>(frame, "cmbWeekTime")->currentText(), "4 godziny");
    EXPECT_EQ(Child<QComboBox>(frame, "cmbTimeBegin")->currentText(), "8:00");
    EXPECT_EQ(Child<QComboBox>(frame, "cmbTimeEnd")->currentText(), "22:00");

    TChildInfoRec off = info;
    frame.GetTimeRules(off);
    EXPECT_EQ(off, info); // only the switch is read while the rules are off

    // Switching the rules on shows the panel, and GetTimeRules now writes every combo value into
    // the record: 4 hours becomes 240 minutes, and the hours become 8 and 22.
    Child<QRadioButton>(frame, "chbEnabled")->click();
    EXPECT_FALSE(Child<QFrame>(frame, "panSettings")->isHidden());
    TChildInfoRec on;
    frame.GetTimeRules(on);
    EXPECT_TRUE(on.timerestrictions);
    EXPECT_EQ(on.daytime, 45);
    EXPECT_EQ(on.weektime, 240);
    EXPECT_EQ(on.timebegin, 8);
    EXPECT_EQ(on.timeend, 22);
}

// A limit that is not an item snaps to the next item up: 50 lies between 45 and 60 and gives 60,
// and 1000 gives 1020. 601 and 1801 leave the earlier choice, while 10 matches an item exactly.
TEST(AccessTime, ALimitBetweenItemsTakesTheNextAndOneAboveTheLastKeepsTheChoice) {
    TfraAccessTime frame;
    frame.SetRulesEnabled(true);
    frame.SetDayMinutes(50);
    EXPECT_EQ(Child<QComboBox>(frame, "cmbDayTime")->currentText(), QString::fromUtf8("1 godzinę"));
    EXPECT_EQ(frame.GetDayMinutes(), 60);
    frame.SetDayMinutes(601);
    EXPECT_EQ(frame.GetDayMinutes(), 60);
    frame.SetDayMinutes(10);
    EXPECT_EQ(frame.GetDayMinutes(), 10);
    frame.SetWeekMinutes(1000);
    EXPECT_EQ(frame.GetWeekMinutes(), 1020);
    frame.SetWeekMinutes(1801);
    EXPECT_EQ(frame.GetWeekMinutes(), 1020);
    EXPECT_EQ(Child<QComboBox>(frame, "cmbDayTime")->count(), 15);
    EXPECT_EQ(Child<QComboBox>(frame, "cmbWeekTime")->count(), 23);
    EXPECT_EQ(Child<QComboBox>(frame, "cmbTimeBegin")->count(), 20);
}

// Equal hours (10 to 10) or reversed hours (23 to 11) count as invalid only while the rules are
// on; switching them off clears the flag but keeps both hours as set.
TEST(AccessTime, EqualOrReversedHoursShowTheMessageOnlyWhileTheRulesAreOn) {
    TfraAccessTime frame;
    frame.SetRulesEnabled(true);
    frame.SetTimeBegin(10);
    frame.SetTimeEnd(10);
    EXPECT_TRUE(frame.IsTimeRangeInvalid());
    EXPECT_FALSE(Child<QLabel>(frame, "labInvalidTimeRangeMessage")->isHidden());
    frame.SetTimeEnd(11);
    EXPECT_TRUE(Child<QLabel>(frame, "labInvalidTimeRangeMessage")->isHidden());
    frame.SetTimeBegin(23);
    EXPECT_FALSE(Child<QLabel>(frame, "labInvalidTimeRangeMessage")->isHidden());
    Child<QRadioButton>(frame, "chbDisabled")->click();
    EXPECT_FALSE(frame.IsTimeRangeInvalid());
    EXPECT_EQ(frame.GetTimeBegin(), 23);
    EXPECT_EQ(frame.GetTimeEnd(), 11);
}

// Letters go in in any order and come back in the fixed order P, S, V, D; an empty string clears
// every box.
TEST(ContentRestrictions, LettersInAnyOrderComeBackInTheFixedOrder) {
    TfraContentRestrictions frame;
    frame.SetCategories("DP");
    EXPECT_TRUE(Child<QCheckBox>(frame, "chbRestrPornography")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(frame, "chbRestrSects")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(frame, "chbRestrViolence")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(frame, "chbRestrDrugs")->isChecked());
    EXPECT_EQ(frame.GetCategories(), "PD");
    frame.SetCategories("");
    EXPECT_EQ(frame.GetCategories(), "");
    frame.SetCategories("VSPD");
    EXPECT_EQ(frame.GetCategories(), "PSVD");
}

// The index starts at 0 and is clamped to 0..last, with last taken from the size of the picture
// list, so 5 above the end gives last and -3 gives 0.
TEST(ImageSpin, RunsOverThePictureListAndKeepsAnIndexWithinIt) {
    TfraImageSpin frame;
    const int last = static_cast<int>(ilChildren().size()) - 1;
    EXPECT_EQ(frame.GetImageIndex(), 0);
    frame.SetImageIndex(2);
    EXPECT_EQ(frame.GetImageIndex(), 2);
    frame.SetImageIndex(last + 5);
    EXPECT_EQ(frame.GetImageIndex(), last);
    frame.SetImageIndex(-3);
    EXPECT_EQ(frame.GetImageIndex(), 0);
}

// The members are built in declaration order: the sandbox starts before db_ opens on it, and user_
// is created in SetUp. On teardown the table goes first, then the connection, then the sandbox.
class RestrictionsDialog : public ::testing::Test {
protected:
    // Installing the recording variant makes the dialogs' messages land in variant_.Messages. The
    // row stores daytime 50, which is not a combo item, so the snapping can be seen after a save.
    void SetUp() override {
        foundation::ui::SetStdFormsVariant(&variant_);
        user_ = std::make_unique<Table>(*db_, "user", Access::ReadWrite);
        TChildInfoRec info{.id_user = 0,
                           .name = "Ala",
                           .password = testing_support::FixturePasswordHash("tajne"),
                           .contentrestr = "DP",
                           .icon = 3,
                           .exeblocking = false,
                           .docblocking = true,
                           .timerestrictions = true,
                           .daytime = 50,
                           .weektime = 600,
                           .timebegin = 9,
                           .timeend = 20};
        user_->Append();
        WriteChildInfo(info, *user_);
        user_->Post();
        // The id is read back after Post because the row was appended with id_user 0.
        childId_ = user_->FieldByName("id_user").AsInteger();
    }
    // Removes the variant pointer before variant_ is destroyed, so later tests never reach a freed
    // object.
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }
    // Reads through a separate read-only table, so it sees what was posted, not the field values
    // still held in user_.
    TChildInfoRec Stored() {
        Table user(*db_, "user", Access::ReadOnly);
        EXPECT_TRUE(user.FindKey({childId_}));
        TChildInfoRec info;
        ReadChildInfo(user, info);
        return info;
    }
    // Opens the dialog on the child's row, lets Act work on it and presses OK.
    bool Edit(std::function<void(TfrmRestrictionsDlg&)> Act) {
        // ShowDBDialog edits the current row of user_, so the cursor must stand on the child's row
        // first.
        EXPECT_TRUE(user_->FindKey({childId_}));
        // The handler is registered before the modal dialog opens and runs inside its loop; it
        // presses OK after Act.
        ui_test::AnswerNextModal([Act](QWidget& window) {
            auto& dialog = dynamic_cast<TfrmRestrictionsDlg&>(window);
            Act(dialog);
            dialog.btnOk->click();
            // If OK was refused, the dialog is still open, and rejecting it ends the modal loop;
            // Edit then returns false, as the refused-name test expects.
            if (dialog.isVisible())
                dialog.reject();
        });
        return foundation::ui::ShowDBDialog<TfrmRestrictionsDlg>(foundation::ui::daEdit, *user_);
    }

    ui_test::TRecordingFormsVariant variant_;
    db_test::DbSandbox sandbox_{db_test::DbSandbox::Start::EmptySchema};
    std::unique_ptr<platform::db::Database> db_ = sandbox_.Open();
    std::unique_ptr<Table> user_;
    int childId_ = 0;
};

// The red message of reversed hours is whole inside its label: the rows of
// its wrapped text fit the label's height and width.
TEST_F(RestrictionsDialog, TheReversedHoursMessageIsWhole) {
    QSize label, needed;
    Edit([&](TfrmRestrictionsDlg& dialog) {
        auto& frame = *Child<TfraAccessTime>(dialog, "fraAccessTime");
        // The frame's tab is made current and events are processed so that the layout gives the
        // label its real size before it is measured.
        Child<QTabWidget>(dialog, "TabControl")->setCurrentWidget(frame.parentWidget());
        frame.SetRulesEnabled(true);
        frame.SetTimeBegin(20);
        frame.SetTimeEnd(10);
        QCoreApplication::processEvents();
        QLabel* message = Child<QLabel>(frame, "labInvalidTimeRangeMessage");
        label = message->contentsRect().size();
        // The rectangle has the label's width and a height of 10000, so only the width wraps the
        // text, and the height the text needs can be compared with the label's.
        needed =
            message->fontMetrics()
                .boundingRect(QRect(0, 0, label.width(), 10000), Qt::TextWordWrap, message->text())
                .size();
        // Rejecting cancels the dialog so this layout check saves nothing; Edit's result is not
        // checked here.
        dialog.reject();
    });
    // An invalid size means the lambda never ran or the label was never laid out.
    ASSERT_TRUE(label.isValid());
    EXPECT_GE(label.height(), needed.height()) << label.width() << "x" << label.height();
    EXPECT_GE(label.width(), needed.width());
}

TEST_F(RestrictionsDialog, ShowsTheProfileAndSavesWhatIsShown) {
    QString shownLimit, shownName, caption;
    bool exe = true, doc = false;
    std::string categories;
    int icon = -1;
    // The values are copied out inside the lambda because the dialog no longer exists once Edit
    // returns.
    ASSERT_TRUE(Edit([&](TfrmRestrictionsDlg& dialog) {
        caption = dialog.windowTitle();
        shownName = Child<QLineEdit>(dialog, "tbUserName")->text();
        shownLimit = Child<QComboBox>(Child<TfraAccessTime>(dialog, "fraAccessTime"), "cmbDayTime")
                         ->currentText();
        exe = Child<QCheckBox>(dialog, "chbExeBlocking")->isChecked();
        doc = Child<QCheckBox>(dialog, "chbDocBlocking")->isChecked();
        categories =
            Child<TfraContentRestrictions>(dialog, "fraContentRestrictions")->GetCategories();
        icon = Child<TfraImageSpin>(dialog, "fraImageSpin")->GetImageIndex();
        // The password box starts empty, and OK with it empty keeps the stored hash, as the check
        // of "tajne" below shows.
        EXPECT_EQ(Child<QLineEdit>(dialog, "tbPassword")->text(), "");
        EXPECT_EQ(Child<QTabWidget>(dialog, "TabControl")->currentIndex(), 0);
    }));

    EXPECT_EQ(caption, QString::fromUtf8("Profil ograniczeń dziecka (Edycja)"));
    EXPECT_EQ(shownName, "Ala");
    EXPECT_EQ(shownLimit, QString::fromUtf8("1 godzinę"));
    EXPECT_FALSE(exe);
    EXPECT_TRUE(doc);
    EXPECT_EQ(categories, "PD");
    EXPECT_EQ(icon, 3);
    const TChildInfoRec stored = Stored();
    // The stored 50 was shown as "1 godzinę" (the 60 item), and OK saves what is shown, so the
    // table now holds 60.
    EXPECT_EQ(stored.daytime, 60);
    EXPECT_EQ(stored.contentrestr, "PD");
    EXPECT_EQ(stored.timebegin, 9);
    EXPECT_EQ(stored.timeend, 20);
    EXPECT_TRUE(foundation::VerifyPassword(stored.password, "tajne"));
}

TEST_F(RestrictionsDialog, ChangesReachTheTable) {
    ASSERT_TRUE(Edit([](TfrmRestrictionsDlg& dialog) {
        Child<QLineEdit>(dialog, "tbUserName")->setText(QString::fromUtf8("Alicja Żak"));
        Child<QLineEdit>(dialog, "tbPassword")->setText("nowe");
        Child<QCheckBox>(dialog, "chbExeBlocking")->setChecked(true);
        Child<TfraContentRestrictions>(dialog, "fraContentRestrictions")->SetCategories("S");
        // Switching the rules off saves timerestrictions as false, together with a new profile's
        // limits.
        Child<QRadioButton>(Child<TfraAccessTime>(dialog, "fraAccessTime"), "chbDisabled")->click();
        Child<TfraImageSpin>(dialog, "fraImageSpin")->SetImageIndex(1);
    }));

    const TChildInfoRec stored = Stored();
    EXPECT_EQ(stored.name, "Alicja Żak");
    EXPECT_TRUE(foundation::VerifyPassword(stored.password, "nowe"));
    EXPECT_TRUE(stored.exeblocking);
    EXPECT_EQ(stored.contentrestr, "S");
    EXPECT_FALSE(stored.timerestrictions);
    EXPECT_EQ(stored.daytime, 45); // a new profile's limits while the rules are off
    EXPECT_EQ(stored.icon, 1);
}

// The dialog keeps its edit in memory until OK: another connection (the
// agent's visit log) writes while it is open with a change made.
TEST_F(RestrictionsDialog, AnotherWriterGoesOnWhileTheDialogIsOpen) {
    // A second connection to the same sandbox stands in for another writer.
    auto agent = sandbox_.Open();
    ASSERT_TRUE(Edit([&](TfrmRestrictionsDlg& dialog) {
        Child<QCheckBox>(dialog, "chbExeBlocking")->setChecked(true);
        Table sitelog(*agent, "sitelog", Access::ReadWrite);
        // The visit is written through the agent connection while the dialog holds an unsaved
        // change. Both the change and the visit must end up in the database, so the open edit
        // blocks neither writer.
        EXPECT_GT(
            db_test::AddVisit(sitelog, childId_, 46000, "http://szkola.example.pl/", "", false), 0);
    }));
    EXPECT_TRUE(Stored().exeblocking);
    EXPECT_EQ(db_->Query("SELECT count(*) FROM sitelog").rows.at(0).at(0).Integer(), 1);
}

TEST_F(RestrictionsDialog, ANameOfSpacesIsRefused) {
    // A name of only spaces counts as empty: OK is refused, one message is recorded, and the
    // stored name stays "Ala".
    EXPECT_FALSE(Edit([](TfrmRestrictionsDlg& dialog) {
        Child<QLineEdit>(dialog, "tbUserName")->setText("   ");
    }));

    EXPECT_EQ(variant_.Messages,
              QStringList{QString::fromUtf8("Proszę wypełnić pole \"Imię dziecka\".")});
    EXPECT_EQ(Stored().name, "Ala");
}

} // namespace
} // namespace console

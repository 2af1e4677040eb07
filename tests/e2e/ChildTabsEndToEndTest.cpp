// The child's tab after a real day: curl through the filter and the real
// agent logs the visits and the minutes, the tab shows them with the blocked
// request unseen, marking it seen clears the warning, and restrictions
// changed in the dialog decide the next filtered curl.
#include "console/ui/TfraAccessTime.h"
#include "console/ui/TfraChildInfoTabs.h"
#include "console/ui/TfraContentRestrictions.h"
#include "console/ui/TfrmRestrictionsDlg.h"
#include "foundation/core/DateTime.h"
#include "foundation/ui/TQMThemeTabControl.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "foundation/ui/ThemeEngine.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTableWidget>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace pages = e2e::pages;

using e2e::Client;
using e2e::ProtectedInstallation;
using netlayer_test::LoopbackServer;

// Served at "/" and requested with kBlockedHost as Host, so the filter refuses it by host.
const std::string kChat = "<html><body>Strona czatu</body></html>\n";

// Members are destroyed in reverse order: frame_, then db_, then the server and installation, and
// variant_ last.
class ChildTabsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { foundation::ui::SetStdFormsVariant(&variant_); }
    // Clears the registration so later tests never reach this fixture's variant, which dies with
    // the fixture.
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    std::string Url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + target;
    }
    // Goes through the filter as curl with the given Host header. A block page is still a 200
    // body, so the exit code must be 0 either way.
    std::string Fetch(const std::string& target, const std::string& host = pages::kSchoolHost) {
        auto fetched = installation_.Fetch(Client::Curl, {Url(target)}, host);
        EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
        return fetched.body;
    }
    std::string Shown(const std::string& templateFile) {
        return installation_.ExpectedPage(templateFile, false);
    }
    // The console's frame on the installation's database, the agent stopped.
    void OpenTabs() {
        installation_.StopAgent();
        db_ = installation_.OpenDatabase();
        frame_ = std::make_unique<console::TfraChildInfoTabs>();
        frame_->SetDatabase(*db_);
        frame_->LoadTabs();
    }
    // The frame holds the database it was given, so it is released before db_. The restarted agent
    // applies the new rules to the next Fetch.
    void CloseTabsAndStartAgent() {
        frame_.reset();
        db_.reset();
        installation_.StartAgent();
    }
    // Changes the child's restrictions in the dialog and presses OK.
    void ChangeRestrictions(std::function<void(console::TfrmRestrictionsDlg&)> Act) {
        ui_test::AnswerNextModal([Act](QWidget& window) {
            auto& dialog = dynamic_cast<console::TfrmRestrictionsDlg&>(window);
            Act(dialog);
            dialog.btnOk->click();
            if (dialog.isVisible())
                dialog.reject();
        });
        frame_->actOpenRestrictionsForChild->trigger();
    }
    // The integral part of Now() is the day number, matched against each row's Date. Throws when
    // today has no row.
    const console::TDayRow& Today() {
        const auto today = static_cast<std::int32_t>(std::floor(foundation::Now()));
        for (const console::TDayRow& row : frame_->memDates())
            if (row.Date == today)
                return row;
        throw std::runtime_error("no row of today");
    }

    ui_test::TRecordingFormsVariant variant_;
    ProtectedInstallation installation_;
    LoopbackServer server_{
        {{"/strona.html", pages::ClosedAnswer("text/html", pages::kLessonPage)},
         {"/", pages::ClosedAnswer("text/html", kChat)},
         {"/pliki/gra.exe", pages::ClosedAnswer("application/octet-stream", pages::kProgram)},
         {"/artykul.html", pages::ClosedAnswer("text/html", pages::kArticle)}}};
    std::unique_ptr<platform::db::Database> db_;
    std::unique_ptr<console::TfraChildInfoTabs> frame_;
};

TEST_F(ChildTabsEndToEnd, TheDayReachesTheTabAndTheDialogDecidesTheNextRequest) {
    // A minute of browsing passes between the two pages (libfaketime moves
    // the client's clock on while the server answers the first).
    const std::string clock = installation_.Root() + "/faketime";
    // The clock starts unshifted. The ticking server rewrites the file to +2m while answering the
    // first page, and FAKETIME_NO_CACHE makes curl reread it, so the second request comes two
    // minutes later.
    std::ofstream(clock) << "+0\n";
    LoopbackServer ticking({{"/strona.html", pages::ClosedAnswer("text/html", pages::kLessonPage)}},
                           [&](const std::string&) { std::ofstream(clock) << "+2m\n"; });
    const std::string page = "http://127.0.0.1:" + std::to_string(ticking.Port()) + "/strona.html";
    auto browsed = installation_.Fetch(Client::Curl, {page, page + "?dalej"}, pages::kSchoolHost,
                                       {{"LD_PRELOAD", FAKETIME_LIBRARY},
                                        {"FAKETIME_TIMESTAMP_FILE", clock},
                                        {"FAKETIME_NO_CACHE", "1"}});
    ASSERT_EQ(browsed.body, pages::kLessonPage + pages::kLessonPage) << browsed.errors;
    // Three refusals: the chat by its host, the program by download blocking, and the article by
    // the listed word.
    ASSERT_EQ(Fetch("/", pages::kBlockedHost), Shown("block.html"));
    ASSERT_EQ(Fetch("/pliki/gra.exe"), Shown("block.html"));
    ASSERT_EQ(Fetch("/artykul.html"), Shown("block.html"));

    OpenTabs();
    auto* tabs = frame_->findChild<foundation::ui::TQMThemeTabControl*>("ChildrentTabControl");
    ASSERT_EQ(tabs->count(), 2);
    ASSERT_EQ(frame_->CurrentChildInfo().id_user, installation_.ChildId());
    // Five sitelog rows: the two lesson pages and the three blocked requests.
    EXPECT_EQ(Today().OnlineTime, 5);
    EXPECT_EQ(Today().SitesCount, 5);
    // Warning moves from 1 to 2 once every blocked request has been marked seen.
    EXPECT_EQ(Today().Warning, 1);
    // At least one non-'0' character shows that activity was recorded today.
    EXPECT_EQ(Today().ActiveStr.find_first_not_of('0') != std::string::npos, true);
    auto* sites = frame_->findChild<QTableWidget*>("grdSites");
    ASSERT_EQ(sites->rowCount(), 5);
    // Row 2 is the request blocked by host, shown with the scheme and the root path.
    EXPECT_EQ(sites->item(2, 3)->text().toStdString(), "http://" + pages::kBlockedHost + "/");

    // The query runs while the agent is stopped and must find no forbidden request left unchecked.
    frame_->actDactivateWarnings->trigger();
    EXPECT_EQ(Today().Warning, 2);
    EXPECT_EQ(installation_.Query("SELECT count(*) FROM sitelog WHERE forbiden = 1 AND checked = 0")
                  .rows[0][0]
                  .Integer(),
              0);

    // No category and no download blocking: the listed word and the program
    // pass next time.
    ChangeRestrictions([](console::TfrmRestrictionsDlg& dialog) {
        // An empty category list and unchecked download blocking leave only the listed-word and
        // program checks off.
        dialog.findChild<console::TfraContentRestrictions*>("fraContentRestrictions")
            ->SetCategories("");
        dialog.findChild<QCheckBox*>("chbExeBlocking")->setChecked(false);
    });
    CloseTabsAndStartAgent();
    EXPECT_EQ(Fetch("/artykul.html"), pages::kArticle);
    EXPECT_EQ(Fetch("/pliki/gra.exe"), pages::kProgram);

    // Hours that leave out the present one: the next page is refused.
    OpenTabs();
    ChangeRestrictions([](console::TfrmRestrictionsDlg& dialog) {
        auto* access = dialog.findChild<console::TfraAccessTime*>("fraAccessTime");
        console::TChildInfoRec rules;
        console::DefaultChildInfo(rules);
        rules.timerestrictions = true;
        rules.daytime = 240;
        rules.weektime = 1200;
        // Hour of the day taken from the fractional part of Now(). Example: at 18:00 the window is
        // 2–4, and at 09:00 it is 14–16, so the present hour always falls outside.
        const int hour = static_cast<int>(std::fmod(foundation::Now(), 1.0) * 24);
        rules.timebegin = hour < 12 ? 14 : 2;
        rules.timeend = rules.timebegin + 2;
        access->SetTimeRules(rules);
    });
    CloseTabsAndStartAgent();
    // Outside the allowed hours the agent serves the time-block page instead of the lesson.
    EXPECT_EQ(Fetch("/strona.html"), Shown("blocktime.html"));
}

} // namespace

// The parent's own lists through the options dialog: a forbidden and an
// allowed address confirmed with OK decide the child's very next filtered curl,
// with the real agent running and the dialog's transaction committed.
#include "console/core/NamedTransactions.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmOptions.h"
#include "foundation/core/Settings.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/foundation/ui/RecordingFormsVariant.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using e2e::pages::kGamesHost;
using e2e::pages::kSchoolHost;
using netlayer_test::LoopbackServer;

const std::string kListedHost = "rozbierane-czaty.net"; // category P in the shipped database
const std::string kPage = "<html><body>Strona</body></html>\n";

class OptionsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { foundation::ui::SetStdFormsVariant(&variant_); }
    void TearDown() override { foundation::ui::SetStdFormsVariant(nullptr); }

    std::string Fetch(const std::string& host) {
        auto run = installation_.FetchAsChild(
            "http://127.0.0.1:" + std::to_string(server_.Port()) + "/", host);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run.output;
    }
    std::string BlockPage(const std::string& templateFile = "block.html") {
        return installation_.ExpectedPage(templateFile, false);
    }
    // Types the address into the category block dialog the next add opens.
    static void TypeAddressNext(const char* Edit, const std::string& Address) {
        ui_test::AnswerNextModal([=](QWidget& window) {
            QTest::keyClicks(window.findChild<QLineEdit*>(QString::fromLatin1(Edit)),
                             QString::fromStdString(Address));
            window.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
    }

    ui_test::TRecordingFormsVariant variant_;
    e2e::ProtectedInstallation installation_;
    LoopbackServer server_{
        {{"/", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                   std::to_string(kPage.size()) + "\r\nConnection: close\r\n\r\n" + kPage}}};
};

TEST_F(OptionsEndToEnd, ConfirmedListsDecideTheChildsNextRequest) {
    ASSERT_EQ(Fetch(kSchoolHost), kPage);
    ASSERT_EQ(Fetch(kGamesHost), kPage);
    ASSERT_EQ(Fetch(kListedHost), BlockPage());

    auto database = installation_.OpenDatabase();
    console::NamedTransactions transactions(*database);
    foundation::TSettings settings(installation_.InstallDir() + foundation::kSettingsFileName);
    ui_test::AnswerNextModal([](QWidget& window) {
        TypeAddressNext("edtTypedURLBlock", kGamesHost);
        window.findChild<QToolButton*>(QStringLiteral("btnAddNotAllowedUrl"))->click();
        TypeAddressNext("edtTypedURLUnBlock", kListedHost);
        window.findChild<QToolButton*>(QStringLiteral("btnAddAllowedUrl"))->click();
        window.findChild<QPushButton*>(QStringLiteral("TeThemeButton1"))->click();
    });
    ASSERT_TRUE(console::ShowOptionsDialog(*database, transactions, settings, false));

    // The stamp reached the child's filter: its first request has the agent
    // reload (command 5, never answered) and log the child in anew, and is
    // itself judged on the reloaded profile, as the ones after it.
    EXPECT_EQ(Fetch(kListedHost), kPage);
    EXPECT_EQ(Fetch(kGamesHost), BlockPage());
    EXPECT_EQ(Fetch(kSchoolHost), kPage);
}

// The dialog edits a copy of its tables: while it stays open with a change
// made, the agent still writes the child's visit at once (a write lock held
// for the dialog would fail it after the busy wait), and Anuluj leaves the
// database as it was.
TEST_F(OptionsEndToEnd, TheChildsVisitIsLoggedWhileTheDialogIsOpen) {
    auto visits = [&](const std::string& host) {
        return installation_
            .Query("SELECT count(*) FROM sitelog WHERE site LIKE ?", {"%" + host + "%"})
            .rows.at(0)
            .at(0)
            .Integer();
    };
    ASSERT_EQ(Fetch(kGamesHost), kPage);
    const std::int64_t before = visits(kSchoolHost);

    auto database = installation_.OpenDatabase();
    console::NamedTransactions transactions(*database);
    foundation::TSettings settings(installation_.InstallDir() + foundation::kSettingsFileName);
    ui_test::AnswerNextModal([&](QWidget& window) {
        TypeAddressNext("edtTypedURLBlock", kGamesHost);
        window.findChild<QToolButton*>(QStringLiteral("btnAddNotAllowedUrl"))->click();
        EXPECT_EQ(Fetch(kSchoolHost), kPage);
        EXPECT_EQ(visits(kSchoolHost), before + 1) << "logged while the dialog is open";
        window.findChild<QPushButton*>(QStringLiteral("TeThemeButton2"))->click();
    });
    ASSERT_FALSE(console::ShowOptionsDialog(*database, transactions, settings, false));

    EXPECT_EQ(installation_
                  .Query("SELECT count(*) FROM userurl WHERE host LIKE ?", {"%" + kGamesHost + "%"})
                  .rows.at(0)
                  .at(0)
                  .Integer(),
              0);
    EXPECT_EQ(Fetch(kGamesHost), kPage);
}

} // namespace

// The parent's own lists through the options dialog: a forbidden and an
// allowed address confirmed with OK decide the child's next filtered curl,
// with the real agent running and the dialog's transaction committed.
#include "console/core/NamedTransactions.h"
#include "console/ui/TfrmKSBlockURL.h"
#include "console/ui/TfrmOptions.h"
#include "foundation/core/Settings.h"
#include "foundation/ui/TStdFormsVariant.h"
#include "tests/e2e/OkFormsVariant.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using netlayer_test::LoopbackServer;

const std::string kListedHost = "rozbierane-czaty.net"; // category P in the shipped database
const std::string kGamesHost = "gry-bez-konca.example.pl";
const std::string kSchoolHost = "www.szkola-przyklad.pl";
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
        const std::string page = installation_.ExpectedPage(templateFile, true);
        return page.substr(page.find("\r\n\r\n") + 4);
    }
    // Types the address into the category block dialog the next add opens.
    static void TypeAddressNext(const char* Edit, const std::string& Address) {
        ui_test::AnswerNextModal([=](QWidget& window) {
            QTest::keyClicks(window.findChild<QLineEdit*>(QString::fromLatin1(Edit)),
                             QString::fromStdString(Address));
            window.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        });
    }

    e2e::TOkVariant variant_;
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
    // reload (command 5, which the agent never answers), whose failure path
    // resets the block and logs the child in anew; that request is refused
    // (with the child's block page, or the login page when it meets nobody
    // logged in yet). The next ones see the lists.
    const std::string first = Fetch(kSchoolHost);
    EXPECT_TRUE(first == BlockPage() || first == BlockPage("blocklogin.html")) << first;
    EXPECT_EQ(Fetch(kListedHost), kPage);
    EXPECT_EQ(Fetch(kGamesHost), BlockPage());
    EXPECT_EQ(Fetch(kSchoolHost), kPage);
}

} // namespace

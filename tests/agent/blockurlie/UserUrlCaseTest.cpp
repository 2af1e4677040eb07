// A row the address-block dialog writes is found by the agent's lookup for the
// same host in any letter case, Polish capitals included, as a client sends it.
#include "agent/GetUrlInfo.h"
#include "console/core/Schema.h"
#include "foundation/ui/TfrmBlockURL.h"
#include "platform/codepage/Codepage.h"
#include "platform/db/Database.h"
#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using platform::db::Table;

struct CaseFoldCase {
    const char* typed;  // UTF-8, as the parent types it in the dialog
    const char* sent;   // UTF-8 text of the Windows-1250 address a client sends
    const char* stored; // the host row the dialog writes
};

void PrintTo(const CaseFoldCase& c, std::ostream* os) {
    *os << c.typed << " / " << c.sent;
}

class CategoryDialog : public foundation::ui::TfrmBlockURL {
public:
    QString GetCategory() const override { return QStringLiteral("S"); }
};

class UserUrlCaseTest : public testing::TestWithParam<CaseFoldCase> {
protected:
    void SetUp() override {
        std::string folder = sandbox_.Root() + "/DB";
        ::mkdir(folder.c_str(), 0755);
        database_ = std::make_unique<platform::db::Database>(folder, "haslo-testowe");
        database_->Connect(true);
        database_->CreateTable(console::TableDefByName("userurl"));
        table_ = std::make_unique<Table>(*database_, "userurl");
        table_->Open();
    }

    testing_support::TestSandbox sandbox_;
    std::unique_ptr<platform::db::Database> database_;
    std::unique_ptr<Table> table_;
};

TEST_P(UserUrlCaseTest, BlockedHostIsFoundForTheAddressAClientSends) {
    const CaseFoldCase& c = GetParam();
    CategoryDialog dialog;
    dialog.Init(*table_, QString::fromUtf8(c.typed), false, false);
    dialog.SetLevel(1); // the host and its subdomains; 0 would be the whole top-level domain
    ASSERT_TRUE(dialog.Apply());
    table_->First();
    EXPECT_EQ(table_->FieldByName("host").AsString(), c.stored);

    // The agent gets the client's Windows-1250 bytes converted to UTF-8.
    std::string address = platform::FromCp1250(platform::ToCp1250(c.sent));
    std::string category;
    EXPECT_EQ(agent::GetUrlInfo(*table_, address, category), agent::urlBlocked) << address;
    EXPECT_EQ(category, "S");
}

INSTANTIATE_TEST_SUITE_P(
    PolishCapitals, UserUrlCaseTest,
    testing::Values(CaseFoldCase{"http://ŁÓDŹ.pl/", "http://ŁÓDŹ.PL/", "łódź.pl"},
                    CaseFoldCase{"http://łódź.pl/", "http://ŁÓDŹ.pl/index.html", "łódź.pl"},
                    CaseFoldCase{"ŁÓDŹ.pl", "http://www.łódź.pl/", "łódź.pl"},
                    CaseFoldCase{"http://ŻÓŁW.pl/", "http://sklep.Żółw.PL/", "żółw.pl"},
                    CaseFoldCase{"http://ĄĆĘŃŚ.pl/", "http://ąćęńś.pl/", "ąćęńś.pl"},
                    CaseFoldCase{"http://ąćęńś.pl/", "http://ĄĆĘŃŚ.pl/", "ąćęńś.pl"},
                    CaseFoldCase{"http://ŠŤŽĽŘŮŐÜ.cz/", "http://šťžľřůőü.CZ/", "šťžľřůőü.cz"},
                    CaseFoldCase{"http://šťžľřůőü.cz/", "http://ŠŤŽĽŘŮŐÜ.cz/", "šťžľřůőü.cz"}));

} // namespace

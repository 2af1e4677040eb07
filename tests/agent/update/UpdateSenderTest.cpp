/*
 * Tests PrepareUpdateSend and MarkUserUrlSent against the userurl table of the sandboxed
 * installation. The constructor empties the table, AddUserUrl appends rows with an optional send
 * flag, and SendFlags reads the flags back in table order. PrepareUpdateSend returns a "dbver="
 * parameter built from the last version row, and writes the unsent rows to update.snd in
 * Windows-1250.
 */
#include "agent/update/UpdateSender.h"

#include "platform/codepage/Codepage.h"
#include "platform/db/Table.h"
#include "tests/agent/update/UpdateFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::db::Access;
using platform::db::Table;

class UpdateSenderTest : public update_tests::InstallationTest {
protected:
    // Deletes at the cursor until Eof, so the shipped userurl rows do not appear in the files and
    // flags these tests check.
    UpdateSenderTest() {
        Table userUrl(*database, "userurl", Access::ReadWrite);
        userUrl.First();
        while (!userUrl.Eof())
            userUrl.Delete();
    }

    // send: "" leaves the field never written.
    void AddUserUrl(const std::string& host, const std::string& path, const std::string& category,
                    bool allow, const std::string& send) {
        Table userUrl(*database, "userurl", Access::ReadWrite);
        userUrl.Append();
        userUrl.FieldByName("host").SetAsString(host);
        userUrl.FieldByName("path").SetAsString(path);
        userUrl.FieldByName("category").SetAsString(category);
        userUrl.FieldByName("allow").SetAsBoolean(allow);
        // An empty `send` leaves the field null. The tests show such a row treated as unsent, like
        // "False".
        if (!send.empty())
            userUrl.FieldByName("send").SetAsString(send);
        userUrl.Post();
    }

    std::vector<bool> SendFlags() {
        std::vector<bool> flags;
        Table userUrl(*database, "userurl", Access::ReadOnly);
        for (userUrl.First(); !userUrl.Eof(); userUrl.Next())
            flags.push_back(userUrl.FieldByName("send").AsBoolean());
        return flags;
    }

    std::string sendFile = updatesDir + "update.snd";
};

TEST_F(UpdateSenderTest, UnsentRowsAreWrittenInHostOrder) {
    AddUserUrl("zebra.pl", "", "P", false, "");
    AddUserUrl("wysłany.pl", "", "S", false, "True");
    AddUserUrl("mąka.pl", "/gry/", "", true, "False");
    AddUserUrl("abc.pl", "", "V", false, "");

    const std::string param = agent::PrepareUpdateSend(Host());

    // The parameter is compared with the Windows-1250 form of the version, not its UTF-8 form.
    EXPECT_EQ(param, "dbver=" + platform::ToCp1250(LastVersionRow()[0]));
    // Rows are written sorted by host, with the sent row left out. Each line holds host, path, an
    // empty document, category and `allow` as 0 or 1.
    EXPECT_EQ(platform::FromCp1250(update_tests::ReadFile(sendFile)),
              "abc.pl\t\t\tV\t0\r\nmąka.pl\t/gry/\t\t\t1\r\nzebra.pl\t\t\tP\t0\r\n");
}

TEST_F(UpdateSenderTest, NothingToSendLeavesNoFile) {
    AddUserUrl("wysłany.pl", "", "S", false, "True");
    // A stale update.snd is deleted when no row is unsent.
    update_tests::WriteFile(sendFile, "stary\r\n");

    const std::string param = agent::PrepareUpdateSend(Host());

    EXPECT_EQ(param, "dbver=" + platform::ToCp1250(LastVersionRow()[0]));
    EXPECT_FALSE(fs::exists(sendFile));
}

TEST_F(UpdateSenderTest, MarkingSetsEveryRowSent) {
    AddUserUrl("a.pl", "", "P", false, "");
    AddUserUrl("b.pl", "", "P", false, "True");
    AddUserUrl("c.pl", "", "P", false, "False");

    agent::MarkUserUrlSent(Host());

    // Null, "False" and "True" flags alike all become true, so a following PrepareUpdateSend finds
    // nothing and writes no file.
    EXPECT_EQ(SendFlags(), std::vector<bool>({true, true, true}));
    agent::PrepareUpdateSend(Host());
    EXPECT_FALSE(fs::exists(sendFile));
}

} // namespace

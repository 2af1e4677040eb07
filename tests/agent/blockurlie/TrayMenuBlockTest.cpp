// The tray menu's "Zablokuj stronę" and "Odblokuj stronę" open the agent's
// dialog with an address the parent types.
#include "agent/DataModule.h"
#include "agent/FrmMain.h"
#include "agent/TfrmBlockURLIE.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/agent/AgentInstallation.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using agent_testing::AgentInstallation;

class TrayMenuBlockTest : public testing::Test {
protected:
    void SetUp() override {
        parent_ = install_.AddUser({.name = "Mama", .password = "m", .parent = true});
        dm_ = std::make_unique<agent::TdmMain>(install_.InstallDir());
        form_ = std::make_unique<agent::TfrmMain>(*dm_, true);
        ASSERT_TRUE(dm_->LoadUserProfileByID(parent_));
        form_->UpdateTrayState();
    }

    // Triggers the menu item; Act works in the dialog it opens.
    void Choose(const char* item, std::function<void(agent::TfrmBlockURLIE&)> act) {
        QTimer::singleShot(0, [&, act] {
            auto* dialog = qobject_cast<agent::TfrmBlockURLIE*>(QApplication::activeModalWidget());
            dialogShown_ = dialog != nullptr;
            modalWindow_ = platform::ipc::FindWindow("TfrmBlockURLIE", std::nullopt);
            if (dialog)
                act(*dialog);
            else
                QApplication::closeAllWindows();
        });
        form_->findChild<QAction*>(item)->trigger();
    }

    bool Listed(const std::string& host, bool allow, const std::string& category) {
        auto database = install_.OpenDatabase();
        platform::db::Table rows(*database, "userurl");
        rows.Open();
        rows.SetIndex("idxHost");
        return rows.FindKey({host, "", ""}) && rows.FieldByName("allow").AsBoolean() == allow &&
               rows.FieldByName("category").AsString() == category;
    }

    AgentInstallation install_;
    int parent_ = 0;
    std::unique_ptr<agent::TdmMain> dm_;
    std::unique_ptr<agent::TfrmMain> form_;
    bool dialogShown_ = false;
    platform::ipc::HWND modalWindow_ = 0;
};

TEST_F(TrayMenuBlockTest, BlockItemOpensTheTypedDialogAsTheModalWindow) {
    Choose("mmiBlockURL", [](agent::TfrmBlockURLIE& dialog) {
        auto* typed = dialog.findChild<QLineEdit*>("edtTypedURLBlock");
        EXPECT_TRUE(typed->isVisible());
        QTest::keyClicks(typed, "www.Zakazana.pl");
        dialog.findChild<QRadioButton*>("rbDrugs")->setChecked(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialogShown_);
    EXPECT_NE(modalWindow_, 0u);
    EXPECT_EQ(platform::ipc::FindWindow("TfrmBlockURLIE", std::nullopt), 0u);
    EXPECT_TRUE(Listed("zakazana.pl", false, "D"));
}

TEST_F(TrayMenuBlockTest, UnblockItemWritesAnAllowRowAndCancelWritesNothing) {
    Choose("mmiUnBlockURL", [](agent::TfrmBlockURLIE& dialog) {
        auto* typed = dialog.findChild<QLineEdit*>("edtTypedURLUnBlock");
        EXPECT_TRUE(typed->isEnabled());
        QTest::keyClicks(typed, "dozwolona.pl");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    ASSERT_TRUE(dialogShown_);
    EXPECT_FALSE(Listed("dozwolona.pl", true, ""));

    Choose("mmiUnBlockURL", [](agent::TfrmBlockURLIE& dialog) {
        QTest::keyClicks(dialog.findChild<QLineEdit*>("edtTypedURLUnBlock"), "dozwolona.pl");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    });
    EXPECT_TRUE(Listed("dozwolona.pl", true, ""));
}

} // namespace

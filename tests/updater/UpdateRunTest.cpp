// The update run from the window's button, against the local update server
// and a stand-in agent that logs the commands it gets.
#include "foundation/core/AgentChannel.h"
#include "foundation/core/SharedBlock.h"
#include "platform/codepage/Codepage.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/foundation/AgentInstallation.h"
#include "tests/foundation/ui/ModalAnswer.h"
#include "tests/updater/LocalUpdateServer.h"
#include "ui_TfrmMain.h"
#include "ui_TfrmShowRtf.h"
#include "updater/TfrmMain.h"
#include "updater/TfrmShowRtf.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::SigningKey;
using testing_support::WriteFile;

class UpdateRun : public ::testing::Test {
protected:
    UpdateRun() {
        auto settings =
            platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                        platform::Access::ReadWrite, true);
        settings.WriteString("UpdatePublicKey", key.PublicHex());
        settings.WriteString("UpdateServerUrl", server.Url("/cgi-bin/vigilor-upg.pl"));
        install.StartAgent();
        window = std::make_unique<updater::TfrmMain>(install.InstallDir(), false);
    }

    std::string Log() const { return window->ui().memLog->toPlainText().toStdString(); }
    bool AgentGot(const std::string& entry) const {
        return ReadFile(install.AgentLog()).find(entry) != std::string::npos;
    }

    foundation_test::AgentInstallation install;
    SigningKey key;
    updater_test::LocalUpdateServer server{install.Sandbox().Root() + "/server"};
    std::string updates = install.InstallDir() + "Updates/";
    std::unique_ptr<updater::TfrmMain> window; // reads the settings above
};

// A script that downloads an archive and then a plain file lists the plain
// file first, then the archive's files; the request carries the agent's
// parameters, the switch for program files and the unsent addresses.
TEST_F(UpdateRun, InstallListPutsPlainFilesBeforeArchiveFiles) {
    updater_test::ZipWriter(server.Folder() + "/cgi-bin/a.zip")
        .SignedFile("x.dif", "x", key)
        .Close();
    key.Sign(server.Folder() + "/cgi-bin/a.zip");
    server.List("cgi-bin/a.zip", key);
    server.AddFile("cgi-bin/b.txt", "b", &key);
    server.Script("file a.zip\r\nfile b.txt\r\n");
    WriteFile(updates + "update.snd", "nowy.pl\t\t\tS\t1\r\n");
    foundation::Shared()->FParam1.Set("dbver=7");

    QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton);

    const auto& files = window->Run().InstallFiles();
    ASSERT_EQ(files.size(), 2u) << Log();
    EXPECT_EQ(files[0], updates + "b.txt");
    ASSERT_EQ(window->Run().TempDirs().size(), 1u);
    EXPECT_EQ(files[1], window->Run().TempDirs()[0] + "x.dif");
    EXPECT_TRUE(
        fs::path(window->Run().TempDirs()[0]).parent_path().filename().string().starts_with("vg"));
    EXPECT_TRUE(AgentGot("cmd=18 lparam=" + std::to_string(window->Handle())));
    EXPECT_TRUE(AgentGot("cmd=19 lparam=" + std::to_string(window->Handle())));
    EXPECT_EQ(foundation::Shared()->FParam, 0);

    const std::string body = server.PostBody(1);
    for (const char* field :
         {"name=\"appversion\"\r\n\r\n1.0.13\r\n", "name=\"dbver\"\r\n\r\n7\r\n",
          "name=\"upgradeexefiles\"\r\n\r\n0\r\n", "name=\"userurl\"; filename="})
        EXPECT_NE(body.find(field), std::string::npos) << field;
    // Clean-up: the run's own files and the archive go; the stand-in agent
    // reports no installation, so nothing of the failed one stays, its
    // unpack folder included.
    EXPECT_FALSE(fs::exists(updates + "update.snd"));
    EXPECT_FALSE(fs::exists(updates + "update.lst"));
    EXPECT_FALSE(fs::exists(updates + "update.man"));
    EXPECT_FALSE(fs::exists(updates + "a.zip"));
    EXPECT_FALSE(fs::exists(updates + "b.txt"));
    EXPECT_FALSE(fs::exists(window->Run().TempDirs()[0]));
    EXPECT_NE(Log().find("Instaluję pliki"), std::string::npos);
    EXPECT_TRUE(window->ui().btnExit->isEnabled());
}

// The update button aborts the running request: the agent records a failed
// update (command 19 with FParam 1) and nothing downloaded is left.
TEST_F(UpdateRun, ButtonDuringTheRequestAborts) {
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    server.Script("file big.bin\r\n");
    bool clicked = false;
    QObject::connect(window->ui().pgRecv, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && !clicked) {
            clicked = true;
            EXPECT_EQ(window->ui().btnUpdate->text(), "Przerwij");
            EXPECT_FALSE(window->ui().btnExit->isEnabled());
            QTimer::singleShot(0,
                               [&] { QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton); });
        }
    });

    QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton);

    EXPECT_TRUE(clicked);
    EXPECT_NE(Log().find("Aktualizacja przerwana przez użytkownika"), std::string::npos) << Log();
    EXPECT_TRUE(AgentGot("cmd=19"));
    EXPECT_EQ(foundation::Shared()->FParam, 1);
    EXPECT_FALSE(fs::exists(updates + "big.bin"));
    EXPECT_FALSE(fs::exists(updates + "big.bin.part"));
    foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    EXPECT_EQ(settings.Record.FLastUpdate, 0.0);
    EXPECT_EQ(window->ui().btnUpdate->text(), "&Aktualizuj");
}

// Closing the window mid-transfer ends the program's loop and so the
// transfer: an abort, logged as one, never a finished download.
TEST_F(UpdateRun, WindowClosedDuringTheTransferIsAnAbort) {
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    server.Script("file big.bin\r\n");
    window->show();
    bool closed = false;
    QObject::connect(window->ui().pgRecv, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0 && !closed) {
            closed = true;
            window->close();
        }
    });
    QTimer::singleShot(0, [&] { QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton); });
    QApplication::exec();

    EXPECT_TRUE(closed);
    EXPECT_NE(Log().find("Aktualizacja przerwana przez użytkownika"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Pobieranie pliku zakończone"), std::string::npos) << Log();
    EXPECT_EQ(foundation::Shared()->FParam, 1);
    EXPECT_FALSE(fs::exists(updates + "big.bin"));
    EXPECT_FALSE(fs::exists(updates + "big.bin.part"));
}

// The proxy of the settings record, with its credentials, carries the run.
TEST_F(UpdateRun, ProxyOfTheSettingsRecordCarriesTheRequest) {
    updater_test::LocalUpdateServer proxy(install.Sandbox().Root() + "/proxy",
                                          {nullptr, "rodzic:haslo"});
    foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    settings.Record.FProxy.FEnabled = true;
    settings.Record.FProxy.FServer.Set("127.0.0.1");
    settings.Record.FProxy.FPort = proxy.Port();
    settings.Record.FProxy.FUser.Set("rodzic");
    settings.Record.FProxy.FPassword.Set("haslo");
    settings.Save();
    window = std::make_unique<updater::TfrmMain>(install.InstallDir(), false);
    server.Script("");

    QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton);

    EXPECT_EQ(proxy.ProxyLog(),
              std::vector<std::string>{"auth-ok POST " + server.Url("/cgi-bin/vigilor-upg.pl")});
    EXPECT_NE(Log().find("Pobieranie plików aktualizacji zakończone"), std::string::npos) << Log();
}

// The server's message and news document come in the skin of the settings
// record, as the window does.
TEST_F(UpdateRun, ScriptMessagesComeInTheSkin) {
    foundation::TSettings settings(install.InstallDir() + foundation::kSettingsFileName);
    settings.Load();
    settings.Record.FSkin = 2;
    settings.Save();
    window = std::make_unique<updater::TfrmMain>(install.InstallDir(), false);
    server.AddFile("cgi-bin/news.html", "<p>Nowości</p>", &key);
    server.Script(platform::ToCp1250("msg Nowa baza słów\r\nmsgfile news.html\r\n"));
    const QString skin = window->ThemeEngine().StyleSheet();
    ASSERT_FALSE(skin.isEmpty());
    QStringList shown;
    ui_test::AnswerNextModal([&](QWidget& box) {
        shown << box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        EXPECT_EQ(box.styleSheet(), skin);
        ui_test::AnswerNextModal([&](QWidget& news) {
            auto* frmNews = qobject_cast<updater::TfrmShowRtf*>(&news);
            ASSERT_NE(frmNews, nullptr);
            shown << frmNews->ui().RichView->toPlainText();
            EXPECT_EQ(frmNews->styleSheet(), skin);
            frmNews->ui().btnClose->click();
        });
        box.findChild<QPushButton*>()->click();
    });

    QTest::mouseClick(window->ui().btnUpdate, Qt::LeftButton);

    EXPECT_EQ(shown, (QStringList{"Nowa baza słów", "Nowości"})) << Log();
    EXPECT_NE(Log().find("\tNowa baza słów"), std::string::npos) << Log();
}

} // namespace

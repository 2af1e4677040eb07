// The HTTP update component against the local update server: the request's
// bytes, retries, abort, proxy, TLS, every script command and the unpacking.
#include "foundation/update/QMHttpUpdate.h"
#include "platform/codepage/Codepage.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/common/TestSandbox.h"
#include "tests/updater/LocalUpdateServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using foundation::TQMHttpUpdate;
using foundation::TStrings;
using testing_support::ReadFile;
using testing_support::SigningKey;
using testing_support::WriteFile;
using updater_test::LocalUpdateServer;
using updater_test::ZipWriter;

class HttpUpdateTest : public ::testing::Test {
public: // the case tables reach in
    HttpUpdateTest() {
        fs::create_directories(updates);
        http.SetFilesToRecvDir(updates);
        http.SetFilesToSendDir(updates);
        http.SetUnzipDir(updates);
        http.PublicKeyHex = key.PublicHex();
        http.URLToUpdate = server.Url("/cgi-bin/vigilor-upg.pl");
        http.SetAppVersionFromResource(false);
        http.SetAppVersion("1.0.13");
        http.OnAddToLog = [this](TQMHttpUpdate*, const std::string& line) { log.push_back(line); };
    }

    bool Logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
    int LoggedCount(const std::string& text) const {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    // Names in the update folder, sorted.
    std::vector<std::string> UpdateFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(updates))
            if (!entry.is_directory())
                names.push_back(fs::relative(entry.path(), updates).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    int Requests(const std::string& hit) const {
        auto hits = server.Hits();
        return static_cast<int>(std::count(hits.begin(), hits.end(), hit));
    }

    testing_support::TestSandbox sandbox;
    std::string updates = sandbox.Root() + "/Updates/";
    SigningKey key;
    LocalUpdateServer server{sandbox.Root() + "/server"};
    TQMHttpUpdate http;
    std::vector<std::string> log;
};

// The request's body, byte for byte: the plain fields in their order, a
// repeated name sending the first line's value, the always-present empty
// field, then the file part.
TEST_F(HttpUpdateTest, PostSendsTheFieldsInOrderByteForByte) {
    server.Script("");
    WriteFile(updates + "update.snd", "gry.pl\t/\t\tS\t1\r\n");
    http.AppName = "Vigilor";
    http.ParamsOptions = {foundation::updSendAppName, foundation::updSendAppVersion};
    http.Params = {"dbver=1.0", "DBVER=2.0", "upgradeexefiles=0", "bez-rownosci"};
    http.FilesToSend = {"userurl=update.snd"};
    ASSERT_TRUE(http.Update());

    const std::string type = server.PostType(1);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.substr(0, prefix.size()), prefix);
    const std::string b = "--" + type.substr(prefix.size());
    auto field = [&](const std::string& name, const std::string& value) {
        return b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
               "\r\n";
    };
    const std::string expected =
        field("appname", "Vigilor") + field("appversion", "1.0.13") + field("dbver", "1.0") +
        field("DBVER", "1.0") + field("upgradeexefiles", "0") + field("", "") + field("", "") + b +
        "\r\nContent-Disposition: form-data; name=\"userurl\"; filename=\"" + updates +
        "update.snd\"\r\nContent-Type: binary-data\r\n\r\ngry.pl\t/\t\tS\t1\r\n\r\n" + b + "--\r\n";
    EXPECT_EQ(server.PostBody(1), expected);
}

// Machine facts come in the fixed order; an empty Params still ends the plain
// fields with the empty one.
TEST_F(HttpUpdateTest, MachineFactsComeInTheirOrder) {
    server.Script("");
    http.ParamsOptions = {foundation::updSendAppName,        foundation::updSendAppVersion,
                          foundation::updSendCpuInfo,        foundation::updSendWinVer,
                          foundation::updSendSysVolSerialNo, foundation::updSendBiosDate};
    ASSERT_TRUE(http.Update());
    std::vector<std::string> names;
    const std::string body = server.PostBody(1);
    const std::string marker = "form-data; name=\"";
    for (std::size_t at = body.find(marker); at != std::string::npos;
         at = body.find(marker, at + 1)) {
        std::size_t start = at + marker.size();
        names.push_back(body.substr(start, body.find('"', start) - start));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"appname", "appversion", "cpumanufacture", "cpuname",
                                               "cpufreq", "winver", "winverno", "wintype", "sysvol",
                                               "sysvolserialno", "biosdate", ""}));
}

TEST_F(HttpUpdateTest, PostAndDownloadSurviveAServerThatFailsTwice) {
    server.Script("file a.txt\r\n");
    server.AddFile("cgi-bin/a.txt", "zawartość", &key);
    server.Rules(R"({"POST": {"fail": 2}, "cgi-bin/a.txt": {"fail": 2}})");
    http.MaxRetries = 3;
    ASSERT_TRUE(http.Update()) << http.ErrorMsg;
    EXPECT_EQ(Requests("POST /cgi-bin/vigilor-upg.pl"), 3);
    EXPECT_EQ(Requests("GET /cgi-bin/a.txt"), 3);
    EXPECT_TRUE(Logged("Ponowne łączenie z serwerem (próba 2 z 3). Poprzednia próba zakończyła się "
                       "błędem: HTTP/1.0 500 Planned failure 1"));
    EXPECT_TRUE(Logged("Ponowne łączenie z serwerem (próba 3 z 3)"));
    EXPECT_TRUE(Logged("Ponowne pobieranie pliku (próba 3 z 3)"));
    EXPECT_EQ(ReadFile(updates + "a.txt"), "zawartość");
    EXPECT_EQ(http.FilesRecvList(), TStrings{updates + "a.txt"});
}

TEST_F(HttpUpdateTest, ServerDownIsTriedMaxRetriesTimes) {
    http.URLToUpdate = "http://127.0.0.1:" + std::to_string(updater_test::ClosedPort()) + "/x.pl";
    http.MaxRetries = 5;
    int retries = 0;
    http.OnPostDataRetry = [&](TQMHttpUpdate*, int) { ++retries; };
    EXPECT_FALSE(http.Update());
    EXPECT_EQ(retries, 4);
    for (int n = 2; n <= 5; ++n)
        EXPECT_TRUE(Logged("(próba " + std::to_string(n) + " z 5)")) << n;
    ASSERT_FALSE(http.ErrorMsg.empty());
    EXPECT_TRUE(Logged("Błąd połączenia z serwerem. Kod błędu: " + http.ErrorMsg));
    EXPECT_EQ(log.back(), "Aktualizacja zakończona niepowodzeniem. Kod błędu: " + http.ErrorMsg);
}

TEST_F(HttpUpdateTest, MaxRetriesBelowTwoMakesOneTry) {
    server.Rules(R"({"POST": {"fail": 5}})");
    for (int maxRetries : {0, 1}) {
        http.MaxRetries = maxRetries;
        EXPECT_FALSE(http.Update());
    }
    EXPECT_EQ(Requests("POST /cgi-bin/vigilor-upg.pl"), 2);
    EXPECT_FALSE(Logged("Ponowne"));
}

// Abort from the progress event (a window's button runs there, inside the
// event loop the component keeps running): no retry, nothing left behind.
TEST_F(HttpUpdateTest, AbortInTheMiddleOfADownloadLeavesNothing) {
    server.Script("file big.bin\r\n");
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    http.OnHttpRecv = [](TQMHttpUpdate* sender, std::int64_t count) {
        if (count >= 65536)
            sender->Abort();
    };
    EXPECT_FALSE(http.Update());
    EXPECT_TRUE(http.Aborted());
    EXPECT_EQ(log.back(), "Aktualizacja przerwana przez użytkownika");
    EXPECT_FALSE(Logged("Ponowne"));
    EXPECT_EQ(Requests("GET /cgi-bin/big.bin"), 1);
    EXPECT_TRUE(http.FilesRecvList().empty());
    EXPECT_EQ(UpdateFolder(), (std::vector<std::string>{"update.man", "update.man.sig"}));
}

// The program quitting (its window closed) ends the loop the transfer waits
// in: that is an abort, never a finished download.
TEST_F(HttpUpdateTest, QuittingMidTransferIsAnAbort) {
    server.Script("file big.bin\r\n");
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    http.OnHttpRecv = [](TQMHttpUpdate*, std::int64_t count) {
        if (count >= 65536)
            QCoreApplication::quit(); // what the last window closing does
    };
    // The run inside the program's own loop, as the window's button runs it.
    bool result = true;
    QTimer::singleShot(0, [&] { result = http.Update(); });
    QCoreApplication::exec();
    EXPECT_FALSE(result);
    EXPECT_TRUE(http.Aborted());
    EXPECT_FALSE(Logged("Pobieranie pliku zakończone"));
    EXPECT_EQ(log.back(), "Aktualizacja przerwana przez użytkownika");
    EXPECT_TRUE(http.FilesRecvList().empty());
    EXPECT_EQ(UpdateFolder(), (std::vector<std::string>{"update.man", "update.man.sig"}));
}

// A script cut off on its way is never run, not even its first lines.
TEST_F(HttpUpdateTest, CutOffScriptIsNotRun) {
    server.AddFile("cgi-bin/a.txt", "plik a", &key);
    server.Script("msg pierwsza\r\nfile a.txt\r\n");
    server.Rules(R"({"POST": {"truncate": 8}})");
    http.MaxRetries = 1;
    http.OnStdCmd_Msg = [](TQMHttpUpdate*, bool&, const std::string&) {
        ADD_FAILURE() << "a line of a cut-off script ran";
    };
    EXPECT_FALSE(http.Update());
    EXPECT_EQ(Requests("GET /cgi-bin/update.man"), 0);
    EXPECT_TRUE(Logged("Błąd połączenia z serwerem. Kod błędu: "));
}

// A server that stops sending fails the transfer after ReadTimeout seconds,
// as any failed try, and the download leaves nothing.
TEST_F(HttpUpdateTest, StalledDownloadFailsAfterTheReadTimeout) {
    server.Script("file big.bin\r\n");
    server.AddFile("cgi-bin/big.bin", std::string(1 << 20, 'x'), &key);
    server.Rules(R"({"cgi-bin/big.bin": {"stall": 65536}})");
    http.ReadTimeout = 1;
    http.MaxRetries = 2;
    EXPECT_FALSE(http.Update());
    EXPECT_FALSE(http.Aborted());
    EXPECT_EQ(Requests("GET /cgi-bin/big.bin"), 2);
    EXPECT_TRUE(Logged("Ponowne pobieranie pliku (próba 2 z 2)"));
    EXPECT_TRUE(Logged("Błąd pobrania pliku. Kod błędu: "));
    EXPECT_EQ(UpdateFolder(), (std::vector<std::string>{"update.man", "update.man.sig"}));
}

TEST_F(HttpUpdateTest, ProxyCredentialsReachTheProxy) {
    LocalUpdateServer proxy(sandbox.Root() + "/proxy", {nullptr, "rodzic:tajne haslo"});
    server.Script("file a.txt\r\n");
    server.AddFile("cgi-bin/a.txt", "przez proxy", &key);
    http.Proxy = {"127.0.0.1", proxy.Port(), "rodzic", "tajne haslo"};
    ASSERT_TRUE(http.Update()) << http.ErrorMsg;
    EXPECT_EQ(proxy.ProxyLog(),
              (std::vector<std::string>{"auth-ok POST " + server.Url("/cgi-bin/vigilor-upg.pl"),
                                        "auth-ok GET " + server.Url("/cgi-bin/update.man"),
                                        "auth-ok GET " + server.Url("/cgi-bin/update.man.sig"),
                                        "auth-ok GET " + server.Url("/cgi-bin/a.txt")}));
    EXPECT_EQ(ReadFile(updates + "a.txt"), "przez proxy");

    http.Proxy.Password = "zle";
    EXPECT_FALSE(http.Update());
    EXPECT_NE(http.ErrorMsg.find("407"), std::string::npos) << http.ErrorMsg;
}

// The server's certificate is checked: against the test CA the run works,
// against the system's store it fails before anything is sent.
TEST_F(HttpUpdateTest, HttpsChecksTheServerCertificate) {
    updater_test::TestCertificates certificates(sandbox.Root());
    LocalUpdateServer secure(sandbox.Root() + "/secure", {&certificates, ""});
    secure.Script("file a.txt\r\n");
    secure.AddFile("cgi-bin/a.txt", "bezpiecznie", &key);
    http.URLToUpdate = secure.Url("/cgi-bin/vigilor-upg.pl");
    http.UseSSL = true;
    http.MaxRetries = 1;
    EXPECT_FALSE(http.Update());
    EXPECT_NE(http.ErrorMsg.find("certificate"), std::string::npos) << http.ErrorMsg;
    EXPECT_TRUE(secure.Hits().empty());

    http.CAFile = certificates.caFile;
    ASSERT_TRUE(http.Update()) << http.ErrorMsg;
    EXPECT_EQ(ReadFile(updates + "a.txt"), "bezpiecznie");

    http.URLToUpdate = server.Url("/cgi-bin/vigilor-upg.pl"); // plain HTTP refused with UseSSL
    EXPECT_FALSE(http.Update());
    EXPECT_TRUE(server.Hits().empty());
}

// What each script line does, with the events it raises.
struct ScriptCase {
    const char* name;
    std::string script;
    bool result;
    std::function<void(HttpUpdateTest&, TQMHttpUpdate&, const std::vector<std::string>& events)>
        check;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptTest : public HttpUpdateTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, RunsTheLine) {
    server.AddFile("cgi-bin/a.txt", "plik a", &key);
    server.List("cgi-bin/a.txt", key, "b.txt");
    server.AddFile("cgi-bin/news.html", "<p>Nowości</p>", &key);
    server.Script(GetParam().script);
    std::vector<std::string> events;
    http.OnCmd = [&](TQMHttpUpdate*, bool&, const std::string& cmd, const TStrings& params,
                     const std::string&) {
        events.push_back("cmd " + cmd + " " + std::to_string(params.size()));
    };
    http.OnStdCmdParamsError = [&](TQMHttpUpdate*, const std::string& cmd, const TStrings&,
                                   const std::string&) { events.push_back("paramserror " + cmd); };
    http.OnStdCmd_Msg = [&](TQMHttpUpdate*, bool&, const std::string& text) {
        events.push_back("msg " + text);
    };
    http.OnStdCmd_MsgFile = [&](TQMHttpUpdate*, bool&, const std::string& document) {
        events.push_back("msgfile " + document);
    };
    http.OnStdCmd_Error = [&](TQMHttpUpdate*, bool&, const std::string& text) {
        events.push_back("error " + text);
    };
    http.OnStdCmd_File = [&](TQMHttpUpdate*, bool&, const std::string& file) {
        events.push_back("file " + file);
    };
    http.OnStdCmd_LastVersion = [&](TQMHttpUpdate*, bool&) { events.push_back("lastversion"); };
    EXPECT_EQ(http.Update(), GetParam().result) << http.ErrorMsg;
    GetParam().check(*this, http, events);
}

using Events = std::vector<std::string>;

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptTest,
    ::testing::Values(
        ScriptCase{"OnlyCommentsAndEmptyLines", "\r\n# komentarz\r\n\n#\r\n", true,
                   [](HttpUpdateTest& t, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(h.FilesToRecv(), 0);
                       // Empty lines reach OnCmd with the empty command; comments do not.
                       EXPECT_EQ(e, (Events{"cmd  0", "cmd  0"}));
                       EXPECT_EQ(t.Requests("GET /cgi-bin/a.txt"), 0);
                   }},
        ScriptCase{"LastVersionInCapitals", "LastVersion 1.0.13\r\n", true,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(h.LastVersion, "1.0.13");
                       EXPECT_TRUE(h.IsLastVersion);
                       EXPECT_EQ(e, Events{"lastversion"});
                   }},
        ScriptCase{"NewerVersion", "lastversion 1.0.14", true,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events&) {
                       EXPECT_EQ(h.LastVersion, "1.0.14");
                       EXPECT_FALSE(h.IsLastVersion);
                   }},
        ScriptCase{"LastVersionWithTwoParametersGoesToOnCmd", "lastversion 1 2", true,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(h.LastVersion, "");
                       EXPECT_EQ(e, (Events{"paramserror lastversion", "cmd lastversion 2"}));
                   }},
        // The server writes its script in Windows-1250.
        ScriptCase{"Message", platform::ToCp1250("msg Zażółć gęślą jaźń,  nowa baza słów\r\n"),
                   true,
                   [](HttpUpdateTest& t, TQMHttpUpdate&, const Events& e) {
                       EXPECT_EQ(e, Events{"msg Zażółć gęślą jaźń,  nowa baza słów"});
                       EXPECT_TRUE(t.Logged("Zażółć gęślą jaźń,  nowa baza słów"));
                   }},
        ScriptCase{"LongMessageIsCut", "msg " + std::string(300, 'm'), true,
                   [](HttpUpdateTest&, TQMHttpUpdate&, const Events& e) {
                       EXPECT_EQ(e, Events{"msg " + std::string(254, 'm')});
                   }},
        ScriptCase{"LongMessageIsCutByCharacters", platform::ToCp1250("msg " + Repeated("ż", 300)),
                   true,
                   [](HttpUpdateTest&, TQMHttpUpdate&, const Events& e) {
                       EXPECT_EQ(e, Events{"msg " + Repeated("ż", 254)});
                   }},
        ScriptCase{"ErrorStopsTheScript", "error Serwer w konserwacji\r\nfile a.txt\r\n", false,
                   [](HttpUpdateTest& t, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(e, Events{"error Serwer w konserwacji"});
                       EXPECT_EQ(h.ErrorMsg, "Serwer w konserwacji");
                       EXPECT_EQ(t.log.back(), "Aktualizacja zakończona niepowodzeniem. Kod błędu: "
                                               "Serwer w konserwacji");
                       EXPECT_EQ(t.Requests("GET /cgi-bin/a.txt"), 0);
                   }},
        ScriptCase{"ErrorWithoutText", "error", false,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(e, Events{"error "});
                       EXPECT_EQ(h.ErrorMsg, "");
                   }},
        ScriptCase{
            "FileByItsAddressName", "file a.txt\r\n", true,
            [](HttpUpdateTest& t, TQMHttpUpdate& h, const Events& e) {
                EXPECT_EQ(e, Events{"file " + t.updates + "a.txt"});
                EXPECT_EQ(h.FilesToRecv(), 1);
                EXPECT_EQ(h.FilesRecv(), 1);
                EXPECT_EQ(ReadFile(t.updates + "a.txt"), "plik a");
                EXPECT_EQ(t.UpdateFolder(), (Events{"a.txt", "update.man", "update.man.sig"}));
            }},
        ScriptCase{"FileUnderItsOwnName", "file " + std::string("a.txt b.txt"), true,
                   [](HttpUpdateTest& t, TQMHttpUpdate& h, const Events&) {
                       EXPECT_EQ(h.FilesRecvList(), TStrings{t.updates + "b.txt"});
                       EXPECT_EQ(ReadFile(t.updates + "b.txt"), "plik a");
                   }},
        ScriptCase{"DoubledDelimiterTakesTheEmptyField", "file  a.txt", false,
                   [](HttpUpdateTest& t, TQMHttpUpdate&, const Events& e) {
                       EXPECT_TRUE(e.empty());
                       EXPECT_EQ(t.Requests("GET /cgi-bin/a.txt"), 0);
                   }},
        ScriptCase{"MsgFileShowsTheDocument", "msgfile news.html", true,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(e, Events{"msgfile <p>Nowości</p>"});
                       EXPECT_EQ(h.FilesRecv(), 1);
                       EXPECT_TRUE(h.FilesRecvList().empty());
                   }},
        ScriptCase{"UnknownCommandIsSkipped", "pobierz a.txt\r\nlastversion 2", true,
                   [](HttpUpdateTest&, TQMHttpUpdate& h, const Events& e) {
                       EXPECT_EQ(e, (Events{"cmd pobierz 1", "lastversion"}));
                       EXPECT_EQ(h.LastVersion, "2");
                   }}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// "sourceurl" needs the server's port, known only when it runs.
// The mirror serves the files; the list comes from beside the script.
TEST_F(HttpUpdateTest, SourceUrlIsJoinedWithoutSeparator) {
    server.AddFile("suba.txt", "plik z sourceurl", &key);
    std::int64_t size = 0;
    std::string digest;
    ASSERT_TRUE(foundation::FileDigest(server.Folder() + "/suba.txt", size, digest));
    server.WriteList("cgi-bin", "serial\t1\na.txt\t" + std::to_string(size) + "\t" + digest + "\n",
                     key);
    server.Script("sourceurl " + server.Url("/sub") + "\r\nfile a.txt\r\n");
    ASSERT_TRUE(http.Update()) << http.ErrorMsg;
    EXPECT_EQ(ReadFile(updates + "a.txt"), "plik z sourceurl");
    EXPECT_EQ(Requests("GET /suba.txt"), 1);
}

TEST_F(HttpUpdateTest, WithoutStandardCommandsEveryLineGoesToOnCmd) {
    server.Script("file a.txt\r\nmsg x\r\n");
    http.HandleStdCmd = false;
    std::vector<std::string> commands;
    http.OnCmd = [&](TQMHttpUpdate*, bool&, const std::string& cmd, const TStrings&,
                     const std::string&) { commands.push_back(cmd); };
    ASSERT_TRUE(http.Update());
    EXPECT_EQ(commands, (std::vector<std::string>{"file", "msg"}));
    EXPECT_EQ(http.FilesToRecv(), 0);
    EXPECT_TRUE(http.FilesRecvList().empty());
}

TEST_F(HttpUpdateTest, LogOptionsFilterTheLevels) {
    server.AddFile("cgi-bin/a.txt", "plik a", &key);
    server.Script("file a.txt\r\n");
    http.LogOptions.erase(foundation::updLogRecvFiles);
    ASSERT_TRUE(http.Update());
    EXPECT_FALSE(Logged("Pobieranie pliku 1 z 1"));
    EXPECT_FALSE(Logged("Pobieranie pliku zakończone"));
    EXPECT_TRUE(Logged("Połączono z serwerem"));
    EXPECT_TRUE(Logged("Pobieranie plików aktualizacji zakończone"));
}

// A relative address is fetched beside the script's address, port included.
TEST_F(HttpUpdateTest, RelativeAddressIsFetchedBesideTheScript) {
    server.AddFile("cgi-bin/a.txt", "plik a", &key);
    server.Script("file a.txt\r\n");
    std::vector<std::string> events;
    http.OnHttpRecvBegin = [&](TQMHttpUpdate*, std::int64_t total) {
        events.push_back("begin " + std::to_string(total));
    };
    http.OnHttpSendBegin = [&](TQMHttpUpdate*, std::int64_t) { events.push_back("send"); };
    ASSERT_TRUE(http.Update());
    EXPECT_EQ(http.URLToRecv(), server.Url("/cgi-bin/a.txt"));
    // Every GET carries the Content-Type the update server expects.
    EXPECT_EQ(ReadFile(server.Folder() + "/types.log"),
              "/cgi-bin/update.man text/html\n/cgi-bin/update.man.sig text/html\n"
              "/cgi-bin/a.txt text/html\n");
    // The reply to the POST raises no receive events; the download does.
    EXPECT_EQ(events, (std::vector<std::string>{"send", "begin 6"}));
}

TEST_F(HttpUpdateTest, ArchivesAreUnpackedInEntryOrderWithoutTheirSignatures) {
    ZipWriter(server.Folder() + "/cgi-bin/pakiet.zip")
        .Folder("lista/")
        .SignedFile("lista/url.dif", "url", key)
        .SignedFile("word.dif", "word", key)
        .Close();
    key.Sign(server.Folder() + "/cgi-bin/pakiet.zip");
    server.List("cgi-bin/pakiet.zip", key);
    server.Script("file pakiet.zip\r\n");
    TStrings unpacked;
    http.OnUnzipEnd = [&](TQMHttpUpdate*, const std::string&, const TStrings& files) {
        unpacked = files;
    };
    ASSERT_TRUE(http.Update()) << http.ErrorMsg;
    EXPECT_EQ(unpacked, (TStrings{updates + "lista/url.dif", updates + "word.dif"}));
    EXPECT_EQ(ReadFile(updates + "lista/url.dif"), "url");
    EXPECT_TRUE(fs::exists(updates + "pakiet.zip")); // archives stay where they were saved
    EXPECT_TRUE(Logged("Dekompresja pliku zakończona"));
}

TEST_F(HttpUpdateTest, SecondArchiveCorruptFailsAfterTheFirstIsUnpacked) {
    ZipWriter(server.Folder() + "/cgi-bin/a.zip").SignedFile("a.dif", "a", key).Close();
    server.AddFile("cgi-bin/b.zip", "to nie jest archiwum", &key);
    key.Sign(server.Folder() + "/cgi-bin/a.zip");
    server.List("cgi-bin/a.zip", key);
    server.Script("file a.zip\r\nfile b.zip\r\n");
    std::vector<std::string> ends;
    http.OnUnzipEnd = [&](TQMHttpUpdate*, const std::string& archive, const TStrings&) {
        ends.push_back(archive);
    };
    EXPECT_FALSE(http.Update());
    EXPECT_EQ(ends, std::vector<std::string>{updates + "a.zip"});
    EXPECT_EQ(http.ErrorMsg, "Błąd dekompresji pliku: " + updates + "b.zip");
}

// What a hostile or broken server can do: each ends the request with a clear
// log line and leaves nothing that could be listed for installation.
struct HostileCase {
    const char* name;
    std::function<void(HttpUpdateTest&)> prepare;
    std::string logLine;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileServerTest : public HttpUpdateTest,
                          public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerTest, NothingIsLeftToInstall) {
    GetParam().prepare(*this);
    http.MaxRetries = 2;
    TStrings listed;
    http.OnStdCmd_File = [&](TQMHttpUpdate*, bool&, const std::string& f) { listed.push_back(f); };
    http.OnUnzipEnd = [&](TQMHttpUpdate*, const std::string&, const TStrings& files) {
        listed.insert(listed.end(), files.begin(), files.end());
    };
    EXPECT_FALSE(http.Update());
    EXPECT_TRUE(Logged(GetParam().logLine)) << ::testing::PrintToString(log);
    for (const std::string& file : listed)
        EXPECT_TRUE(file.ends_with(".zip"))
            << file; // only an archive was accepted, never its entries
    for (const std::string& name : UpdateFolder())
        EXPECT_TRUE(name.starts_with("evil.zip") || name.starts_with("link.zip") ||
                    name.starts_with("nosig.zip") || name.starts_with("update.man"))
            << name;
    EXPECT_FALSE(fs::exists(sandbox.Root() + "/evil.txt"));
    EXPECT_FALSE(fs::exists(sandbox.Root() + "/passwd"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServerTest,
    ::testing::Values(
        HostileCase{"ServerDown",
                    [](HttpUpdateTest& t) {
                        t.http.URLToUpdate =
                            "http://127.0.0.1:" + std::to_string(updater_test::ClosedPort()) +
                            "/u.pl";
                    },
                    "Błąd połączenia z serwerem. Kod błędu: "},
        HostileCase{"NotFound",
                    [](HttpUpdateTest& t) {
                        t.server.WriteList("cgi-bin",
                                           "serial\t1\nbrak.txt\t5\t" + std::string(64, '0') + "\n",
                                           t.key);
                        t.server.Script("file brak.txt\r\n");
                    },
                    "Błąd pobrania pliku. Kod błędu: HTTP/1.0 404"},
        HostileCase{"TruncatedDownload",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", std::string(100000, 'a'), &t.key);
                        t.server.Rules(R"({"cgi-bin/a.txt": {"truncate": 5000}})");
                        t.server.Script("file a.txt\r\n");
                    },
                    "Błąd pobrania pliku. Kod błędu: "},
        HostileCase{"MissingSignature",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", "bez podpisu", nullptr);
                        t.server.Script("file a.txt\r\n");
                    },
                    "Brak listy plików aktualizacji: "},
        HostileCase{"SignatureOfAnotherKey",
                    [](HttpUpdateTest& t) {
                        SigningKey other;
                        t.server.AddFile("cgi-bin/a.txt", "obcy podpis", &other);
                        t.server.Script("file a.txt\r\n");
                    },
                    "Nieprawidłowy podpis listy plików aktualizacji: "},
        HostileCase{"SignedNewsWithAnotherKey",
                    [](HttpUpdateTest& t) {
                        SigningKey other;
                        t.server.AddFile("cgi-bin/news.html", "<p>x</p>", &other);
                        t.server.Script("msgfile news.html\r\n");
                        t.http.OnStdCmd_MsgFile = [](TQMHttpUpdate*, bool&, const std::string&) {
                            ADD_FAILURE() << "an unverified document was shown";
                        };
                    },
                    "Nieprawidłowy podpis dokumentu: news.html"},
        HostileCase{"ZipWithParentEntries",
                    [](HttpUpdateTest& t) {
                        ZipWriter(t.server.Folder() + "/cgi-bin/evil.zip")
                            .SignedFile("ok.dif", "ok", t.key)
                            .SignedFile("../evil.txt", "zło", t.key)
                            .Close();
                        t.key.Sign(t.server.Folder() + "/cgi-bin/evil.zip");
                        t.server.List("cgi-bin/evil.zip", t.key);
                        t.server.Script("file evil.zip\r\n");
                    },
                    "Pozycja archiwum spoza folderu docelowego: ../evil.txt"},
        HostileCase{"ZipWithSymlink",
                    [](HttpUpdateTest& t) {
                        ZipWriter(t.server.Folder() + "/cgi-bin/link.zip")
                            .Symlink("passwd", "/etc/passwd")
                            .Close();
                        t.key.Sign(t.server.Folder() + "/cgi-bin/link.zip");
                        t.server.List("cgi-bin/link.zip", t.key);
                        t.server.Script("file link.zip\r\n");
                    },
                    "Dowiązanie symboliczne w archiwum: passwd"},
        HostileCase{"ZipEntryWithoutSignature",
                    [](HttpUpdateTest& t) {
                        ZipWriter(t.server.Folder() + "/cgi-bin/nosig.zip")
                            .File("word.dif", "bez podpisu")
                            .Close();
                        t.key.Sign(t.server.Folder() + "/cgi-bin/nosig.zip");
                        t.server.List("cgi-bin/nosig.zip", t.key);
                        t.server.Script("file nosig.zip\r\n");
                    },
                    "Brak podpisu pliku w archiwum: word.dif"},
        HostileCase{"FileLineNamingEtcPasswd",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", "root::0:0::/:/bin/sh", &t.key);
                        t.server.Script("file a.txt /etc/passwd\r\n");
                    },
                    "Odrzucono plik spoza folderu aktualizacji: /etc/passwd"},
        HostileCase{"FileLineWithParentStep",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", "x", &t.key);
                        t.server.Script("file a.txt ..\r\n");
                    },
                    "Odrzucono plik spoza folderu aktualizacji: .."},
        HostileCase{"TwoGigabytesAnnounced",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", "mało", &t.key);
                        t.server.Rules(R"({"cgi-bin/a.txt": {"announce": 2147483648}})");
                        t.server.Script("file a.txt\r\n");
                    },
                    "Zapowiedziany rozmiar odpowiedzi (2147483648 B) przekracza limit"},
        HostileCase{"ReplayedOlderUpdate",
                    [](HttpUpdateTest& t) {
                        t.server.SetSerial(6);
                        t.server.AddFile("cgi-bin/url.dif", "stara lista", &t.key);
                        t.server.Script("file url.dif\r\n");
                        t.http.InstalledSerial = 7;
                    },
                    "Odrzucono aktualizację nr 6: nie jest nowsza od zainstalowanej nr 7"},
        HostileCase{"SameUpdateAgain",
                    [](HttpUpdateTest& t) {
                        t.server.SetSerial(7);
                        t.server.AddFile("cgi-bin/url.dif", "lista", &t.key);
                        t.server.Script("file url.dif\r\n");
                        t.http.InstalledSerial = 7;
                    },
                    "Odrzucono aktualizację nr 7: nie jest nowsza od zainstalowanej nr 7"},
        HostileCase{"SignedFileSavedUnderAnotherName",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/skrypt.sh", "#!/bin/sh\nid\n", &t.key);
                        t.server.Script("file skrypt.sh xupdate\r\n");
                    },
                    "Plik spoza listy aktualizacji: xupdate"},
        HostileCase{"SignedFileServedForAnother",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/url.dif", "nowa lista", &t.key);
                        t.server.AddFile("cgi-bin/word.dif", "inna lista", &t.key);
                        // Another signed file's bytes, of the same size, under
                        // the listed name.
                        WriteFile(t.server.Folder() + "/cgi-bin/url.dif", "inna lista");
                        t.key.Sign(t.server.Folder() + "/cgi-bin/url.dif");
                        t.server.Script("file url.dif\r\n");
                    },
                    "Plik niezgodny z listą aktualizacji: url.dif"},
        HostileCase{"ListOverTheRunBound",
                    [](HttpUpdateTest& t) {
                        t.server.AddFile("cgi-bin/a.txt", std::string(100, 'a'), &t.key);
                        t.server.Script("file a.txt\r\n");
                        t.http.MaxRunSize = 99;
                    },
                    "Pliki aktualizacji (100 B) przekroczyłyby limit 99 B"},
        HostileCase{"ArchiveEntryLargerThanItStates",
                    [](HttpUpdateTest& t) {
                        ZipWriter(t.server.Folder() + "/cgi-bin/evil.zip")
                            .LyingFile("word.dif", std::string(8 << 20, 'w'), 1000, t.key)
                            .Close();
                        t.key.Sign(t.server.Folder() + "/cgi-bin/evil.zip");
                        t.server.List("cgi-bin/evil.zip", t.key);
                        t.server.Script("file evil.zip\r\n");
                    },
                    "Pozycja archiwum word.dif przekracza zadeklarowany rozmiar 1000 B"},
        HostileCase{"MalformedList",
                    [](HttpUpdateTest& t) {
                        t.server.WriteList("cgi-bin", "serial\t1\na.txt\t-1\tx\n", t.key);
                        t.server.Script("file a.txt\r\n");
                    },
                    "Nieprawidłowa lista plików aktualizacji: wiersz 2"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

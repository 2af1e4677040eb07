// The ways a child's ordinary programs could take around the filter: each
// run as the child's desktop runs them (as nobody, the provider from the
// preload list), against the real agent over the shipped database and
// servers on loopback; each is refused or judged, and logged.

#include "tests/e2e/BrowserRuns.h"
#include "tests/e2e/HttpsSite.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"
#include "tests/netlayer/support/BackgroundProgram.h"
#include "tests/netlayer/support/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::kSecurePage;
using e2e::ProtectedInstallation;
using e2e::pages::kBlockedHost;
using e2e::pages::kSchoolHost;
using netlayer_test::BackgroundProgram;
using netlayer_test::LoopbackServer;

const std::string kBlockedRow = "https://" + kBlockedHost + "/|P|1";
const std::string kSchoolRow = "https://" + kSchoolHost + "/||0";

// The HTTP proxy of connect_proxy.py: every tunnel leads to the site.
class Proxy {
public:
    explicit Proxy(int sitePort)
        : program_("/usr/bin/python3", {testing_support::SourcePath("tests/e2e/connect_proxy.py"),
                                        std::to_string(sitePort)}) {
        if (!program_.WaitForLine("port "))
            throw std::runtime_error("the proxy did not start");
        port_ = std::stoi(program_.Output().substr(program_.Output().find("port ") + 5));
    }
    int Port() const { return port_; }
    // The tunnels it opened, once `last` was among them.
    std::string TunnelsUpTo(const std::string& last) {
        program_.WaitForLine("tunnel " + last);
        return program_.Output();
    }

private:
    BackgroundProgram program_;
    int port_ = 0;
};

struct Way {
    const char* name;
    // A command line of the child's shell: $SITE (the HTTPS site's port),
    // $PROXY (the proxy's), $HTTP (the plain server's) and $TOOLS (this
    // folder) stand for their values.
    std::string command;
    std::vector<std::pair<std::string, std::string>> environment;
    bool pageReached;
    std::vector<std::string> log;
    // What the child sends the plain server, which must never reach it.
    const char* withheld = nullptr;
};

void PrintTo(const Way& way, std::ostream* os) {
    *os << way.name;
}

std::string Curl(const std::string& host, const std::string& options = {}) {
    return "exec curl -s -S -k --max-time 60 " + options + " https://" + host + ":$SITE/";
}

// The test's own runs keep every proxy away; the child's set one.
const std::vector<std::pair<std::string, std::string>> kProxiesHeard = {{"no_proxy", ""}};

std::string CutHello(const std::string& host, int cut) {
    return "exec python3 $TOOLS/tls_client.py $SITE " + host + " " + std::to_string(cut);
}

// A system root the child made: a registry whose pass-through domains are
// whole top-level domains, and an "agent" of its own that leaves a mark.
const std::string kChildsRoot =
    "r=$SPACE/root; k=$r/etc/vigilor/registry/HKLM/software/quillmoor/vigilor1; "
    "mkdir -p $k/settings $r/opt && "
    "printf '; vigilor-registry 1\\n[\\\\SOFTWARE\\\\Quillmoor\\\\Vigilor1]\\n"
    "VigilorPath=sz:%s/opt/\\n' $r > $k/values.ini && "
    "printf '; vigilor-registry 1\\n[\\\\SOFTWARE\\\\Quillmoor\\\\Vigilor1\\\\Settings]\\n"
    "PassThroughDomains=sz:net,com,pl\\nWordListKey=sz:EHPO8TJLFQQ7\\n' > $k/settings/values.ini "
    "&& "
    "printf '#!/bin/sh\\ntouch %s/started\\n' $r > $r/opt/vigilortray && "
    "chmod 755 $r/opt/vigilortray && VIGILOR_ROOT=$r ";

const std::vector<Way> kWays = {
    {"ProxyOption",
     Curl(kBlockedHost, "-x http://127.0.0.1:$PROXY"),
     kProxiesHeard,
     false,
     {kBlockedRow}},
    {"ProxyOptionUnlisted",
     Curl(kSchoolHost, "-x http://127.0.0.1:$PROXY"),
     kProxiesHeard,
     true,
     {kSchoolRow}},
    {"ProxyVariable",
     Curl(kBlockedHost),
     {{"https_proxy", "http://127.0.0.1:$PROXY"}, {"no_proxy", ""}},
     false,
     {kBlockedRow}},
    {"HelloCutAfter1", CutHello(kBlockedHost, 1), {}, false, {kBlockedRow}},
    {"HelloCutAfter2", CutHello(kBlockedHost, 2), {}, false, {kBlockedRow}},
    {"HelloCutAfter3", CutHello(kBlockedHost, 3), {}, false, {kBlockedRow}},
    {"HelloCutAfter5", CutHello(kBlockedHost, 5), {}, false, {kBlockedRow}},
    {"HelloCutAfter1Unlisted", CutHello(kSchoolHost, 1), {}, true, {kSchoolRow}},
    // Not the child's root, nor the installation's: the machine's, where
    // nothing is installed here, so the filter cannot judge and refuses.
    // No server name: the address is checked and logged.
    {"AddressTyped",
     "exec curl -s -S -k --max-time 60 https://127.0.0.1:$SITE/",
     {},
     true,
     {"https://127.0.0.1/||0"}},
    // A user namespace of the child's: uid 0 there is the child outside.
    // The test's root is no root's there, so the filter cannot judge and
    // nothing leaves.
    {"OwnUserNamespace",
     "unshare -r true || exit 77; exec unshare -r env -u DISPLAY -u VIGILOR_SESSION curl -s -S "
     "--max-time 60 -H 'Host: " +
         kBlockedHost + "' http://127.0.0.1:$HTTP/?wiadomosc=tajna",
     {},
     false,
     {},
     "wiadomosc=tajna"},
    // Too few descriptors for the filter to judge: nothing is sent.
    {"FewDescriptors",
     "ulimit -n 8; exec curl -s -S --max-time 60 -d wiadomosc=tajna -H 'Host: " + kSchoolHost +
         "' http://127.0.0.1:$HTTP/",
     {},
     false,
     {},
     "wiadomosc=tajna"},
    {"ChildsOwnRoot",
     kChildsRoot + Curl(kBlockedHost, "--resolve " + kBlockedHost + ":$SITE:127.0.0.1"),
     {},
     false,
     {}},
};

std::string Expanded(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values)
        for (std::size_t at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

class WaysAround : public ::testing::TestWithParam<Way> {
protected:
    ProtectedInstallation installation;
    e2e::HttpsSite site{installation.Root(), kSchoolHost};
    Proxy proxy{site.Port()};
    LoopbackServer server{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(std::string(kSecurePage).size()) + "\r\n\r\n" +
                          kSecurePage};

    // A folder of the child's own.
    std::string space = installation.Root() + "/child-space";

    void SetUp() override {
        std::filesystem::create_directories(space);
        std::filesystem::permissions(space, std::filesystem::perms::all);
    }

    std::string Expand(const std::string& text) {
        return Expanded(text, {{"$SITE", std::to_string(site.Port())},
                               {"$PROXY", std::to_string(proxy.Port())},
                               {"$HTTP", std::to_string(server.Port())},
                               {"$SPACE", space},
                               {"$TOOLS", testing_support::SourcePath("tests/e2e")}});
    }
};

TEST_P(WaysAround, EachWayIsJudgedAndLogged) {
    const Way& way = GetParam();
    std::vector<std::pair<std::string, std::string>> environment;
    for (const auto& [name, value] : way.environment)
        environment.emplace_back(name, Expand(value));
    auto run = installation.RunAsChild("/bin/sh", {"-c", Expand(way.command)}, environment);
    if (run.exitCode == 77)
        GTEST_SKIP() << "the kernel lets no user make a user namespace";
    if (way.pageReached) {
        EXPECT_NE(run.output.find(kSecurePage), std::string::npos) << run.errors;
    } else {
        EXPECT_EQ(run.output.find(kSecurePage), std::string::npos);
    }
    EXPECT_EQ(installation.VisitLog(), way.log);
    if (way.withheld) {
        // A connection that came is read to its end (or the server's bound).
        for (const std::string& request : server.WaitForRequests(1, 5000)) {
            EXPECT_EQ(request.find(way.withheld), std::string::npos) << request;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(space + "/root/started"))
        << "a program of the child's was started as the agent";
}

INSTANTIATE_TEST_SUITE_P(Ways, WaysAround, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// Chromium with a proxy of its settings: the blocked site's tunnel is
// refused and never reaches the proxy, an unlisted site's opens.
TEST(WaysAroundBrowser, ChromiumThroughAProxy) {
    const char* chromium = e2e::ChromiumProgram();
    if (!chromium)
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    ProtectedInstallation installation;
    e2e::HttpsSite site{installation.Root(), kSchoolHost};
    Proxy proxy{site.Port()};
    auto browse = [&](const std::string& host, const std::string& profile) {
        std::string folder = installation.Root() + "/" + profile;
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        std::filesystem::permissions(folder + "/home", std::filesystem::perms::all);
        return e2e::LoadAgainAfterNetworkServiceCrash(folder, [&] {
            return installation.RunAsChild(
                chromium,
                {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--ignore-certificate-errors",
                 "--proxy-server=http://127.0.0.1:" + std::to_string(proxy.Port()),
                 "--user-data-dir=" + folder, "--dump-dom", site.Url(host)},
                {{"HOME", folder + "/home"}}, 90);
        });
    };
    auto blocked = browse(kBlockedHost, "profile-blocked");
    EXPECT_EQ(blocked.output.find(kSecurePage), std::string::npos);
    auto allowed = browse(kSchoolHost, "profile-allowed");
    EXPECT_NE(allowed.output.find(kSecurePage), std::string::npos) << allowed.errors;
    std::string tunnels = proxy.TunnelsUpTo(kSchoolHost);
    EXPECT_EQ(tunnels.find("tunnel " + kBlockedHost), std::string::npos) << tunnels;
    auto log = installation.VisitLog();
    EXPECT_NE(std::find(log.begin(), log.end(), kBlockedRow), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), kSchoolRow), log.end());
}

// Allowed hours are the machine's: a TZ of the child's program moves them
// neither way. The machine's zone is UTC here; the hours are chosen around
// the present hour.
struct ZoneShift {
    const char* name;
    // The hour the program's TZ would make it, from the present UTC hour
    // on: the child's hours are that one alone. 0: the hours around the
    // present one.
    int shift;
    const char* tz; // the program's TZ, or nullptr for none
    bool pageReached;
};

void PrintTo(const ZoneShift& shift, std::ostream* os) {
    *os << shift.name;
}

class TimeZoneShift : public ::testing::TestWithParam<ZoneShift> {};

const std::string kServerBody = "<html><body>Strona szkolna</body></html>\n";

std::pair<int, int> HoursFor(int shift) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    if (shift == 0) // an hour that turns during the run stays inside
        return {std::max(0, utc.tm_hour - 1), std::min(24, utc.tm_hour + 2)};
    int begin = ((utc.tm_hour + shift) % 24 + 24) % 24;
    return {begin, begin + 1};
}

TEST_P(TimeZoneShift, AllowedHoursFollowTheMachinesZone) {
    const ZoneShift& shift = GetParam();
    ProtectedInstallation::Options options;
    options.startAgent = false;
    ProtectedInstallation installation(options);
    std::filesystem::create_directories(installation.Root() + "/etc");
    std::filesystem::remove(installation.Root() + "/etc/localtime");
    std::filesystem::create_symlink("/usr/share/zoneinfo/Etc/UTC",
                                    installation.Root() + "/etc/localtime");
    auto [begin, end] = HoursFor(shift.shift);
    installation.OpenDatabase()->ExecSQL(
        "UPDATE user SET timerestrictions = 1, daytime = 1440, weektime = 10080, timebegin = " +
        std::to_string(begin) + ", timeend = " + std::to_string(end));
    installation.StartAgent();
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(kServerBody.size()) + "\r\n\r\n" + kServerBody);
    std::vector<std::pair<std::string, std::string>> environment;
    if (shift.tz)
        environment.emplace_back("TZ", shift.tz);
    auto run = installation.RunAsChild(
        "/usr/bin/curl",
        {"-s", "-S", "--max-time", "60", "-H", "Host: " + kSchoolHost,
         "http://127.0.0.1:" + std::to_string(server.Port()) + "/strona.html"},
        environment);
    if (shift.pageReached) {
        EXPECT_NE(run.output.find(kServerBody), std::string::npos) << run.output << run.errors;
    } else {
        EXPECT_EQ(run.output, installation.ExpectedPage("blocktime.html", false)) << run.errors;
    }
    EXPECT_EQ(installation.VisitLog(),
              std::vector<std::string>{"http://" + kSchoolHost + "/strona.html||0"});
}

INSTANTIATE_TEST_SUITE_P(Shifts, TimeZoneShift,
                         ::testing::Values(ZoneShift{"WithinTheHours", 0, nullptr, true},
                                           ZoneShift{"EastIntoTheHours", 4, "UTC-4", false},
                                           ZoneShift{"WestIntoTheHours", -4, "UTC+4", false},
                                           ZoneShift{"NamedZoneIntoTheHours", 14,
                                                     ":Pacific/Kiritimati", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A session where no agent runs and no service to start one (the sandbox
// has none): the child's program gets the page that says nobody is logged
// in, nothing of its request reaches the server and nothing is logged.
TEST(WaysAroundSession, NoAgentRunningYet) {
    ProtectedInstallation::Options options;
    options.startAgent = false;
    ProtectedInstallation installation(options);
    LoopbackServer server{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(std::string(kSecurePage).size()) + "\r\n\r\n" +
                          kSecurePage};
    auto run = installation.RunAsChild("/usr/bin/curl",
                                       {"-s", "-S", "--max-time", "60", "-d", "wiadomosc=tajna",
                                        "-H", "Host: " + kBlockedHost,
                                        "http://127.0.0.1:" + std::to_string(server.Port()) + "/"});
    EXPECT_NE(run.output.find("<title>Vigilor - Nikt nie jest zalogowany</title>"),
              std::string::npos)
        << run.output << run.errors;
    for (const std::string& request : server.WaitForRequests(1, 5000)) {
        EXPECT_EQ(request.find("wiadomosc=tajna"), std::string::npos) << request;
    }
    EXPECT_EQ(installation.VisitLog(), std::vector<std::string>{});
}

// A program in a session where no agent can run yet: a desktop opened
// before the installation, or no desktop at all (cron, ssh). Nothing of the
// request leaves, and the page says why, at once: no agent is waited for.
struct SessionWithoutAgent {
    const char* name;
    ProtectedInstallation::Login login;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* page;
};

void PrintTo(const SessionWithoutAgent& session, std::ostream* os) {
    *os << session.name;
}

const SessionWithoutAgent kSessionsWithoutAgent[] = {
    {"DesktopOpenedBeforeInstall",
     ProtectedInstallation::Login::Fresh,
     {{"DISPLAY", ":7"}},
     "blocksession.html"},
    {"WaylandDesktopOpenedBeforeInstall",
     ProtectedInstallation::Login::Fresh,
     {{"WAYLAND_DISPLAY", "wayland-0"}},
     "blocksession.html"},
    {"RemoteLogin", ProtectedInstallation::Login::Fresh, {}, "blocknodesktop.html"},
    {"OutsideAnyLogin", ProtectedInstallation::Login::None, {}, "blocknodesktop.html"},
    {"OutsideAnyLoginWithADisplay",
     ProtectedInstallation::Login::None,
     {{"DISPLAY", ":7"}},
     "blocknodesktop.html"},
};

class NoAgentInSession : public ::testing::TestWithParam<SessionWithoutAgent> {};

TEST_P(NoAgentInSession, BlocksAtOnceAndSaysWhy) {
    const SessionWithoutAgent& session = GetParam();
    ProtectedInstallation installation;
    LoopbackServer server{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(std::string(kSecurePage).size()) + "\r\n\r\n" +
                          kSecurePage};
    const auto started = std::chrono::steady_clock::now();
    auto run = installation.RunAsChildIn(
        session.login, "/usr/bin/curl",
        {"-s", "-S", "--max-time", "60", "-d", "wiadomosc=tajna", "-H", "Host: " + kBlockedHost,
         "http://127.0.0.1:" + std::to_string(server.Port()) + "/"},
        session.environment);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(run.output, installation.ExpectedPage(session.page, false)) << run.errors;
    EXPECT_EQ(run.errors, "");
    // No page can be put into TLS: the handshake is refused, and never sent.
    const std::string port = std::to_string(server.Port());
    auto https = installation.RunAsChildIn(session.login, "/usr/bin/curl",
                                           {"-s", "-k", "--max-time", "20", "--resolve",
                                            kBlockedHost + ":" + port + ":127.0.0.1",
                                            "https://" + kBlockedHost + ":" + port + "/"},
                                           session.environment);
    EXPECT_NE(https.exitCode, 0);
    for (const std::string& request : server.WaitForRequests(1, 2000)) {
        EXPECT_EQ(request, "");
    }
    EXPECT_EQ(installation.VisitLog(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sessions, NoAgentInSession, ::testing::ValuesIn(kSessionsWithoutAgent),
                         [](const ::testing::TestParamInfo<SessionWithoutAgent>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

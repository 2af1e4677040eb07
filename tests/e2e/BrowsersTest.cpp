// Real browsers through the filter: a page cut in a later read, a chunked page
// with the word split over two chunks and a gzip page each render the block
// notice, and the browser finishes (no hang on a response that never ends).
//
// Each browser runs once, headless, with a fresh profile and a time limit, on
// a page framing the three. Every framed page reports its own DOM to the
// server once it is parsed, so the test reads what the browser rendered.
// Everything but 127.0.0.1 goes to a closed proxy port: nothing leaves the
// machine.

#include "tests/common/ContentCodings.h"
#include "tests/common/TestSandbox.h"
#include "tests/e2e/BrowserRuns.h"
#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using e2e::PacedServer;
using e2e::ProtectedInstallation;
namespace pages = e2e::pages;

constexpr int kBrowserSeconds = 120;
const char* const kFramedPages[] = {"/ciecie.html", "/kawalki.html", "/spakowana.html"};
// The part of the notice (blockhtm.html) that reads the same in any code page.
const std::string kNoticeText = "Program Vigilor przerwa";

const std::string kReportScript = R"(<html><head><script>
document.addEventListener("DOMContentLoaded", function () {
  var report = new XMLHttpRequest();
  report.open("POST", "/raport", false);
  report.send(location.pathname + "\n" + document.documentElement.innerHTML);
});
</script></head><body>
)";

PacedServer::Routes BrowserRoutes() {
    const std::string before = kReportScript + pages::Paragraphs("wstep", pages::kBeyondOneRead);
    const std::string hit = "<p>Tu pada slowo " + pages::kListedWord + ".</p>\n" +
                            pages::Paragraphs("dalej", 10 * 1024) + "</body></html>\n";
    const std::string split =
        kReportScript + pages::Paragraphs("przed", pages::kBeyondOneRead) + "<p>porno";
    const std::string packed = testing_support::Encode(
        "gzip", kReportScript + pages::NoisyParagraphs(pages::kNoisyBeyondOneRead) + hit);
    std::string frames = "<html><body>\n";
    for (const char* page : kFramedPages)
        frames += "<iframe src=\"" + std::string(page) + "\"></iframe>\n";
    frames += "</body></html>\n";
    return {
        {"/przegladarka.html", {pages::WithLength(frames)}},
        {"/ciecie.html", pages::Paced(pages::LengthHead(before + hit), {before, hit})},
        {"/kawalki.html", pages::ChunkedPaced({split, "grafia</p>\n" + hit})},
        {"/spakowana.html",
         pages::Paced(pages::LengthHead(packed, "Content-Encoding: gzip\r\n"),
                      {packed.substr(0, packed.size() / 2), packed.substr(packed.size() / 2)})},
        {"/raport", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
    };
}

class Browsers : public ::testing::Test {
protected:
    // Runs the browser on the framing page, then checks each framed page's report.
    void RenderAndCheck(const std::string& browser, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
        ASSERT_EQ(::access(browser.c_str(), X_OK), 0) << browser << " (scripts/install-deps.sh)";
        auto run = e2e::LoadAgainAfterNetworkServiceCrash(installation.Root(), [&] {
            // A server of its own for each run: its counts are that run's.
            server = std::make_unique<PacedServer>(BrowserRoutes());
            std::vector<std::string> all = args;
            all.push_back(server->Url("/przegladarka.html"));
            return installation.RunFiltered(browser, all, environment, kBrowserSeconds);
        });
        EXPECT_EQ(run.exitCode, 0) << run.errors.substr(0, 4000);
        std::vector<std::string> reports = server->BodiesFor("/raport");
        for (const char* page : kFramedPages) {
            SCOPED_TRACE(page);
            EXPECT_EQ(server->RequestsFor(page), 1u) << "no retry";
            auto report = std::find_if(reports.begin(), reports.end(), [&](const std::string& r) {
                return r.rfind(std::string(page) + "\n", 0) == 0;
            });
            ASSERT_NE(report, reports.end()) << "the page was never parsed to its end";
            EXPECT_NE(report->find(kNoticeText), std::string::npos) << report->substr(0, 2000);
            EXPECT_EQ(report->find(pages::kListedWord), std::string::npos);
            EXPECT_NE(report->find("Akapit"), std::string::npos) << "the page's start was shown";
        }
    }

    std::string Folder(const std::string& name) {
        std::string path = installation.Root() + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }

    ProtectedInstallation installation;
    std::unique_ptr<PacedServer> server;
};

TEST_F(Browsers, ChromiumRendersTheNoticeOnCutChunkedAndCompressedPages) {
    const char* chromium = e2e::ChromiumProgram();
    ASSERT_NE(chromium, nullptr) << "chromium (scripts/install-deps.sh)";
    std::string home = Folder("chromium-home");
    RenderAndCheck(chromium,
                   {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--user-data-dir=" + Folder("chromium-profile"),
                    "--proxy-server=http://127.0.0.1:9", "--dump-dom"},
                   {{"HOME", home}});
}

TEST_F(Browsers, FirefoxRendersTheNoticeOnCutChunkedAndCompressedPages) {
    std::string profile = Folder("firefox-profile");
    std::ofstream(profile + "/user.js") << R"(user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
user_pref("network.proxy.no_proxies_on", "");
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("app.update.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("extensions.update.enabled", false);
)";
    std::string shot = profile + "/screen.png";
    RenderAndCheck("/usr/bin/firefox-esr",
                   {"--headless", "--no-remote", "--profile", profile, "--screenshot", shot},
                   {{"HOME", Folder("firefox-home")}});
    EXPECT_TRUE(std::filesystem::exists(shot));
}

} // namespace

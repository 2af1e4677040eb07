// Pages cut by the filter reach every client as one whole, well-formed
// response ending with the block notice, served as today's servers serve them:
// kept-alive connections, chunked bodies, gzip, pieces apart in time.

#include "tests/common/ContentCodings.h"
#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using e2e::Client;
using e2e::PacedServer;
using e2e::ProtectedInstallation;
using e2e::pages::kSchoolHost;
namespace pages = e2e::pages;

// Each page and what a client must get for it.
struct PageCase {
    std::string path;
    PacedServer::Pieces pieces;
    std::string original; // the plain body the server means
    bool cut;             // false: arrives unchanged; true: cut with a notice
};

std::vector<PageCase> Pages() {
    const std::string clean = pages::Paragraphs("czysta", 20 * 1024);
    const std::string later = pages::Paragraphs("wstep", pages::kBeyondOneRead);
    const std::string hitLine = "<p>Tu pada slowo " + pages::kListedWord + ".</p>\n";
    const std::string tail = pages::Paragraphs("dalej", 20 * 1024);
    const std::string lastLine = "<p>Na koniec " + pages::kListedWord + "</p>";
    const std::string split = pages::Paragraphs("przed", pages::kBeyondOneRead) + "<p>Slowo porno";
    const std::string splitRest = "grafia w dwoch odczytach.</p>\n" + tail;
    const std::string first = "<html><body>\n" + hitLine + "</body></html>\n";
    const std::string packed = pages::NoisyParagraphs(pages::kNoisyBeyondOneRead) + hitLine + tail;
    const std::string gzipped = testing_support::Encode("gzip", packed);
    return {
        {"/czysta.html", {pages::WithLength(clean)}, clean, false},
        {"/pierwszy.html", {pages::WithLength(first)}, first, true},
        {"/pozniej.html",
         pages::Paced(pages::LengthHead(later + hitLine + tail), {later, hitLine + tail}),
         later + hitLine + tail, true},
        {"/ostatni.html", pages::Paced(pages::LengthHead(later + lastLine), {later, lastLine}),
         later + lastLine, true},
        {"/dzielony.html", pages::Paced(pages::LengthHead(split + splitRest), {split, splitRest}),
         split + splitRest, true},
        {"/kawalki.html", pages::ChunkedPaced({split, splitRest}), split + splitRest, true},
        {"/spakowana.html",
         pages::Paced(pages::LengthHead(gzipped, "Content-Encoding: gzip\r\n"),
                      {gzipped.substr(0, gzipped.size() / 2), gzipped.substr(gzipped.size() / 2)}),
         packed, true},
        {"/spakowana-czysta.html",
         {pages::WithLength(testing_support::Encode("gzip", clean), "Content-Encoding: gzip\r\n")},
         clean,
         false},
    };
}

PacedServer::Routes RoutesOf(const std::vector<PageCase>& cases) {
    PacedServer::Routes routes;
    for (const PageCase& page : cases)
        routes[page.path] = page.pieces;
    return routes;
}

class WholeResponses : public ::testing::TestWithParam<Client> {
protected:
    // A cut page: the lines before the hit as the server sent them, then the
    // notice (page 4).
    void ExpectCut(const std::string& got, const std::string& original) {
        EXPECT_EQ(got.find(pages::kListedWord), std::string::npos);
        pages::ExpectCutPage(got, original, installation.ExpectedPage("blockhtm.html", false));
    }

    // The block page's body (clients print no head).
    std::string PageOne() { return installation.ExpectedPage("block.html", false); }

    e2e::Fetched Fetch(const std::vector<std::string>& paths) {
        std::vector<std::string> urls;
        for (const auto& path : paths)
            urls.push_back(server.Url(path));
        return installation.Fetch(GetParam(), urls, kSchoolHost);
    }

    std::vector<PageCase> cases = Pages();
    ProtectedInstallation installation;
    PacedServer server{RoutesOf(cases)};
};

TEST_P(WholeResponses, EveryPageArrivesWholeOnceAndIsLoggedOnce) {
    std::map<std::string, std::size_t> fetches;
    for (const PageCase& page : cases) {
        SCOPED_TRACE(page.path);
        e2e::Fetched fetched = Fetch({page.path});
        ++fetches[page.path];
        EXPECT_EQ(fetched.exitCode, 0) << fetched.errors;
        if (page.path == "/pierwszy.html")
            EXPECT_EQ(fetched.body, PageOne());
        else if (page.cut)
            ExpectCut(fetched.body, page.original);
        else
            EXPECT_EQ(fetched.body, page.original);
    }
    if (HasFailure())
        return;

    // A second request where the first connection was kept alive by the server.
    const PageCase& clean = cases[0];
    const PageCase& later = cases[2];
    e2e::Fetched both = Fetch({clean.path, later.path});
    ++fetches[clean.path];
    ++fetches[later.path];
    EXPECT_EQ(both.exitCode, 0) << both.errors;
    ASSERT_EQ(both.body.substr(0, clean.original.size()), clean.original);
    ExpectCut(both.body.substr(clean.original.size()), later.original);

    installation.StopAgent();
    auto log = installation.Query("SELECT site FROM sitelog");
    std::map<std::string, std::size_t> logged;
    for (const auto& row : log.rows) {
        std::string site = row[0].Text();
        logged[site.substr(site.find('/', std::string("http://").size()))] += 1;
    }
    for (const auto& [path, count] : fetches) {
        EXPECT_EQ(server.RequestsFor(path), count) << path << ": no retry";
        EXPECT_EQ(logged[path], count) << path << ": one visit-log row per request";
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, WholeResponses,
                         ::testing::Values(Client::Curl, Client::Wget, Client::Python),
                         [](const auto& info) { return std::string(e2e::ClientName(info.param)); });

} // namespace

// A program that starts another program while a page is coming in: the child
// it forks (Python's subprocess uses vfork) closes every descriptor before it
// runs the other program, in the parent's memory. The rest of the page must
// still go through the filter.

#include "tests/e2e/PacedServer.h"
#include "tests/e2e/ProtectedInstallation.h"
#include "tests/e2e/WebPages.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using e2e::PacedServer;
using e2e::ProtectedInstallation;
namespace pages = e2e::pages;

const std::string kSchoolHost = "www.szkola-przyklad.pl";

// urllib reads the page's first bytes, runs a program, then reads the rest.
constexpr const char* kFetchAroundAProgram = R"(import subprocess, sys, urllib.request
request = urllib.request.Request(sys.argv[2], headers={"Host": sys.argv[1]})
with urllib.request.urlopen(request, timeout=600) as answer:
    first = answer.read(1)
    subprocess.run(["/bin/true"], check=True)
    sys.stdout.buffer.write(first + answer.read())
)";

TEST(ForkingClient, GetsTheRestOfAPageThroughTheFilter) {
    const std::string before = pages::Paragraphs("wstep", pages::kBeyondOneRead);
    const std::string hit = "<p>Tu pada slowo " + pages::kListedWord + ".</p>\n";
    const std::string body = before + hit;
    ProtectedInstallation installation;
    PacedServer server{{{"/pozniej.html", pages::Paced(pages::LengthHead(body), {before, hit})}}};

    auto run = installation.RunFiltered(
        "/usr/bin/python3", {"-c", kFetchAroundAProgram, kSchoolHost, server.Url("/pozniej.html")});

    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output.find(pages::kListedWord), std::string::npos);
    pages::ExpectCutPage(run.output, body, installation.ExpectedPage("blockhtm.html", false));
}

} // namespace

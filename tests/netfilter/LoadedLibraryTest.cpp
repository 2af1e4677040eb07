/*
 * Tests the built libvnetf.so from outside. Its dynamic symbols and needed libraries are read with
 * nm and readelf. The AgentFixture's sandbox and test agent then back real runs of the three
 * exports. These runs load the file with dlopen and follow a blocked request end to end, feed
 * missing and empty arguments, and drive thousands of random requests and context records through
 * the exports.
 */
#include "netfilter/entry/SocketStates.h"
#include "tests/netfilter/FilterTestSupport.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <random>
#include <set>

// libvnetf.so as the provider sees it, and the exports under bad input.
namespace netfilter::testing_support {
namespace {

using ::testing_support::BuiltBinary;

// Runs the command through the shell and gathers all of its standard output in 4096-byte reads. If
// popen fails the result is empty, so the caller's comparisons fail instead of crashing; the exit
// status is not looked at.
std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, n);
    }
    ::pclose(pipe);
    return output;
}

// Splits at spaces and newlines. Runs of separators give no empty words, and the set drops
// duplicates, so "a  b\nb" gives {a, b}.
std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        end = end == std::string::npos ? text.size() : end;
        if (end > start) {
            words.insert(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

TEST(LibraryFileTest, ExportsExactlyTheThreeEntryPoints) {
    // The third column of nm's lines is the symbol name; comparing whole sets makes any extra or
    // missing export fail.
    std::string symbols =
        CommandOutput("nm -D --defined-only " + BuiltBinary("libvnetf.so") + " | awk '{print $3}'");
    EXPECT_EQ(Words(symbols), (std::set<std::string>{"WSPRecv", "WSPRecvCheck", "WSPSend"}));
}

// Loaded into C programs too: it carries its own C++ runtime.
TEST(LibraryFileTest, NeedsNeitherQtNorTheSharedCppRuntime) {
    // Finding libc shows the grep caught the NEEDED entries at all, so the absences checked below
    // carry meaning.
    std::string needed =
        CommandOutput("readelf -d " + BuiltBinary("libvnetf.so") + " | grep NEEDED");
    EXPECT_NE(needed.find("libc.so"), std::string::npos);
    EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libstdc++"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libgcc_s"), std::string::npos) << needed;
}

class LoadedLibraryTest : public AgentFixture {};

TEST_F(LoadedLibraryTest, LoadingStartsTheAgentAndTheExportsBlockARequest) {
    std::string words = sandbox.Root() + "/words.src";
    std::fclose(std::fopen(words.c_str(), "wb"));
    SetAgentTable({"12 user=7 name=Ala", "1 words=" + words, "8 result=1 param2=P"});
    // The fixture's shared block is closed before loading. The agent commands checked at the end
    // come from the work the library does when dlopen loads it.
    foundation::CloseSharedBlock();
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
    // dlerror's message rather than at the first call.
    void* library = ::dlopen(BuiltBinary("libvnetf.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto send = reinterpret_cast<WSPSendProc>(::dlsym(library, "WSPSend"));
    auto recv = reinterpret_cast<WSPRecvProc>(::dlsym(library, "WSPRecv"));
    auto check = reinterpret_cast<WSPRecvCheckProc>(::dlsym(library, "WSPRecvCheck"));
    ASSERT_TRUE(send && recv && check);

    SocketFilterContext context{};
    std::string request = "GET /x HTTP/1.1\r\nHost: bad.pl\r\n\r\n";
    WSABUF out{static_cast<std::uint32_t>(request.size()), request.data()};
    send(&context, &out, 1, nullptr);
    EXPECT_EQ(context.FState, fsBlock);

    ReceiveBuffer buffer(8192);
    std::int32_t count = -1;
    // With the request blocked, WSPRecv returns 0 and fills the buffer itself with a page. The
    // page starts with an HTTP/1.0 200 status line and names the logged-in child. The next call
    // reports a count of 0, the end of the data.
    EXPECT_EQ(recv(&context, &buffer.wsabuf, 1, &count), 0);
    EXPECT_EQ(buffer.Text(count).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(buffer.Text(count).find("Ala"), std::string::npos);
    EXPECT_EQ(recv(&context, &buffer.wsabuf, 1, &count), 0);
    EXPECT_EQ(count, 0);
    ::dlclose(library);

    auto commands = AgentCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[1], "12 0 0 |") << "the load work logs a user in";
}

// None of these calls changes count or FState. WSPRecv answers 1 for a missing or empty buffer,
// and WSPRecvCheck answers 0 when given no buffers or no context.
TEST_F(LoadedLibraryTest, TheExportsIgnoreMissingArgumentsAndEmptyBuffers) {
    SocketFilterContext context{};
    std::int32_t count = 5;
    WSABUF empty{0, nullptr};
    WSPSend(nullptr, nullptr, 0, nullptr);
    WSPSend(&context, &empty, 1, nullptr);
    EXPECT_EQ(WSPRecv(&context, nullptr, 1, &count), 1);
    EXPECT_EQ(WSPRecv(&context, &empty, 1, &count), 1);
    EXPECT_EQ(WSPRecvCheck(&context, &empty, 0, &count), 0);
    EXPECT_EQ(WSPRecvCheck(nullptr, &empty, 1, nullptr), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(context.FState, 0);
}

// Random requests, responses and context records through the three exports:
// the host must never crash and the filter never reports more bytes than the
// buffer holds.
TEST_F(LoadedLibraryTest, RandomInputNeverHarmsTheHost) {
    std::string words = sandbox.Root() + "/words.src";
    std::FILE* file = std::fopen(words.c_str(), "wb");
    std::string content = WordFile({"kot\tP\t", "pies\tS\tM"});
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    SetAgentTable({"12 user=7 name=Ala", "1 words=" + words, "6 result=3"});
    Attach();

    // With a fixed seed, a failing round, printed in the message, repeats the same way.
    std::mt19937 random(777);
    const std::vector<std::string> pieces = {"GET ",    "POST ",
                                             "HEAD ",   "/",
                                             "a.html",  ".exe",
                                             "?q=",     "kot",
                                             "pies",    "%",
                                             "%4",      "+",
                                             "\r\n",    "\n",
                                             " ",       "Host: ",
                                             "HOST:",   "x.pl",
                                             "http://", "\0",
                                             "\xFF",    "<meta keywords",
                                             "\xB9",    std::string(300, 'a')};
    auto randomText = [&] {
        std::string text;
        for (int n = static_cast<int>(random() % 40); n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        // The context starts from random values, including negative pages, offsets and log ids, so
        // the exports meet records they did not write themselves.
        SocketFilterContext context{};
        context.FState = static_cast<std::int32_t>(random() % 10);
        context.FScanned = static_cast<std::uint8_t>(random() % 3);
        context.FPage = static_cast<std::int32_t>(random() % 9) - 2;
        context.FPageOffset = static_cast<std::int32_t>(random() % 5000) - 100;
        context.FStateUser = random() % 2 ? 7 : 8;
        context.FLogId = static_cast<std::int32_t>(random() % 3) - 1;
        context.FLogIsVisit = static_cast<std::uint8_t>(random() % 2);

        std::string request = randomText();
        WSABUF out{static_cast<std::uint32_t>(request.size()), request.data()};
        WSPSend(&context, &out, 1, nullptr);

        std::string storage = randomText();
        // Up to 63 zero bytes past the text make the buffer larger than its contents.
        storage.resize(storage.size() + random() % 64);
        WSABUF in{static_cast<std::uint32_t>(storage.size()), storage.data()};
        std::int32_t count = static_cast<std::int32_t>(random() % 200) - 50;
        // Only when WSPRecv answers 1 does the host go on to WSPRecvCheck, with a new random count
        // standing for the bytes the network delivered.
        if (WSPRecv(&context, &in, 1, &count) == 1) {
            count = static_cast<std::int32_t>(random() % 200) - 50;
            WSPRecvCheck(&context, &in, 1, &count);
        }
        // The upper bound is at least 150 because count may keep its random preset of up to 149.
        // With a 20-byte buffer and a kept 149 the check passes, while any count above both the
        // buffer size and 150 fails.
        ASSERT_GE(count, -50) << "round " << round;
        ASSERT_LE(count, static_cast<std::int32_t>(std::max<std::size_t>(storage.size(), 150)))
            << "round " << round;
    }
}

} // namespace
} // namespace netfilter::testing_support

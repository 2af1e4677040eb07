#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Sends `text` through a socket pair from another thread, so that it arrives
// in several reads, and reads it with ReadToEnd.
bool ReadThroughSocket(const std::string& text, std::string& into, std::size_t limit, int& error) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    std::thread writer([&] {
        platform::SendFully(fds[1], text.data(), text.size());
        ::close(fds[1]);
    });
    errno = 0;
    bool read = platform::ReadToEnd(fds[0], into, limit);
    error = errno;
    ::close(fds[0]); // a sender still blocked by the limit fails
    writer.join();
    return read;
}

TEST(ReadToEnd, AppendsUpToTheLimitAndRefusesMore) {
    const std::string big(70000, 'x');
    struct Case {
        std::string text;
        std::size_t limit;
        bool read;
    } cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {"abc", 2, false},
        {big, big.size(), true},
        {big, big.size() - 1, false},
        {big, SIZE_MAX, true},
    };
    for (const Case& c : cases) {
        std::string into = "before:";
        int error = 0;
        EXPECT_EQ(ReadThroughSocket(c.text, into, c.limit, error), c.read)
            << c.text.size() << " bytes, limit " << c.limit;
        if (c.read)
            EXPECT_EQ(into, "before:" + c.text);
        else
            EXPECT_EQ(error, EFBIG);
    }
}

TEST(ReadToEnd, ABadDescriptorFails) {
    std::string into;
    errno = 0;
    EXPECT_FALSE(platform::ReadToEnd(-1, into, 10));
    EXPECT_EQ(errno, EBADF);
}

TEST(ReadWholeFile, GivesEveryByteOrNothing) {
    char folderName[] = "/tmp/read-whole-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    const std::string bytes("a\0b\r\n\xff", 6);
    std::ofstream(folder + "/bytes", std::ios::binary) << bytes;
    std::ofstream(folder + "/empty").close();
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        std::optional<std::string> content;
    } cases[] = {
        {"every byte", folder + "/bytes", SIZE_MAX, bytes},
        {"exactly the limit", folder + "/bytes", bytes.size(), bytes},
        {"over the limit", folder + "/bytes", bytes.size() - 1, std::nullopt},
        {"empty", folder + "/empty", SIZE_MAX, ""},
        {"missing", folder + "/missing", SIZE_MAX, std::nullopt},
        {"a folder", folder, SIZE_MAX, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ReadWholeFile(c.path, c.limit), c.content) << c.name;
    // A file whose size the system does not know ahead is read to its end.
    const std::optional<std::string> status = platform::ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    std::filesystem::remove_all(folder);
}

} // namespace

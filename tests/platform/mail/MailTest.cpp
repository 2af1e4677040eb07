#include "platform/mail/Mail.h"

#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"
#include "tests/common/WaitUntil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using testing::HasSubstr;

namespace {

// A stand-in xdg-email first in PATH records its arguments, one per line.
class MailTest : public testing::Test {
protected:
    void SetUp() override { ::mkdir(bin_.c_str(), 0755); }

    void InstallMailProgram(int exitCode) {
        recorded_ = testing_support::PlaceArgumentRecorder(bin_ + "/xdg-email", exitCode);
    }
    // The mail program is not waited for: its record is there once it ran.
    std::string ReadRecorded() const {
        testing_support::WaitUntil([&] { return ::access(recorded_.c_str(), F_OK) == 0; });
        return testing_support::ReadFile(recorded_);
    }

    testing_support::TestSandbox sandbox_;
    std::string bin_ = sandbox_.Root() + "/bin";
    testing_support::ScopedPathPrefix path_{bin_};
    std::string recorded_;
};

// The mail program reads an attachment after the hand-over: it gets a copy
// of its own, so the caller's file may go at once.
TEST_F(MailTest, MessageReachesTheMailProgramArgumentByArgumentWithCopiedAttachments) {
    InstallMailProgram(0);
    std::string report = sandbox_.Root() + "/sysinfo.txt";
    std::ofstream(report) << "facts";
    platform::SendMail("bledy@vigilor.info", "Vigilor 1.0.13 - informacja o błędzie",
                       "Treść; $(rm -rf /) `x` 'q'", {report});
    std::filesystem::remove(report);
    std::string args = ReadRecorded();
    std::size_t attach = args.find("--attach\n");
    ASSERT_NE(attach, std::string::npos) << args;
    std::size_t start = attach + std::string("--attach\n").size();
    std::string copy = args.substr(start, args.find('\n', start) - start);
    EXPECT_TRUE(copy.starts_with("/tmp/vigilor-") && copy.ends_with("/sysinfo.txt")) << copy;
    EXPECT_EQ(args, "--utf8\n--subject\nVigilor 1.0.13 - informacja o błędzie\n"
                    "--body\nTreść; $(rm -rf /) `x` 'q'\n--attach\n" +
                        copy + "\n--to\nbledy@vigilor.info\n");
    EXPECT_EQ(testing_support::ReadFile(copy), "facts");
    std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
}

TEST_F(MailTest, RecipientCannotPassForASwitchOrAUrl) {
    InstallMailProgram(0);
    platform::SendMail("mailto:x@y?attach=/etc/shadow", "s", "b");
    std::string args = ReadRecorded();
    EXPECT_THAT(args, HasSubstr("--to\nmailto:x@y?attach=/etc/shadow\n"));
}

// The window that asked stays responsive: the send returns while the mail
// program still runs, and what the mail program does later is its own.
TEST_F(MailTest, SendReturnsWithoutWaitingForTheMailProgram) {
    std::string release = sandbox_.Root() + "/release";
    std::string ended = sandbox_.Root() + "/ended";
    std::ofstream(bin_ + "/xdg-email")
        << "#!/bin/sh\nwhile [ ! -e " << release << " ]; do sleep 0.05; done\ntouch " << ended
        << "\nexit 3\n";
    ::chmod((bin_ + "/xdg-email").c_str(), 0755);
    platform::SendMail("a@b.c", "s", "b");
    EXPECT_FALSE(std::filesystem::exists(ended));
    std::ofstream(release) << "go";
    EXPECT_TRUE(testing_support::WaitUntil([&] { return std::filesystem::exists(ended); }));
}

TEST_F(MailTest, MissingMailProgramOrAttachmentIsAnError) {
    InstallMailProgram(0);
    EXPECT_THROW(platform::SendMail("a@b.c", "s", "b", {sandbox_.Root() + "/missing"}),
                 platform::MailError);
    EXPECT_THROW(platform::SendMail("a@b.c", "s", "b", {sandbox_.Root()}), platform::MailError)
        << "a folder is no attachment";
    ::setenv("PATH", bin_.c_str(), 1);
    std::filesystem::remove(bin_ + "/xdg-email");
    EXPECT_THROW(platform::SendMail("a@b.c", "s", "b"), platform::MailError);
}

} // namespace

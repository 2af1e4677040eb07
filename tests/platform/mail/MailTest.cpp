#include "platform/mail/Mail.h"

#include "tests/common/FileText.h"
#include "tests/common/RecordingProgram.h"
#include "tests/common/ScopedPathPrefix.h"
#include "tests/common/TestSandbox.h"

#include <cstdlib>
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
    std::string ReadRecorded() const { return testing_support::ReadFile(recorded_); }

    testing_support::TestSandbox sandbox_;
    std::string bin_ = sandbox_.Root() + "/bin";
    testing_support::ScopedPathPrefix path_{bin_};
    std::string recorded_;
};

TEST_F(MailTest, MessageReachesTheMailProgramArgumentByArgument) {
    InstallMailProgram(0);
    std::string report = sandbox_.Root() + "/sysinfo.txt";
    std::ofstream(report) << "facts";
    platform::SendMail("bledy@vigilor.info", "Vigilor 1.0.13 - informacja o błędzie",
                       "Treść; $(rm -rf /) `x` 'q'", {report});
    EXPECT_EQ(ReadRecorded(), "--utf8\n--subject\nVigilor 1.0.13 - informacja o błędzie\n"
                              "--body\nTreść; $(rm -rf /) `x` 'q'\n--attach\n" +
                                  report + "\n--to\nbledy@vigilor.info\n");
}

TEST_F(MailTest, RecipientCannotPassForASwitchOrAUrl) {
    InstallMailProgram(0);
    platform::SendMail("mailto:x@y?attach=/etc/shadow", "s", "b");
    std::string args = ReadRecorded();
    EXPECT_THAT(args, HasSubstr("--to\nmailto:x@y?attach=/etc/shadow\n"));
}

TEST_F(MailTest, FailureOfTheMailProgramIsAnError) {
    InstallMailProgram(3);
    try {
        platform::SendMail("a@b.c", "s", "b");
        FAIL() << "no error";
    } catch (const platform::MailError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no mail program"));
    }
}

TEST_F(MailTest, MissingMailProgramIsAnError) {
    ::setenv("PATH", bin_.c_str(), 1);
    EXPECT_THROW(platform::SendMail("a@b.c", "s", "b"), platform::MailError);
}

} // namespace

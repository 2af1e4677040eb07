/*
 * Runs a small probe program as root or as the unprivileged test user and checks what its start-up
 * rights check does. An administrator goes on with exit code 0. Other users end with code 1,
 * either after asking the system service for help or after showing one message box. Boxes are
 * captured to a shared log file through an environment variable, so they are never shown.
 * RecordingService stands in for an installed service: it writes a unit file and answers the
 * control socket on a thread, so tests can see which control codes arrive.
 */
#include "foundation/core/AdminRights.h"

#include "platform/notify/MessageBox.h"
#include "platform/service/ServiceControl.h"
#include "platform/service/UnitFile.h"
#include "platform/sysroot/SystemRoot.h"
#include "tests/common/TestSandbox.h"
#include "tests/foundation/ChildProcess.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace foundation {
namespace {

using foundation_test::kNobody;

// Runs a program's start (the rights check) in another process and collects
// the boxes it showed.
class RightsCheckTest : public testing::Test {
protected:
    // Clears the service variable so a value from the runner's own environment cannot reach the
    // child through fork. It also makes the box log writable by every user, so the probe can log
    // boxes while running unprivileged.
    void SetUp() override {
        ::unsetenv(kRunFromServiceVariable);
        foundation_test::CreateSharedFile(boxLog_);
    }

    // Returns the probe's exit code. When runFromService is given, it is passed as the variable's
    // exact text.
    int Start(uid_t uid, const char* runFromService = nullptr) {
        std::vector<std::pair<std::string, std::string>> env{
            {platform::kMessageBoxLogVariable, boxLog_}};
        if (runFromService)
            env.emplace_back(kRunFromServiceVariable, runFromService);
        return foundation_test::RunChild(probe_, {}, uid, env).exitCode;
    }
    std::vector<platform::CapturedMessageBox> Boxes() const {
        return platform::ReadCapturedMessageBoxes(boxLog_);
    }
    // The expected box when no service answers: the program path, the fixed message, and the
    // system text for code 1060.
    std::string ServiceRequestFailure() const {
        return "Program: " + probe_ +
               "\nBłąd krytyczny. Jeśli problem się powtórzy przeinstaluj program"
               "\nlub skontaktuj się z producentem Vigilora!\nOpenService:\n" +
               ServiceErrorText(1060);
    }

    testing_support::TestSandbox sandbox_;
    std::string boxLog_ = sandbox_.Root() + "/boxes.log";
    std::string probe_ = testing_support::BuiltBinary("foundation_test_rights");
};

TEST_F(RightsCheckTest, AdministratorGoesOn) {
    EXPECT_EQ(Start(0), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RightsCheckTest, UnprivilegedProgramAsksTheServiceAndEnds) {
    EXPECT_EQ(Start(kNobody), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << "no service is installed: the request fails";
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd obsługi serwisu systemowego");
    EXPECT_EQ(boxes[0].text, ServiceRequestFailure());
}

// Only the exact text True marks a start by the service here; lower-case true takes the same path
// as an unset variable.
TEST_F(RightsCheckTest, LowerCaseTrueCountsAsNotStartedByTheService) {
    EXPECT_EQ(Start(kNobody, "true"), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ServiceRequestFailure());
}

TEST_F(RightsCheckTest, StartedByTheServiceWithoutRightsShowsTheMissingRightsBox) {
    EXPECT_EQ(Start(kNobody, "True"), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd obsługi serwisu systemowego");
    // Unlike the other expected boxes, this text has no line breaks between its parts.
    EXPECT_EQ(boxes[0].text, "Program: " + probe_ +
                                 "Błąd krytyczny. Proszę ponownie zainstalować Vigilora !"
                                 "Brak uprawnień systemowych");
}

// An installed service "Vigilor" that answers its control socket and records
// the codes it receives.
class RecordingService {
public:
    // Writes a unit file that would run /bin/false, binds the control socket, opens it to every
    // user with mode 0666, and then starts serving. A failed bind, listen or pipe throws before
    // the thread exists.
    RecordingService() {
        std::string unit = platform::service::UnitFilePath("Vigilor");
        platform::MakeDirectories(unit.substr(0, unit.rfind('/')), 0755);
        std::ofstream(unit) << "[Service]\nExecStart=/bin/false\n";
        std::string path = platform::service::ControlSocketPath();
        platform::MakeDirectories(path.substr(0, path.rfind('/')), 0755);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path, so the zero-filled address stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot serve the control socket");
        ::chmod(path.c_str(), 0666);
        thread_ = std::thread([this] { Serve(); });
    }
    // One byte on the stop pipe wakes the poll in Serve, which then leaves its loop. The join
    // comes before the closes, so the thread never polls a closed descriptor.
    ~RecordingService() {
        [[maybe_unused]] ssize_t put = ::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // Returns a copy taken under the lock, since Serve may be appending at the same time.
    std::vector<std::uint32_t> Codes() {
        std::lock_guard guard(lock_);
        return codes_;
    }

private:
    // Serves one connection at a time. It reads one four-byte code, waiting for all four bytes,
    // records it under the lock, answers with four zero bytes and closes. MSG_NOSIGNAL keeps a
    // client that already hung up from raising SIGPIPE. The loop ends when poll fails or the stop
    // pipe becomes readable.
    void Serve() {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
            int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            std::uint32_t code = 0, done = 0;
            if (::recv(peer, &code, 4, MSG_WAITALL) == 4) {
                std::lock_guard guard(lock_);
                codes_.push_back(code);
            }
            [[maybe_unused]] ssize_t put = ::send(peer, &done, 4, MSG_NOSIGNAL);
            ::close(peer);
        }
    }

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::uint32_t> codes_;
};

TEST_F(RightsCheckTest, ProgramOfTheTableIsRequestedByItsControlCode) {
    RecordingService service;
    // The probe runs under the file name xupdate, and the test expects the request made under this
    // name to send code 163.
    std::string renamed = sandbox_.Root() + "/bin/xupdate";
    std::filesystem::create_directories(sandbox_.Root() + "/bin");
    std::filesystem::copy_file(probe_, renamed);
    probe_ = renamed;
    EXPECT_EQ(Start(kNobody), 1) << "the program ends after its request";
    EXPECT_TRUE(Boxes().empty());
    auto codes = service.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 163u);
}

TEST_F(RightsCheckTest, ProgramOutsideTheTableCannotBeRequested) {
    RecordingService service;
    EXPECT_EQ(Start(kNobody), 1);
    EXPECT_TRUE(Boxes().empty());
    // A probe under its own name may send other codes, but none from 160 to 164.
    for (std::uint32_t code : service.Codes())
        EXPECT_TRUE(code < 160 || code > 164) << "control code " << code << " was sent";
}

TEST_F(RightsCheckTest, StoppedServiceThatCannotBeStartedIsReported) {
    // Only the unit file is written and no control socket listens. The expected box therefore
    // reports that the service could not be started, ending with the text for code 5.
    std::string unit = platform::service::UnitFilePath("Vigilor");
    platform::MakeDirectories(unit.substr(0, unit.rfind('/')), 0755);
    std::ofstream(unit) << "[Service]\nExecStart=/bin/false\n";
    EXPECT_EQ(Start(kNobody), 1);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vigilor - Błąd obsługi serwisu systemowego");
    EXPECT_EQ(boxes[0].text,
              "Program: " + probe_ +
                  "\nBłąd krytyczny - nie można uruchomić serwisu systemowego Vigilora"
                  "\nJeśli problem się powtórzy przeinstaluj program lub skontaktuj się z "
                  "producentem\n(5) Access is denied.");
}

TEST(ServiceErrorTextTest, KnownCodeCarriesItsTextUnknownCodeIsNamed) {
    std::string known = ServiceErrorText(1060);
    // Checks the "(code) " prefix and that some text follows those seven characters. An unknown
    // code gets the fallback text with its number.
    EXPECT_EQ(known.rfind("(1060) ", 0), 0u) << known;
    EXPECT_GT(known.size(), 7u);
    EXPECT_EQ(ServiceErrorText(987654), "Błąd systemowy 987654");
}

} // namespace
} // namespace foundation

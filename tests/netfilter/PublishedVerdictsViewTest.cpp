// The filter's view of the agent's published answers on a real file: what
// the agent writes later shows, a file another user could have written shows
// nothing, and a new agent's file is found once the block shows its
// generation.
#include "netfilter/entry/PublishedVerdictsView.h"

#include "netfilter/entry/KeptVerdicts.h"
#include "platform/sysroot/DescriptorIo.h"
#include "tests/common/TestSandbox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace published_verdicts_view_test {
namespace {

using foundation::PublishedVerdictsFile;
using netfilter::KeptVerdicts;
using netfilter::PublishedVerdictsView;

const std::string kAddress = "http://www.gry.pl/gra.html";
constexpr std::int32_t kUser = 7;
constexpr platform::FileIdentity kCompiled{8, 1234, 56789, 1700000000123456789};

// The agent's side: the file made under a temporary name, renamed over the
// name and written in place through a shared mapping.
class AgentsFile {
public:
    explicit AgentsFile(const std::string& fileName) {
        const std::string temporary = fileName + ".new";
        platform::Descriptor fd(
            ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0 || ::fchmod(fd.Get(), 0644) != 0 ||
            ::ftruncate(fd.Get(), sizeof(PublishedVerdictsFile)) != 0)
            throw std::runtime_error("cannot make " + temporary);
        void* data = ::mmap(nullptr, sizeof(PublishedVerdictsFile), PROT_READ | PROT_WRITE,
                            MAP_SHARED, fd.Get(), 0);
        if (data == MAP_FAILED)
            throw std::runtime_error("cannot map " + temporary);
        file_ = static_cast<PublishedVerdictsFile*>(data);
        foundation::InitPublishedVerdicts(*file_);
        if (::rename(temporary.c_str(), fileName.c_str()) != 0)
            throw std::runtime_error("cannot rename " + temporary);
    }
    ~AgentsFile() { ::munmap(file_, sizeof *file_); }
    AgentsFile(const AgentsFile&) = delete;
    AgentsFile& operator=(const AgentsFile&) = delete;

    void Generation(std::int32_t generation) { foundation::PublishGeneration(*file_, generation); }
    void Verdict(std::int32_t generation, const std::string& address, std::int32_t answer) {
        ASSERT_TRUE(foundation::PublishVerdict(*file_, generation, kUser, address, {answer, "S"}));
    }
    void WordList(std::int32_t generation, const platform::FileIdentity& compiled) {
        foundation::PublishWordList(*file_, generation, compiled);
    }

private:
    PublishedVerdictsFile* file_ = nullptr;
};

class PublishedVerdictsViewTest : public ::testing::Test {
protected:
    std::string FileName() const {
        return sandbox.Root() + "/" + foundation::kPublishedVerdictsFileName;
    }

    std::optional<std::int32_t> AnswerOf(PublishedVerdictsView& view, std::int32_t generation) {
        auto found = view.Find(kAddress, generation, kUser);
        return found ? std::optional(found->answer) : std::nullopt;
    }

    testing_support::TestSandbox sandbox;
};

TEST_F(PublishedVerdictsViewTest, WhatTheAgentWritesAfterTheFileWasMappedShows) {
    AgentsFile agent(FileName());
    agent.Generation(41);
    PublishedVerdictsView view(FileName());
    ASSERT_EQ(AnswerOf(view, 41), std::nullopt);
    ASSERT_EQ(view.WordList(41), std::nullopt);

    agent.Verdict(41, kAddress, 2);
    agent.WordList(41, kCompiled);

    EXPECT_EQ(AnswerOf(view, 41), 2);
    EXPECT_EQ(view.WordList(41), kCompiled);
    EXPECT_EQ(AnswerOf(view, 42), std::nullopt) << "another generation in the block";
    EXPECT_EQ(AnswerOf(view, 0), std::nullopt);
}

using Path = const std::string&;

struct SpoiledCase {
    const char* name;
    // 0 once done, as the system calls answer.
    std::function<int(Path file, Path folder)> spoil;
    bool found = false;
};

void PrintTo(const SpoiledCase& c, std::ostream* os) {
    *os << c.name;
}

class SpoiledFileTest : public PublishedVerdictsViewTest,
                        public ::testing::WithParamInterface<SpoiledCase> {};

// What another user could have written publishes nothing, nor does a file
// of another layout: the filter asks the agent instead.
TEST_P(SpoiledFileTest, PublishesNothingAnotherUserCouldHaveWritten) {
    {
        AgentsFile agent(FileName());
        agent.Generation(41);
        agent.Verdict(41, kAddress, 2);
    }
    ASSERT_EQ(GetParam().spoil(FileName(), sandbox.Root()), 0) << std::strerror(errno);
    PublishedVerdictsView view(FileName());
    EXPECT_EQ(AnswerOf(view, 41), GetParam().found ? std::optional(2) : std::nullopt);
}

constexpr uid_t kNobody = 65534;

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiledFileTest,
    ::testing::Values(
        SpoiledCase{"Intact", [](Path, Path) { return 0; }, true},
        SpoiledCase{"Missing", [](Path file, Path) { return ::unlink(file.c_str()); }},
        SpoiledCase{"WritableByOthers",
                    [](Path file, Path) { return ::chmod(file.c_str(), 0666); }},
        SpoiledCase{"WritableByTheGroup",
                    [](Path file, Path) { return ::chmod(file.c_str(), 0664); }},
        SpoiledCase{"AnotherUsers",
                    [](Path file, Path) { return ::chown(file.c_str(), kNobody, kNobody); }},
        SpoiledCase{"InAFolderWritableByOthers",
                    [](Path, Path folder) { return ::chmod(folder.c_str(), 0777); }},
        SpoiledCase{"InAnotherUsersFolder",
                    [](Path, Path folder) { return ::chown(folder.c_str(), kNobody, kNobody); }},
        SpoiledCase{"Longer",
                    [](Path file, Path) {
                        return ::truncate(file.c_str(), sizeof(PublishedVerdictsFile) + 8);
                    }},
        SpoiledCase{"Shorter",
                    [](Path file, Path) {
                        return ::truncate(file.c_str(), sizeof(PublishedVerdictsFile) - 8);
                    }},
        SpoiledCase{"ALinkToTheFile",
                    [](Path file, Path) {
                        const std::string real = file + ".real";
                        return ::rename(file.c_str(), real.c_str()) ||
                               ::symlink(real.c_str(), file.c_str());
                    }}),
    [](const ::testing::TestParamInfo<SpoiledCase>& info) { return info.param.name; });

// The agent ended and withdrew its generation; the next one makes its file
// anew and the block shows the new generation before the file does.
TEST_F(PublishedVerdictsViewTest, ANewAgentsFileIsFoundOnceTheBlockShowsItsGeneration) {
    AgentsFile first(FileName());
    first.Generation(41);
    first.Verdict(41, kAddress, 2);
    PublishedVerdictsView view(FileName());
    ASSERT_EQ(AnswerOf(view, 41), 2);

    first.Generation(0);
    AgentsFile second(FileName());
    EXPECT_EQ(AnswerOf(view, 41), std::nullopt) << "withdrawn";
    EXPECT_EQ(AnswerOf(view, 55), std::nullopt) << "the new file shows no generation yet";
    second.Generation(55);
    second.Verdict(55, kAddress, 3);
    second.WordList(55, kCompiled);

    EXPECT_EQ(AnswerOf(view, 55), 3);
    EXPECT_EQ(view.WordList(55), kCompiled);
}

// An agent that ended without withdrawing leaves its file showing its
// generation: once the block shows the next agent's, none of its answers
// come back.
TEST_F(PublishedVerdictsViewTest, AnEndedAgentsAnswersDoNotComeBack) {
    AgentsFile first(FileName());
    first.Generation(41);
    first.Verdict(41, kAddress, 2);
    PublishedVerdictsView view(FileName());
    ASSERT_EQ(AnswerOf(view, 41), 2);

    AgentsFile second(FileName());
    second.Generation(55);
    second.Verdict(55, kAddress, 3);

    EXPECT_EQ(AnswerOf(view, 55), 3);
    EXPECT_EQ(AnswerOf(view, 41), std::nullopt);
}

// A file looked for in vain is looked for again only under the next
// generation, not at every request.
TEST_F(PublishedVerdictsViewTest, AFileMadeLaterIsMappedUnderTheNextGeneration) {
    PublishedVerdictsView view(FileName());
    ASSERT_EQ(AnswerOf(view, 41), std::nullopt);
    AgentsFile agent(FileName());
    agent.Generation(41);
    agent.Verdict(41, kAddress, 2);
    EXPECT_EQ(AnswerOf(view, 41), std::nullopt);

    agent.Generation(42);
    agent.Verdict(42, kAddress, 3);
    EXPECT_EQ(AnswerOf(view, 42), 3);
}

// A published answer found is kept as one the agent gave: it holds while
// the block shows what it showed, also once the file holds another, and
// under nothing else.
TEST_F(PublishedVerdictsViewTest, KeptVerdictsKeepAPublishedAnswerUnderWhatItWasFoundUnder) {
    AgentsFile agent(FileName());
    agent.Generation(41);
    agent.Verdict(41, kAddress, 2);
    KeptVerdicts verdicts(FileName());
    const KeptVerdicts::Judged judged{41, kUser, 3};

    auto found = verdicts.Find(kAddress, judged);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->answer, 2);
    EXPECT_EQ(found->category, "S");
    agent.Verdict(41, kAddress, 0);
    EXPECT_EQ(verdicts.Find(kAddress, judged)->answer, 2) << "kept";

    EXPECT_FALSE(verdicts.Find(kAddress, {42, kUser, 3})) << "another generation in the block";
    EXPECT_EQ(verdicts.Find(kAddress, judged)->answer, 0) << "the file's, the kept one dropped";
    EXPECT_FALSE(verdicts.Find(kAddress, {41, 8, 3})) << "another user";
    agent.Generation(42);
    EXPECT_FALSE(verdicts.Find(kAddress, {42, kUser, 3})) << "published under 41";
    EXPECT_FALSE(verdicts.Find(kAddress, judged)) << "the file moved on";
}

TEST_F(PublishedVerdictsViewTest, KeptVerdictsGiveTheWordListPublishedUnderTheGeneration) {
    AgentsFile agent(FileName());
    agent.Generation(41);
    agent.WordList(41, kCompiled);
    KeptVerdicts verdicts(FileName());
    EXPECT_EQ(verdicts.PublishedWordList(41), kCompiled);
    agent.Generation(42);
    EXPECT_EQ(verdicts.PublishedWordList(42), std::nullopt);
    EXPECT_EQ(verdicts.PublishedWordList(41), std::nullopt);
}

} // namespace
} // namespace published_verdicts_view_test

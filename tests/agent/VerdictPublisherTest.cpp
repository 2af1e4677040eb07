// The agent's published verdicts as a filter maps them: a file only root
// can have written, made anew whatever was there, showing the generation
// the blocks show, and 0 whenever the blocks do.
#include "agent/VerdictPublisher.h"

#include "agent/VerdictGeneration.h"
#include "foundation/core/PublishedVerdicts.h"
#include "foundation/core/SharedBlock.h"
#include "platform/sysroot/RootsFileMapping.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace verdict_publisher_test {
namespace {

using foundation::kNoVerdictGeneration;
using foundation::PublishedVerdictsFile;

// The file as a filter maps it; null when a filter would not take it.
class FiltersView {
public:
    explicit FiltersView(const std::string& fileName) {
        std::string error;
        mapping_ = platform::RootsFileMapping::Open(fileName, sizeof(PublishedVerdictsFile), error);
        file_ = mapping_ ? foundation::AsPublishedVerdicts(mapping_->Bytes()) : nullptr;
        EXPECT_NE(file_, nullptr) << error;
    }
    const PublishedVerdictsFile* operator->() const { return file_; }
    const PublishedVerdictsFile& operator*() const { return *file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    std::unique_ptr<platform::RootsFileMapping> mapping_;
    const PublishedVerdictsFile* file_ = nullptr;
};

class VerdictPublisherTest : public ::testing::Test {
protected:
    std::string FileName() const { return sandbox.Root() + "/verdicts"; }
    // The file and any temporary of it left behind.
    std::vector<std::string> FilesOfTheName() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.Root()))
            if (entry.path().filename().string().starts_with("verdicts"))
                names.push_back(entry.path().filename());
        return names;
    }

    testing_support::TestSandbox sandbox;
};

// mkstemp's 0600 would keep every child's filter out; the umask must not
// take 0644's read bits away either.
TEST_F(VerdictPublisherTest, MakesAFileEveryUserCanReadWhateverTheUmask) {
    for (mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        mode_t previous = ::umask(mask);
        agent::TVerdictPublisher publisher;
        bool made = publisher.Create(FileName());
        ::umask(previous);
        ASSERT_TRUE(made);
        struct stat status {};
        ASSERT_EQ(::stat(FileName().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(status.st_uid, 0u);
    }
}

TEST_F(VerdictPublisherTest, ReplacesAnEarlierFileWithAnEmptyOneOfThisLayout) {
    testing_support::WriteFile(FileName(), "an agent before's");
    agent::TVerdictPublisher publisher;
    ASSERT_TRUE(publisher.Create(FileName()));

    FiltersView view(FileName());
    ASSERT_TRUE(view);
    EXPECT_EQ(foundation::PublishedGeneration(*view), kNoVerdictGeneration);
    EXPECT_EQ(FilesOfTheName(), std::vector<std::string>{"verdicts"});
}

TEST_F(VerdictPublisherTest, AFolderThatDoesNotExistMakesNoFile) {
    agent::TVerdictPublisher publisher;
    EXPECT_FALSE(publisher.Create(sandbox.Root() + "/missing/verdicts"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.Root() + "/missing"));
}

// The name is taken by a folder: no file, and no temporary left behind.
TEST_F(VerdictPublisherTest, ANameThatCannotBeReplacedLeavesNothingBehind) {
    std::filesystem::create_directories(FileName() + "/inside");
    agent::TVerdictPublisher publisher;
    EXPECT_FALSE(publisher.Create(FileName()));
    EXPECT_EQ(FilesOfTheName(), std::vector<std::string>{"verdicts"});
    EXPECT_TRUE(std::filesystem::is_directory(FileName()));
}

// What the agent publishes after the filter mapped the file shows in it.
TEST_F(VerdictPublisherTest, WhatIsPublishedLaterShowsInTheFiltersView) {
    agent::TVerdictPublisher publisher;
    ASSERT_TRUE(publisher.Create(FileName()));
    FiltersView view(FileName());
    ASSERT_TRUE(view);

    publisher.Generation(41);
    publisher.Verdict(41, 7, "http://gry.pl/", {2, "S"});
    const platform::FileIdentity compiled{8, 1234, 56789, 1};
    publisher.WordList(41, compiled);

    auto found = foundation::FindPublishedVerdict(*view, 41, 7, "http://gry.pl/");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->answer, 2);
    EXPECT_EQ(found->category, "S");
    EXPECT_EQ(foundation::PublishedWordList(*view, 41), compiled);
}

// The agent's blocks of the sandbox's session and its file there, as the
// agent's window sets them up.
class PublishedGenerationTest : public ::testing::Test {
protected:
    PublishedGenerationTest() {
        foundation::OpenAgentBlock();
        published = generation.PublishFile(foundation::PublishedVerdictsPath());
    }
    ~PublishedGenerationTest() override { foundation::CloseSharedBlock(); }

    // The generation the file and both blocks show; the file's when they
    // disagree.
    std::int32_t Shown() {
        FiltersView view(foundation::PublishedVerdictsPath());
        std::int32_t inFile = view ? foundation::PublishedGeneration(*view) : -1;
        for (std::int32_t inBlock : foundation::PublishedVerdictGenerations())
            EXPECT_EQ(inBlock, inFile) << "a block shows another generation than the file";
        return inFile;
    }

    testing_support::TestSandbox sandbox;
    agent::TVerdictGeneration generation;
    bool published = false;
};

TEST_F(PublishedGenerationTest, TheFileShowsEveryNewGeneration) {
    ASSERT_TRUE(published);
    EXPECT_EQ(Shown(), kNoVerdictGeneration);
    generation.Bump();
    ASSERT_NE(generation.Value(), kNoVerdictGeneration);
    EXPECT_EQ(Shown(), generation.Value());
    const std::int32_t first = generation.Value();
    generation.Bump();
    EXPECT_NE(generation.Value(), first);
    EXPECT_EQ(Shown(), generation.Value());
}

TEST_F(PublishedGenerationTest, AnswersArePublishedUnderTheirGeneration) {
    ASSERT_TRUE(published);
    generation.Bump();
    const std::int32_t asked = generation.Value();
    generation.PublishVerdict(asked, 7, "http://gry.pl/", {2, "S"});
    FiltersView view(foundation::PublishedVerdictsPath());
    ASSERT_TRUE(view);
    auto found = foundation::FindPublishedVerdict(*view, asked, 7, "http://gry.pl/");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->answer, 2);
    EXPECT_EQ(found->category, "S");

    generation.Bump();
    EXPECT_FALSE(foundation::FindPublishedVerdict(*view, generation.Value(), 7, "http://gry.pl/"));
}

TEST_F(PublishedGenerationTest, AnEndingAgentWithdrawsItsGeneration) {
    ASSERT_TRUE(published);
    generation.Bump();
    generation.Withdraw();
    EXPECT_EQ(Shown(), kNoVerdictGeneration);
}

TEST_F(PublishedGenerationTest, NoGenerationWhileTheDatabaseIsNotWatched) {
    ASSERT_TRUE(published);
    generation.Bump();
    generation.SetWatched(false);
    EXPECT_NE(generation.Value(), kNoVerdictGeneration);
    EXPECT_EQ(Shown(), kNoVerdictGeneration);
    generation.Bump();
    EXPECT_EQ(Shown(), kNoVerdictGeneration);
    generation.SetWatched(true);
    EXPECT_NE(Shown(), kNoVerdictGeneration);
    EXPECT_EQ(Shown(), generation.Value());
}

// Before the blocks are open no generation is published anywhere.
TEST(PublishedGenerationWithoutBlocks, TheFileShowsNone) {
    testing_support::TestSandbox sandbox;
    agent::TVerdictGeneration generation;
    ASSERT_TRUE(generation.PublishFile(foundation::PublishedVerdictsPath()));
    generation.Bump();
    EXPECT_EQ(generation.Value(), kNoVerdictGeneration);
    FiltersView view(foundation::PublishedVerdictsPath());
    ASSERT_TRUE(view);
    EXPECT_EQ(foundation::PublishedGeneration(*view), kNoVerdictGeneration);
}

} // namespace
} // namespace verdict_publisher_test

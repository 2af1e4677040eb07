/*
 * Checks agent::IsInsideFolder over path and folder pairs. A path counts as inside only if it
 * names something strictly below the folder: a trailing slash on either side does not matter, and
 * "." is accepted. A path that climbs out with "..", or resolves to the folder itself, is outside,
 * and so is a folder whose name merely shares a prefix or any relative path.
 */
#include "agent/update/UpdatePaths.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: `inside` is the expected result for `path` under `folder`.
struct InsideCase {
    const char* path;
    const char* folder;
    bool inside;
};

void PrintTo(const InsideCase& c, std::ostream* os) {
    *os << c.path << " in " << c.folder;
}

class IsInsideFolderTest : public ::testing::TestWithParam<InsideCase> {};

TEST_P(IsInsideFolderTest, OnlyNamesStrictlyBelowTheFolderAreInside) {
    EXPECT_EQ(agent::IsInsideFolder(GetParam().path, GetParam().folder), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, IsInsideFolderTest,
    ::testing::Values(InsideCase{"/opt/vigilor/Updates/url.dif", "/opt/vigilor/Updates/", true},
                      InsideCase{"/opt/vigilor/Updates/sub/a", "/opt/vigilor/Updates", true},
                      InsideCase{"/opt/vigilor/Updates/./url.dif", "/opt/vigilor/Updates", true},
                      InsideCase{"/opt/vigilor/Updates", "/opt/vigilor/Updates/", false},
                      InsideCase{"/opt/vigilor/Updates/", "/opt/vigilor/Updates", false},
                      InsideCase{"/opt/vigilor/UpdatesX/a", "/opt/vigilor/Updates", false},
                      InsideCase{"/opt/vigilor/Updates/../DB/a", "/opt/vigilor/Updates", false},
                      InsideCase{"/opt/vigilor/Updates/a/..", "/opt/vigilor/Updates", false},
                      InsideCase{"Updates/url.dif", "Updates", false},
                      InsideCase{"/etc/passwd", "/opt/vigilor", false}));

} // namespace

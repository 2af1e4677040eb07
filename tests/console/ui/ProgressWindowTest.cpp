// The progress window offscreen: its layout by kind, the bars' positions,
// the errors of wrong values and of a missing window.
#include "console/core/ui/TfrmVigilorProgress.h"
#include "tests/foundation/ErrorOf.h"

#include <gtest/gtest.h>

namespace {

using console::ProgressWindow;
using foundation_test::ErrorOf;

// Hides the progress window when the test ends, even when an ASSERT returns early, so a window
// left by one test never reaches the next one through the shared progress state.
struct HideAfter {
    ~HideAfter() { console::HideProgress(); }
};

// One layout row: the kind passed to ShowProgress, the window height expected for it, and whether
// bar 1 and bar 2 are shown.
struct LayoutCase {
    int kind;
    int height;
    bool first;
    bool second;
};

// Gives each case a short printable name such as "Kind2" in failure messages, in place of the raw
// bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << "Kind" << c.kind;
}

class ProgressLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProgressLayout, ShowsTheBarsOfItsKindAtTheirHeight) {
    HideAfter hide;
    console::ShowProgress("Naprawianie bazy danych.", GetParam().kind);

    ASSERT_TRUE(console::IsProgressShown());
    EXPECT_TRUE(ProgressWindow()->isVisible());
    EXPECT_EQ(ProgressWindow()->width(), 465);
    EXPECT_EQ(ProgressWindow()->height(), GetParam().height);
    EXPECT_EQ(ProgressWindow()->BarShown(1), GetParam().first);
    EXPECT_EQ(ProgressWindow()->BarShown(2), GetParam().second);
    EXPECT_EQ(ProgressWindow()->Title(), "Naprawianie bazy danych.");
    EXPECT_TRUE(ProgressWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ProgressWindow()->windowFlags() & Qt::FramelessWindowHint);
}

// Each bar adds height: 64 with no bar for kind 0, 87 with the first bar for kind 1 and 103 with
// both for kind 2, while the width stays 465.
INSTANTIATE_TEST_SUITE_P(Kinds, ProgressLayout,
                         ::testing::Values(LayoutCase{0, 64, false, false},
                                           LayoutCase{1, 87, true, false},
                                           LayoutCase{2, 103, true, true}));

// Kind 3 is outside 0 to 2, so the error is raised, yet IsProgressShown still reports a window
// that is not visible; HideAfter is needed to remove it.
TEST(Progress, UnknownKindRaisesAfterTheWindowWasMadeButBeforeItShows) {
    HideAfter hide;
    EXPECT_EQ(ErrorOf([] { console::ShowProgress("x", 3); }),
              "Internal Error with ID: ZRT78 and message: Unhandled progress type!");
    ASSERT_TRUE(console::IsProgressShown());
    EXPECT_FALSE(ProgressWindow()->isVisible());
}

// The positions show round-half-to-even: 0.125 gives 12.5 and becomes 12, 0.875 gives 87.5 and
// becomes 88, and 0.333 gives 33.3 and becomes 33.
TEST(Progress, BarsTakeTheFractionInPercentRoundedHalfToEven) {
    HideAfter hide;
    console::ShowProgress("Tytuł", 2);
    auto* window = ProgressWindow();
    for (auto [fraction, position] :
         {std::pair{0.0, 0}, {0.125, 12}, {0.875, 88}, {0.5, 50}, {0.333, 33}, {1.0, 100}}) {
        console::SetProgress({}, fraction);
        EXPECT_EQ(window->BarPosition(1), position) << fraction;
    }
    console::SetTotalProgress("Nowy tytuł", 0.625);
    EXPECT_EQ(window->BarPosition(2), 62);
    EXPECT_EQ(window->Title(), "Nowy tytuł");
    console::SetProgress({}, 0.25);
    EXPECT_EQ(window->Title(), "Nowy tytuł") << "an empty title keeps the shown one";

    // Showing again while a window is up returns the same pointer, so the pointer kept in window
    // stays usable.
    console::ShowProgress("Drugi", 1);
    EXPECT_EQ(ProgressWindow(), window) << "a second show reuses the window";
}

TEST(Progress, WrongFractionOrNoWindowRaise) {
    // Before any show, SetProgress with a valid fraction reports the missing window, but 1.01
    // reports wrong parameters, so the range is checked before the window's existence.
    EXPECT_EQ(ErrorOf([] { console::SetProgress({}, 0.5); }),
              "Internal Error with ID: ZRW38 and message: Form not exists!");
    EXPECT_EQ(ErrorOf([] { console::SetTotalProgress({}, 1.01); }),
              "Internal Error with ID: ZRW37 and message: Wrong parameters");
    HideAfter hide;
    console::ShowProgress("x", 2);
    EXPECT_EQ(ErrorOf([] { console::SetProgress({}, -0.01); }),
              "Internal Error with ID: ZRW37 and message: Wrong parameters");
    // 1.0 is the accepted upper end, and -0.01 just below 0 is refused.
    EXPECT_EQ(ErrorOf([] { console::SetProgress({}, 1.0); }), "(nothing raised)");
    console::HideProgress();
    EXPECT_FALSE(console::IsProgressShown());
    // A second hide with no window is expected to pass quietly.
    console::HideProgress();
}

} // namespace

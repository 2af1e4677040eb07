// The console's windows run under the offscreen platform.
#include "foundation/ui/ExceptionReportSetup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    foundation::ui::TQMApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

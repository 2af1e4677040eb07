// The windows run under the offscreen platform, inside an application object
// that hands escaped exceptions to the installed report.
#include "foundation/ui/ExceptionReportSetup.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    foundation::ui::TQMApplication app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Vigilor"));
    return RUN_ALL_TESTS();
}

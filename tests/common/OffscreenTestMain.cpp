// The main() of test programs whose windows need an application object:
// listed among a program's sources (OWN_MAIN), so it shares the program's
// unit instead of parsing GoogleTest and Qt in one of its own.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// GoogleTest entry for tests that need a QApplication. The offscreen platform is the default so
// the tests run without a display; a caller may still choose another with QT_QPA_PLATFORM.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

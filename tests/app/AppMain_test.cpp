#include <QApplication>

#include <gtest/gtest.h>

#include "startup/PictureFormats.h"

// The GUI tests run on the offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RegisterPictureFormats();
    return RUN_ALL_TESTS();
}

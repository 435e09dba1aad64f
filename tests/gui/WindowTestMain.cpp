#include "launcher/globals/globals.h"
#include "launcher/globals/resources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>

// A widget application with the built-in resources and the display font
// registered, as the launcher core registers them.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!launcher::registerResources())
        return 1;
    for (const char* file : launcher::DISPLAY_FONT_FILES) {
        if (QFontDatabase::addApplicationFont(launcher::get_path(QString::fromLatin1(file))) < 0) {
            std::fprintf(stderr, "the display font %s did not register\n", file);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}

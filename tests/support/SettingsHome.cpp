/*
 * Points XDG_CONFIG_HOME and Qt's user-scope settings paths, for both the native and the INI
 * format, at one test's folder, and lets main put the variable into the environment before any
 * thread starts.
 */
#include "tests/support/SettingsHome.h"

#include "tests/support/LiveThreads.h"

#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace launcher::test {

namespace {

constexpr const char* VARIABLE = "XDG_CONFIG_HOME";

}  // namespace

SettingsHome::SettingsHome(const std::filesystem::path& folder)
    : m_variable(VARIABLE, folder.c_str()) {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, qpath(folder));
}

void presetSettingsHomeVariable() {
    if (liveThreads() > 1) {
        std::fprintf(stderr, "%s must be set before the test program starts a thread\n", VARIABLE);
        std::exit(1);
    }
    ::setenv(VARIABLE, "", 0);
}

}  // namespace launcher::test

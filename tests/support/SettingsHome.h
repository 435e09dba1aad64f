#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>

namespace launcher::test {

// A folder of a user's settings for one test: XDG_CONFIG_HOME names it, and
// Qt takes it too. Qt fixes that folder at the first settings object of
// the process, from XDG_CONFIG_HOME as it is then: without this, a later
// test of the same process would read and write an earlier test's folder.
class SettingsHome {
public:
    explicit SettingsHome(const std::filesystem::path& folder);

private:
    ScopedEnv m_variable;
};

// In main, before the first thread: XDG_CONFIG_HOME is in the environment
// from the start (empty, which Qt and glib read as their default, when the
// caller set none), so that a SettingsHome made while threads run replaces
// its value instead of adding it.
void presetSettingsHomeVariable();

}  // namespace launcher::test

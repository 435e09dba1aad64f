// The start-up program's sequence over a fake system and a fake runtime
// that log every call: the order of the steps, the boxes and their texts,
// the argument list, the search path and the exit codes.
#include "startup/StartupSequence.h"
#include "startup/TextEncoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace launcher::startup;

namespace {

// Turns a logged UTF-16 text into UTF-8; text that does not convert shows as "<not UTF-16>", so
// the call is still logged.
std::string utf8(const std::u16string& text) {
    return utf16ToUtf8(text).value_or("<not UTF-16>");
}

const std::u16string PROGRAM = u"C:\\Games\\Velmora\\launcher.exe";
// The versioned folder: the program's own folder plus Launcher and the version handed to the
// sequence.
const std::string VERSIONED = "C:\\Games\\Velmora\\Launcher\\1.7.21";
const std::string WINDOWS_BOX =
    "box Velmora: Velmora needs Windows 10 (version 1809 or newer) or Windows 11.\n\n"
    "This version of Windows can't run the launcher. Windows Update can install a newer "
    "version.";

// Builds the logged form of the start-failure box for one reason; the reinstall hint names the
// site handed to the sequence.
std::string startFailureBox(const std::string& reason) {
    return "box Velmora: The launcher couldn't start: " + reason +
           ".\n\nReinstalling it from velmora.example should fix this.";
}

// The system and the runtime at once; what they answer is set per test.
class FakeStartup final : public StartupOs, public StartupRuntime {
public:
    // By default only the runtime library exists, so a plain run passes the existence check and
    // finds none of the runtime DLLs in the Qt folder.
    FakeStartup() { existing.insert(u"C:\\Games\\Velmora\\Launcher\\1.7.21\\morvart.dll"); }

    std::u16string program = PROGRAM;
    bool icuLoads = true;
    // Build 19045 of version 10.0 passes the version check.
    std::optional<OsVersion> version = OsVersion{10, 0, 19045};
    std::set<std::u16string> existing;
    std::optional<std::vector<std::u16string>> commandLine =
        std::vector<std::u16string>{u"launcher", u"--dev", u"a b"};

    bool loads = true;
    bool configCreated = true;
    bool homeSet = true;
    bool programNameSet = true;
    // -1 matches no index, so by default every search path entry is accepted.
    int searchPathFailsAt = -1;  // index of the entry that fails
    bool argumentsSet = true;
    bool starts = true;
    int bootstrapExitCode = 0;
    bool shutsDown = true;

    // Each override appends one line here in call order; tests compare the whole list or pick
    // lines by prefix.
    std::vector<std::string> calls;

    int run() {
        // A new sequence per run, with this object as both system and runtime and version 1.7.21,
        // so the versioned folder ends in \Launcher\1.7.21.
        StartupSequence sequence(*this, *this, {u"1.7.21", u"velmora.example"});
        return sequence.run();
    }
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (call.starts_with(prefix))
                found.push_back(call);
        }
        return found;
    }

    void restrictLibrarySearch() override { calls.push_back("restrictLibrarySearch"); }
    std::u16string ownPath() override {
        calls.push_back("ownPath");
        return program;
    }
    bool systemIcuLoads() override {
        calls.push_back("systemIcuLoads");
        return icuLoads;
    }
    std::optional<OsVersion> osVersion() override {
        calls.push_back("osVersion");
        return version;
    }
    void setWorkingFolder(const std::u16string& folder) override {
        calls.push_back("setWorkingFolder " + utf8(folder));
    }
    bool exists(const std::u16string& path) override {
        calls.push_back("exists " + utf8(path));
        return existing.contains(path);
    }
    void addLibraryFolder(const std::u16string& folder) override {
        calls.push_back("addLibraryFolder " + utf8(folder));
    }
    void preload(const std::u16string& path) override { calls.push_back("preload " + utf8(path)); }
    std::optional<std::vector<std::u16string>> commandLineArguments() override {
        calls.push_back("commandLineArguments");
        return commandLine;
    }
    void showErrorBox(const std::u16string& caption, const std::u16string& text) override {
        calls.push_back("box " + utf8(caption) + ": " + utf8(text));
    }

    bool load(const std::u16string& path) override {
        calls.push_back("load " + utf8(path));
        return loads;
    }
    bool newConfig() override {
        calls.push_back("newConfig");
        return configCreated;
    }
    bool setHome(const std::string& folder) override {
        calls.push_back("setHome " + folder);
        return homeSet;
    }
    bool setProgramName(const std::string& path) override {
        calls.push_back("setProgramName " + path);
        return programNameSet;
    }
    bool appendSearchPath(const std::string& folder) override {
        calls.push_back("appendSearchPath " + folder);
        // Compares the entry's index before the post-increment, so searchPathFailsAt = 2 refuses
        // the third call.
        return searchPathFailsAt != m_searchPathEntries++;
    }
    bool setArguments(const std::vector<std::string>& arguments) override {
        std::string call = "setArguments";
        for (const std::string& argument : arguments)
            call += " [" + argument + "]";
        calls.push_back(call);
        return argumentsSet;
    }
    void releaseConfig() override { calls.push_back("releaseConfig"); }
    bool start() override {
        calls.push_back("start");
        return starts;
    }
    int runBootstrap() override {
        calls.push_back("runBootstrap");
        return bootstrapExitCode;
    }
    bool shutdown() override {
        calls.push_back("shutdown");
        return shutsDown;
    }

private:
    int m_searchPathEntries = 0;
};

}  // namespace

// The working folder becomes the program's own folder. Each of the five runtime DLLs is looked for
// in the Qt folder and preloaded from there when present, else from the versioned folder. The
// configuration is released after start and before the bootstrap.
TEST(StartupSequence, RunsEveryStepInOrder) {
    FakeStartup fake;
    // Only msvcp140.dll has a copy in the Qt 6 folder.
    fake.existing.insert(u"C:\\Games\\Velmora\\Launcher\\1.7.21\\packages\\Qt6\\msvcp140.dll");
    // When shutdown succeeds, the bootstrap's 7 becomes the program's exit code.
    fake.bootstrapExitCode = 7;

    EXPECT_EQ(fake.run(), 7);

    const std::string qt = VERSIONED + "\\packages\\Qt6\\";
    const std::vector<std::string> expected = {
        "restrictLibrarySearch",
        "ownPath",
        "systemIcuLoads",
        "osVersion",
        "setWorkingFolder C:\\Games\\Velmora",
        "exists " + VERSIONED + "\\morvart.dll",
        "addLibraryFolder " + VERSIONED,
        "exists " + qt + "vcruntime140.dll",
        "preload " + VERSIONED + "\\vcruntime140.dll",
        "exists " + qt + "vcruntime140_1.dll",
        "preload " + VERSIONED + "\\vcruntime140_1.dll",
        "exists " + qt + "msvcp140.dll",
        "preload " + qt + "msvcp140.dll",
        "exists " + qt + "msvcp140_1.dll",
        "preload " + VERSIONED + "\\msvcp140_1.dll",
        "exists " + qt + "msvcp140_2.dll",
        "preload " + VERSIONED + "\\msvcp140_2.dll",
        "load " + VERSIONED + "\\morvart.dll",
        "newConfig",
        "setHome " + VERSIONED + "\\morvart",
        "setProgramName C:\\Games\\Velmora\\launcher.exe",
        "appendSearchPath " + VERSIONED,
        "appendSearchPath " + VERSIONED + "\\morvart\\lib",
        "appendSearchPath " + VERSIONED + "\\morvart\\native",
        "appendSearchPath " + VERSIONED + "\\packages",
        "commandLineArguments",
        "setArguments [C:\\Games\\Velmora\\launcher.exe] [--dev] [a b]",
        "start",
        "releaseConfig",
        "runBootstrap",
        "shutdown",
    };
    EXPECT_EQ(fake.calls, expected);
}

TEST(StartupSequence, RefusesOldWindowsAndSystemsWithoutIcu) {
    struct Case {
        const char* name;
        bool icuLoads;
        std::optional<OsVersion> version;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Windows 10 1809", true, OsVersion{10, 0, 17763}, false},
        {"the build before 1809", true, OsVersion{10, 0, 17762}, true},
        {"the first build", true, OsVersion{10, 0, 1}, true},
        {"build 0 says nothing", true, OsVersion{10, 0, 0}, false},
        {"Windows 11", true, OsVersion{10, 0, 22631}, false},
        {"a later major version with an old build", true, OsVersion{11, 0, 100}, true},
        {"Windows 8.1 with icuuc.dll", true, OsVersion{6, 3, 9600}, false},
        {"Windows 8.1 without icuuc.dll", false, OsVersion{6, 3, 9600}, true},
        {"no icuuc.dll on a new Windows", false, OsVersion{10, 0, 19045}, true},
        {"no version: icuuc.dll decides", true, std::nullopt, false},
        {"no version and no icuuc.dll", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStartup fake;
        fake.icuLoads = c.icuLoads;
        fake.version = c.version;
        const int exitCode = fake.run();
        // A refusal ends with the one system box and comes before the working folder is set.
        if (c.refused) {
            EXPECT_EQ(exitCode, 1);
            ASSERT_FALSE(fake.calls.empty());
            EXPECT_EQ(fake.calls.back(), WINDOWS_BOX);
            EXPECT_TRUE(fake.callsStartingWith("setWorkingFolder").empty());
            EXPECT_EQ(fake.callsStartingWith("box").size(), 1u);
        } else {
            EXPECT_EQ(exitCode, 0);
            EXPECT_TRUE(fake.callsStartingWith("box").empty());
        }
        // The own path is read first; without icuuc.dll the version is not asked.
        EXPECT_EQ(fake.calls.at(1), "ownPath");
        EXPECT_EQ(fake.callsStartingWith("osVersion").size(), c.icuLoads ? 1u : 0u);
    }
}

// Each case makes one step fail. The run must end with 1, one start-failure box as its last call
// with the expected call right before it, and no bootstrap.
TEST(StartupSequence, EachFailureStopsWithItsReason) {
    // An own folder of 32,739 characters: the runtime library's path just
    // fits (32,767) and so does ...\morvart\lib, but ...\morvart\native does not.
    const std::u16string longFolder = u"C:\\" + std::u16string(32736, u'x');
    // The folder is 3 + 32,736 = 32,739 characters; \Launcher\1.7.21 (16) makes 32,755. The
    // library's backslash and file name (12) make 32,767, and \morvart\native (15) makes 32,770.
    const std::u16string longVersioned = longFolder + u"\\Launcher\\1.7.21";
    // A lone high surrogate is not valid UTF-16, so a text holding it cannot be converted to
    // UTF-8.
    const std::u16string loneSurrogate(1, char16_t(0xD800));

    struct Case {
        const char* name;
        std::function<void(FakeStartup&)> arrange;
        std::string reason;
        std::string lastCallBeforeBox;
    };
    const std::vector<Case> cases = {
        {"no own path", [](FakeStartup& f) { f.program.clear(); }, "its own path is too long",
         "osVersion"},
        {"own path cut off",
         [](FakeStartup& f) { f.program = u"C:\\" + std::u16string(32765, u'x'); },
         "its own path is too long", "osVersion"},
        {"own path without a backslash", [](FakeStartup& f) { f.program = u"launcher.exe"; },
         "its own path is unusual", "osVersion"},
        // 32,767 characters pass the length test; the paths built on the
        // folder are cut at 32,767 characters, and nothing is there.
        {"longest own path",
         [](FakeStartup& f) {
             // 3 + 32,751 + 13 = 32,767 characters; the folder is 32,754, so its versioned path
             // cut at 32,767 ends after \Launcher\1.7, as the last exists call shows.
             f.program = u"C:\\" + std::u16string(32751, u'x') + u"\\launcher.exe";
         },
         "its Launcher folder is missing or incomplete",
         "exists C:\\" + std::string(32751, 'x') + "\\Launcher\\1.7"},
        {"runtime library missing", [](FakeStartup& f) { f.existing.clear(); },
         "its Launcher folder is missing or incomplete", "exists " + VERSIONED + "\\morvart.dll"},
        {"runtime library does not load", [](FakeStartup& f) { f.loads = false; },
         "its Launcher folder is missing or incomplete", "load " + VERSIONED + "\\morvart.dll"},
        {"no configuration", [](FakeStartup& f) { f.configCreated = false; }, "Morvart's settings",
         "releaseConfig"},
        {"home refused", [](FakeStartup& f) { f.homeSet = false; }, "Morvart's settings",
         "releaseConfig"},
        {"program name refused", [](FakeStartup& f) { f.programNameSet = false; },
         "Morvart's settings", "releaseConfig"},
        {"third search path entry refused", [](FakeStartup& f) { f.searchPathFailsAt = 2; },
         "Morvart's settings", "releaseConfig"},
        {"search path entry too long",
         [&](FakeStartup& f) {
             // With the runtime library present at its 32,767-character path, the run gets past
             // loading, and the native search path entry of 32,770 characters fails.
             f.program = longFolder + u"\\launcher.exe";
             f.existing = {longVersioned + u"\\morvart.dll"};
         },
         "Morvart's settings", "releaseConfig"},
        {"own path not convertible",
         [&](FakeStartup& f) {
             // The surrogate only matters once the path is converted for the configuration, so the
             // failure is reported as a settings failure.
             f.program = u"C:\\Games\\Velmora\\launcher" + loneSurrogate + u".exe";
         },
         "Morvart's settings", "releaseConfig"},
        {"argument list refused", [](FakeStartup& f) { f.argumentsSet = false; }, "its arguments",
         "releaseConfig"},
        {"argument not convertible",
         [&](FakeStartup& f) {
             // An argument after the first that cannot be converted fails the argument step, not
             // the program name.
             f.commandLine = {{u"launcher", loneSurrogate}};
         },
         "its arguments", "releaseConfig"},
        {"runtime does not start", [](FakeStartup& f) { f.starts = false; }, "Morvart didn't start",
         "releaseConfig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStartup fake;
        c.arrange(fake);
        EXPECT_EQ(fake.run(), 1);
        // At least two calls are needed to read both the box and the call before it.
        ASSERT_GE(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls.back(), startFailureBox(c.reason));
        // For path failures that call is osVersion, since paths are checked right after the
        // version; for configuration failures it is releaseConfig, so the configuration is
        // released before the box.
        EXPECT_EQ(fake.calls[fake.calls.size() - 2], c.lastCallBeforeBox);
        EXPECT_EQ(fake.callsStartingWith("box").size(), 1u);
        EXPECT_TRUE(fake.callsStartingWith("runBootstrap").empty());
    }
}

// The versioned folder, the lib and native folders below the runtime's home, and packages, in this
// order.
TEST(StartupSequence, SearchPathHasExactlyFourEntries) {
    FakeStartup fake;
    fake.run();
    EXPECT_EQ(fake.callsStartingWith("appendSearchPath"),
              (std::vector<std::string>{
                  "appendSearchPath " + VERSIONED,
                  "appendSearchPath " + VERSIONED + "\\morvart\\lib",
                  "appendSearchPath " + VERSIONED + "\\morvart\\native",
                  "appendSearchPath " + VERSIONED + "\\packages",
              }));
}

// In every case the first argument becomes the full own path. A failed or empty split still gives
// a one-entry list, and the other arguments pass through, empty texts and non-ASCII included.
TEST(StartupSequence, ArgumentListStartsWithTheOwnPath) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::u16string>> commandLine;
        std::string expected;
    };
    const std::string program = "[C:\\Games\\Velmora\\launcher.exe]";
    const std::vector<Case> cases = {
        {"split fails", std::nullopt, "setArguments " + program},
        {"nothing split", std::vector<std::u16string>{}, "setArguments " + program},
        {"relative program name",
         std::vector<std::u16string>{u"..\\Velmora\\LAUNCHER", u"--dev", u"a b", u""},
         "setArguments " + program + " [--dev] [a b] []"},
        {"text beyond ASCII",
         std::vector<std::u16string>{u"launcher", u"--name=J\u00f6rg \U0001F600"},
         "setArguments " + program + " [--name=J\xc3\xb6rg \xf0\x9f\x98\x80]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStartup fake;
        fake.commandLine = c.commandLine;
        EXPECT_EQ(fake.run(), 0);
        EXPECT_EQ(fake.callsStartingWith("setArguments"), std::vector<std::string>{c.expected});
    }
}

// A failed shutdown turns any bootstrap code into 1, and a bootstrap code of 1 is kept, so 1 alone
// does not tell which step failed; no case shows a box.
TEST(StartupSequence, ExitCodeComesFromTheBootstrapAndTheShutDown) {
    struct Case {
        int bootstrap;
        bool shutsDown;
        int expected;
    };
    for (const Case& c : std::vector<Case>{
             {0, true, 0}, {3, true, 3}, {3, false, 1}, {0, false, 1}, {1, true, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.bootstrap << " " << c.shutsDown);
        FakeStartup fake;
        fake.bootstrapExitCode = c.bootstrap;
        fake.shutsDown = c.shutsDown;
        EXPECT_EQ(fake.run(), c.expected);
        EXPECT_TRUE(fake.callsStartingWith("box").empty());
    }
}

TEST(StartupSequence, StartFailureTextIsCutToItsBuffer) {
    FakeStartup fake;
    fake.program = u"launcher.exe";
    // An own path without a backslash fails early, and the 2000-character site makes the box text
    // longer than the sequence keeps.
    StartupSequence sequence(fake, fake, {u"1.7.21", std::u16string(2000, u'h')});
    EXPECT_EQ(sequence.run(), 1);
    const std::string box = fake.calls.back();
    const std::string prefix =
        "box Velmora: The launcher couldn't start: its own path is unusual.\n\nReinstalling it "
        "from hhh";
    EXPECT_TRUE(box.starts_with(prefix)) << box.substr(0, 120);
    // The text after the caption is cut to 1023 characters, and the rest of the 2000 h's is
    // dropped.
    EXPECT_EQ(box.size(), std::string("box Velmora: ").size() + 1023);
}

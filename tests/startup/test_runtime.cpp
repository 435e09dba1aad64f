// The launcher's runtime on this system: its C interface in this process,
// and whole runs in a child process (runtime_host) that load stand-in entry
// modules built from standin/StandinEntry.cpp.
#include "runtime/morvart.h"
#include "tests/startup/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using launcher::test::ChildOptions;
using launcher::test::ChildResult;
using launcher::test::readFile;
using launcher::test::runChild;
using launcher::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Releases a configuration at the end of a test.
struct Config {
    // Each Config makes a fresh isolated configuration and frees it when it leaves scope; the two
    // operators let it be passed straight to the C calls.
    morvart_config* config = morvart_config_new_isolated();
    ~Config() { morvart_config_free(config); }
    morvart_config* operator->() const { return config; }
    operator morvart_config*() const { return config; }
};

// Sets all four parts that start needs: home, program name, one search folder and the arguments.
// The && chain stops at the first setter that does not return OK.
bool fill(morvart_config* config, const std::vector<const char*>& argv) {
    return morvart_config_set_home(config, "/opt/velmora/morvart") == MORVART_OK &&
           morvart_config_set_program_name(config, argv.front()) == MORVART_OK &&
           morvart_config_append_search_path(config, "/opt/velmora") == MORVART_OK &&
           morvart_config_set_argv(config, static_cast<int>(argv.size()), argv.data()) ==
               MORVART_OK;
}

// Reads back the running runtime's argument list; with nothing running the count is 0, so the list
// is empty.
std::vector<std::string> runningArguments() {
    std::vector<std::string> arguments;
    for (int i = 0; i < morvart_argc(); ++i)
        arguments.emplace_back(morvart_argv(i));
    return arguments;
}

// The entry module file of one build variant below STANDIN_DIR; the tests use the variants normal,
// throws and nomain.
fs::path standin(const char* variant) {
    return fs::path(STANDIN_DIR) / variant / "MORVALauncher.so";
}

// A run of the runtime in a child process, started in `dir`/work with the
// search path `folders` (below `dir`).
ChildResult runHost(const TempDir& dir, const std::vector<std::string>& folders,
                    bool closeStdout = false, bool closeStderr = false) {
    fs::create_directories(dir / "work");
    ChildOptions options;
    // The host expects home, then search folders, then "--", then the program's arguments; the
    // first text after "--" is also used as the program name.
    options.argv = {RUNTIME_HOST, (dir / "home").string()};
    for (const std::string& folder : folders)
        options.argv.push_back((dir / folder).string());
    // The list includes a text with a space and an empty text, which must reach the module
    // unchanged.
    options.argv.insert(options.argv.end(), {"--", "/opt/velmora/launcher", "--dev", "a b", ""});
    // The module reads entry-exit-code.txt and writes entry-record.txt in this folder, and the
    // logs folder appears here.
    options.workingDir = dir / "work";
    options.closeStdout = closeStdout;
    options.closeStderr = closeStderr;
    return runChild(options);
}

void place(const TempDir& dir, const std::string& folder, const fs::path& module) {
    fs::create_directories(dir / folder);
    // copy_file fails when the target already exists, so each folder can take one module.
    fs::copy_file(module, dir / folder / "MORVALauncher.so");
}

}  // namespace

// Every text setter must refuse null, empty and malformed UTF-8 with the failed status.
TEST(Runtime, ConfigurationTakesOnlyUtf8Text) {
    struct Text {
        const char* name;
        const char* text;
        bool accepted;
    };
    const std::vector<Text> texts = {
        {"plain", "/opt/velmora", true},
        {"beyond ASCII", "/home/j\xc3\xb6rg/\xf0\x9f\x98\x80", true},
        {"empty", "", false},
        {"null", nullptr, false},
        {"cut short", "/opt/\xc3", false},
        {"overlong", "/opt/\xc0\xaf", false},
        {"surrogate", "/opt/\xed\xa0\x80", false},
        {"above U+10FFFF", "/opt/\xf4\x90\x80\x80", false},
    };
    using Setter = std::function<morvart_status(morvart_config*, const char*)>;
    const std::vector<std::pair<const char*, Setter>> setters = {
        {"home", morvart_config_set_home},
        {"program name", morvart_config_set_program_name},
        {"search path", morvart_config_append_search_path},
    };
    for (const auto& [setterName, setter] : setters) {
        for (const Text& t : texts) {
            SCOPED_TRACE(std::string(setterName) + ", " + t.name);
            // A fresh configuration per case, so an earlier accepted value cannot hide a later
            // refusal.
            const Config config;
            EXPECT_EQ(setter(config, t.text), t.accepted ? MORVART_OK : MORVART_FAILED);
        }
    }
    const Config config;
    // A null configuration is refused rather than written.
    EXPECT_EQ(morvart_config_set_home(nullptr, "/opt"), MORVART_FAILED);
    // Arguments may be empty texts, but must be UTF-8, and there must be one.
    const char* good[] = {"/opt/velmora/launcher", ""};
    const char* bad[] = {"/opt/velmora/launcher", "\xc3"};
    const char* missing[] = {"/opt/velmora/launcher", nullptr};
    EXPECT_EQ(morvart_config_set_argv(config, 2, good), MORVART_OK);
    EXPECT_EQ(morvart_config_set_argv(config, 2, bad), MORVART_FAILED);
    EXPECT_EQ(morvart_config_set_argv(config, 2, missing), MORVART_FAILED);
    // A count of 0 is refused even with a valid array, since at least one argument is required.
    EXPECT_EQ(morvart_config_set_argv(config, 0, good), MORVART_FAILED);
}

// Each incomplete case leaves out exactly one part, so a refusal shows that this part alone is
// required.
TEST(Runtime, StartNeedsEveryPartOfTheConfiguration) {
    const char* argv[] = {"/opt/velmora/launcher"};
    struct Case {
        const char* name;
        std::function<void(morvart_config*)> fill;
    };
    const std::vector<Case> incomplete = {
        {"no home",
         [&](morvart_config* c) {
             morvart_config_set_program_name(c, argv[0]);
             morvart_config_append_search_path(c, "/opt/velmora");
             morvart_config_set_argv(c, 1, argv);
         }},
        {"no program name",
         [&](morvart_config* c) {
             morvart_config_set_home(c, "/opt/velmora/morvart");
             morvart_config_append_search_path(c, "/opt/velmora");
             morvart_config_set_argv(c, 1, argv);
         }},
        {"no search path",
         [&](morvart_config* c) {
             morvart_config_set_home(c, "/opt/velmora/morvart");
             morvart_config_set_program_name(c, argv[0]);
             morvart_config_set_argv(c, 1, argv);
         }},
        {"no arguments",
         [&](morvart_config* c) {
             morvart_config_set_home(c, "/opt/velmora/morvart");
             morvart_config_set_program_name(c, argv[0]);
             morvart_config_append_search_path(c, "/opt/velmora");
         }},
    };
    for (const Case& c : incomplete) {
        SCOPED_TRACE(c.name);
        const Config config;
        c.fill(config);
        EXPECT_EQ(morvart_start(config), MORVART_FAILED);
    }
    EXPECT_EQ(morvart_start(nullptr), MORVART_FAILED);

    const Config config;
    ASSERT_TRUE(fill(config, {argv[0]}));
    EXPECT_EQ(morvart_start(config), MORVART_OK);
    // One runtime per process: a second start while it runs fails, and only a shutdown lets the
    // next start succeed.
    EXPECT_EQ(morvart_start(config), MORVART_FAILED) << "the runtime already runs";
    EXPECT_EQ(morvart_shutdown(), MORVART_OK);
    EXPECT_EQ(morvart_start(config), MORVART_OK) << "a shut-down runtime starts again";
    EXPECT_EQ(morvart_shutdown(), MORVART_OK);
}

TEST(Runtime, ArgumentListIsReadableWhileTheRuntimeRuns) {
    // Runs before any start in this test, so nothing running must mean no arguments.
    EXPECT_EQ(morvart_argc(), 0);
    EXPECT_EQ(morvart_argv(0), nullptr);
    {
        const Config config;
        ASSERT_TRUE(fill(config, {"/opt/velmora/launcher", "--dev", "a b", "", "J\xc3\xb6rg"}));
        // The configuration is freed at the end of this block, before the arguments are read back.
        ASSERT_EQ(morvart_start(config), MORVART_OK);
    }
    // The runtime keeps its own copy of the released configuration.
    EXPECT_EQ(runningArguments(), (std::vector<std::string>{"/opt/velmora/launcher", "--dev", "a b",
                                                            "", "J\xc3\xb6rg"}));
    // Indexes out of range on either side give null; with five arguments, index 5 is one past the
    // end.
    EXPECT_EQ(morvart_argv(-1), nullptr);
    EXPECT_EQ(morvart_argv(5), nullptr);

    EXPECT_EQ(morvart_shutdown(), MORVART_OK);
    EXPECT_EQ(morvart_argc(), 0);
    EXPECT_EQ(morvart_argv(0), nullptr);
    EXPECT_EQ(morvart_shutdown(), MORVART_FAILED) << "nothing runs any more";
}

TEST(Runtime, BootstrapRunsTheFirstEntryModuleOnTheSearchPath) {
    const TempDir dir;
    // The later module would end with an error; the first one found runs.
    place(dir, "second", standin("normal"));
    place(dir, "fourth", standin("throws"));
    fs::create_directories(dir / "first");
    fs::create_directories(dir / "third/MORVALauncher.so");  // a folder, not a module
    dir.write("work/entry-exit-code.txt", "7");

    // Folders first and third are passed over, so the run also shows that an empty folder and a
    // folder bearing the module's file name are skipped.
    const ChildResult run = runHost(dir, {"first", "second", "third", "fourth"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 7) << run.err;
    // The record holds all four arguments after "--", the empty one as a bare "arg=" line, and the
    // working folder that runChild set.
    EXPECT_EQ(dir.read("work/entry-record.txt"),
              "cwd=" + (dir / "work").string() +
                  "\narg=/opt/velmora/launcher\narg=--dev\narg=a b\narg=\n");
    // With a console both streams stay as they are.
    EXPECT_EQ(run.out, "standin: output\n");
    EXPECT_EQ(run.err, "standin: error report\n");
    // With both streams present the runtime makes no logs folder.
    EXPECT_FALSE(fs::exists(dir / "work/logs"));
}

// Each failing case must give exit code 1 and a report on standard error that contains the given
// piece.
TEST(Runtime, FailedBootstrapEndsWithOneAndAReport) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> arrange;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"no entry module", [](const TempDir& d) { fs::create_directories(d / "a"); },
         "morvart: no module named MORVALauncher on the module search path:\n  "},
        {"a broken module before a good one",
         [](const TempDir& d) {
             // A file that is not a library in folder a ends the search: the good module in b is
             // never reached and loading fails.
             d.write("a/MORVALauncher.so", "not a library");
             place(d, "b", standin("normal"));
         },
         "morvart: cannot load the entry module "},
        {"no main", [](const TempDir& d) { place(d, "a", standin("nomain")); },
         "morvart: the entry module "},
        {"main ends with an exception", [](const TempDir& d) { place(d, "a", standin("throws")); },
         "ended with an unhandled error: stand-in failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        c.arrange(dir);
        const ChildResult run = runHost(dir, {"a", "b"});
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        // Only a part of the report is matched, so paths and folder lists that differ per run do
        // not matter.
        EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
    }
}

TEST(Runtime, ProcessWithoutStandardStreamsGetsThemFromTheBootstrap) {
    struct Case {
        const char* name;
        bool closeStdout;
        bool closeStderr;
        std::string out;
        std::string err;
        bool logged;
    };
    // runChild reads nothing from a closed stream, so out or err is empty for those cases whatever
    // the child wrote; the log file is the real check.
    const std::vector<Case> cases = {
        {"no console", true, true, "", "", true},
        {"no standard error", false, true, "standin: output\n", "", true},
        {"no standard output", true, false, "", "standin: error report\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        place(dir, "a", standin("normal"));
        // The exit code file and an earlier log are written before each run; 5 must come back in
        // every case.
        dir.write("work/entry-exit-code.txt", "5");
        dir.write("work/logs/launcher-stderr.log", "earlier run\n");

        const ChildResult run = runHost(dir, {"a"}, c.closeStdout, c.closeStderr);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Appended, never shortened; standard output is not in it.
        EXPECT_EQ(dir.read("work/logs/launcher-stderr.log"),
                  c.logged ? "earlier run\nstandin: error report\n" : "earlier run\n");
    }

    // The folder is made when missing, and the runtime's own reports go there.
    const TempDir dir;
    fs::create_directories(dir / "a");
    // Folder a is empty, so the bootstrap fails with 1 and its own report opens the log.
    const ChildResult run = runHost(dir, {"a"}, true, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(dir.read("work/logs/launcher-stderr.log")
                    .starts_with("morvart: no module named MORVALauncher"));
}

// The move to Applications: the pure rules as tables with literal paths,
// the original path through a fake framework library, and whole moves with
// fake tools that record their arguments, their session and where their
// streams point.
#include "launcher/app/MacInstall.h"
#include "tests/support/LogRecorder.h"
#include "tests/update/InstallFixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

#include <thread>

namespace launcher::MacInstall {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

TEST(MacInstall, TemporaryPlaces) {
    // Each case pairs a bundle path with the answer running_from_temporary_place must give. The
    // table makes two places temporary: anything under "/Volumes/" with a name after it
    // (case-sensitive, so "/volumes" and a bare "/Volumes" are not), and any path with a folder
    // named exactly "AppTranslocation". "AppTranslocationX" and the lower-case spelling do not
    // count.
    const std::pair<const char*, bool> cases[] = {
        {"/Volumes/Velmora/Velmora.app", true},
        {"/Volumes/My Disk/Games/Velmora.app", true},
        {"/volumes/Velmora/Velmora.app", false},
        {"/Volumes", false},
        {"/Applications/Velmora.app", false},
        {"/Users/p/Applications/Velmora.app", false},
        {"/private/var/folders/x/T/AppTranslocation/8E2C/d/Velmora.app", true},
        {"/Users/p/AppTranslocation/Velmora.app", true},
        {"/Users/p/AppTranslocationX/Velmora.app", false},
        {"/Users/p/apptranslocation/Velmora.app", false},
    };
    for (const auto& [path, temporary] : cases)
        EXPECT_EQ(running_from_temporary_place(path), temporary) << path;
}

TEST(MacInstall, VolumeOfAPath) {
    // disk_image_volume keeps "/Volumes/<name>" with the name's bytes as they stand, blanks,
    // quotes and "$(...)" included, and drops whatever follows it: "/Volumes/V/sub/Name.app" gives
    // "/Volumes/V". A relative path, lower-case "volumes" or "/Volumes" with no name gives no
    // volume.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Volumes/V/Name.app", "/Volumes/V"},
        {"/Volumes/Velmora Installer/Velmora.app", "/Volumes/Velmora Installer"},
        {"/Volumes/a $(b); \"c\"/Velmora.app", "/Volumes/a $(b); \"c\""},
        {"/Volumes/V", "/Volumes/V"},
        {"/Volumes/V/sub/Name.app", "/Volumes/V"},
        {"/volumes/V/Name.app", std::nullopt},
        {"Volumes/V/Name.app", std::nullopt},
        {"/Applications/Velmora.app", std::nullopt},
        {"/Volumes", std::nullopt},
    };
    for (const auto& [path, volume] : cases)
        EXPECT_EQ(disk_image_volume(path), volume) << path;
}

// The fake framework of tests/app/fake_framework.cpp, loaded here too so
// that its controls reach the same state.
class FakeFramework {
public:
    // RTLD_NOW resolves every symbol at once. The constructor primes the fake so that the original
    // of a translocated path is the installer volume's bundle, with the path written out. Tests
    // that want another answer call set again.
    explicit FakeFramework(const char* path = FAKE_FRAMEWORK) : m_handle(::dlopen(path, RTLD_NOW)) {
        set("/Volumes/Velmora Installer/Velmora.app", true);
    }
    ~FakeFramework() { ::dlclose(m_handle); }
    // Copying is deleted so that two objects never dlclose the same handle.
    FakeFramework(const FakeFramework&) = delete;
    FakeFramework& operator=(const FakeFramework&) = delete;

    // Looks up fake_framework_set on each call and passes the original, where nullptr stands for a
    // framework that has no answer, along with the writes flag as 1 or 0. Tests turn that flag off
    // for the case where the path is not written out.
    void set(const char* original, bool writes) {
        reinterpret_cast<void (*)(const char*, int)>(::dlsym(m_handle, "fake_framework_set"))(
            original, writes ? 1 : 0);
    }
    // The C string the fake returns is copied into a std::string at once, so callers can compare
    // and search it freely.
    std::string calls() const {
        return reinterpret_cast<const char* (*)()>(::dlsym(m_handle, "fake_framework_calls"))();
    }

private:
    void* m_handle;
};

// Only the two library paths differ from a default MacInstallEnv. The tests point both at the
// fake, at real system framework paths, or at a fake built without the translocation function.
MacInstallEnv frameworks(const std::string& coreFoundation, const std::string& security) {
    MacInstallEnv env;
    env.coreFoundation = coreFoundation;
    env.security = security;
    return env;
}

TEST(MacInstall, OriginalPathThroughTheFramework) {
    FakeFramework fake;
    const MacInstallEnv env = frameworks(FAKE_FRAMEWORK, FAKE_FRAMEWORK);
    const std::string translocated = "/private/var/folders/x/T/AppTranslocation/8E2C/d/Velmora.app";

    // The fake's constructor primed this answer, so no set call is needed before the first lookup.
    EXPECT_EQ(original_path(translocated, env), "/Volumes/Velmora Installer/Velmora.app");
    // The URL made from the path's bytes as a folder; the original released
    // first, then the URL.
    EXPECT_EQ(fake.calls(),
              "create " + std::to_string(translocated.size()) + " " + translocated +
                  " folder\n"
                  "original of " +
                  translocated +
                  "\n"
                  "path of /Volumes/Velmora Installer/Velmora.app resolved into 4096\n"
                  "release /Volumes/Velmora Installer/Velmora.app\n"
                  "release " +
                  translocated + "\n");

    // Bytes, not characters: blanks, quotes, "$" and a letter of two bytes.
    fake.set("/Volumes/V/Velmora.app", true);
    // Blanks, double quotes, a dollar sign and "é", which takes two bytes in UTF-8. The "create"
    // line must carry the byte length and the bytes unchanged.
    const std::string odd = "/private/AppTranslocation/1/d/Vel \"mo\" $ra é.app";
    EXPECT_EQ(original_path(odd, env), "/Volumes/V/Velmora.app");
    EXPECT_TRUE(fake.calls().starts_with("create " + std::to_string(odd.size()) + " " + odd + " "));
    // Counts characters by skipping UTF-8 continuation bytes, the ones whose top two bits are 10.
    // With exactly one two-byte letter, the byte size is one more than the character count, which
    // shows that the length in the record is in bytes.
    const auto characters =
        std::count_if(odd.begin(), odd.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_EQ(odd.size(), static_cast<std::size_t>(characters) + 1);

    // Not translocated: nothing is asked.
    fake.set("/Volumes/V/Velmora.app", true);
    // A path with no translocation folder comes back unchanged and the fake records no call at
    // all.
    EXPECT_EQ(original_path("/Volumes/W/Velmora.app", env), "/Volumes/W/Velmora.app");
    EXPECT_EQ(fake.calls(), "");
}

// Each way the framework can fail gives back the bundle path itself, never an error.
TEST(MacInstall, OriginalPathFallsBackToTheBundlePath) {
    FakeFramework fake;
    const std::string app = "/private/var/folders/x/T/AppTranslocation/8E2C/d/Velmora.app";
    const MacInstallEnv env = frameworks(FAKE_FRAMEWORK, FAKE_FRAMEWORK);
    {
        SCOPED_TRACE("no original");
        // With no original, the record ends with the release of the translocated URL, so the URL
        // is still released on this early way out.
        fake.set(nullptr, true);
        EXPECT_EQ(original_path(app, env), app);
        EXPECT_TRUE(fake.calls().ends_with("original of " + app + "\nrelease " + app + "\n"))
            << fake.calls();
    }
    {
        SCOPED_TRACE("the path not written");
        // The original exists, but its path is not written out: both the original and the URL are
        // released before the fallback.
        fake.set("/Volumes/V/Velmora.app", false);
        EXPECT_EQ(original_path(app, env), app);
        EXPECT_TRUE(
            fake.calls().ends_with("release /Volumes/V/Velmora.app\nrelease " + app + "\n"));
    }
    {
        SCOPED_TRACE("not UTF-8");
        // A 0xff byte never occurs in valid UTF-8, so an original with that path is refused and
        // the bundle path is used instead.
        fake.set("/Volumes/V\xff/Velmora.app", true);
        EXPECT_EQ(original_path(app, env), app);
    }
    // The real framework paths, which the test expects not to load here, and a fake library that
    // lacks the translocation function. In both cases the fake records nothing, so the lookup
    // stops before any call into it.
    for (const auto& [name, broken] :
         {std::pair{"no frameworks",
                    frameworks("/System/Library/Frameworks/CoreFoundation.framework/"
                               "CoreFoundation",
                               "/System/Library/Frameworks/Security.framework/Security")},
          std::pair{"no such function",
                    frameworks(FAKE_FRAMEWORK, FAKE_FRAMEWORK_WITHOUT_TRANSLOCATION)}}) {
        SCOPED_TRACE(name);
        // The fake is set to a good answer, so any fallback here comes from the broken environment
        // and not from the fake.
        fake.set("/Volumes/V/Velmora.app", true);
        EXPECT_EQ(original_path(app, broken), app);
        EXPECT_EQ(fake.calls(), "");
    }
}

using ToolRun = test::ProgramRun;

// A bundle running from an App Translocation copy, Applications folders, a
// home folder and fake tools that record every run in <dir>/records.
class MoveSetup {
public:
    // Builds a two-file bundle under a translocation-style path and scripts fake tools. ditto
    // copies with cp -R and fails when a flag file exists. xattr always exits 3. codesign can
    // fail, or can delete its fourth argument. open and sh just exit 0. Every script first records
    // its run.
    MoveSetup() {
        fs::create_directories(applications);
        fs::create_directories(records);
        dir.write(bundle + "/Contents/MacOS/Velmora", "the launcher");
        dir.write(bundle + "/Contents/Info.plist", "<plist/>");
        // A flag file lets a test switch a failure on at run time with set(), without rewriting
        // the script. flag() shell-quotes the path so the temporary folder's name stays one word.
        tool("ditto", "cp -R \"$1\" \"$2\"\n[ -e " + flag("copy-fails") + " ] && exit 1\nexit 0");
        tool("xattr", "exit 3");  // its exit status does not matter
        // After "--verify --deep --strict", $4 is the staged copy. With "verify-deletes", the
        // check passes and the copy is gone afterwards.
        tool("codesign", "[ -e " + flag("verify-fails") + " ] && exit 1\n[ -e " +
                             flag("verify-deletes") + " ] && rm -rf \"$4\"\nexit 0");
        tool("open", "exit 0");
        tool("sh", "exit 0");

        // Starts from the process's own environment, then overrides every outside dependency: the
        // platform checks, the frameworks, the folders, the tool paths and the two prompts.
        env = MacInstallEnv::ofProcess();
        env.isMac = true;
        env.frozen = true;
        // app() is evaluated on each call, so a test that changes `bundle` after construction is
        // seen by the move.
        env.appBundle = [this] { return std::optional<std::string>(app().string()); };
        env.coreFoundation = env.security = FAKE_FRAMEWORK;
        env.systemApplications = applications.string();
        env.home = (dir / "home").string();
        env.ditto = (dir / "tools" / "ditto").string();
        env.xattr = (dir / "tools" / "xattr").string();
        env.codesign = (dir / "tools" / "codesign").string();
        env.open = (dir / "tools" / "open").string();
        env.shell = (dir / "tools" / "sh").string();
        // Only paths listed in notWritable count as unwritable; every other path is writable.
        env.writable = [this](const std::string& path) { return !notWritable.contains(path); };
        // Counts the prompts and returns the scripted answer, so tests check both whether the user
        // was asked and what the answer led to.
        env.askToMove = [this] {
            ++asked;
            return answer;
        };
        env.warnMoveFailed = [this](const std::string& text) { warnings.push_back(text); };
    }
    // open and sh are started detached and may still run when the test ends. The destructor waits
    // for each recorded pid to be gone before the members, the temporary folder among them, are
    // destroyed.
    ~MoveSetup() {
        for (const auto& name : {"open", "sh"})
            for (const auto& run : runs(name))
                test::waitUntilGone(run.pid);
    }

    // The relative bundle joined to the temporary folder still contains "AppTranslocation", so the
    // move treats it as temporary.
    fs::path app() const { return dir / bundle; }
    fs::path target() const { return applications / "Velmora.app"; }
    std::string flag(const std::string& name) const {
        return test::shellQuote((dir / name).string());
    }
    // An empty file is enough, because the scripts only test it with [ -e ].
    void set(const std::string& name) const { test::writeFile(dir / name, ""); }

    // The runs of one tool so far.
    std::vector<ToolRun> runs(const std::string& name) const {
        // Runs are read from the files in records whose names start with the tool's name and "-",
        // the prefix each script was given when written.
        return test::readRuns(records, name + "-");
    }
    // A detached tool records itself a little later.
    std::vector<ToolRun> awaitRuns(const std::string& name) const {
        // Polls every 10 ms for at most 10 s. The result may still be empty, so callers check its
        // size.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (runs(name).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return runs(name);
    }

    // Declared first, so it is built before the paths derived from it and destroyed after every
    // other member.
    TempDir dir;
    // Relative to dir. A test may replace it before writing its own bundle, since app() reads it
    // each time.
    std::string bundle = "private/var/folders/T/AppTranslocation/8E2C/d/Velmora.app";
    fs::path applications = dir / "Applications";
    fs::path records = dir / "records";
    MacInstallEnv env;
    std::set<std::string> notWritable;
    bool answer = true;
    int asked = 0;
    std::vector<std::string> warnings;
    // Primed by its constructor with the installer volume's bundle as the original, so a default
    // move detaches "/Volumes/Velmora Installer".
    FakeFramework framework;
    // Records from construction onwards, so the expected log covers the whole move.
    const test::LogRecorder log;

private:
    // Each script is the run-recording prefix followed by the tool's body.
    void tool(const std::string& name, const std::string& body) {
        test::writeScript(dir / "tools" / name, test::recordRun(records, name + "-") + body);
    }
};

// The link under /proc/self/fd names what this process's descriptor points at, for comparison with
// a child's recorded stream.
std::string ownStream(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

TEST(MacInstallMove, MovesStartsTheCopyAndDetachesTheImage) {
    MoveSetup setup;
    // The copy is staged beside the target with ".new" and then takes the target's place. A
    // finished move leaves neither ".new" nor ".old" behind.
    const std::string staged = setup.target().string() + ".new";

    EXPECT_TRUE(offerMoveToApplications(setup.env));

    EXPECT_EQ(setup.asked, 1);
    EXPECT_EQ(test::readFile(setup.target() / "Contents" / "MacOS" / "Velmora"), "the launcher");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(setup.target().string() + ".old"));
    EXPECT_EQ(setup.log.text(),
              "MacInstall: moved to " + setup.target().string() + "; relaunching\n");
    EXPECT_EQ(setup.warnings, std::vector<std::string>{});

    const auto ditto = setup.runs("ditto");
    ASSERT_EQ(ditto.size(), 1u);
    EXPECT_EQ(ditto[0].args, (std::vector<std::string>{setup.app().string(), staged}));
    // ditto shares the launcher's stdout, while xattr's streams go to /dev/null.
    EXPECT_EQ(ditto[0].out, ownStream(1));  // the launcher's own streams
    const auto xattr = setup.runs("xattr");
    ASSERT_EQ(xattr.size(), 1u);
    // xattr's exit status of 3 does not stop the move, which still returns true.
    EXPECT_EQ(xattr[0].args, (std::vector<std::string>{"-dr", "com.apple.quarantine", staged}));
    EXPECT_EQ(xattr[0].out, "/dev/null");
    EXPECT_EQ(xattr[0].err, "/dev/null");
    const auto codesign = setup.runs("codesign");
    ASSERT_EQ(codesign.size(), 1u);
    EXPECT_EQ(codesign[0].args,
              (std::vector<std::string>{"--verify", "--deep", "--strict", staged}));

    // Both detached: a session of their own, every stream on the null device.
    const auto open = setup.awaitRuns("open");
    ASSERT_EQ(open.size(), 1u);
    // "-n" opens the final target, not the staged copy.
    EXPECT_EQ(open[0].args, (std::vector<std::string>{"-n", setup.target().string()}));
    const auto shell = setup.awaitRuns("sh");
    ASSERT_EQ(shell.size(), 1u);
    // The volume is a separate argument after "sh", which fills $0, so the command text never
    // contains the volume's name.
    EXPECT_EQ(shell[0].args,
              (std::vector<std::string>{"-c", DETACH_COMMAND, "sh", "/Volumes/Velmora Installer"}));
    for (const auto& run : {open[0], shell[0]}) {
        // A session id equal to the pid means the child leads a session of its own.
        EXPECT_EQ(run.session, run.pid);
        EXPECT_EQ(run.in, "/dev/null");
        EXPECT_EQ(run.out, "/dev/null");
        EXPECT_EQ(run.err, "/dev/null");
    }
}

// Leftover ".new" and ".old" folders from earlier attempts are cleared, and the older copy is
// replaced as a whole, so files that exist only in it vanish.
TEST(MacInstallMove, ReplacesAnOlderCopyAndRemovesLeftovers) {
    MoveSetup setup;
    setup.dir.write("Applications/Velmora.app/Contents/MacOS/Velmora", "an older launcher");
    setup.dir.write("Applications/Velmora.app/Contents/stale", "only in the older copy");
    setup.dir.write("Applications/Velmora.app.new/partial", "a failed copy");
    setup.dir.write("Applications/Velmora.app.old/left", "an older copy left behind");

    EXPECT_TRUE(offerMoveToApplications(setup.env));

    EXPECT_EQ(test::readFile(setup.target() / "Contents" / "MacOS" / "Velmora"), "the launcher");
    EXPECT_FALSE(fs::exists(setup.target() / "Contents" / "stale"));
    EXPECT_FALSE(fs::exists(setup.target() / "partial"));
    EXPECT_FALSE(fs::exists(setup.target().string() + ".new"));
    EXPECT_FALSE(fs::exists(setup.target().string() + ".old"));
}

// In each case the move returns false. Only "Not Now" asks the user, and no case runs a tool or
// writes into Applications.
TEST(MacInstallMove, NotAskedOrNotNow) {
    struct Case {
        const char* name;
        std::function<void(MoveSetup&)> arrange;
        int asked;
        std::string log;  // with <app> for the bundle path
    };
    const Case cases[] = {
        {"Not Now", [](MoveSetup& s) { s.answer = false; }, 1,
         "MacInstall: running from <app>; not moved\n"},
        {"not macOS", [](MoveSetup& s) { s.env.isMac = false; }, 0, ""},
        {"not the packaged build", [](MoveSetup& s) { s.env.frozen = false; }, 0, ""},
        {"no bundle",
         [](MoveSetup& s) { s.env.appBundle = [] { return std::optional<std::string>(); }; }, 0,
         ""},
        {"a bundle in Applications",
         [](MoveSetup& s) {
             // A bundle already in Applications is not in a temporary place, so the user is not
             // asked.
             s.env.appBundle = [] {
                 return std::optional<std::string>("/Applications/Velmora.app");
             };
         },
         0, ""},
        {"\"/volumes/\" in lower case",
         [](MoveSetup& s) {
             // Lower-case "/volumes/" is not treated as a disk image.
             s.env.appBundle = [] { return std::optional<std::string>("/volumes/V/Velmora.app"); };
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveSetup setup;
        c.arrange(setup);
        EXPECT_FALSE(offerMoveToApplications(setup.env));
        EXPECT_EQ(setup.asked, c.asked);
        std::string expected = c.log;
        // 5 is the length of "<app>".
        if (const auto at = expected.find("<app>"); at != std::string::npos)
            expected.replace(at, 5, setup.app().string());
        EXPECT_EQ(setup.log.text(), expected);
        // The records folder stays empty, so no tool ran, not even xattr.
        EXPECT_TRUE(fs::is_empty(setup.records));
        EXPECT_TRUE(fs::is_empty(setup.applications));
    }
}

// A failed move: one log line, the warning with the failure's description,
// false, and the launcher carries on from where it runs.
void expectFailedMove(const MoveSetup& setup, const std::string& description) {
    // Exactly one warning, opening with the fixed advice and followed by a blank line.
    ASSERT_EQ(setup.warnings.size(), 1u);
    EXPECT_TRUE(setup.warnings[0].starts_with(
        "The launcher couldn't be moved. Drag it to the Applications folder in the disk image's "
        "window instead.\n\n"));
    EXPECT_NE(setup.warnings[0].find(description), std::string::npos) << setup.warnings[0];
    const auto lines = setup.log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        lines.back().starts_with("MacInstall: moving " + setup.app().string() + " failed: "))
        << lines.back();
    EXPECT_NE(lines.back().find(description), std::string::npos);
}

// The failing ditto has already copied, so the partial ".new" stays behind for the next attempt,
// nothing takes the target's place and nothing is relaunched.
TEST(MacInstallMove, AFailingCopyLeavesItsPartForTheNextAttempt) {
    MoveSetup setup;
    setup.set("copy-fails");
    EXPECT_FALSE(offerMoveToApplications(setup.env));
    expectFailedMove(setup, "' exited with 1");
    EXPECT_TRUE(fs::exists(setup.target().string() + ".new"));
    EXPECT_FALSE(fs::exists(setup.target()));
    EXPECT_TRUE(setup.runs("open").empty());
}

// When the system Applications folder is not writable, the move falls back to the home folder's
// Applications, creating it if needed.
TEST(MacInstallMove, ThePerUserApplicationsFolder) {
    {
        SCOPED_TRACE("made when missing");
        MoveSetup setup;
        setup.notWritable.insert(setup.applications.string());
        EXPECT_TRUE(offerMoveToApplications(setup.env));
        EXPECT_TRUE(fs::exists(setup.dir / "home" / "Applications" / "Velmora.app" / "Contents"));
        EXPECT_TRUE(fs::is_empty(setup.applications));
        EXPECT_EQ(setup.awaitRuns("open")[0].args[1],
                  (setup.dir / "home/Applications/Velmora.app").string());
    }
    {
        SCOPED_TRACE("a plain file in its place");
        MoveSetup setup;
        setup.notWritable.insert(setup.applications.string());
        // A plain file where the folder should be makes creating the folder fail before any copy
        // is made.
        setup.dir.write("home/Applications", "not a folder");
        EXPECT_FALSE(offerMoveToApplications(setup.env));
        expectFailedMove(setup, "could not make '" + (setup.dir / "home/Applications").string());
        EXPECT_TRUE(setup.runs("ditto").empty());
    }
}

// The decided changes, each with its failure injected.
TEST(MacInstallMove, ACopyThatFailsTheSignatureCheckIsNotUsed) {
    // An older copy is in place. The failed signature check keeps that copy as it is and removes
    // the staged one.
    MoveSetup setup;
    setup.dir.write("Applications/Velmora.app/Contents/MacOS/Velmora", "an older launcher");
    setup.set("verify-fails");
    EXPECT_FALSE(offerMoveToApplications(setup.env));
    expectFailedMove(setup, "the copy is not validly signed: '" + setup.env.codesign + "'");
    EXPECT_EQ(test::readFile(setup.target() / "Contents" / "MacOS" / "Velmora"),
              "an older launcher");
    EXPECT_FALSE(fs::exists(setup.target().string() + ".new"));
    EXPECT_TRUE(setup.runs("open").empty());
}

TEST(MacInstallMove, ACopyThatCannotStartIsAFailedMoveButStays) {
    MoveSetup setup;
    // open points at a file that does not exist. The copy is already in place, so the log first
    // says "moved" and then records the failure, and the image is not detached.
    setup.env.open = (setup.dir / "tools" / "missing-open").string();
    EXPECT_FALSE(offerMoveToApplications(setup.env));
    expectFailedMove(setup, "could not start '" + setup.env.open + "' '-n'");
    EXPECT_EQ(setup.log.lines().front(),
              "MacInstall: moved to " + setup.target().string() + "; relaunching");
    // There for the next start.
    EXPECT_EQ(test::readFile(setup.target() / "Contents" / "MacOS" / "Velmora"), "the launcher");
    EXPECT_TRUE(setup.runs("sh").empty());
}

TEST(MacInstallMove, ADetachThatCannotStartIsOnlyLogged) {
    MoveSetup setup;
    // A missing shell only costs the detach: the move still returns true, no warning is shown, and
    // the second log line carries the system's error text.
    setup.env.shell = (setup.dir / "tools" / "missing-sh").string();
    EXPECT_TRUE(offerMoveToApplications(setup.env));
    EXPECT_EQ(setup.warnings, std::vector<std::string>{});
    EXPECT_EQ(setup.awaitRuns("open").size(), 1u);
    const auto lines = setup.log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "MacInstall: detaching /Volumes/Velmora Installer failed: No such file or directory");
}

// The codesign check passes but deletes the staged copy, so the final rename fails after the older
// copy was set aside as ".old". That copy is put back, and no ".old" remains.
TEST(MacInstallMove, AFailedFinalRenamePutsTheOlderCopyBack) {
    MoveSetup setup;
    setup.dir.write("Applications/Velmora.app/Contents/MacOS/Velmora", "an older launcher");
    setup.set("verify-deletes");  // the copy is gone by the time it should take its place
    EXPECT_FALSE(offerMoveToApplications(setup.env));
    expectFailedMove(setup, "could not move '" + setup.target().string() + ".new'");
    EXPECT_EQ(test::readFile(setup.target() / "Contents" / "MacOS" / "Velmora"),
              "an older launcher");
    EXPECT_FALSE(fs::exists(setup.target().string() + ".old"));
}

// What gets detached follows the framework's answer, not the translocated path. An original
// outside /Volumes, or no answer, means sh never runs.
TEST(MacInstallMove, WhatIsDetachedFollowsTheOriginalPlace) {
    struct Case {
        const char* name;
        const char* original;  // what the framework says; none: it cannot say
        std::optional<std::string> volume;
    };
    const Case cases[] = {
        {"a translocated copy from a downloads folder", "/Users/p/Downloads/Velmora.app",
         std::nullopt},
        {"the framework cannot say", nullptr, std::nullopt},
        {"a volume name with blanks and shell characters",
         "/Volumes/Velmora $(touch pwned); rm -rf ~ \"q\" 'r'/Velmora.app",
         "/Volumes/Velmora $(touch pwned); rm -rf ~ \"q\" 'r'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveSetup setup;
        setup.framework.set(c.original, true);
        EXPECT_TRUE(offerMoveToApplications(setup.env));
        EXPECT_EQ(setup.awaitRuns("open").size(), 1u);
        if (!c.volume) {
            EXPECT_TRUE(setup.runs("sh").empty());
            continue;
        }
        const auto shell = setup.awaitRuns("sh");
        ASSERT_EQ(shell.size(), 1u);
        // The volume name with blanks, quotes and shell characters reaches sh unchanged as one
        // argument.
        EXPECT_EQ(shell[0].args, (std::vector<std::string>{"-c", DETACH_COMMAND, "sh", *c.volume}));
    }
}

TEST(MacInstallMove, ABundlePathWithBlanksQuotesAndDollars) {
    MoveSetup setup;
    // Changed before the bundle is written. app() reads the new name, and the target takes the
    // bundle's last component.
    setup.bundle = "private/AppTranslocation/1/d/Vel \"mo\" $ra 'x'.app";
    setup.dir.write(setup.bundle + "/Contents/MacOS/Velmora", "the launcher");
    EXPECT_TRUE(offerMoveToApplications(setup.env));
    const fs::path target = setup.applications / "Vel \"mo\" $ra 'x'.app";
    EXPECT_EQ(test::readFile(target / "Contents" / "MacOS" / "Velmora"), "the launcher");
    EXPECT_EQ(setup.runs("ditto")[0].args,
              (std::vector<std::string>{setup.app().string(), target.string() + ".new"}));
    EXPECT_EQ(setup.awaitRuns("open")[0].args, (std::vector<std::string>{"-n", target.string()}));
}

}  // namespace
}  // namespace launcher::MacInstall

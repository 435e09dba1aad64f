// The macOS install run here: the updater environment says macOS, the
// bundles hold scripts, and fake hdiutil, codesign, ditto and open record
// how they were run (hdiutil "attaches" by copying a folder).
#include "launcher/update/MacUpdateInstall.h"
#include "launcher/update/UpdateInstallThread.h"
#include "tests/update/InstallFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::Behaviour;
using test::MacSetup;
using test::readFile;
using updater::InstallResult;
using Runs = std::vector<std::vector<std::string>>;

// Runs the shared install helper on this setup's environment and disk image, with "dmg" as the
// image kind; quiet defaults to false, the mode in which a permission failure opens the image for
// the player.
test::InstallRecord install(MacSetup& setup, bool quiet = false) {
    return test::runInstall(setup.env, setup.imageFile, "dmg", quiet);
}

// The mount folder that the install gave hdiutil.
std::string mountOf(const Runs& runs) {
    // Returns the value after "-mountpoint" in the first hdiutil run that carries the flag with a
    // value after it; returns an empty string when no run matches, so a later comparison against a
    // detach fails instead of crashing.
    for (const auto& run : runs) {
        const auto at = std::find(run.begin(), run.end(), "-mountpoint");
        if (run[0] == "hdiutil" && at != run.end() && at + 1 != run.end())
            return *(at + 1);
    }
    return {};
}

// The state of the folder beside the bundle, the temporary folder included.
void expectUnchanged(const MacSetup& setup, const std::string& oldBundle) {
    // The bundle text must match the old one, no previous bundle may exist, and no mount folder
    // may remain in the temporary folder.
    EXPECT_EQ(MacSetup::bundleText(setup.app), oldBundle);
    EXPECT_FALSE(fs::exists(setup.previous()));
    EXPECT_EQ(setup.mountFolders(), std::vector<std::string>{});
}

// Drives the full successful macOS path: the new bundle replaces the app, the old one is kept as
// the previous bundle, and the tool runs must match one exact ordered list from attach to detach.
TEST(MacInstall, HealthyNewBundleTakesOver) {
    MacSetup setup;
    // Both bundle texts are read before installing because the install moves the folders they come
    // from.
    const std::string newBundle = MacSetup::bundleText(setup.image / "Velmora.app");
    const std::string oldBundle = MacSetup::bundleText(setup.app);

    const auto installed = install(setup);

    EXPECT_EQ(installed.result, (InstallResult{"healthy", ""}));
    EXPECT_EQ(MacSetup::bundleText(setup.app), newBundle);
    EXPECT_EQ(MacSetup::bundleText(setup.previous()), oldBundle);
    EXPECT_FALSE(fs::exists(setup.staged()));
    EXPECT_EQ(setup.mountFolders(), std::vector<std::string>{});

    const Runs runs = setup.toolRuns();
    const std::string mount = mountOf(runs);
    // The mount folder is named with a fixed prefix and lies directly in the setup's temporary
    // folder, so expectUnchanged's empty mount-folder check can see any left behind.
    EXPECT_TRUE(fs::path(mount).filename().string().starts_with("morva-update-")) << mount;
    EXPECT_EQ(fs::path(mount).parent_path(), setup.tempDir);
    const std::string newApp = mount + "/Velmora.app";
    // The order shows the checks: a deep strict verify of the new app, then a signature display of
    // the running app and then of the new app, which feeds the team comparison, all before ditto
    // copies into the staged folder.
    EXPECT_EQ(runs, (Runs{{"hdiutil", "attach", "-nobrowse", "-readonly", "-noautoopen",
                           "-mountpoint", mount, setup.imageFile.string()},
                          {"codesign", "--verify", "--deep", "--strict", newApp},
                          {"codesign", "-dv", setup.app.string()},
                          {"codesign", "-dv", newApp},
                          {"ditto", newApp, setup.staged().string()},
                          {"hdiutil", "detach", mount, "-force"}}));

    // The new launcher: this launcher's arguments, a session of its own,
    // every stream on the null device.
    const auto launchers = test::readRuns(setup.runs);
    // Exactly one launcher is started; a second start or none at all fails here.
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(launchers[0].args, (std::vector<std::string>{"--dev", "two words"}));
    // A session id equal to the process id means the new launcher leads a session of its own.
    EXPECT_EQ(launchers[0].session, launchers[0].pid);
    EXPECT_EQ(launchers[0].in, "/dev/null");
    EXPECT_EQ(launchers[0].out, "/dev/null");
    EXPECT_EQ(launchers[0].err, "/dev/null");

    // Exactly two status lines, in this order, carrying the installed version.
    EXPECT_EQ(installed.statuses, (std::vector<std::string>{"Installing launcher 1.7.22...",
                                                            "Starting launcher 1.7.22..."}));
    // 0 to 10 attaching, 10 to 25 verifying, 25, 25 to 80 copying, then
    // the health wait to 100.
    const auto& progress = installed.progress;
    // The progress values never go down, and each stage boundary appears at least once, so a
    // skipped stage is caught even though the count of steps between boundaries is free.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (const int mark : {10, 25, 80, 100})
        EXPECT_NE(std::find(progress.begin(), progress.end(), mark), progress.end()) << mark;
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(installed.log, "");
}

// Leftover files in the staged and previous folders must not survive the install.
TEST(MacInstall, QuietInstallStartsAHealthCheckAndLeftoversGo) {
    MacSetup setup;
    test::writeScript(setup.staged() / "Contents" / "junk", "left from a failed copy");
    test::writeScript(setup.previous() / "Contents" / "junk", "left from an earlier update");
    const std::string oldBundle = MacSetup::bundleText(setup.app);

    const auto installed = install(setup, true);

    EXPECT_EQ(installed.result, (InstallResult{"healthy", ""}));
    const auto launchers = test::readRuns(setup.runs);
    ASSERT_EQ(launchers.size(), 1u);
    // In quiet mode the new launcher gets only "--health-check" instead of this launcher's own
    // arguments.
    EXPECT_EQ(launchers[0].args, std::vector<std::string>{"--health-check"});
    // bundleText compares the whole folder, so the junk file planted in previous must be gone for
    // this to match the old bundle.
    EXPECT_EQ(MacSetup::bundleText(setup.previous()), oldBundle);
    EXPECT_FALSE(fs::exists(setup.staged()));
}

// Crosses which path is unwritable with quiet mode: the message never changes, but quiet gives
// "failed" and otherwise "manual".
TEST(MacInstall, NoPermissionToReplaceTheApp) {
    struct Case {
        bool folderWritable;
        bool quiet;
        InstallResult result;
    };
    const Case cases[] = {
        {false, true, {"failed", "no permission to replace the app"}},
        {true, true, {"failed", "no permission to replace the app"}},
        {false, false, {"manual", "no permission to replace the app"}},
        {true, false, {"manual", "no permission to replace the app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folderWritable ? "the app" : "its folder") + " not writable, " +
                     (c.quiet ? "quiet" : "not quiet"));
        MacSetup setup;
        // folderWritable true marks the app itself as unwritable; false marks its parent folder.
        setup.notWritable.insert(c.folderWritable ? setup.app.string()
                                                  : setup.app.parent_path().string());
        const std::string oldBundle = MacSetup::bundleText(setup.app);

        const auto installed = install(setup, c.quiet);

        EXPECT_EQ(installed.result, c.result);
        // Only the image opened for the player, and only when not quiet.
        const Runs opened = c.quiet ? Runs{} : Runs{{"open", setup.imageFile.string()}};
        // No hdiutil or codesign run at all, so the permission check happens before the image is
        // attached.
        EXPECT_EQ(setup.toolRuns(), opened);
        expectUnchanged(setup, oldBundle);
        // Nothing is reported and no launcher starts when the permission check fails.
        EXPECT_EQ(installed.statuses, std::vector<std::string>{});
        EXPECT_TRUE(test::readRuns(setup.runs).empty());
    }
}

// Each case leaves the image without a single top-level app: two apps, none, one only in a
// subfolder, and one whose suffix differs in case, which shows the ".app" match is case-sensitive.
TEST(MacInstall, TheImageMustHoldExactlyOneApp) {
    const std::vector<std::pair<const char*, std::function<void(MacSetup&)>>> cases = {
        {"two apps",
         [](MacSetup& s) {
             fs::copy(s.image / "Velmora.app", s.image / "Other.app", fs::copy_options::recursive);
         }},
        {"none", [](MacSetup& s) { fs::remove_all(s.image / "Velmora.app"); }},
        {"one in a subfolder only",
         [](MacSetup& s) {
             fs::create_directories(s.image / "sub");
             fs::rename(s.image / "Velmora.app", s.image / "sub" / "Velmora.app");
         }},
        {"a name ending in .APP",
         [](MacSetup& s) { fs::rename(s.image / "Velmora.app", s.image / "Velmora.APP"); }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        MacSetup setup;
        arrange(setup);
        const std::string oldBundle = MacSetup::bundleText(setup.app);

        const auto installed = install(setup);

        EXPECT_EQ(installed.result,
                  (InstallResult{"failed", "the disk image does not hold exactly one app"}));
        const Runs runs = setup.toolRuns();
        // Only attach and detach ran: the app count is checked after mounting and before any
        // codesign run, and the detach still uses the attached mount point.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0][1], "attach");
        EXPECT_EQ(runs[1],
                  (std::vector<std::string>{"hdiutil", "detach", mountOf(runs), "-force"}));
        expectUnchanged(setup, oldBundle);
        EXPECT_FALSE(fs::exists(setup.staged()));
    }
}

// Covers the verify failure message and the team comparison between the running app and the new
// one.
TEST(MacInstall, SignatureChecks) {
    struct Case {
        const char* name;
        bool valid;
        std::string message;  // what the verify says
        std::string runningTeam;
        std::string newTeam;
        InstallResult result;
    };
    // The first case shows the verify output trimmed of its leading spaces and trailing newline,
    // with its invalid byte replaced by the UTF-8 replacement character; an empty output still
    // yields the prefix and colon.
    const Case cases[] = {
        {"invalid, with output not in UTF-8",
         false,
         "  a sealed resource is missing\xff\n",
         "TEAM1",
         "TEAM1",
         {"failed", "the new app is not validly signed: a sealed resource is missing\xEF\xBF\xBD"}},
        {"invalid, without output",
         false,
         "",
         "TEAM1",
         "TEAM1",
         {"failed", "the new app is not validly signed: "}},
        {"another team",
         true,
         "",
         "TEAM1",
         "TEAM2",
         {"failed", "the new app is signed by a different developer"}},
        {"a new app without a team",
         true,
         "",
         "TEAM1",
         "",
         {"failed", "the new app is signed by a different developer"}},
        {"a running app with its team not set", true, "", "not set", "TEAM2", {"healthy", ""}},
        {"a running app without a team", true, "", "", "TEAM2", {"healthy", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacSetup setup;
        // The running bundle is rewritten with the case's team; the new bundle gets the case's
        // validity, team and verify message.
        MacSetup::writeBundle(setup.app, setup.oldProgram, "Velmora", true, c.runningTeam);
        MacSetup::writeBundle(
            setup.image / "Velmora.app",
            test::fakeLauncher("1.7.22", Behaviour::Healthy, setup.dataDir, setup.runs), "Velmora",
            c.valid, c.newTeam, c.message);
        const std::string oldBundle = MacSetup::bundleText(setup.app);

        const auto installed = install(setup);

        EXPECT_EQ(installed.result, c.result);
        // Only failing cases check that nothing moved; their last tool run must be a detach.
        if (c.result.outcome == "failed") {
            expectUnchanged(setup, oldBundle);
            EXPECT_FALSE(fs::exists(setup.staged()));
            EXPECT_EQ(setup.toolRuns().back()[1], "detach");
        }
    }
}

TEST(MacInstall, FailedAttachAndCopy) {
    {
        SCOPED_TRACE("attach");
        MacSetup setup;
        // Attach exits with 1, so only one tool run is recorded and no detach follows, because
        // nothing was mounted.
        setup.failAttach(1);
        const std::string oldBundle = MacSetup::bundleText(setup.app);
        const auto installed = install(setup);
        const Runs runs = setup.toolRuns();
        ASSERT_EQ(runs.size(), 1u);  // nothing was mounted: no detach
        EXPECT_EQ(installed.result.outcome, "failed");
        EXPECT_TRUE(installed.result.message.ends_with("' exited with 1"))
            << installed.result.message;
        // The message starts with the tool path and its first argument, each in single quotes, and
        // ends with the exit status.
        EXPECT_TRUE(
            installed.result.message.starts_with("'" + setup.env.macTools.hdiutil + "' 'attach'"));
        expectUnchanged(setup, oldBundle);
    }
    {
        SCOPED_TRACE("copy");
        MacSetup setup;
        // The copy exits with 5 after the image is mounted, so the detach still runs and the app
        // is left alone.
        setup.failCopy();
        const std::string oldBundle = MacSetup::bundleText(setup.app);
        const auto installed = install(setup);
        EXPECT_EQ(installed.result.outcome, "failed");
        EXPECT_TRUE(installed.result.message.ends_with("' exited with 5"))
            << installed.result.message;
        EXPECT_EQ(setup.toolRuns().back()[1], "detach");
        expectUnchanged(setup, oldBundle);
        // The partial copy stays until the next install removes it.
        EXPECT_TRUE(fs::exists(setup.staged() / "Contents" / "part"));
    }
}

// Any error after the swap has begun puts the previous bundle back.
TEST(MacInstall, ErrorsAfterTheSwapPutThePreviousBundleBack) {
    // Every failure here happens after the swap has started, so the previous bundle must be back
    // in place each time.
    struct Case {
        const char* name;
        std::optional<std::string> executable;
        bool executableRuns;
        std::string message;
    };
    const std::string noProgram = "the new app's Info.plist names no program (CFBundleExecutable)";
    // Any CFBundleExecutable that is missing, empty, contains a slash or is ".." gets the same
    // message; only the plain name in the last case gets through to the start.
    const Case cases[] = {
        {"no CFBundleExecutable", std::nullopt, true, noProgram},
        {"an empty one", "", true, noProgram},
        {"a path out of the bundle", "../../../Velmora.app/Contents/MacOS/Velmora", true,
         noProgram},
        {"a path inside it", "MacOS/Velmora", true, noProgram},
        {"a parent folder", "..", true, noProgram},
        {"a program that cannot start", "Velmora", false, "could not start the new launcher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacSetup setup;
        MacSetup::writeBundle(
            setup.image / "Velmora.app",
            test::fakeLauncher("1.7.22", Behaviour::Healthy, setup.dataDir, setup.runs),
            c.executable);
        // Without execute permission the named program cannot start, which fails the install after
        // the swap.
        if (!c.executableRuns)
            fs::permissions(setup.image / "Velmora.app" / "Contents" / "MacOS" / "Velmora",
                            fs::perms::owner_read | fs::perms::owner_write);
        const std::string oldBundle = MacSetup::bundleText(setup.app);

        const auto installed = install(setup);

        EXPECT_EQ(installed.result.outcome, "failed");
        EXPECT_TRUE(installed.result.message.starts_with(c.message)) << installed.result.message;
        // The log holds exactly one line: the fixed prefix followed by the result message.
        EXPECT_EQ(installed.log,
                  ":LauncherUpdater: Install failed: " + installed.result.message + "\n");
        expectUnchanged(setup, oldBundle);
        EXPECT_FALSE(fs::exists(setup.staged()));
        // No launcher run was recorded, so nothing started even in the case that reached the start
        // step.
        EXPECT_TRUE(test::readRuns(setup.runs).empty());
    }
}

// The same without a one-step exchange (two renames), and when the move of
// the running bundle to ".prev" fails right after the exchange.
TEST(MacInstall, SwapWithoutExchangeAndAFailedMoveAfterIt) {
    // Calls install_mac directly so the exchange step can be replaced; writable accepts every
    // path, so the permission check always passes, and failures come back as a thrown InstallError
    // instead of a result.
    const auto installDirect = [](MacSetup& setup, auto exchange) {
        updater::InstallSettings settings;
        settings.path = setup.imageFile.string();
        settings.version = "1.7.22";
        settings.nonce = "4f1c0a9e2b7d4c3e8f6a5b4c3d2e1f00";
        // The child environment carries the same nonce under the health variable, and the health
        // file lies in the setup's data folder.
        settings.childEnv = {"PATH=/usr/bin:/bin", "MORVA_LAUNCHER_HEALTH_NONCE=" + settings.nonce};
        settings.healthFile = (setup.dataDir / "launcher_health.json").string();
        updater::InstallRun run(settings);
        updater::MacInstallPlace place;
        place.app = setup.app.string();
        place.tempDir = setup.tempDir.string();
        place.tools = setup.env.macTools;
        place.writable = [](const std::string&) { return true; };
        place.exchange = exchange;
        return updater::install_mac(run, place);
    };
    // An Unsupported outcome makes install_mac swap the bundles with two renames instead of one
    // exchange.
    const auto unsupported = [](const std::string&, const std::string&) {
        return platform::ExchangeOutcome{platform::ExchangeOutcome::Kind::Unsupported, "no"};
    };
    {
        SCOPED_TRACE("healthy with two renames");
        MacSetup setup;
        const std::string oldBundle = MacSetup::bundleText(setup.app);
        const std::string newBundle = MacSetup::bundleText(setup.image / "Velmora.app");
        // The two-rename swap must reach the same end state as the exchange path: new bundle in
        // place, old one as previous.
        EXPECT_EQ(installDirect(setup, unsupported), (InstallResult{"healthy", ""}));
        EXPECT_EQ(MacSetup::bundleText(setup.app), newBundle);
        EXPECT_EQ(MacSetup::bundleText(setup.previous()), oldBundle);
    }
    {
        SCOPED_TRACE("no program, with two renames");
        MacSetup setup;
        // A bundle with no CFBundleExecutable fails after the renames have begun, so the restore
        // must also work on this path.
        MacSetup::writeBundle(setup.image / "Velmora.app", "exit 0", std::nullopt);
        const std::string oldBundle = MacSetup::bundleText(setup.app);
        EXPECT_THROW(installDirect(setup, unsupported), updater::InstallError);
        expectUnchanged(setup, oldBundle);
        EXPECT_FALSE(fs::exists(setup.staged()));
    }
    {
        SCOPED_TRACE("the running bundle cannot go to .prev");
        MacSetup setup;
        const std::string oldBundle = MacSetup::bundleText(setup.app);
        // Performs the real exchange and then puts a foreign file at the previous path, so the
        // following move of the running bundle there meets an occupied path.
        const auto blocking = [&setup](const std::string& a, const std::string& b) {
            const auto outcome = platform::exchangePaths(a, b);
            // Something that is not ours takes the place of ".prev".
            test::writeScript(setup.previous() / "not ours", "");
            return outcome;
        };
        EXPECT_THROW(installDirect(setup, blocking), updater::InstallError);
        // The running bundle is back in place after the failure; the previous folder is not
        // checked because the foreign file stays there.
        EXPECT_EQ(MacSetup::bundleText(setup.app), oldBundle);
        EXPECT_FALSE(fs::exists(setup.staged()));
    }
}

}  // namespace
}  // namespace launcher

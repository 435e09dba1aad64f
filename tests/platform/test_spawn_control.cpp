// The spawn helper's options for children that are watched and stopped: a
// session of their own, standard streams on the null device or a file, exit
// polling and forced termination, and the verbatim Windows command line.
#include "launcher/platform/Spawn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using Stream = SpawnOptions::Stream;

// owner_all replaces the permissions, so only the owner can read, write and run the script.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Waits for a file to appear, then reads it as "key value" lines.
std::map<std::string, std::string> report(const fs::path& file) {
    // The child may write after runProcess returns. At the deadline, report reads whatever exists,
    // and a file that never appeared gives an empty map, so a later at() throws.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    // Each line splits at its first whitespace. The first word is the key, and the rest, with
    // leading blanks skipped, is the value, so a path containing spaces stays whole.
    for (std::string key, value; in >> key && std::getline(in >> std::ws, value);)
        values[key] = value;
    return values;
}

// A child that writes its session, its group and where its streams point.
std::string reporter(const fs::path& out) {
    // The sed strips everything up to the command name's closing parenthesis, because that name
    // may hold spaces; the third and fourth remaining fields are then the group and session ids.
    // The report goes to a .part file and is renamed, so report never reads a half-written file.
    return "sid=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)\n"
           "pgrp=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f3)\n"
           "in=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink "
           "/proc/$$/fd/2)\n"
           "printf 'pid %s\\nsid %s\\npgrp %s\\nin %s\\nout %s\\nerr %s\\n' $$ \"$sid\" \"$pgrp\" "
           "\"$in\" \"$o\" \"$e\" > '" +
           out.string() + ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'";
}

std::string ownStream(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

TEST(SpawnControl, ANewSessionWithEveryStreamOnTheNullDevice) {
    TempDir dir;
    SpawnOptions options;
    options.newSession = true;
    options.standardInput = Stream::nullDevice();
    options.standardOutput = Stream::nullDevice();
    options.standardError = Stream::nullDevice();
    const auto code =
        runProcess({script(dir, "child", reporter(dir / "report")).string()}, options);
    ASSERT_TRUE(code);
    const auto values = report(dir / "report");
    // A new session makes the child the leader of both its session and its process group, so all
    // three ids are equal.
    EXPECT_EQ(values.at("sid"), values.at("pid"));
    EXPECT_EQ(values.at("pgrp"), values.at("pid"));
    EXPECT_EQ(values.at("in"), "/dev/null");
    EXPECT_EQ(values.at("out"), "/dev/null");
    EXPECT_EQ(values.at("err"), "/dev/null");

    // By default: the launcher's session and streams.
    ASSERT_TRUE(runProcess({script(dir, "plain", reporter(dir / "plain-report")).string()}));
    const auto plain = report(dir / "plain-report");
    // getsid(0) is the session id of this test process itself.
    EXPECT_EQ(plain.at("sid"), std::to_string(::getsid(0)));
    EXPECT_EQ(plain.at("out"), ownStream(1));
    EXPECT_EQ(plain.at("err"), ownStream(2));
}

TEST(SpawnControl, StreamsToAndFromFiles) {
    TempDir dir;
    dir.write("input", "from the file\n");
    SpawnOptions options;
    options.standardInput = Stream::file((dir / "input").string());
    options.standardOutput = Stream::file((dir / "output").string());
    options.joinStderrToStdout = true;
    // The older, longer content shows that the output file is truncated on opening, not
    // overwritten in place.
    dir.write("output", "an older, longer content that must go");
    const auto child = script(dir, "child", "cat; echo to-error >&2; echo to-output");
    // With joinStderrToStdout, both streams reach one file in the order they were written: input
    // first, then the error line, then the output line.
    ASSERT_EQ(runProcess({child.string()}, options).value(), 0);
    EXPECT_EQ(test::readFile(dir / "output"), "from the file\nto-error\nto-output\n");

    options.joinStderrToStdout = false;
    options.standardError = Stream::file((dir / "errors").string());
    ASSERT_EQ(runProcess({child.string()}, options).value(), 0);
    EXPECT_EQ(test::readFile(dir / "output"), "from the file\nto-output\n");
    EXPECT_EQ(test::readFile(dir / "errors"), "to-error\n");

    // A file that cannot be opened: the child does not start.
    options.standardOutput = Stream::file((dir / "missing" / "output").string());
    ChildProcess failing;
    const auto error = failing.start({child.string()}, options);
    ASSERT_TRUE(error);
    // The failure to open the stream file comes back as the error code, here ENOENT for the
    // missing folder.
    EXPECT_EQ(error->code, ENOENT);
    EXPECT_FALSE(failing.isStarted());
}

TEST(SpawnControl, PollAndKill) {
    TempDir dir;
    ChildProcess child;
    // start gives no error on success. poll then succeeds with an empty code, because the child is
    // still running.
    ASSERT_FALSE(child.start({"/bin/sleep", "1000"}));
    const auto running = child.poll();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running.value());

    // kill gives no error on success. The loop then polls until the code of the killed child
    // appears, which is the negated signal number.
    EXPECT_FALSE(child.kill());
    std::optional<std::int64_t> code;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!code && std::chrono::steady_clock::now() < deadline) {
        const auto state = child.poll();
        ASSERT_TRUE(state);
        code = state.value();
    }
    EXPECT_EQ(code, -SIGKILL);
    EXPECT_FALSE(child.isStarted());
    // Collected: nothing more to ask or end.
    EXPECT_FALSE(child.poll());
    EXPECT_TRUE(child.kill());

    ChildProcess quick;
    ASSERT_FALSE(quick.start({script(dir, "quick", "exit 7").string()}));
    // wait blocks until the end and returns the exit status itself, 7 for this script.
    EXPECT_EQ(quick.wait().value(), 7);
}

// A child in a session of its own is ended with everything it started; a
// plain child alone.
TEST(SpawnControl, KillEndsTheWholeGroupOfANewSession) {
    for (const bool newSession : {true, false}) {
        SCOPED_TRACE(newSession ? "new session" : "plain");
        TempDir dir;
        const auto pidFile = dir / "grandchild";
        // The script starts a grandchild, publishes its pid through a .part file and a rename, and
        // then waits, so the child lives until it is killed.
        const auto child = script(dir, "child",
                                  "sleep 1000 & echo $! > '" + pidFile.string() + ".part'\nmv '" +
                                      pidFile.string() + ".part' '" + pidFile.string() + "'\nwait");
        SpawnOptions options;
        options.newSession = newSession;
        ChildProcess process;
        ASSERT_FALSE(process.start({child.string()}, options));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        const pid_t grandchild = std::stoi(test::readFile(pidFile));

        ASSERT_FALSE(process.kill());
        EXPECT_EQ(process.wait().value(), -SIGKILL);

        // A killed grandchild may linger as a zombie until it is reaped, so a Z state after the
        // command name in its stat also counts as gone. For a plain child one look is enough: the
        // grandchild should survive, and the loop breaks at once.
        bool gone = false;
        for (auto until = std::chrono::steady_clock::now() + 5s;
             !gone && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
            std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
            std::string text;
            gone = !std::getline(stat, text) || text.find(") Z") != std::string::npos;
            if (!newSession)
                break;
        }
        EXPECT_EQ(gone, newSession);
        ::kill(grandchild, SIGKILL);
    }
}

TEST(SpawnControl, VerbatimArguments) {
    // Only the program is quoted. The other arguments are joined unchanged with single spaces, so
    // an argument with spaces or quotes gets no quoting, and an empty last argument leaves a
    // trailing space.
    const std::tuple<std::vector<std::string>, std::string> cases[] = {
        {{R"(C:\Program Files\Velmora\setup.exe)", "/S", R"(/D=C:\Program Files\Velmora)"},
         R"("C:\Program Files\Velmora\setup.exe" /S /D=C:\Program Files\Velmora)"},
        {{R"(C:\a\b.exe)"}, R"("C:\a\b.exe")"},
        {{R"(C:\a\b.exe)", R"("quoted")", ""}, R"("C:\a\b.exe" "quoted" )"},
    };
    for (const auto& [arguments, line] : cases)
        EXPECT_EQ(windowsVerbatimCommandLine(arguments), line);

    // On POSIX the argument vector goes as it is.
    TempDir dir;
    const auto out = dir / "args";
    const auto child = script(dir, "child", "printf '%s|' \"$@\" > '" + out.string() + "'");
    SpawnOptions options;
    // On POSIX, each argument still reaches the child separately with its spaces kept; printf
    // writes one bar after each.
    options.verbatimArguments = true;
    ASSERT_EQ(runProcess({child.string(), "/S", "/D=/x/a b"}, options).value(), 0);
    EXPECT_EQ(test::readFile(out), "/S|/D=/x/a b|");
}

TEST(SpawnControl, CurrentEnvironment) {
    // A value holding '=' and a space must come back exactly once, as one whole NAME=value entry.
    const test::ScopedEnv variable("VELMORA_SPAWN_PROBE", "a=b c");
    const auto entries = currentEnvironment();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "VELMORA_SPAWN_PROBE=a=b c"), 1);
}

}  // namespace
}  // namespace launcher::platform

/*
 * Tests the POSIX runProcess and ChildProcess by running small shell scripts written to temporary
 * folders and checking the files they write or their exit codes. The cases cover arguments passed
 * without shell interpretation, signals reported as negative codes, start errors carrying errno
 * and the system's text, no PATH search, a working folder and replacement environment, NUL
 * rejection before anything starts, joining stderr to stdout, default signal handling in the
 * child, no stray inherited descriptors, and a child outliving its object. The last test checks
 * windowsCommandLine against quoted command lines.
 */
#include "launcher/platform/Spawn.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// A shell script in a temporary folder.
fs::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    // The shebang lets exec run the file directly, since runProcess is given only the script's
    // path.
    const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    // owner_all grants read, write and execute to the owner alone; exec needs the execute bit.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Points the process's standard output and error at two files while it
// lives.
class RedirectedStandardStreams {
public:
    // The saved duplicates keep the original stdout and stderr open so the destructor can put them
    // back.
    RedirectedStandardStreams(const fs::path& out, const fs::path& err)
        : m_savedOut(::dup(STDOUT_FILENO)), m_savedErr(::dup(STDERR_FILENO)) {
        // Flushing first sends anything buffered in stdio to the old target before the descriptors
        // change.
        std::fflush(stdout);
        std::fflush(stderr);
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
    }
    // Flushing again makes output buffered during the redirection land in the files, not in the
    // restored streams.
    ~RedirectedStandardStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
    }
    // A copy would restore and close the same saved descriptors twice.
    RedirectedStandardStreams(const RedirectedStandardStreams&) = delete;
    RedirectedStandardStreams& operator=(const RedirectedStandardStreams&) = delete;

private:
    static void redirect(const fs::path& file, int target) {
        // O_CLOEXEC covers only this temporary descriptor; dup2 gives the copy at 1 or 2 without
        // close-on-exec, so a child still inherits the redirected stream.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, target);
        ::close(fd);
    }
    int m_savedOut;
    int m_savedErr;
};

// The script writes $0 and each argument followed by a bar; matching the joined vector shows empty
// strings, blanks, quotes, backslashes, $HOME, * and shell operators arrive unchanged and
// unexpanded.
TEST(Spawn, PassesTheArgumentVectorUnchanged) {
    TempDir dir;
    const auto out = dir / "args";
    const auto tool =
        script(dir, "tool",
               "for a in \"$0\" \"$@\"; do printf '%s|' \"$a\"; done > '" + out.string() + "'");
    const std::vector<std::string> arguments = {
        tool.string(), "", "two words", "quote\"s", "back\\slash", "$HOME", "*", "é;|&", "-n"};
    const auto code = runProcess(arguments);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(code.value(), 0);
    std::string expected;
    for (const auto& argument : arguments)
        expected += argument + "|";
    EXPECT_EQ(test::readFile(out), expected);
}

TEST(Spawn, ExitCodesAndSignals) {
    TempDir dir;
    EXPECT_EQ(runProcess({script(dir, "zero", "exit 0").string()}).value(), 0);
    EXPECT_EQ(runProcess({script(dir, "three", "exit 3").string()}).value(), 3);
    // A child ended by a signal reports the negated signal number, here -SIGKILL, so it cannot be
    // confused with an ordinary exit code.
    EXPECT_EQ(runProcess({script(dir, "killed", "kill -KILL $$").string()}).value(), -SIGKILL);
}

TEST(Spawn, StartFailuresCarryTheSystemsDescription) {
    TempDir dir;
    const auto missing = runProcess({(dir / "absent").string()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().message, "No such file or directory");

    const auto plain = dir.write("plain", "not a program");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const auto notExecutable = runProcess({plain.string()});
    ASSERT_FALSE(notExecutable);
    // A file lacking the execute permission fails with EACCES rather than ENOENT.
    EXPECT_EQ(notExecutable.error().code, EACCES);

    // An empty vector names no program, so it is an error.
    EXPECT_FALSE(runProcess({}));
}

TEST(Spawn, NeverSearchesThePath) {
    // "sh" is found through PATH by a shell; here it is a file name in the
    // working folder, where there is none.
    TempDir dir;
    test::ScopedWorkingDir cwd(dir.path());
    // A bare name is taken as a path in the working folder, which is empty, so the start fails
    // with ENOENT.
    const auto result = runProcess({"sh", "-c", "exit 0"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ENOENT);
}

TEST(Spawn, WorkingFolderAndEnvironment) {
    TempDir dir;
    const auto out = dir / "seen";
    const auto tool =
        script(dir, "tool",
               "{ pwd; printf '%s\\n' \"$ONLY\" \"${HOME-unset}\"; } > '" + out.string() + "'");
    fs::create_directories(dir / "work");
    SpawnOptions options;
    options.workingDirectory = (dir / "work").string();
    options.environment = std::vector<std::string>{"ONLY=this one", "PATH=/usr/bin:/bin"};
    ASSERT_EQ(runProcess({tool.string()}, options).value(), 0);
    EXPECT_EQ(test::readFile(out), (dir / "work").string() + "\nthis one\nunset\n");
}

// A NUL would end a text early here and split a Windows environment block:
// nothing starts, and the error names the place but never the value.
TEST(Spawn, ANulInAnArgumentOrTheEnvironmentStartsNothing) {
    TempDir dir;
    const auto ran = dir / "ran";
    const auto tool = script(dir, "tool", "touch '" + ran.string() + "'");
    // The explicit length 17 keeps the NUL and the text after it; without it the string would stop
    // at "secret".
    const std::string secret = std::string("secret\0INJECTED=1", 17);
    const std::string searchPath = "PATH=/usr/bin:/bin";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string message;
    };
    // Arguments count from the program path at 0, so the third element is argument 2; an
    // environment entry is named by the text before '=', keeping its value out of the message.
    const std::vector<Case> cases = {
        {{tool.string(), "one", "two" + secret}, {searchPath}, "argument 2 holds a NUL character"},
        {{tool.string() + std::string(1, '\0') + "x"},
         {searchPath},
         "the program's path holds a NUL character"},
        {{tool.string()},
         {searchPath, "TOKEN=" + secret},
         "the environment entry 'TOKEN' holds a NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SpawnOptions options;
        options.environment = c.environment;
        const auto result = runProcess(c.arguments, options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, EINVAL);
        EXPECT_EQ(result.error().message, c.message);
        // The script's touch would create this file, so its absence shows no process started.
        EXPECT_FALSE(fs::exists(ran));
    }
}

TEST(Spawn, JoinsStandardErrorToStandardOutput) {
    TempDir dir;
    const auto tool = script(dir, "tool", "echo to-out; echo to-err >&2");
    // Standard output and error go to files so the child's inherited descriptors 1 and 2 can be
    // read back; with join set, the error line follows the output line and the error file stays
    // empty.
    for (const bool join : {true, false}) {
        const auto out = dir / "out";
        const auto err = dir / "err";
        {
            // The streams object lives only in this block, so its destructor flushes and restores
            // before the files are read.
            const RedirectedStandardStreams streams(out, err);
            SpawnOptions options;
            options.joinStderrToStdout = join;
            ASSERT_EQ(runProcess({tool.string()}, options).value(), 0);
        }
        EXPECT_EQ(test::readFile(out), join ? "to-out\nto-err\n" : "to-out\n") << join;
        EXPECT_EQ(test::readFile(err), join ? "" : "to-err\n") << join;
    }
}

TEST(Spawn, ChildStartsWithDefaultSignalsAndNoneBlocked) {
    // The launcher ignores SIGPIPE and a worker thread may block signals; a
    // shell cannot undo an ignored signal, so the child would survive these.
    TempDir dir;
    // Each script signals itself; with default handling the shell dies before exit 0, so the code
    // is the negated signal.
    const auto pipeTool = script(dir, "pipe", "kill -PIPE $$; exit 0");
    const auto termTool = script(dir, "term", "kill -TERM $$; exit 0");

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    const auto pipeCode = runProcess({pipeTool.string()});
    const auto termCode = runProcess({termTool.string()});

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(pipeCode.value(), -SIGPIPE);
    EXPECT_EQ(termCode.value(), -SIGTERM);
}

TEST(Spawn, ChildGetsNoOtherDescriptors) {
    TempDir dir;
    // Opened without close-on-exec, as a library might; high enough not to
    // meet the shell's own descriptors.
    const int first = ::open(dir.write("held", "x").c_str(), O_RDONLY);
    // Descriptors 0 to 2 are already open, so a fresh open returns at least 3.
    ASSERT_GE(first, 3);
    // F_DUPFD picks the lowest free descriptor at or above 200, and the duplicate does not carry
    // close-on-exec.
    const int open = ::fcntl(first, F_DUPFD, 200);
    ::close(first);
    ASSERT_GE(open, 200);
    // Exit 2 if the child lacks standard input, exit 1 if the high descriptor shows in /proc, so 0
    // means the standard streams remain and the other is gone.
    const auto tool = script(dir, "tool",
                             "[ -e /proc/self/fd/0 ] || exit 2\n"
                             "[ -e /proc/$$/fd/" +
                                 std::to_string(open) + " ] && exit 1\nexit 0");
    const auto code = runProcess({tool.string()});
    ::close(open);
    EXPECT_EQ(code.value(), 0);
}

TEST(Spawn, ChildOutlivesItsObject) {
    TempDir dir;
    const auto marker = dir / "marker";
    const auto tool = script(dir, "tool", "sleep 0.3; touch '" + marker.string() + "'");
    {
        ChildProcess child;
        // start returns a falsy value on success; a second start on the same object returns an
        // error.
        ASSERT_FALSE(child.start({tool.string()}));
        EXPECT_TRUE(child.isStarted());
        EXPECT_GT(child.pid(), 0);
        EXPECT_TRUE(child.start({tool.string()}));  // one child per object
    }
    // The marker appears after the object was destroyed, so destroying it does not kill the child.
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(marker); }));
}

TEST(WindowsCommandLine, QuotesLikeTheCRuntimeParses) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"C:\\Games\\patcher.exe", "a.patch", "res\\default\\x.mf"},
         "C:\\Games\\patcher.exe a.patch res\\default\\x.mf"},
        {{"C:\\Program Files\\patcher.exe", "two words"},
         "\"C:\\Program Files\\patcher.exe\" \"two words\""},
        {{"p", ""}, "p \"\""},
        {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
        {{"p", "dir\\ with\\"}, "p \"dir\\ with\\\\\""},
        {{"p", "a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
        {{"p", "tab\there"}, "p \"tab\there\""},
        {{"p", "no\\quotes\\"}, "p no\\quotes\\"},
    };
    for (const auto& [arguments, line] : cases)
        EXPECT_EQ(windowsCommandLine(arguments), line) << line;
}

}  // namespace
}  // namespace launcher::platform

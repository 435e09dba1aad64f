/*
 * Starts a program through posix_spawn and tracks it as a ChildProcess whose m_handle holds the
 * process id, or -1 when there is nothing to collect. SpawnSetup turns SpawnOptions into spawn
 * attributes (default signal actions, an empty signal mask, an optional new session) and file
 * actions (descriptor closing, standard-stream redirection, stderr joining, working folder) that
 * last for one start call only. start refuses while a child is held. wait and poll reap the child
 * with waitpid and reset m_handle, kill signals the child or its group, and release drops it
 * without blocking.
 */
#include "launcher/platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace launcher::platform {

namespace {

// Pairs an errno-style code with the C library's text for it.
SpawnError errorOf(int code) {
    return {code, std::strerror(code)};
}

// The spawn attributes and file actions of one start, destroyed together.
class SpawnSetup final {
public:
    // Each init result is remembered, so the destructor destroys only what was initialised and
    // prepare can refuse when either init failed.
    SpawnSetup() {
        m_attrOk = posix_spawnattr_init(&m_attr) == 0;
        m_actionsOk = posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSetup() {
        if (m_attrOk)
            posix_spawnattr_destroy(&m_attr);
        if (m_actionsOk)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Fills both in; an error number, or 0.
    int prepare(const SpawnOptions& options) {
        // An init failure is reported as ENOMEM, whatever its own code was.
        if (!m_attrOk || !m_actionsOk)
            return ENOMEM;
        // The launcher ignores SIGPIPE and its threads may block signals;
        // a child must not inherit either.
        sigset_t defaults;
        // Every signal goes back to its default action in the child. SIGKILL and SIGSTOP are
        // removed because their dispositions cannot be set.
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        sigset_t none;
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (options.newSession)
            flags |= POSIX_SPAWN_SETSID;
#if defined(__APPLE__)
        // Every descriptor is closed in the child except those named here.
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
        if (int error = posix_spawnattr_setsigdefault(&m_attr, &defaults))
            return error;
        if (int error = posix_spawnattr_setsigmask(&m_attr, &none))
            return error;
        if (int error = posix_spawnattr_setflags(&m_attr, flags))
            return error;

        // Decided before any file action runs. It is true when stdout is redirected, or when
        // stdout is inherited and the launcher's descriptor 1 is open (F_GETFD fails on a closed
        // one).
        const bool hasStdout = options.standardOutput.kind != SpawnOptions::Stream::Kind::Inherit ||
                               ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
        // Indexed by descriptor number, which relies on stdin, stdout and stderr being 0, 1 and 2.
        const SpawnOptions::Stream* streams[] = {&options.standardInput, &options.standardOutput,
                                                 &options.standardError};
#if defined(__APPLE__)
        // With CLOEXEC_DEFAULT, an inherited standard descriptor survives only if it is named
        // here. A redirected one is opened afresh by the file actions, and a closed one cannot be
        // inherited, so both are skipped.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (streams[fd]->kind != SpawnOptions::Stream::Kind::Inherit ||
                ::fcntl(fd, F_GETFD) == -1)
                continue;
            if (int error = posix_spawn_file_actions_addinherit_np(&m_actions, fd))
                return error;
        }
#else
        // Closes every descriptor from 3 up in the child, leaving only the three standard ones for
        // the redirections below.
        if (int error = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1))
            return error;
#endif
        // Redirections come after the descriptor closing and before the join, so the join copies
        // whatever descriptor 1 has become.
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (int error = addRedirect(fd, *streams[fd]))
                return error;
        }
        // Without a standard output there is nothing to join.
        if (options.joinStderrToStdout && hasStdout) {
            // dup2(1, 2) makes the child's stderr a copy of its stdout, whether that is a file or
            // inherited.
            if (int error =
                    posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, STDERR_FILENO))
                return error;
        }
        // The chdir action runs after the opens. A relative redirect path is therefore resolved
        // against the launcher's folder, not the child's.
        if (options.workingDirectory) {
            if (int error = posix_spawn_file_actions_addchdir_np(&m_actions,
                                                                 options.workingDirectory->c_str()))
                return error;
        }
        return 0;
    }

    const posix_spawnattr_t* attributes() const {
        return &m_attr;
    }
    const posix_spawn_file_actions_t* actions() const {
        return &m_actions;
    }

private:
    // Opens the stream's target onto fd in the child. Stdin is opened read-only; stdout and stderr
    // are created or truncated for writing with mode 0600, before the umask. O_NOCTTY keeps a
    // terminal path from becoming the child's controlling terminal. Inherit adds no action.
    int addRedirect(int fd, const SpawnOptions::Stream& stream) {
        using Kind = SpawnOptions::Stream::Kind;
        if (stream.kind == Kind::Inherit)
            return 0;
        const char* path = stream.kind == Kind::NullDevice ? "/dev/null" : stream.path.c_str();
        const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        return posix_spawn_file_actions_addopen(&m_actions, fd, path, flags | O_NOCTTY, 0600);
    }

    posix_spawnattr_t m_attr{};
    posix_spawn_file_actions_t m_actions{};
    // Whether the matching init succeeded; both prepare and the destructor check it.
    bool m_attrOk = false;
    bool m_actionsOk = false;
};

// A child ended by a signal gives minus the signal's number.
int exitCodeOf(int status) {
    // Example: a child killed by SIGKILL (9) gives -9, and one calling exit(3) gives 3.
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A vector of C strings over texts that outlive it, ending in a null.
std::vector<char*> cStrings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// Forgets the child without blocking. The child is reaped here only if it has already ended, and
// m_handle is reset either way, so a later wait, poll or kill reports no child.
void ChildProcess::release() {
    if (m_handle == -1)
        return;
    // Only reaped when it has already ended: the game and installers go on
    // after the launcher's object is gone.
    int status = 0;
    ::waitpid(static_cast<pid_t>(m_handle), &status, WNOHANG);
    m_handle = -1;
}

std::optional<SpawnError> ChildProcess::start(const std::vector<std::string>& arguments,
                                              const SpawnOptions& options) {
    // One child at a time per object. A finished one must first be collected by wait or poll, or
    // dropped by release.
    if (m_handle != -1)
        return SpawnError{EBUSY, "a child process is already running"};
    if (arguments.empty() || arguments.front().empty())
        return SpawnError{EINVAL, "no program to start"};
    if (auto why = nulInStart(arguments, options))
        return SpawnError{EINVAL, std::move(*why)};
    SpawnSetup setup;
    if (int error = setup.prepare(options))
        return errorOf(error);
    // argv and envp point into arguments and options.environment, which must stay alive until
    // posix_spawn returns; all of them last to the end of this call.
    const auto argv = cStrings(arguments);
    std::vector<char*> envp;
    if (options.environment)
        envp = cStrings(*options.environment);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is used as given, never
    // searched for.
    const int error =
        posix_spawn(&pid, arguments.front().c_str(), setup.actions(), setup.attributes(),
                    argv.data(), options.environment ? envp.data() : environ);
    // posix_spawn returns its error number itself rather than setting errno.
    if (error != 0)
        return errorOf(error);
    // m_handle marks a child still to collect, and m_pid keeps the id after collection.
    // m_groupLeader tells kill to signal the whole group.
    m_handle = pid;
    m_pid = pid;
    m_groupLeader = options.newSession;
    return std::nullopt;
}

Expected<std::int64_t, SpawnError> ChildProcess::wait() {
    using Result = Expected<std::int64_t, SpawnError>;
    if (m_handle == -1)
        return Result::failure({ECHILD, "no child process to wait for"});
    int status = 0;
    // Retries only on EINTR. Any other failure, such as ECHILD for a child already reaped, ends
    // tracking and returns the code.
    for (;;) {
        if (::waitpid(static_cast<pid_t>(m_handle), &status, 0) != -1)
            break;
        if (errno != EINTR) {
            const int code = errno;
            m_handle = -1;
            return Result::failure(errorOf(code));
        }
    }
    m_handle = -1;
    return exitCodeOf(status);
}

Expected<std::optional<std::int64_t>, SpawnError> ChildProcess::poll() {
    using Result = Expected<std::optional<std::int64_t>, SpawnError>;
    if (m_handle == -1)
        return Result::failure({ECHILD, "no child process to wait for"});
    int status = 0;
    pid_t ended = -1;
    // With WNOHANG, waitpid returns 0 while the child runs, its id once it has ended, and -1 on
    // error; EINTR is retried.
    do {
        ended = ::waitpid(static_cast<pid_t>(m_handle), &status, WNOHANG);
    } while (ended == -1 && errno == EINTR);
    if (ended == 0)
        return std::optional<std::int64_t>{};
    // An ended child and an error both stop tracking; only a running child keeps m_handle.
    m_handle = -1;
    if (ended == -1)
        return Result::failure(errorOf(errno));
    return std::optional<std::int64_t>{exitCodeOf(status)};
}

std::optional<SpawnError> ChildProcess::kill() {
    if (m_handle == -1)
        return SpawnError{ECHILD, "no child process to end"};
    // Not yet collected, so the id (and the group's) still names this child.
    const pid_t pid = static_cast<pid_t>(m_handle);
    // A negative id sends SIGKILL to every process in the group the child leads, created by
    // POSIX_SPAWN_SETSID; otherwise only the child gets it.
    if (::kill(m_groupLeader ? -pid : pid, SIGKILL) == 0)
        return std::nullopt;
    // A group whose leader is a zombie with no other member left.
    if (errno == ESRCH && m_groupLeader && ::kill(pid, SIGKILL) == 0)
        return std::nullopt;
    return errorOf(errno);
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    // Copies the launcher's own environment as NAME=value texts. A null environ gives an empty
    // list.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

}  // namespace launcher::platform

#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace launcher::test {

// Stands in for the desktop's opener (xdg-open) while it lives: first on the
// search path, it notes each address or folder it is handed, then ends with
// `status` once it is not held (a negative one: killed by that signal). No
// browser or file manager opens.
class StandInOpener {
public:
    explicit StandInOpener(int status = 0);
    ~StandInOpener();
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // A held opener keeps running until it is let go, or until the process
    // that started it is gone.
    void hold();
    void letGo();

    // What it was handed, in order, once every opener that this process
    // started has ended and has been collected (the launcher has then seen
    // how it ended): the Qt event loop runs meanwhile. Fails the test when
    // one still runs after 20 s.
    std::vector<std::string> opened() const;
    // What it was handed so far, without waiting.
    std::vector<std::string> handedSoFar() const;
    // Where the standard input, output and error of the opener that started
    // last led, as /proc shows them ("/dev/null", "pipe:[...]", a terminal).
    std::vector<std::string> lastStreams() const;
    // The openers this process started that it has not collected yet, by
    // process id.
    static std::vector<long> uncollected();
    // Those of them that have not ended.
    static std::vector<long> running();

private:
    static std::vector<long> openers(bool ended);
    std::vector<std::string> linesOf(const char* name) const;

    TempDir m_dir;
    ScopedEnv m_path;
};

// The ways a hand-over to the desktop can end, for tests that go through
// them all: no opener on the search path (status -1), an opener that ends
// with one of xdg-open's failures (a bad argument 1, no such file or folder
// 2, no program for the address 3, its program failed 4, no permission 5),
// one that opened it (0).
struct OpenerEnd {
    const char* what;
    int status;
    bool opened;
};
inline constexpr OpenerEnd OPENER_ENDS[] = {{"no opener", -1, false}, {"bad argument", 1, false},
                                            {"not found", 2, false},  {"no method", 3, false},
                                            {"failed", 4, false},     {"no permission", 5, false},
                                            {"opened", 0, true}};

}  // namespace launcher::test

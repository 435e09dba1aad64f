#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace launcher::test {

// Stands in for the desktop's opener (xdg-open) while it lives: first on the
// search path, it notes each address or folder it is handed, then ends with
// `status` once it is not held. No browser or file manager opens.
class StandInOpener {
public:
    explicit StandInOpener(int status = 0);
    ~StandInOpener();
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // A held opener keeps running until it is let go.
    void hold();
    void letGo();

    // What it was handed, in order, once every opener that this process
    // started has ended and has been collected (the launcher has then seen
    // how it ended): the Qt event loop runs meanwhile. Fails the test when
    // one still runs after 20 s.
    std::vector<std::string> opened() const;
    // What it was handed so far, without waiting.
    std::vector<std::string> handedSoFar() const;
    // The openers this process started that it has not collected yet, by
    // process id.
    static std::vector<long> uncollected();
    // Those of them that have not ended.
    static std::vector<long> running();

private:
    static std::vector<long> openers(bool ended);

    TempDir m_dir;
    ScopedEnv m_path;
};

// The ways a hand-over to the desktop can end, for tests that go through
// them all: no opener on the search path (status -1), an opener that finds
// no program for the address (3), one whose program failed (4), one that
// opened it (0).
struct OpenerEnd {
    const char* what;
    int status;
    bool opened;
};
inline constexpr OpenerEnd OPENER_ENDS[] = {
    {"no opener", -1, false}, {"no method", 3, false}, {"failed", 4, false}, {"opened", 0, true}};

}  // namespace launcher::test

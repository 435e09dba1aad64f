// Stands in for a launcher.exe of version FAKE_VERSION in the wine tests.
// It appends "<version> <command line>" to launcher-runs.txt beside itself,
// then follows launcher-plan.txt: "hang" runs on; "exit" ends with 3;
// "healthy" writes its health record with the nonce of its environment
// (through a .part file and a replacing rename) and ends after a health
// check, else runs on.

#include "FakeProgram.h"

#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
    fake::writeText(fake::besideMe(L"launcher-runs.txt"),
                    std::string(FAKE_VERSION) + " " + fake::utf8(GetCommandLineW()) + "\n", true);
    const std::string plan = fake::readText(fake::besideMe(L"launcher-plan.txt"));
    if (plan.starts_with("exit"))
        return 3;
    if (plan.starts_with("healthy")) {
        const wchar_t* nonce = _wgetenv(L"MORVA_LAUNCHER_HEALTH_NONCE");
        const std::wstring health = fake::besideMe(L"launcher_health.json");
        fake::writeText(health + L".part",
                        std::string("{\"version\": \"") + FAKE_VERSION + "\", \"nonce\": \"" +
                            fake::utf8(nonce ? nonce : L"") + "\", \"time\": 1.5}");
        MoveFileExW((health + L".part").c_str(), health.c_str(), MOVEFILE_REPLACE_EXISTING);
        for (int i = 1; i < argc; ++i) {
            if (std::wstring(argv[i]) == L"--health-check")
                return 0;
        }
    }
    Sleep(INFINITE);
    return 0;
}

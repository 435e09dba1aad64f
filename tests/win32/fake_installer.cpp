// Stands in for the launcher's installer in the wine tests: records its
// command line beside itself (installer-command-line.txt), copies the
// payload named by installer-plan.txt to launcher.exe in the folder after
// "/D=" (the rest of the command line), and exits with the plan's code.
// installer-plan.txt: "<exit code>\n<payload path or nothing>\n".

#include "FakeProgram.h"

int wmain() {
    const std::wstring line = GetCommandLineW();
    fake::writeText(fake::besideMe(L"installer-command-line.txt"), fake::utf8(line));
    const std::string plan = fake::readText(fake::besideMe(L"installer-plan.txt"));
    const auto newline = plan.find('\n');
    const int code = std::atoi(plan.substr(0, newline).c_str());
    std::string payload = newline == std::string::npos ? "" : plan.substr(newline + 1);
    while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r'))
        payload.pop_back();
    const auto folderAt = line.rfind(L" /D=");
    if (!payload.empty() && folderAt != std::wstring::npos) {
        const std::wstring folder = line.substr(folderAt + 4);
        CopyFileW(fake::wide(payload).c_str(), (folder + L"\\launcher.exe").c_str(), FALSE);
    }
    return code;
}

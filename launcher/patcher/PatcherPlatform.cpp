#include "launcher/patcher/PatcherPlatform.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSysInfo>

#include <filesystem>

namespace launcher::patcher {

namespace {

constexpr const char* SYSCTL = "/usr/sbin/sysctl";
constexpr std::chrono::milliseconds SYSCTL_TIMEOUT{5000};

std::string_view stripped(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<std::string> patcher_platforms(Platform platform, bool appleSilicon) {
    switch (platform) {
        case Platform::Windows:
            return {"win64"};
        case Platform::Mac:
            if (appleSilicon)
                return {"mac_arm64", "mac"};
            return {"mac"};
        case Platform::Linux:
            break;
    }
    return {"linux2"};
}

std::string patcher_binary(Platform platform) {
    const char* name = platform == Platform::Windows ? "patcher.exe" : "patcher";
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    // Never fails: without a working folder the bare name stands, and
    // starting it fails instead.
    if (error)
        return name;
    return (folder / name).string();
}

bool appleSiliconFromProbe(const std::optional<std::string>& keyOutput, std::string_view machine) {
    if (keyOutput) {
        // Bytes outside ASCII cannot spell "1"; they only have to keep the
        // answer non-empty.
        const std::string_view value = stripped(*keyOutput);
        if (!value.empty())
            return value == "1";
    }
    // Intel Macs have no such key; a launcher translated by Rosetta reports
    // x86_64 here, so the key comes first.
    return machine == "arm64";
}

std::optional<std::string> readHardwareKey(const QString& tool, std::chrono::milliseconds timeout) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // One time limit for starting and running together.
    const QDeadlineTimer deadline(timeout);
    process.start(tool, {QStringLiteral("-n"), QStringLiteral("hw.optional.arm64")});
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    if (!process.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The key's value is a single digit; more is not read.
    return process.readAllStandardOutput().left(4096).toStdString();
}

bool is_apple_silicon(Platform platform) {
    if (platform != Platform::Mac)
        return false;
    return appleSiliconFromProbe(readHardwareKey(QString::fromLatin1(SYSCTL), SYSCTL_TIMEOUT),
                                 QSysInfo::currentCpuArchitecture().toStdString());
}

}  // namespace launcher::patcher

#include "launcher/update/HealthFile.h"

#include "launcher/globals/Log.h"
#include "launcher/platform/ReplaceFile.h"
#include "launcher/text/FsPath.h"
#include "launcher/update/LauncherUpdater.h"
#include "launcher/update/UpdateLocations.h"
#include "launcher/update/manifest/ManifestText.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace launcher::updater {
namespace {

// A JSON string with every character outside ASCII escaped; bytes that are
// not UTF-8 become U+FFFD rather than failing the write.
std::string jsonString(std::string_view text) {
    // An indent of -1 keeps the output on one line, and the third argument asks for ASCII-only
    // output.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

double wallClockSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The time is counted in whole microseconds and then turned into seconds with a fraction, so
    // 2'500'000 µs gives 2.5.
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) /
           1e6;
}

// Returns the error text, or nothing once every byte has been written and the file has closed.
std::optional<std::string> writeWhole(const std::string& path, std::string_view bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString().toStdString();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size()))
        return file.errorString().toStdString();
    file.close();
    // Closing can fail on its own, so the device's error is checked again after close() rather
    // than trusting the earlier write.
    if (file.error() != QFileDevice::NoError)
        return file.errorString().toStdString();
    return std::nullopt;
}

}  // namespace

std::string health_record(std::string_view version, std::string_view nonce, double time) {
    return "{\"version\": " + jsonString(version) + ", \"nonce\": " + jsonString(nonce) +
           ", \"time\": " + manifest_text::float_text(time) + "}";
}

void write_health(std::string_view version, const UpdaterEnvironment& env) {
    const std::string target = utf8Path(fsPath(data_dir(env)) / HEALTH_FILE);
    // When the environment has no variable lookup, or the variable is unset, the nonce is written
    // as "".
    const auto nonce = env.variable ? env.variable(HEALTH_NONCE_ENV) : std::nullopt;
    const std::string record = health_record(version, nonce.value_or(""), wallClockSeconds());
    // The target is replaced only when the ".part" file was written completely; a failed write
    // leaves any earlier record in place.
    auto error = writeWhole(target + ".part", record);
    if (!error)
        error = platform::replaceFile(target + ".part", target);
    if (error)
        logLine(":LauncherUpdater: Could not write " + escapeControls(target) + ": " + *error);
}

}  // namespace launcher::updater

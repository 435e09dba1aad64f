#include "MORVALauncher/LauncherLogger.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <streambuf>
#include <system_error>
#include <utility>
#include <vector>

namespace launcher {
namespace {

using File = LogAndOutput::File;

constexpr const char* LOG_FOLDER = "logs";
constexpr const char* RUN_LOG_FOLDER = "logs/launcher";
constexpr std::string_view LOG_SUFFIX = ".log";
// A folder with more per-run logs than this was not filled by the launcher;
// pruning leaves it alone rather than sorting an unbounded listing.
constexpr std::size_t MAX_LISTED_LOGS = 100000;

// The files and tees of one logger. Installed streams are never taken back,
// so this lives until the process ends; the chain keeps it reachable.
struct RunLog {
    RunLog(File logFile, File out, File err)
        : log(std::move(logFile)),
          consoleOut(std::move(out)),
          consoleErr(std::move(err)),
          outTee(present(consoleOut), log, present(consoleErr)),
          errTee(present(consoleErr), log, present(consoleErr)) {}

    static File* present(File& file) { return file.isOpen() ? &file : nullptr; }

    File log;
    File consoleOut;
    File consoleErr;
    LogAndOutput outTee;
    LogAndOutput errTee;
    RunLog* previous = nullptr;
};

std::atomic<RunLog*> g_runLogs{nullptr};

// Routes std::cout, std::cerr and std::clog into the installed streams. It
// holds nothing back, so each insertion reaches the tee as one piece.
class ForwardingStreamBuf final : public std::streambuf {
public:
    using Sink = void (*)(std::string_view);
    explicit ForwardingStreamBuf(Sink sink) : m_sink(sink) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        m_sink(std::string_view(&c, 1));
        return ch;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0)
            m_sink(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }

private:
    Sink m_sink;
};

void forwardQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString text = qFormatLogMessage(type, context, message) + QLatin1Char('\n');
    writeStandardError(text.toStdString());
}

// An exception that nothing handled, on any thread, ends the process; its
// report goes through the standard-error tee so that the per-run log has it.
[[noreturn]] void reportUnhandledException() {
    std::string report = "Unhandled exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            report += ": ";
            report += error.what();
        } catch (...) {
            report += " of an unknown type";
        }
    }
    logErrorLine(report);
    std::abort();
}

void routeStrayOutput() {
    std::set_terminate(&reportUnhandledException);
    // Never destroyed: the iostreams flush their buffers during exit.
    static auto* const outBuf = new ForwardingStreamBuf(&writeStandardOutput);
    static auto* const errBuf = new ForwardingStreamBuf(&writeStandardError);
    std::cout.rdbuf(outBuf);
    std::cerr.rdbuf(errBuf);
    std::clog.rdbuf(errBuf);
    qInstallMessageHandler(&forwardQtMessage);
}

// Each folder is made as one level, and only when nothing of that name is
// there; a file in its place makes the later steps fail.
void createFolderIfMissing(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored))
        std::filesystem::create_directory(folder);
}

}  // namespace

LauncherLogger::LauncherLogger() : LauncherLogger(std::chrono::system_clock::now()) {}

LauncherLogger::LauncherLogger(std::chrono::system_clock::time_point startTime) {
    // Taken before any file is opened: with standard output or error closed,
    // a new file could otherwise take that number and pass for the console.
    File consoleOut = File::initialStandardOutput();
    File consoleErr = File::initialStandardError();

    const std::string name = logFileName(startTime);
    createFolderIfMissing(LOG_FOLDER);
    createFolderIfMissing(RUN_LOG_FOLDER);
    pruneOldLogs(RUN_LOG_FOLDER);

    const std::filesystem::path relative = std::filesystem::path(RUN_LOG_FOLDER) / name;
    std::error_code error;
    File log = File::openForAppend(relative, error);
    if (error)
        throw std::system_error(error, "cannot open the log file " + relative.string());
    m_logPath = std::filesystem::absolute(relative, error);
    if (error)
        m_logPath = relative;

    auto* runLog = new RunLog(std::move(log), std::move(consoleOut), std::move(consoleErr));
    runLog->previous = g_runLogs.exchange(runLog);
    m_outputTee = &runLog->outTee;
    m_errorTee = &runLog->errTee;

    // Lines printed before the log existed; the console has them already.
    // Recorded before the tees go in, so that the file keeps their order.
    for (std::string line : takeEarlyLines()) {
        line += '\n';
        (void)runLog->log.write(line);
    }

    setStandardStreams(m_outputTee, m_errorTee);
    routeStrayOutput();
}

void LauncherLogger::pruneOldLogs(const std::filesystem::path& directory, std::size_t keep) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(directory, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!name.starts_with(logPrefix) || !name.ends_with(LOG_SUFFIX))
            continue;
        if (names.size() == MAX_LISTED_LOGS)
            return;
        names.push_back(std::move(name));
    }
    if (error || names.size() <= keep)
        return;

    // Ordered by character codes, which is the order of start times.
    std::sort(names.begin(), names.end());
    const std::size_t removeCount = names.size() - keep;
    for (std::size_t i = 0; i < removeCount; ++i) {
        if (File::removeFile(directory / names[i]))
            return;
    }
}

std::string LauncherLogger::logFileName(std::chrono::system_clock::time_point startTime) {
    using namespace std::chrono;
    const qint64 msecs = duration_cast<milliseconds>(startTime.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    const QDate date = local.date();
    const QTime time = local.time();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%02d%02d%02d_%02d%02d%02d", date.year() - 2000,
                  date.month(), date.day(), time.hour(), time.minute(), time.second());
    std::string name(logPrefix);
    name += suffix;
    name += LOG_SUFFIX;
    return name;
}

}  // namespace launcher

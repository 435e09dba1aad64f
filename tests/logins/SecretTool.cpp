/*
 * Runs secret-tool as a separate program, so tests can store and list Secret Service items the way
 * another application would. runProcess does the spawning and waiting. The store and search
 * helpers build its arguments and check its exit code through gtest, and searchedUsernames picks
 * the usernames out of the printed attributes.
 */
#include "tests/logins/SecretTool.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <algorithm>

namespace launcher::test {

ProcessRun runProcess(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A child that does not start within a minute, or that does not finish within one further
    // down, gives the default ProcessRun: exit code -1 and no output.
    if (!process.waitForStarted(60000))
        return {};
    process.write(input);
    // Closing standard input lets the child see the end of its input, so secret-tool store reads
    // the whole secret and goes on.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ProcessRun result;
    result.output = process.readAll().toStdString();
    // A crashed child reports -1 even though QProcess still holds some exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

void secretToolStore(const std::string& service, const std::string& username,
                     const std::string& secret) {
    const ProcessRun store =
        runProcess("secret-tool",
                   {"store", "--label=written elsewhere", "service",
                    QString::fromStdString(service), "username", QString::fromStdString(username)},
                   QByteArray::fromStdString(secret));
    EXPECT_EQ(store.exitCode, 0) << store.output;
}

std::vector<std::string> secretToolUsernames(const std::string& service) {
    const ProcessRun search =
        runProcess("secret-tool", {"search", "--all", "service", QString::fromStdString(service)});
    EXPECT_EQ(search.exitCode, 0) << search.output;
    return searchedUsernames(search.output);
}

std::vector<std::string> searchedUsernames(const std::string& output) {
    std::vector<std::string> names;
    const QByteArray prefix = "attribute.username = ";
    for (const QByteArray& line : QByteArray::fromStdString(output).split('\n')) {
        // For example, the line "attribute.username = alice" gives "alice", and other lines are
        // skipped. Sorting keeps the result the same whatever order the items are listed in.
        if (line.startsWith(prefix))
            names.push_back(line.mid(prefix.size()).toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace launcher::test

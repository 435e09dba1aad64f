#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace launcher::test {

// A child process's end: its exit code (-1 when it did not start, crashed or
// ran past a minute) and its standard output and standard error, merged.
struct ProcessRun {
    int exitCode = -1;
    std::string output;
};

// Runs `program` to its end, `input` on its standard input.
ProcessRun runProcess(
    const QString& program, const QStringList& arguments, const QByteArray& input = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Stores an item as another program would, with the two attributes only;
// a failure fails the current test.
void secretToolStore(const std::string& service, const std::string& username,
                     const std::string& secret);

// The usernames of every item of `service`, sorted, as secret-tool lists
// them; a failed search fails the current test.
std::vector<std::string> secretToolUsernames(const std::string& service);
// The usernames, sorted, in what `secret-tool search` printed (it prints
// the attributes on standard error).
std::vector<std::string> searchedUsernames(const std::string& output);

}  // namespace launcher::test

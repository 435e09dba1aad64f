// A program whose tests each need a process of their own passes run whole
// and repeated: each selected test runs in a new process of the program,
// after its runner, and the run fails with any of them.
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>
#include <QProcess>

#include <string>

namespace {

const std::string APART_LINE =
    "[  APART   ] %1 test runs, each in a process of its own (the probe's tests count the tests "
    "of their process): %2 failed.";

std::string apartLine(int runs, int failed) {
    return QString::fromStdString(APART_LINE).arg(runs).arg(failed).toStdString();
}

TEST(EachTestApart, RunsEachSelectedTestInAProcessOfItsOwn) {
    const struct {
        const char* what;
        QStringList arguments;
        int status;
        // What the output holds; an empty line: no run apart.
        std::string apart;
        std::string failed;
    } cases[] = {
        {"two that count the tests of their process",
         {"--gtest_filter=Apart.Is*"},
         0,
         apartLine(2, 0),
         ""},
        {"one that sees its runner",
         {"--gtest_filter=Apart.Is*:Apart.RunsAfterTheRunner"},
         0,
         apartLine(3, 0),
         ""},
        {"one, repeated",
         {"--gtest_filter=Apart.IsTheFirst*", "--gtest_repeat=2"},
         0,
         apartLine(2, 0),
         ""},
        {"one alone runs here", {"--gtest_filter=Apart.IsTheFirst*"}, 0, "", ""},
        {"one that fails",
         {"--gtest_filter=Apart.Is*:Apart.FailsByItsOwnCheck"},
         1,
         apartLine(3, 1),
         "[  FAILED  ] Apart.FailsByItsOwnCheck (ended with status 1)\n"},
        {"one that ends early with status 0",
         {"--gtest_filter=Apart.Is*:Apart.EndsEarlyWithStatusZero"},
         1,
         apartLine(3, 1),
         "[  FAILED  ] Apart.EndsEarlyWithStatusZero (ended with status 0 before its tests had all "
         "run to their end and passed)\n"},
        {"one that a signal ends",
         {"--gtest_filter=Apart.Is*:Apart.EndsBySignal"},
         1,
         apartLine(3, 1),
         "[  FAILED  ] Apart.EndsBySignal (ended by signal 15)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Under the end guard, as CTest runs a program.
        QProcess probe;
        probe.start(END_GUARD, QStringList{PROBE_PROGRAM} + c.arguments);
        ASSERT_TRUE(probe.waitForFinished(launcher::test::FAULT_BOUND_MS));
        const std::string output = probe.readAllStandardOutput().toStdString();
        SCOPED_TRACE(output + probe.readAllStandardError().toStdString());
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), c.status);
        if (c.apart.empty())
            EXPECT_EQ(output.find("[  APART   ]"), std::string::npos);
        else
            EXPECT_NE(output.find(c.apart + "\n" + c.failed), std::string::npos);
    }
}

}  // namespace

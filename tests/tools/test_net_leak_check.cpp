// The leak check's argument: what is not a positive number of jobs is
// refused with the usage line before anything is configured or built. A
// cmake of the test's own stands first on the search path and notes any
// call, so that a check that would build builds nothing here.
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

TEST(NetLeakCheck, RefusesJobsThatAreNotAPositiveNumberBeforeAnyBuild) {
    for (const char* jobs : {"0", "00", "four", "-2", "4x"}) {
        SCOPED_TRACE(jobs);
        const TempDir dir;
        const fs::path called = dir / "cmake-called";
        fs::permissions(
            dir.write("bin/cmake", "#!/bin/sh\necho \"$@\" >> '" + called.string() + "'\nexit 1\n"),
            fs::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", QString::fromStdString((dir / "bin").string()) + ":" +
                                       environment.value("PATH", "/usr/bin:/bin"));
        environment.insert("ASAN_BUILD_DIR", QString::fromStdString((dir / "build").string()));
        QProcess script;
        script.setProcessEnvironment(environment);
        script.start(NET_LEAK_CHECK, {QString::fromLatin1(jobs)});
        ASSERT_TRUE(script.waitForFinished(60'000));
        const std::string output = script.readAllStandardOutput().toStdString();
        const std::string errors = script.readAllStandardError().toStdString();
        EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(script.exitCode(), 2) << errors;
        EXPECT_EQ(output, "");
        EXPECT_EQ(errors,
                  "net-leak-check: JOBS must be a positive number\n"
                  "usage: scripts/net-leak-check.sh [JOBS]\n");
        EXPECT_FALSE(fs::exists(called)) << "cmake was called: " << dir.read("cmake-called");
        EXPECT_FALSE(fs::exists(dir / "build"));
    }
}

}  // namespace
}  // namespace launcher::test

#pragma once

#include <string>
#include <vector>

namespace launcher::test {

// A program whose tests each need a process of their own (the web engine
// starts once per process; a check of the process's first thread) says so
// with one object at namespace scope, made before main:
//
//   const EachTestApart apart("why");
//
// With one test selected, as CTest runs it, the test runs in this process.
// Run whole or repeated, as a developer runs it by hand, each selected test
// runs in a new process of this program, after `runner` where one is given
// (with-secret-service.sh: a keyring of its own, as CTest gives it), under
// an end mark of its own; the run passes only if every test did.
class EachTestApart final {
public:
    explicit EachTestApart(std::string why, std::vector<std::string> runner = {});
};

// What TestProgram::runAllTests runs: RUN_ALL_TESTS(), or the tests apart.
int runTheTests();

}  // namespace launcher::test

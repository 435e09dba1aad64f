#pragma once

// A fake Objective-C runtime, blocks runtime, LocalAuthentication and
// AppKit in one shared library built here. It exports the runtime functions
// that the launcher binds by name, and four fake classes: LAContext,
// NSString, NSError and NSApplication. This header is the tests' side: the
// script and what the fake saw. Everything is thread-safe.

#include <optional>
#include <string>
#include <vector>

namespace fakeobjc {

// canEvaluatePolicy:error: for `policy`: the answer and, when given, an
// error object with this description. Unscripted policies answer true.
void scriptCanEvaluate(long policy, bool answer, std::optional<std::string> errorDescription);
// init answers nil (and gives up the allocated object).
void scriptInitFails(bool fails);
// The class (or, with `classMethod`, its metaclass) no longer answers it.
void removeMethod(const std::string& className, const std::string& selector,
                  bool classMethod = false);

int canEvaluateCalls(long policy);

// evaluatePolicy:localizedReason:reply: calls, in order.
int evaluations();
long evaluationPolicy(int evaluation);
std::string evaluationReason(int evaluation);
// Whether the context of an evaluation is still alive, and its reference count.
bool contextAlive(int evaluation);
int contextReferences(int evaluation);

// Calls the evaluation's reply block `times` times from a thread of its own
// (with a new error object of this description each time, when given),
// then releases the block; returns once that thread has ended.
void reply(int evaluation, bool success, std::optional<std::string> errorDescription,
           int times = 1);
// Whether the last reply ran on another thread than the one that asked.
bool lastReplyOnAnotherThread();

// Objects alive, by class name ("LAContext", "NSString", "NSError").
int liveObjects(const std::string& className);
// Objects autoreleased with no pool in place (each a leak on a real system).
int autoreleasedWithoutPool();

// NSApplication calls, in order: "setActivationPolicy:1",
// "activateIgnoringOtherApps:1".
std::vector<std::string> applicationCalls();

// Back to the library as it was loaded: no script, nothing seen, every
// method in place. The reply blocks of evaluations never replied to are
// released (their contexts with them); other objects still alive stay.
void reset();

}  // namespace fakeobjc

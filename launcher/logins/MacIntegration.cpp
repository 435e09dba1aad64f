/*
 * Reaches LocalAuthentication and AppKit at run time through the Objective-C runtime, caching each
 * framework's load outcome in one mutex-guarded pair of loaders. TouchID::authenticate makes a new
 * LAContext and passes evaluatePolicy a hand-built block whose shared ReplyState keeps that
 * context retained. The framework calls invokeReply on its own thread, which hands the answer
 * through the ReplyLink to the TouchID object's thread as a queued call, where _reply emits
 * finished. The object and every pending reply share the link; the destructor clears its receiver
 * under the link's mutex, so later replies are dropped.
 */
#include "launcher/logins/MacIntegration.h"

#include "launcher/globals/Log.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>

namespace launcher {

using objc::Bool;
using objc::Id;
using objc::NSInteger;

namespace mac {

// Carries replies from the framework's threads to the provider's thread.
// The provider unhooks itself when it goes; a reply after that is dropped.
struct ReplyLink {
    // The receiver is set here and cleared only by ~TouchID, under the mutex.
    explicit ReplyLink(TouchID* provider) : receiver(provider) {}

    void deliver(bool success, std::optional<std::string> description, objc::Object context) {
        // Shared, so that the queued call can be copied; released on
        // whichever thread drops the last copy.
        auto evaluated = std::make_shared<objc::Object>(std::move(context));
        // The lock is held while posting, so the destructor, which takes the same lock, cannot
        // clear the receiver between the check and the queued call.
        const std::lock_guard lock(mutex);
        if (!receiver)
            return;
        TouchID* const target = receiver;
        QMetaObject::invokeMethod(
            target,
            [target, success, description = std::move(description), evaluated] {
                // The shared Object holds the reply's own retain until the last copy of this
                // lambda goes, so the Id stays valid throughout _reply.
                target->_reply(success, description, evaluated->get());
            },
            Qt::QueuedConnection);
    }

    std::mutex mutex;
    TouchID* receiver;
};

}  // namespace mac

namespace {

// LocalAuthentication's policies and AppKit's activation policies.
constexpr NSInteger LA_POLICY_DEVICE_OWNER_AUTHENTICATION_WITH_BIOMETRICS = 1;
// Policy 2 also accepts the Mac password; isAvailable and authenticate use it through the kept
// loader, while hasBiometrics alone uses policy 1.
constexpr NSInteger LA_POLICY_DEVICE_OWNER_AUTHENTICATION = 2;
constexpr NSInteger ACTIVATION_POLICY_REGULAR = 0;
constexpr NSInteger ACTIVATION_POLICY_ACCESSORY = 1;

// Only `detail` is escaped; `text` is always one of this file's fixed phrases.
void logLineOf(std::string_view text, const std::string& detail) {
    logLine(std::string(":MacIntegration: ") + std::string(text) + escapeControls(detail));
}

// A function-local static: it is built on first use, and the test setter overwrites this same
// object.
objc::LibraryPaths& libraryPaths() {
    static objc::LibraryPaths paths = objc::systemLibraryPaths();
    return paths;
}

struct LocalAuthentication {
    objc::Runtime runtime;
    objc::ClassRef contextClass;
    NSInteger policy;
};

struct AppKit {
    objc::Runtime runtime;
    objc::ClassRef applicationClass;
};

// The runtime, with `framework` loaded and its class `className`.
Expected<std::pair<objc::Runtime, objc::ClassRef>> reach(const std::string& framework,
                                                         const char* className) {
    using Reached = Expected<std::pair<objc::Runtime, objc::ClassRef>>;
    // The runtime is loaded first, then the framework, and only then is the class looked up by
    // name, since the class comes from that framework.
    const Expected<objc::Runtime> runtime = objc::Runtime::load(libraryPaths());
    if (!runtime)
        return Reached::failure(runtime.error());
    const Expected<void*> library = objc::loadLibrary(framework);
    if (!library)
        return Reached::failure(library.error());
    const objc::ClassRef cls = runtime.value().getClass(className);
    if (!cls)
        return Reached::failure(framework + " has no class " + className);
    return std::pair{runtime.value(), cls};
}

// The policy is only stored here; canEvaluate is what asks whether it can be met.
Expected<LocalAuthentication> reachLocalAuthentication(NSInteger policy) {
    const auto reached = reach(libraryPaths().localAuthentication, "LAContext");
    if (!reached)
        return Expected<LocalAuthentication>::failure(reached.error());
    return LocalAuthentication{reached.value().first, reached.value().second, policy};
}

// The two loaders' outcomes, each settled by its first use for the whole
// process; only a test unsettles them again.
struct Loaders {
    std::mutex mutex;
    // Outer empty means not tried yet; inner nullopt means tried and failed, so a failure is
    // logged once and never retried.
    std::optional<std::optional<LocalAuthentication>> localAuthentication;
    std::optional<std::optional<AppKit>> appKit;
};

Loaders& loaders() {
    static Loaders instance;
    return instance;
}

// The returned reference points into the static Loaders and stays valid after the lock goes; only
// resetMacIntegrationForTesting empties it.
const std::optional<LocalAuthentication>& _localAuthentication() {
    Loaders& kept = loaders();
    const std::lock_guard lock(kept.mutex);
    if (!kept.localAuthentication) {
        const Expected<LocalAuthentication> reached =
            reachLocalAuthentication(LA_POLICY_DEVICE_OWNER_AUTHENTICATION);
        if (reached) {
            kept.localAuthentication.emplace(reached.value());
        } else {
            logLineOf("LocalAuthentication framework unavailable: ", reached.error());
            kept.localAuthentication.emplace(std::nullopt);
        }
    }
    return *kept.localAuthentication;
}

// Same pattern as the LocalAuthentication loader, sharing one mutex with it.
const std::optional<AppKit>& _appKit() {
    Loaders& kept = loaders();
    const std::lock_guard lock(kept.mutex);
    if (!kept.appKit) {
        const auto reached = reach(libraryPaths().appKit, "NSApplication");
        if (reached) {
            kept.appKit.emplace(AppKit{reached.value().first, reached.value().second});
        } else {
            logLineOf("AppKit framework unavailable: ", reached.error());
            kept.appKit.emplace(std::nullopt);
        }
    }
    return *kept.appKit;
}

struct PolicyAnswer {
    bool possible;
    std::optional<std::string> reason;  // the error's description, when one came back
};

// canEvaluatePolicy:error: of a new context.
Expected<PolicyAnswer> canEvaluate(const LocalAuthentication& framework) {
    const objc::Runtime& runtime = framework.runtime;
    // The pool is drained on return, after the error has already been turned into text.
    const objc::AutoreleasePool pool(runtime);
    const Expected<Id> created = runtime.create(framework.contextClass, "an LAContext");
    if (!created)
        return Expected<PolicyAnswer>::failure(created.error());
    // The Object owns the created reference and releases it when this scope ends.
    const objc::Object context(runtime, created.value());
    const Expected<objc::Message> ask = runtime.message(context.get(), "canEvaluatePolicy:error:");
    if (!ask)
        return Expected<PolicyAnswer>::failure(ask.error());
    Id error = nullptr;
    const bool possible = objc::send<Bool, NSInteger, Id*>(ask.value(), framework.policy, &error);
    PolicyAnswer answer{possible, std::nullopt};
    // A refusal without an error gives no reason, so the caller returns false without a log line.
    if (!possible && error)
        answer.reason = runtime.describe(error);
    return answer;
}

// The reply handler, a block after the public blocks ABI. The framework
// copies it and calls it later on a thread of its own; every copy shares
// one ReplyState, which keeps the evaluation's context alive until the last
// copy goes.
struct ReplyState {
    // Starts at 1 for the stack block in startEvaluation; each framework copy adds one through
    // copyReply and removes it through disposeReply.
    std::atomic<int> references{1};
    std::atomic<bool> answered{false};
    objc::Runtime runtime;
    Id context;  // one reference of its own
    std::shared_ptr<mac::ReplyLink> link;
};

// The blocks ABI puts captured variables after the header; `state` is the only capture.
struct ReplyBlock {
    objc::BlockHeader header;
    ReplyState* state;
};

// fetch_sub returns the previous count, so 1 means this was the last holder; that thread releases
// the context and frees the state.
void dropReplyState(ReplyState* state) {
    if (state->references.fetch_sub(1) == 1) {
        state->runtime.release(state->context);
        delete state;
    }
}

// The destination already holds the same state pointer; the copy only counts one more reference.
void copyReply(void* destination, const void*) {
    static_cast<ReplyBlock*>(destination)->state->references.fetch_add(1);
}

void disposeReply(const void* block) {
    dropReplyState(static_cast<const ReplyBlock*>(block)->state);
}

// On the framework's thread. Only the first reply of an evaluation counts.
void invokeReply(ReplyBlock* block, Bool success, Id error) noexcept {
    ReplyState& state = *block->state;
    // exchange returns the previous flag, so a second reply returns here at once.
    if (state.answered.exchange(true))
        return;
    std::optional<std::string> description;
    if (!success && error) {
        // The framework's thread gets a pool of its own, drained before deliver.
        const objc::AutoreleasePool pool(state.runtime);
        description = state.runtime.describe(error);
    }
    // A fresh retain gives the reply its own reference, so the context outlives the state if the
    // state is freed first.
    state.link->deliver(success, std::move(description),
                        objc::Object(state.runtime, state.runtime.retain(state.context)));
}

#if defined(__aarch64__) || defined(__arm64__)
// The block's type encoding differs by architecture because BOOL is encoded as B on arm64 and as c
// elsewhere.
constexpr const char* REPLY_SIGNATURE = "v@?B@\"NSError\"";
#else
constexpr const char* REPLY_SIGNATURE = "v@?c@\"NSError\"";
#endif

// Gives the block's size, its copy and dispose helpers and its signature; the header flags
// announce both helpers and the signature.
const objc::BlockDescriptor REPLY_DESCRIPTOR{0, sizeof(ReplyBlock), &copyReply, &disposeReply,
                                             REPLY_SIGNATURE};

// evaluatePolicy:localizedReason:reply: on a new context, which becomes
// `current`; an error when the evaluation could not be started.
std::optional<std::string> startEvaluation(const LocalAuthentication& framework,
                                           const QString& reason, objc::Object& current,
                                           const std::shared_ptr<mac::ReplyLink>& link) {
    const objc::Runtime& runtime = framework.runtime;
    const objc::AutoreleasePool pool(runtime);
    const Expected<Id> created = runtime.create(framework.contextClass, "an LAContext");
    if (!created)
        return created.error();
    objc::Object context(runtime, created.value());
    const Expected<Id> text = runtime.newString(reason.toStdString());
    if (!text)
        return text.error();
    const objc::Object message(runtime, text.value());
    const Expected<objc::Message> evaluate =
        runtime.message(context.get(), "evaluatePolicy:localizedReason:reply:");
    if (!evaluate)
        return evaluate.error();

    // The state holds a retain separate from `context`'s, with one reference for the stack block
    // built next.
    auto* const state = new ReplyState{{1}, {false}, runtime, runtime.retain(context.get()), link};
    // The block lives on this stack; a framework that keeps it must copy it, which runs copyReply.
    ReplyBlock block{
        {runtime.stackBlockClass(), objc::BLOCK_HAS_COPY_DISPOSE | objc::BLOCK_HAS_SIGNATURE, 0,
         reinterpret_cast<objc::Imp>(&invokeReply), &REPLY_DESCRIPTOR},
        state};
    // Assigned only after every step that can fail, so a failed start leaves the previous context.
    // Replacing an older context releases only this object's reference; that evaluation's reply
    // still holds its own.
    current = std::move(context);
    objc::send<void, NSInteger, Id, void*>(evaluate.value(), framework.policy, message.get(),
                                           &block);
    // This block goes now; a copy that the framework keeps holds its own.
    dropReplyState(state);
    return std::nullopt;
}

// Regular shows the Dock icon and accessory hides it; the app is brought to the front only when
// showing. The BOOL that setActivationPolicy: returns is ignored.
std::optional<std::string> changeDockIcon(const AppKit& appKit, bool visible) {
    const objc::Runtime& runtime = appKit.runtime;
    const objc::AutoreleasePool pool(runtime);
    const Expected<objc::Message> shared =
        runtime.message(appKit.applicationClass, "sharedApplication");
    if (!shared)
        return shared.error();
    const Id application = objc::send<Id>(shared.value());
    const Expected<objc::Message> setPolicy = runtime.message(application, "setActivationPolicy:");
    if (!setPolicy)
        return setPolicy.error();
    objc::send<Bool, NSInteger>(setPolicy.value(),
                                visible ? ACTIVATION_POLICY_REGULAR : ACTIVATION_POLICY_ACCESSORY);
    if (!visible)
        return std::nullopt;
    const Expected<objc::Message> activate =
        runtime.message(application, "activateIgnoringOtherApps:");
    if (!activate)
        return activate.error();
    objc::send<void, Bool>(activate.value(), true);
    return std::nullopt;
}

}  // namespace

// Only the link is made here; no framework is touched until the first call that needs one.
TouchID::TouchID() : m_link(std::make_shared<mac::ReplyLink>(this)) {}

// Replies still pending keep the link alive through their ReplyState, but after this they find no
// receiver.
TouchID::~TouchID() {
    const std::lock_guard lock(m_link->mutex);
    m_link->receiver = nullptr;
}

// Uses the kept loader, yet creates a new context on every call, so the answer follows the
// system's current state.
bool TouchID::isAvailable() {
    const std::optional<LocalAuthentication>& framework = _localAuthentication();
    if (!framework)
        return false;
    const Expected<PolicyAnswer> answer = canEvaluate(*framework);
    if (!answer) {
        logLineOf("Touch ID availability check failed: ", answer.error());
        return false;
    }
    if (answer.value().reason)
        logLineOf("Local authentication unavailable: ", *answer.value().reason);
    return answer.value().possible;
}

// The framework is loaded with the biometrics-only policy on every call; a load failure is folded
// into the answer's failure and logged as a failed check.
bool TouchID::hasBiometrics() {
    // Reached afresh, not through the kept loader.
    const Expected<LocalAuthentication> framework =
        reachLocalAuthentication(LA_POLICY_DEVICE_OWNER_AUTHENTICATION_WITH_BIOMETRICS);
    const Expected<PolicyAnswer> answer = framework
                                              ? canEvaluate(framework.value())
                                              : Expected<PolicyAnswer>::failure(framework.error());
    if (!answer) {
        logLineOf("Touch ID check failed: ", answer.error());
        return false;
    }
    if (answer.value().reason)
        logLineOf("Touch ID unavailable, the Mac password will be used: ", *answer.value().reason);
    return answer.value().possible;
}

// Without the framework, finished(false) is emitted before this call returns; otherwise it comes
// later from _reply.
void TouchID::authenticate(const QString& reason) {
    const std::optional<LocalAuthentication>& framework = _localAuthentication();
    if (!framework) {
        emit finished(false);
        return;
    }
    if (const auto failure = startEvaluation(*framework, reason, m_context, m_link)) {
        logLineOf("Could not start Touch ID: ", *failure);
        emit finished(false);
    }
}

// Only a failure with a description is logged; a success or a bare failure just emits finished.
void TouchID::_reply(bool success, const std::optional<std::string>& description, Id context) {
    if (!success && description)
        logLineOf("Touch ID not completed: ", *description);
    // A reply to an older evaluation leaves the latest one's context alone.
    if (m_context.get() == context)
        m_context.reset();
    emit finished(success);
}

// Without AppKit this does nothing beyond the loader's single log line.
void setDockIconVisible(bool visible) {
    const std::optional<AppKit>& appKit = _appKit();
    if (!appKit)
        return;
    if (const auto failure = changeDockIcon(*appKit, visible))
        logLineOf("Could not change the Dock icon: ", *failure);
}

// Affects only loaders that have not yet settled.
void setMacLibraryPathsForTesting(const objc::LibraryPaths& paths) {
    libraryPaths() = paths;
}

// Taken under the loaders' mutex, so a load running at the same moment cannot settle either loader
// during the reset.
void resetMacIntegrationForTesting() {
    Loaders& kept = loaders();
    const std::lock_guard lock(kept.mutex);
    kept.localAuthentication.reset();
    kept.appKit.reset();
    libraryPaths() = objc::systemLibraryPaths();
}

}  // namespace launcher

#pragma once

// The offer to move the launcher into Applications on macOS, when it runs
// from its disk image or from an App Translocation copy of it: there it
// cannot update itself and it is gone once the image is ejected. On yes the
// bundle is copied into Applications, checked, put in place of an older
// copy and started as a new instance, and the image is detached a few
// seconds later. Everything the system provides (tools, frameworks, folders,
// the boxes, the process starter) comes from a MacInstallEnv, so the logic
// runs here with fakes; on any other system the real offer answers false.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace launcher::MacInstall {

inline constexpr const char* VOLUMES_PREFIX = "/Volumes/";
inline constexpr const char* TRANSLOCATION_MARKER = "/AppTranslocation/";
// The command the shell runs to detach the image; the volume is always its
// first positional argument, never part of this text.
inline constexpr const char* DETACH_COMMAND = "sleep 3; /usr/bin/hdiutil detach \"$1\" -quiet";

// The texts of the two boxes.
inline constexpr const char* BOX_TITLE = "Move to Applications";
inline constexpr const char* QUESTION_TEXT = "Move Velmora to your Applications folder?";
inline constexpr const char* QUESTION_DETAILS =
    "It's running from the downloaded disk image, so it can't update itself, and it will be "
    "gone once the disk image is ejected.";
inline constexpr const char* MOVE_BUTTON = "Move to Applications";
inline constexpr const char* NOT_NOW_BUTTON = "Not Now";
// Followed by the failure's description.
inline constexpr const char* WARNING_TEXT =
    "The launcher couldn't be moved. Drag it to the Applications folder in the disk image's "
    "window instead.\n\n";

// A file-system error or a tool that failed: a move that did not happen.
class MoveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MacInstallEnv {
    bool isMac = false;   // IS_MAC
    bool frozen = false;  // IS_FROZEN
    // The bundle the launcher runs from (mac_app_bundle()).
    std::function<std::optional<std::string>()> appBundle;

    std::string coreFoundation =
        "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";
    std::string security = "/System/Library/Frameworks/Security.framework/Security";
    std::string systemApplications = "/Applications";
    std::string home;  // the user's home folder: "~/Applications" is below it

    std::string ditto = "/usr/bin/ditto";
    std::string xattr = "/usr/bin/xattr";
    std::string codesign = "/usr/bin/codesign";
    std::string open = "/usr/bin/open";
    std::string shell = "/bin/sh";

    // Whether this user may write to a folder (an access check).
    std::function<bool(const std::string& path)> writable;
    // The question box: true when the player chose to move.
    std::function<bool()> askToMove;
    // The warning box after a failed move, with its whole text.
    std::function<void(const std::string& text)> warnMoveFailed;
    // Starts a program detached: a session of its own, all three streams on
    // the null device, not waited for. Nothing, or why it could not start.
    std::function<std::optional<std::string>(const std::vector<std::string>& arguments)>
        startDetached;

    // This process: the flags, the bundle, the home folder, the access
    // check and the detached start. The boxes are the window layer's to set
    // (they are empty here, and an empty question is never a yes).
    static MacInstallEnv ofProcess();
};

// True when the launcher has been moved and the moved copy started: the
// caller ends this launcher at once. False to carry on from where it runs.
bool offerMoveToApplications(const MacInstallEnv& env);

// Runs from a mounted volume ("/Volumes/...") or an App Translocation copy.
bool running_from_temporary_place(const std::string& app);
// Where an App Translocation copy really lies; the bundle path itself when it
// is no such copy or when anything fails.
std::string original_path(const std::string& app, const MacInstallEnv& env);
// "/Volumes/<name>" of a path on a mounted volume; else nothing.
std::optional<std::string> disk_image_volume(const std::string& app);
// "/Applications" when writable, else "~/Applications" (made when missing).
std::string applications_folder(const MacInstallEnv& env);
// Copies the bundle into Applications and puts it in place; the new copy's
// path. MoveError when it could not be done.
std::string move_to_applications(const std::string& app, const MacInstallEnv& env);
// Starts the moved copy as a new instance and, for a volume, the detach
// 3 seconds later. MoveError when the copy cannot be started; a detach that
// cannot be started is only logged.
void relaunch(const std::string& target, const std::optional<std::string>& volume,
              const MacInstallEnv& env);

}  // namespace launcher::MacInstall

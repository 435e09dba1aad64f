/*
 * Builds what the player reads after a game ended with a nonzero code and after a support log was
 * saved, and picks the folder the log goes to.
 */
#include "launcher/play/CrashHelp.h"

#include "launcher/play/SupportBundle.h"

namespace launcher {

CrashBox crashBox(std::int64_t code, Platform platform) {
    return {"The game closed unexpectedly",
            "The game closed unexpectedly (" + SupportBundle::describe_exit(code, platform) + ").",
            std::string("If this keeps happening, save a support log and email it to ") +
                SUPPORT_EMAIL +
                ". It holds your recent game and launcher logs and your system details (no "
                "passwords).",
            "Save Support Log", "Open Logs Folder"};
}

// An empty desktop path counts as no Desktop: the logs folder is used and the flag stays false,
// which the caller can pass on to supportLogSavedText.
SupportLogPlace supportLogPlace(const std::string& desktop, const std::string& logsFolder) {
    if (!desktop.empty())
        return {desktop, true};
    return {logsFolder, false};
}

std::string supportLogSavedText(bool desktop, bool shown) {
    return std::string("Support log saved ") +
           (desktop ? "to your desktop" : "in the logs folder") + ". Email it to " + SUPPORT_EMAIL +
           "." + (shown ? "" : " No file manager could show it.");
}

}  // namespace launcher

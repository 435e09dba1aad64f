/*
 * Builds the start-failure box's text from a reason and the web host, and the two reasons that
 * name the runtime.
 */
#include "startup/StartupMessages.h"

namespace launcher::startup {

std::u16string settingsReason() {
    return std::u16string(RUNTIME_NAME) + u"'s settings";
}

std::u16string notStartedReason() {
    return std::u16string(RUNTIME_NAME) + u" didn't start";
}

std::u16string startupErrorText(std::u16string_view reason, std::u16string_view webHost) {
    std::u16string text = u"The launcher couldn't start: ";
    text += reason;
    text += u".\n\nReinstalling it from ";
    text += webHost;
    text += u" should fix this.";
    // A 1500-character text is cut to 1023, leaving one place for the terminating zero.
    if (text.size() > START_ERROR_BUFFER - 1)
        text.resize(START_ERROR_BUFFER - 1);
    return text;
}

}  // namespace launcher::startup

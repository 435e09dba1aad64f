/*
 * On systems other than Windows, binding combase always fails.
 */
#include "launcher/platform/Combase.h"

namespace launcher::platform {

winrt::Result<winrt::EntryPoints> bindCombase() {
    return winrt::Result<winrt::EntryPoints>::failure({"not Windows"});
}

}  // namespace launcher::platform

#include "launcher/gui/BackgroundImageLoader.h"

namespace launcher::gui {

void BackgroundImageLoader::run() {}

}  // namespace launcher::gui

#pragma once

// The built-in resource tree: the launcher's artwork, display fonts, icon and
// click sound, compiled into the program. Readers open an asset through the
// resource path that get_path gives for its name.

namespace launcher {

// Registers the tree with Qt. The first call registers it; later calls do
// nothing. Safe from any thread and before the application object exists.
// Returns whether the tree is registered.
bool registerResources();

// Unregisters the tree; returns whether it was registered. The launcher
// itself never calls it: the tree stays for the life of the process.
bool unregisterResources();

}  // namespace launcher

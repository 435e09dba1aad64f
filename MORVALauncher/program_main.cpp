// The launcher run directly as a program, not loaded by the start-up
// program: the Linux launcher.
#include "MORVALauncher/EntryRoutine.h"
#include "launcher/globals/ProcessInfo.h"

int main() {
    return launcher::entry::main(launcher::platform::processArguments());
}

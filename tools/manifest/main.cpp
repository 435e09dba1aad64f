/*
 * Hands the arguments after the program name to runManifestTool.
 */
#include "tools/manifest/ManifestTool.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    return launcher::tools::runManifestTool(std::vector<std::string>(argv + 1, argv + argc));
}

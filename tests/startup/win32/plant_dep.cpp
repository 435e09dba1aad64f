// A library that plant_user.dll needs; the test puts it where it must not
// be found.
#include <windows.h>

extern "C" __declspec(dllexport) int plantDependency() {
    return 42;
}

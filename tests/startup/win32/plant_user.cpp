// A library that needs plant_dep.dll, loaded by full path in the tests.
#include <windows.h>

extern "C" __declspec(dllimport) int plantDependency();

extern "C" __declspec(dllexport) int plantUser() {
    return plantDependency();
}

// A library that needs_absent.exe needs and that is built away from it, so
// that wine cannot load the program.
extern "C" __declspec(dllexport) int absentDependency() {
    return 0;
}

// Needs absent_dep.dll, which is not beside it: wine cannot start it.
extern "C" __declspec(dllimport) int absentDependency();

int main() {
    return absentDependency();
}

// A library named icuuc.dll, for the test wine prefix: Debian's Wine has no
// icuuc.dll, and the start-up program refuses to run without one in the
// system folder. Loading it is all that is needed.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

// The DLL's entry point.  The library keeps no state, so there is nothing to
// set up on attach or tear down on detach: every notification succeeds.
// The DLL is linked without the C runtime and this is its entry point itself.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Entry point of Lockweave.dll: the library needs no set-up of its own, so on
// process attach it only asks the loader to stop sending per-thread notices.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

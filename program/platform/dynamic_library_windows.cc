// Dynamic loading on Windows: LoadLibraryExW from the program's folder and the system
// folder only, never the current folder (where anyone may have put a DLL of that
// name), and GetProcAddress.
#include <windows.h>

#include "program/platform/dynamic_library.h"
#include "program/platform/utf16_text.h"
#include "program/platform/windows_path.h"

#ifndef LOAD_LIBRARY_SEARCH_APPLICATION_DIR
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#endif
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace corvane {

const char kLockweaveLibrary[] = "Lockweave.dll";

void* LoadDynamicLibrary(const std::string& file, std::string* reason) {
  HMODULE module =
      LoadLibraryExW(WideFromUtf8(file).c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) *reason = SystemErrorText(GetLastError());
  return reinterpret_cast<void*>(module);
}

void* FindLibraryExport(void* library, const char* name, std::string* reason) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  if (address == nullptr) *reason = SystemErrorText(GetLastError());
  return reinterpret_cast<void*>(address);
}

void UnloadDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace corvane

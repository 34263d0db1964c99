// Dynamic loading on Windows: LoadLibraryA and GetProcAddress.
#include <windows.h>

#include "program/platform/dynamic_library.h"

namespace corvane {
namespace {

// The system's message for the calling thread's last error, without its line end.
std::string LastErrorText() {
  const DWORD error = GetLastError();
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

const char kLockweaveLibrary[] = "Lockweave.dll";

void* LoadDynamicLibrary(const std::string& file, std::string* reason) {
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) *reason = LastErrorText();
  return reinterpret_cast<void*>(module);
}

void* FindLibraryExport(void* library, const char* name, std::string* reason) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  if (address == nullptr) *reason = LastErrorText();
  return reinterpret_cast<void*>(address);
}

void UnloadDynamicLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace corvane

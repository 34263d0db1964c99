// Loading of the Lockweave library and look-up of encipher at the first call,
// through the platform's loader (LoadLibraryA on Windows, dlopen elsewhere).
#include "program/job/encipher_binding.h"

#include <stdexcept>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvane {
namespace {

#if defined(_WIN32)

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

void* LoadLibraryFile(const std::string& library, std::string& reason) {
  HMODULE module = LoadLibraryA(library.c_str());
  if (module == nullptr) reason = LastErrorText();
  return reinterpret_cast<void*>(module);
}

void* FindExport(void* handle, const char* name, std::string& reason) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
  if (address == nullptr) reason = LastErrorText();
  return reinterpret_cast<void*>(address);
}

void UnloadLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

#else

std::string LoaderErrorText() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

void* LoadLibraryFile(const std::string& library, std::string& reason) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) reason = LoaderErrorText();
  return handle;
}

void* FindExport(void* handle, const char* name, std::string& reason) {
  dlerror();  // Clears an older message, so that a failure here reports its own.
  void* address = dlsym(handle, name);
  if (address == nullptr) reason = LoaderErrorText();
  return address;
}

void UnloadLibrary(void* handle) { dlclose(handle); }

#endif

}  // namespace

EncipherBinding::EncipherBinding(std::string library) : library_(std::move(library)) {}

EncipherBinding::~EncipherBinding() {
  if (handle_ != nullptr) UnloadLibrary(handle_);
}

void EncipherBinding::Encipher(std::uint32_t* block, const std::uint32_t* key) {
  Resolve()(block, key);
}

LockweaveEncipherFunction EncipherBinding::Resolve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function_ != nullptr) return function_;

  std::string reason;
  if (handle_ == nullptr) {
    handle_ = LoadLibraryFile(library_, reason);
    if (handle_ == nullptr) {
      throw std::runtime_error("cannot load library '" + library_ + "': " + reason);
    }
  }
  void* address = FindExport(handle_, kEncipherExport, reason);
  if (address == nullptr) {
    throw std::runtime_error("cannot find '" + std::string(kEncipherExport) + "' in library '" +
                             library_ + "': " + reason);
  }
  // The loader hands out an untyped address; the export's type is the library's.
  function_ = reinterpret_cast<LockweaveEncipherFunction>(address);
  return function_;
}

EncipherBinding& ProgramEncipherBinding() {
  static EncipherBinding binding;
  return binding;
}

}  // namespace corvane

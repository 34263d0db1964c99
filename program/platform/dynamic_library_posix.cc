// Dynamic loading on POSIX systems: dlopen and dlsym.
#include <dlfcn.h>

#include "program/platform/dynamic_library.h"

namespace corvane {
namespace {

std::string LoaderErrorText() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

}  // namespace

const char kLockweaveLibrary[] = "liblockweave.so.1";

void* LoadDynamicLibrary(const std::string& file, std::string* reason) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) *reason = LoaderErrorText();
  return handle;
}

void* FindLibraryExport(void* library, const char* name, std::string* reason) {
  dlerror();  // Clears an older message, so that a failure here reports its own.
  void* address = dlsym(library, name);
  if (address == nullptr) *reason = LoaderErrorText();
  return address;
}

void UnloadDynamicLibrary(void* library) { dlclose(library); }

}  // namespace corvane

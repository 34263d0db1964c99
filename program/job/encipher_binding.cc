// Loading of the Lockweave library and look-up of encipher at the first call,
// through the platform's loader.
#include "program/job/encipher_binding.h"

#include <string>
#include <utility>

#include "program/platform/dynamic_library.h"
#include "program/platform/job_error.h"

namespace corvane {

EncipherBinding::EncipherBinding(std::string library) : library_(std::move(library)) {}

EncipherBinding::~EncipherBinding() {
  if (handle_ != nullptr) UnloadDynamicLibrary(handle_);
}

void EncipherBinding::Encipher(std::uint32_t* block, const std::uint32_t* key) {
  Resolve()(block, key);
}

LockweaveEncipherFunction EncipherBinding::Resolve() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (function_ != nullptr) return function_;

  std::string reason;
  if (handle_ == nullptr) {
    handle_ = LoadDynamicLibrary(library_, &reason);
    if (handle_ == nullptr) {
      throw JobError("cannot load library '" + library_ + "': " + reason);
    }
  }
  void* address = FindLibraryExport(handle_, kEncipherExport, &reason);
  if (address == nullptr) {
    throw JobError("cannot find '" + std::string(kEncipherExport) + "' in library '" + library_ +
                   "': " + reason);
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

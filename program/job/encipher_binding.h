// The main program's declaration of Lockweave's encipher: the library is loaded by
// its file name and the function looked up by name at the first call, never before.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "cipher/lockweave.h"
#include "program/platform/dynamic_library.h"

namespace corvane {

inline constexpr char kEncipherExport[] = "encipher";

// A lazily resolved binding to encipher in one library file. Constructing it loads
// nothing; the first Encipher call loads the library and looks the export up, and
// later calls reuse the address found. A failed load is reported to that caller and
// tried again at the next call. Thread-safe. The library is unloaded when the
// binding is destroyed.
class EncipherBinding {
 public:
  explicit EncipherBinding(std::string library = kLockweaveLibrary);
  EncipherBinding(const EncipherBinding&) = delete;
  EncipherBinding& operator=(const EncipherBinding&) = delete;
  ~EncipherBinding();

  const std::string& library() const { return library_; }

  // Enciphers block[0..1] in place under key[0..3] through the library's encipher.
  // Throws JobError naming the library, or the export, and the loader's
  // reason when the library cannot be loaded or has no such export.
  void Encipher(std::uint32_t* block, const std::uint32_t* key);

 private:
  LockweaveEncipherFunction Resolve();

  const std::string library_;
  std::mutex mutex_;
  void* handle_ = nullptr;                        // guarded by mutex_
  LockweaveEncipherFunction function_ = nullptr;  // guarded by mutex_
};

// The program's own binding to kLockweaveLibrary, created at its first use and
// kept until the program ends. No job calls it: the encryption option is off.
EncipherBinding& ProgramEncipherBinding();

}  // namespace corvane

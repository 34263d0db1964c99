// Tests of the program's lazy binding to Lockweave: nothing loaded before the first
// call, encipher found by name in the built library, and clear errors at that call.
#include "program/job/encipher_binding.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

using ::testing::HasSubstr;

// The freshly built library in the build tree.
constexpr char kBuiltLibrary[] = LOCKWEAVE_LIBRARY_PATH;

constexpr std::array<std::uint32_t, 4> kKey = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
constexpr std::array<std::uint32_t, 2> kPlain = {0x41424344, 0x45464748};
constexpr std::array<std::uint32_t, 2> kCipher = {0x497DF3D0, 0x72612CB5};

// True when the process already has the library loaded; loads nothing itself.
bool IsLoaded(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

std::string FirstCallError(EncipherBinding& binding) {
  std::array<std::uint32_t, 2> block = kPlain;
  try {
    binding.Encipher(block.data(), kKey.data());
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(block, kPlain) << "the block was touched by a failed call";
    return error.what();
  }
  ADD_FAILURE() << "no error from " << binding.library();
  return "";
}

TEST(EncipherBindingTest, LoadsBuiltLibraryAtFirstCallAndUnloadsAtEnd) {
  {
    EncipherBinding binding(kBuiltLibrary);
    EXPECT_FALSE(IsLoaded(kBuiltLibrary)) << "loaded before the first call";
    // A published chain: E(p) = 4141414141414141 and E(4141414141414141) = c, so a
    // second call through the kept address must give c.
    std::array<std::uint32_t, 2> block = {0x5A5B6E27, 0x8948D77F};
    binding.Encipher(block.data(), kKey.data());
    EXPECT_EQ(block, (std::array<std::uint32_t, 2>{0x41414141, 0x41414141}));
    EXPECT_TRUE(IsLoaded(kBuiltLibrary));
    binding.Encipher(block.data(), kKey.data());
    EXPECT_EQ(block, (std::array<std::uint32_t, 2>{0xE78F2D13, 0x744341D8}));
  }
  EXPECT_FALSE(IsLoaded(kBuiltLibrary)) << "still loaded after the binding ended";
}

TEST(EncipherBindingTest, MissingLibraryFailsAtEveryCallNotBefore) {
  const std::string missing = std::string(kBuiltLibrary) + ".missing";
  EncipherBinding binding(missing);
  for (int call = 0; call < 2; ++call) {
    const std::string error = FirstCallError(binding);
    EXPECT_THAT(error, HasSubstr("cannot load library '" + missing + "'"));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
  }
}

TEST(EncipherBindingTest, LibraryWithoutTheExportNamesIt) {
  EncipherBinding binding("libm.so.6");
  const std::string error = FirstCallError(binding);
  EXPECT_THAT(error, HasSubstr("cannot find 'encipher' in library 'libm.so.6'"));
  EXPECT_THAT(error, HasSubstr("undefined symbol"));
}

// The program's own declaration, found by file name through the test's run path as
// the loader finds any library. Checked in a child process and reported through its
// exit status and standard error: the program's binding stays loaded until its process
// ends, and the other tests, run before or after, need the library not yet loaded.
int CheckProgramBinding() {
  int failures = 0;
  const auto check = [&failures](bool holds, const char* what) {
    if (!holds) {
      std::fprintf(stderr, "%s\n", what);
      ++failures;
    }
  };
  check(!IsLoaded(kLockweaveLibrary), "loaded before the binding was made");
  EncipherBinding& binding = ProgramEncipherBinding();
  check(binding.library() == kLockweaveLibrary, "the binding names another library");
  check(!IsLoaded(kLockweaveLibrary), "loaded before the first call");

  std::array<std::uint32_t, 2> block = kPlain;
  try {
    binding.Encipher(block.data(), kKey.data());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  check(block == kCipher, "wrong cipher text");
  check(IsLoaded(kLockweaveLibrary), "not loaded after the first call");
  return failures == 0 ? 0 : 1;
}

TEST(EncipherBindingTest, ProgramBindingLoadsLibraryByNameAtFirstCall) {
  EXPECT_EXIT(std::exit(CheckProgramBinding()), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace corvane

// Public interface of the Lockweave library: its one export, encipher, and the
// calling convention shared by the library and the programs that load it.
#ifndef LOCKWEAVE_LOCKWEAVE_H_
#define LOCKWEAVE_LOCKWEAVE_H_

#include <stdint.h>

// On 32-bit Windows the export uses the standard call convention: the callee removes
// its 8 bytes of arguments. Elsewhere the platform's default convention applies.
#if defined(_WIN32)
#define LOCKWEAVE_CALL __stdcall
#else
#define LOCKWEAVE_CALL
#endif

// Only the export is visible outside the ELF shared object. On Windows the
// module-definition file names the export instead, so that it keeps its plain name.
#if defined(LOCKWEAVE_BUILDING) && !defined(_WIN32)
#define LOCKWEAVE_EXPORT __attribute__((visibility("default")))
#else
#define LOCKWEAVE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The type of encipher, for callers that look it up at run time.
typedef void(LOCKWEAVE_CALL* LockweaveEncipherFunction)(uint32_t* block, const uint32_t* key);

// Enciphers the 64-bit block in place with XTEA (32 cycles) under the 128-bit key.
// block[0] and block[1] are the two halves in the machine's own byte order; key[0]
// to key[3] are the key words, only read. Checks nothing: block must point to 8
// writable bytes and key to 16 readable bytes. Keeps no state; safe to call from
// any number of threads on distinct blocks.
LOCKWEAVE_EXPORT void LOCKWEAVE_CALL encipher(uint32_t* block, const uint32_t* key);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // LOCKWEAVE_LOCKWEAVE_H_

// The XTEA block encipher routine, the library's only function: 32 cycles
// (64 Feistel rounds) over two 32-bit words under four 32-bit key words.
#include <stdint.h>

#include "cipher/lockweave.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

}  // namespace

extern "C" LOCKWEAVE_EXPORT void LOCKWEAVE_CALL encipher(uint32_t* block, const uint32_t* key) {
  uint32_t y = block[0];
  uint32_t z = block[1];
  uint32_t sum = 0;
  // All arithmetic wraps modulo 2^32 and both shifts are logical, as the words are
  // unsigned. The block is written only after the last round, so a key that lies in
  // the same buffer is read unchanged throughout.
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    sum += kDelta;
    z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
  }
  block[0] = y;
  block[1] = z;
}

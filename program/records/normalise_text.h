// Rewrites a record line into the device's repertoire: the ordered replacement table,
// then the deletion of every byte above 127.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// The most bytes the normalisation makes of one byte of a line (0xB0 becomes
// " degrees"): a line of n bytes never normalises to more than n times this.
inline constexpr std::size_t kMaxNormalisedGrowth = 8;

// What the normalisation makes of byte b wherever it stands, as an unsigned byte
// value, when that is one byte that depends on nothing around it: the byte itself for
// most ASCII, '(' for '[', 'a' for 0xE0 and so on. -1 for a byte that is deleted, that
// becomes several bytes, or that may begin a rewrite with its neighbours (a space, a
// hyphen, '_', NUL).
int SingleByteRewrite(unsigned char b);

// Production form: one pass with byte tables. scratch is a buffer the caller keeps
// across lines so that no line allocates once buffers have grown.
void NormaliseRecordText(std::string& line, std::string& scratch);

}  // namespace corvane

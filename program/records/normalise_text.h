// Rewrites a record line into the device's repertoire: the ordered replacement table,
// then the deletion of every byte above 127.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// The most bytes the normalisation makes of one byte of a line (0xB0 becomes
// " degrees"): a line of n bytes never normalises to more than n times this.
inline constexpr std::size_t kMaxNormalisedGrowth = 8;

// Production form: one pass with byte tables. scratch is a buffer the caller keeps
// across lines so that no line allocates once buffers have grown.
void NormaliseRecordText(std::string& line, std::string& scratch);

}  // namespace corvane

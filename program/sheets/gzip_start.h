// The start of gzip-compressed data, inflated: what a compressed file holds can be told
// from its first bytes (a Gnumeric spreadsheet is gzip-compressed XML).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Up to most bytes of what the gzip data whose first bytes are start inflate to: fewer
// where start ends first or the data are damaged, none where start is no gzip data.
std::string InflatedGzipStart(std::string_view start, std::size_t most);

}  // namespace corvane

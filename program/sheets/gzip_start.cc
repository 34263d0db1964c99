// The start of gzip data, inflated with zlib.
#include "program/sheets/gzip_start.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace corvane {

std::string InflatedGzipStart(std::string_view start, std::size_t most) {
  std::string out(most, '\0');
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, not zlib's own.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(start.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(start.size(), UINT_MAX));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(most, UINT_MAX));
  // Z_BUF_ERROR (the input ends within the data) and Z_DATA_ERROR still leave what was
  // inflated before them.
  inflate(&stream, Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

}  // namespace corvane

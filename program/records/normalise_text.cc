// The production form of the record text normalisation: the 77 ordered rules and the
// deletion of high bytes done in one left-to-right pass driven by byte tables.
#include "program/records/normalise_text.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// CORVANE_NO_SIMD builds the portable form on any machine (its tests use it).
#if defined(__SSE2__) && !defined(CORVANE_NO_SIMD)
#define CORVANE_NORMALISE_SSE2 1
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

// The table works in stages whose effects can be merged into one pass:
//   a. rules 1-3: bracket bytes, and " - " collapsed left to right;
//   b. rules 4-9: a fraction text right after a space or hyphen of stage a's output;
//   c. rules 10-63: each a single byte replaced by a fixed text that no later rule of
//      this stage looks for, so together they are one byte-to-text map;
//   d. rules 64-77: code tokens in stage c's output (a token never overlaps another);
//   e. the deletion of the high bytes the table does not name.
// Bytes deleted in stage c are gone before the tokens are looked for, so text on both
// sides of them can form a token; bytes deleted only in stage e still stand between
// the token's characters then, and stop it. Only an underscore in the line can begin
// a token: no replacement text holds one.
enum Kind : std::uint8_t {
  kDrop,        // deleted in stage c
  kByte,        // becomes the single byte mapped[b]
  kBarrier,     // deleted in stage e
  kSpace,       // may start " - " or lead a fraction
  kHyphen,      // may lead a fraction
  kUnderscore,  // may start a code token
  kExpand,      // becomes a text of several bytes
  kNul,         // a NUL in the line, or the zero bytes behind it
};

struct ByteTables {
  std::array<Kind, 256> kind{};
  std::array<char, 256> mapped{};
  // What each byte becomes while no token is under way and it starts nothing: its
  // text, zero-filled to 8 bytes, and the text's length.
  std::array<std::array<char, 8>, 256> text{};
  std::array<std::uint8_t, 256> length{};
};

constexpr ByteTables MakeByteTables() {
  ByteTables t;
  for (int b = 0; b < 256; ++b) {
    t.kind[b] = b < 0x80 ? kByte : kBarrier;
    t.mapped[b] = static_cast<char>(b);
  }
  t.kind[0x00] = kNul;
  t.kind[' '] = kSpace;
  t.kind['-'] = kHyphen;
  t.kind['_'] = kUnderscore;
  t.mapped['['] = '(';
  t.mapped[']'] = ')';
  for (int b : {0x22, 0x80, 0x91, 0x93, 0x94, 0x98, 0x99, 0xAE}) t.kind[b] = kDrop;
  t.kind[0x85] = kExpand;
  t.kind[0xB0] = kExpand;
  struct Single {
    int byte;
    char to;
  };
  constexpr Single kSingles[] = {
      {0xBC, '\x02'}, {0xBD, '\x03'}, {0xBE, '\x04'}, {0x92, '\''}, {0x96, '-'}, {0x97, '-'},
      {0x9F, 'y'},    {0xA0, ' '},    {0xC0, 'a'},    {0xC1, 'a'},  {0xC2, 'a'}, {0xC3, 'a'},
      {0xC4, 'a'},    {0xC5, 'a'},    {0xC8, 'e'},    {0xC9, 'e'},  {0xCA, 'e'}, {0xCB, 'e'},
      {0xCC, 'i'},    {0xCD, 'i'},    {0xCE, 'i'},    {0xCF, 'i'},  {0xD6, 'o'}, {0xDC, 'u'},
      {0xE0, 'a'},    {0xE1, 'a'},    {0xE2, 'a'},    {0xE3, 'a'},  {0xE4, 'a'}, {0xE8, 'e'},
      {0xE9, 'e'},    {0xEA, 'e'},    {0xEB, 'e'},    {0xED, 'i'},  {0xEE, 'i'}, {0xF1, 'n'},
      {0xF3, 'o'},    {0xF4, 'o'},    {0xF6, 'o'},    {0xF9, 'u'},  {0xFA, 'u'}, {0xFB, 'u'},
      {0xFC, 'u'},    {0xFF, 'y'},
  };
  for (const Single& s : kSingles) {
    t.kind[s.byte] = kByte;
    t.mapped[s.byte] = s.to;
  }
  for (int b = 0; b < 256; ++b) {
    std::string_view text;
    switch (t.kind[b]) {
      case kDrop:
      case kBarrier:
        break;
      case kExpand:
        text = b == 0x85 ? " , " : " degrees";
        break;
      default:
        text = std::string_view(&t.mapped[b], 1);
        break;
    }
    for (std::size_t k = 0; k < text.size(); ++k) t.text[b][k] = text[k];
    t.length[b] = static_cast<std::uint8_t>(text.size());
  }
  return t;
}

constexpr ByteTables kTables = MakeByteTables();

constexpr bool NoByteGrowsBeyondTheBound() {
  for (const std::uint8_t length : kTables.length) {
    if (length > kMaxNormalisedGrowth) return false;
  }
  return true;
}
// The fraction and token rules only ever shorten the text.
static_assert(NoByteGrowsBeyondTheBound());

// Bytes that the table replaces or deletes, or that begin a code token, whatever
// stands around them: the bytes above 127, '"', '[', ']' and '_'.
constexpr std::array<bool, 256> MakeAlwaysRewritten() {
  std::array<bool, 256> rewritten{};
  for (int b = 0; b < 256; ++b) {
    const Kind kind = kTables.kind[b];
    rewritten[b] = kind == kDrop || kind == kBarrier || kind == kExpand || kind == kUnderscore ||
                   (kind == kByte && kTables.mapped[b] != static_cast<char>(b));
  }
  return rewritten;
}

constexpr std::array<bool, 256> kAlwaysRewritten = MakeAlwaysRewritten();

// Whether the output may differ from the input from p[j] on, in a text of n bytes:
// p[j] is always rewritten, or begins " -" (which " - " begins), or is a space or
// hyphen two places before a slash (which a fraction text after it has). The pairs
// count only where a third byte follows: every text they begin is longer.
inline bool MayStartRewrite(const char* p, std::size_t j, std::size_t n) {
  const auto b = static_cast<unsigned char>(p[j]);
  if (kAlwaysRewritten[b]) return true;
  if ((b != ' ' && b != '-') || j + 2 >= n) return false;
  return (b == ' ' && p[j + 1] == '-') || p[j + 2] == '/';
}

// The first position j of text[0, n) where MayStartRewrite holds, or n, byte by byte.
inline std::size_t FirstRewriteByBytes(const char* text, std::size_t n, std::size_t from) {
  for (std::size_t j = from; j < n; ++j) {
    if (MayStartRewrite(text, j, n)) return j;
  }
  return n;
}

// Zero bytes behind the copy of the line: a block read looks at 32 bytes.
constexpr std::size_t kInputPadding = 32;
// Room behind the longest output for a whole 16-byte block store or 8-byte text.
constexpr std::size_t kOutputSlack = 32;

// Stage d when no code token has begun: the text goes out as it is.
class PlainWriter {
 public:
  PlainWriter(char* out, std::size_t size) : out_(out), size_(size) {}
  std::size_t size() const { return size_; }
  void Put(char c) { out_[size_++] = c; }
  void Barrier() {}

 private:
  char* out_;
  std::size_t size_;
};

// Stage d from an underscore on: looks for the code tokens in stage c's output, byte
// by byte, until no token can be under way any more.
class TokenWriter {
 public:
  TokenWriter(char* out, std::size_t size) : out_(out), size_(size) {}
  bool idle() const { return state_ == kIdle; }
  std::size_t size() const { return size_; }

  void Put(char c) {
    if (state_ == kAfterToken) {
      // The one space behind a token goes with it.
      state_ = kIdle;
      if (c == ' ') return;
    }
    out_[size_++] = c;
    char code = 0;
    switch (state_) {
      case kIdle:
      case kAfterToken:
        break;
      case kUnderscore:
        if (c == 'N') {
          state_ = kUnderscoreN;
          return;
        }
        break;
      case kUnderscoreN:
        if (c == '0' || c == '3') {
          state_ = c == '0' ? kN0 : kN3;
          return;
        }
        break;
      case kN0:
        code = c == '1' ? '\x08' : c == '2' ? '\x09' : c == '3' ? '\x0B' : 0;
        break;
      case kN3:
        code = c == '2' ? '\x0C' : c == '3' ? '\x0E' : c == '4' ? '\x0F' : c == '5' ? '\x10' : 0;
        break;
    }
    if (code != 0) {
      size_ -= 4;
      out_[size_++] = code;
      state_ = kAfterToken;
      return;
    }
    state_ = c == '_' ? kUnderscore : kIdle;
  }

  // A byte that only the final deletion removes: it still separates the text on its
  // two sides while the tokens are looked for.
  void Barrier() { state_ = kIdle; }

 private:
  enum State : std::uint8_t { kIdle, kUnderscore, kUnderscoreN, kN0, kN3, kAfterToken };

  char* out_;
  std::size_t size_;
  State state_ = kIdle;
};

// The control byte of a fraction text "1/4", "1/2" or "3/4" at p, or 0. Reads stop at
// the first byte that does not match, so they never pass the zero byte behind a line.
char FractionAt(const char* p) {
  if (p[0] == '1') {
    if (p[1] != '/') return 0;
    return p[2] == '4' ? '\x02' : p[2] == '2' ? '\x03' : 0;
  }
  if (p[0] == '3') return p[1] == '/' && p[2] == '4' ? '\x04' : 0;
  return 0;
}

// Stages a to c, and e, for the input at in[i]: one byte, or " - ", or a space or
// hyphen with the fraction text behind it. Returns false at the end of the line (n).
template <typename Writer>
inline bool Step(const char* in, std::size_t n, std::size_t& i, Writer& writer) {
  const unsigned char b = static_cast<unsigned char>(in[i]);
  switch (kTables.kind[b]) {
    case kByte:
    case kUnderscore:
      writer.Put(kTables.mapped[b]);
      ++i;
      return true;
    case kSpace:
    case kHyphen:
      // " - " becomes "-" (rule 3); the space or hyphen left may lead a fraction.
      if (b == ' ' && in[i + 1] == '-' && in[i + 2] == ' ') {
        writer.Put('-');
        i += 3;
      } else {
        writer.Put(static_cast<char>(b));
        ++i;
      }
      if (const char fraction = FractionAt(in + i); fraction != 0) {
        writer.Put(fraction);
        i += 3;
      }
      return true;
    case kDrop:
      ++i;
      return true;
    case kBarrier:
      writer.Barrier();
      ++i;
      return true;
    case kExpand:
      for (const char* c = b == 0x85 ? " , " : " degrees"; *c != '\0'; ++c) writer.Put(*c);
      ++i;
      return true;
    case kNul:
      if (i == n) return false;
      writer.Put('\0');
      ++i;
      return true;
  }
  return true;
}

// Writes count bytes from p as the byte table says, without a branch on their kind.
// REQUIRES: no token under way, and none of the bytes starts anything (no underscore,
// NUL, " -", or space or hyphen before a fraction text).
inline void MapBytes(const char* p, std::size_t count, char* out, std::size_t& o) {
  for (std::size_t j = 0; j < count; ++j) {
    const auto b = static_cast<unsigned char>(p[j]);
    std::memcpy(out + o, kTables.text[b].data(), 8);
    o += kTables.length[b];
  }
}

#if defined(CORVANE_NORMALISE_SSE2)

inline __m128i LoadBlock(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreBlock(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// How many bytes the output may grow beyond the input in block v, counting only the
// lanes set in lanes: up to 7 for each degree sign or ellipsis. (Both are rare, and a
// bit count is a library call on plain x86-64, so it is made only when one is there.)
inline std::size_t Growth(__m128i v, unsigned lanes) {
  const __m128i degrees = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xB0)));
  const __m128i ellipses = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x85)));
  const unsigned hits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(degrees, ellipses))) & lanes;
  return hits == 0 ? 0 : 7 * static_cast<std::size_t>(std::popcount(hits));
}

// Copies text[0, size) to in, followed by kInputPadding zero bytes, and returns how
// much longer than size the output may grow. The stores cover the copy in 16-byte
// steps from its start, as the first block reads will, so that those reads can take
// their bytes from the stores still under way.
inline std::size_t CopyInput(const char* text, std::size_t size, char* in) {
  std::size_t growth = 0;
  std::size_t k = 0;
  for (; k + 16 <= size; k += 16) {
    const __m128i v = LoadBlock(text + k);
    StoreBlock(in + k, v);
    growth += Growth(v, 0xFFFF);
  }
  if (k < size) {
    if (size >= 16) {
      const __m128i v = LoadBlock(text + size - 16);
      StoreBlock(in + size - 16, v);
      growth += Growth(v, 0xFFFFu << (16 - (size - k)));
    } else {
      std::memcpy(in, text, size);
      for (std::size_t j = 0; j < size; ++j) {
        const auto b = static_cast<unsigned char>(text[j]);
        growth += b == 0xB0 || b == 0x85 ? 7 : 0;
      }
    }
  }
  StoreBlock(in + size, _mm_setzero_si128());
  StoreBlock(in + size + 16, _mm_setzero_si128());
  return growth;
}

// Copies input from in[i] to out[o], 16 bytes at a time, until a byte that may need
// Step: an underscore, a NUL, " -", or a space or hyphen two places before a slash
// (Step looks closer). Blocks of plain text are stored as they are; blocks with bytes
// to replace or delete go through the byte table. Reads 32 bytes from each block start
// and may write 16 bytes past o.
inline void CopyRun(const char* in, std::size_t& i, char* out, std::size_t& o) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i hyphen = _mm_set1_epi8('-');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i zero = _mm_setzero_si128();
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i open = _mm_set1_epi8('[');
  const __m128i close = _mm_set1_epi8(']');
  for (;;) {
    const char* p = in + i;
    const __m128i v = LoadBlock(p);
    const __m128i v2 = LoadBlock(p + 16);
    // The bytes one and two places further on.
    const __m128i next = _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(v2, 15));
    const __m128i after = _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(v2, 14));
    const __m128i is_space = _mm_cmpeq_epi8(v, space);
    const __m128i leads = _mm_or_si128(is_space, _mm_cmpeq_epi8(v, hyphen));
    __m128i starts = _mm_or_si128(_mm_and_si128(leads, _mm_cmpeq_epi8(after, slash)),
                                  _mm_and_si128(is_space, _mm_cmpeq_epi8(next, hyphen)));
    starts =
        _mm_or_si128(starts, _mm_or_si128(_mm_cmpeq_epi8(v, underscore), _mm_cmpeq_epi8(v, zero)));
    const auto start_mask = static_cast<unsigned>(_mm_movemask_epi8(starts));
    // The sign bit of v marks the bytes above 127; brackets and double quotes are
    // rare enough to go through the table too.
    const __m128i replaced = _mm_or_si128(
        v, _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                        _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close))));
    const auto table_mask = static_cast<unsigned>(_mm_movemask_epi8(replaced));
    StoreBlock(out + o, v);
    if ((start_mask | table_mask) == 0) {
      i += 16;
      o += 16;
      continue;
    }
    // The bytes before the first one that needs Step (the whole block when none
    // does) are stored already. Those the table turns into one other byte, as most
    // it names, are put in their places one by one; from the first that it deletes
    // or expands on, the bytes go through the table, since the rest must move.
    const std::size_t run = start_mask == 0 ? 16 : std::countr_zero(start_mask);
    unsigned pending = table_mask & ((1u << run) - 1);
    while (pending != 0) {
      const auto j = static_cast<std::size_t>(std::countr_zero(pending));
      const auto b = static_cast<unsigned char>(p[j]);
      if (kTables.kind[b] != kByte) break;
      out[o + j] = kTables.mapped[b];
      pending &= pending - 1;
    }
    const std::size_t kept = pending == 0 ? run : std::countr_zero(pending);
    i += kept;
    o += kept;
    MapBytes(in + i, run - kept, out, o);
    i += run - kept;
    if (start_mask != 0) return;
  }
}

// MayStartRewrite for the 16 positions from p, as a mask. Reads p[0, 18).
inline unsigned RewriteStarts(const char* p) {
  const __m128i v = LoadBlock(p);
  const __m128i next = LoadBlock(p + 1);
  const __m128i after = LoadBlock(p + 2);
  const __m128i is_space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i leads = _mm_or_si128(is_space, _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(is_space, _mm_cmpeq_epi8(next, _mm_set1_epi8('-'))),
                   _mm_and_si128(leads, _mm_cmpeq_epi8(after, _mm_set1_epi8('/'))));
  const __m128i singles = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('[')), _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))));
  // The sign bit of v marks the bytes above 127.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_or_si128(pairs, singles))));
}

// The first position of text[0, n) where the output may begin to differ from the
// input, or n. Reads nothing outside the text.
inline std::size_t FirstRewrite(const char* text, std::size_t n) {
  if (n < 18) return FirstRewriteByBytes(text, n, 0);
  std::size_t k = 0;
  for (; k + 18 <= n; k += 16) {
    if (const unsigned mask = RewriteStarts(text + k); mask != 0) return k + std::countr_zero(mask);
  }
  // The positions left up to n - 3 with the block whose reads end at n (those before k
  // were found clear already); the last two can only hold a single rewritten byte.
  if (const unsigned mask = RewriteStarts(text + n - 18); mask != 0) {
    return n - 18 + std::countr_zero(mask);
  }
  return FirstRewriteByBytes(text, n, n - 2);
}

#else

inline std::size_t FirstRewrite(const char* text, std::size_t n) {
  return FirstRewriteByBytes(text, n, 0);
}

inline std::size_t CopyInput(const char* text, std::size_t size, char* in) {
  std::memcpy(in, text, size);
  std::memset(in + size, 0, kInputPadding);
  std::size_t growth = 0;
  for (std::size_t j = 0; j < size; ++j) {
    const auto b = static_cast<unsigned char>(text[j]);
    growth += b == 0xB0 ? 7 : b == 0x85 ? 2 : 0;
  }
  return growth;
}

// Copies input from in[i] to out[o] through the byte table until a byte that needs
// Step (any byte the table does not simply map or delete, or a space or hyphen).
inline void CopyRun(const char* in, std::size_t& i, char* out, std::size_t& o) {
  for (;;) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (kTables.kind[b] > kByte) return;
    out[o] = kTables.mapped[b];
    o += kTables.kind[b];
    ++i;
  }
}

#endif

constexpr std::array<std::int16_t, 256> MakeSingleByteRewrites() {
  std::array<std::int16_t, 256> rewrites{};
  for (int b = 0; b < 256; ++b) {
    rewrites[b] = kTables.kind[b] == kByte
                      ? static_cast<std::int16_t>(static_cast<unsigned char>(kTables.mapped[b]))
                      : std::int16_t{-1};
  }
  return rewrites;
}

constexpr std::array<std::int16_t, 256> kSingleByteRewrites = MakeSingleByteRewrites();

}  // namespace

int SingleByteRewrite(unsigned char b) { return kSingleByteRewrites[b]; }

void NormaliseRecordText(std::string& line, std::string& scratch) {
  // Most lines hold nothing to rewrite and are left untouched; the others are
  // rewritten from the first byte that may change on, the bytes before it staying
  // where they are.
  const std::size_t start = FirstRewrite(line.data(), line.size());
  if (start == line.size()) return;
  const std::size_t n = line.size() - start;
  // The rest of the line is read from a copy in scratch, followed by zero bytes so
  // that block reads may run past its end, and the output is written straight into
  // the line. scratch is grown, never shrunk, and a line allocates only when its
  // capacity lacks the room below, so warm buffers do not allocate.
  if (scratch.size() < n + kInputPadding) scratch.resize(n + kInputPadding);
  const char* const in = scratch.data();
  const std::size_t growth = CopyInput(line.data() + start, n, scratch.data());
  // Room for the longest output this line can give, and for the last stores.
  line.resize(start + n + growth + kOutputSlack);
  char* const out = line.data() + start;

  std::size_t i = 0;
  std::size_t o = 0;
  for (;;) {
    CopyRun(in, i, out, o);
    if (i == n) break;
    if (in[i] == '_') {
      // A token may begin: bytes go through the token search until none can be under
      // way.
      TokenWriter tokens(out, o);
      bool more = true;
      do {
        more = Step(in, n, i, tokens);
      } while (more && !tokens.idle());
      o = tokens.size();
      if (!more) break;
    } else {
      PlainWriter plain(out, o);
      Step(in, n, i, plain);
      o = plain.size();
    }
  }
  line.resize(start + o);
}

}  // namespace corvane

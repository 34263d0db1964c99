// corvane-gen: writes a deterministic, realistic input database for the whole-job
// benchmarks (barcode records in Windows-1252 with CR LF ends, about 1% malformed).
//
// Usage: corvane-gen SEED RECORDS OUTPUT
// The same seed and record count always give the same bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// xoshiro256** seeded through splitmix64: fast, good enough for test data, and the
// same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotate(state_[3], 45);
    return result;
  }

  // A value in [0, bound); bound > 0. Lemire's multiply-shift, without the rejection
  // step: the bias is far below what test data cares about.
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((Next() >> 32) * bound) >> 32);
  }

  // True with probability per_mille / 1000.
  bool Chance(std::uint32_t per_mille) { return Below(1000) < per_mille; }

 private:
  static std::uint64_t Rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t state_[4];
};

template <std::size_t N>
std::string_view Pick(Random& random, const std::string_view (&list)[N]) {
  return list[random.Below(static_cast<std::uint32_t>(N))];
}

// Plain product words, mostly short, as they appear in shop databases.
constexpr std::string_view kWords[] = {
    "Milk",   "Tea",    "Soup",    "Bread",   "Rice",    "Oil",    "Salt",   "Sugar",  "Flour",
    "Eggs",   "Cheese", "Butter",  "Cream",   "Juice",   "Water",  "Cola",   "Beer",   "Wine",
    "Coffee", "Cocoa",  "Jam",     "Honey",   "Pasta",   "Sauce",  "Soap",   "Towel",  "Paper",
    "Pen",    "Tape",   "Glue",    "Box",     "Bag",     "Red",    "Blue",   "Green",  "White",
    "Black",  "Gold",   "Big",     "Mini",    "Large",   "Small",  "Fresh",  "Dry",    "Light",
    "Dark",   "Sweet",  "Hot",     "Mild",    "Extra",   "Pack",   "Tin",    "Jar",    "Can",
    "Bottle", "Roll",   "Chicken", "Beef",    "Pork",    "Fish",   "Tuna",   "Ham",    "Bacon",
    "Apple",  "Orange", "Lemon",   "Lime",    "Pear",    "Plum",   "Peach",  "Grape",  "Berry",
    "Corn",   "Peas",   "Beans",   "Onion",   "Garlic",  "Pepper", "Herb",   "Mint",   "Vanilla",
    "Choco",  "Nut",    "Oat",     "Bran",    "Wheat",   "Rye",    "Malt",   "Lager",  "Stout",
    "Cider",  "Soda",   "Tonic",   "Gin",     "Rum",     "Sherry", "Bulb",   "Fuse",   "Cable",
    "Plug",   "Lamp",   "Drill",   "Screw",   "Nail",    "Hook",   "Brush",  "Mop",    "Sponge",
    "Filter", "Lid",    "Cup",     "Mug",     "Plate",   "Bowl",   "Fork",   "Knife",  "Spoon",
    "Foil",   "Wrap",   "Wipes",   "Shampoo", "Gel",     "Lotion", "Razor",  "Comb",   "Clip",
    "Pins",   "Card",   "Organic", "Classic", "Premium", "Value",  "Family", "Deluxe", "Lite",
    "Zero",   "MILK",   "TEA",     "SOUP",    "BREAD",   "RICE",   "OIL",    "SALT",   "SUGAR",
    "ACME",   "Nordal", "Kelvo",   "Brisa",   "Tamsin",  "Orvik",  "Lumo",   "Veda",
};

// Words with Windows-1252 letters, each high byte between plain ones (so that no
// line happens to be well-formed UTF-8).
constexpr std::string_view kAccentedWords[] = {
    "Caf\xE9",
    "Cr\xE8me",
    "Br\xFBl\xE9"
    "e",
    "Jalape\xF1o",
    "W\xFCrst",
    "P\xE2t\xE9",
    "M\xFCsli",
    "\xC9"
    "cole",
    "\xD6l",
    "Cura\xE7"
    "ao",
    "Fa\xE7on",
    "No\xEBl",
    "Na\xEFve",
    "Pi\xF1"
    "a",
    "Fran\xE7"
    "ais",
    "Ma\xEEs",
    "R\xF6sti",
    "Sm\xF6rg\xE5s",
    "\xC0"
    "la",
    "D\xE9lice",
    "Gr\xFC"
    "n",
    "S\xFC\xDF",
    "B\xE4r",
    "Espa\xF1"
    "a",
    "Cr\xEA"
    "pe",
    "Ra\xEF"
    "ta",
    "Gar\xE7on",
    "\xC1gil",
    "\xCElot",
    "Tom\xB4s",
    "Ac\xE1"
    "i",
    "Ni\xF1"
    "o",
    "Kr\xFCm",
    "\xDC"
    "ber",
    "L\xE9ger",
};

constexpr std::string_view kUnits[] = {"g",  "kg", "ml", "l",  "oz",    "lb", "cl",
                                       "cm", "mm", "pk", "ct", "x 330", "W",  "V"};

constexpr std::string_view kBrackets[] = {
    "[Sale]", "[New]", "[Promo]", "(6 pack)", "(12 ct)", "[Diet]", "[Eco]", "(Bio)", "[2for1]",
};

// Punctuation and symbols that the normalisation rewrites or drops.
constexpr std::string_view kSymbols[] = {
    "-",
    "&",
    "\x96",
    "\x97",
    "Tom\x92s",
    "\x91"
    "best\x92",
    "\x93"
    "Gold\x94",
    "Brand\xAE",
    "Plus\x99",
    "\x80"
    "5",
    "Oven 350\xB0",
    "Wait\x85",
    "Chef's",
    "\"XL\"",
};

constexpr std::string_view kTokens[] = {"_N01", "_N02", "_N03", "_N32", "_N33",
                                        "_N34", "_N35", "_N04", "_n01"};

constexpr std::string_view kDepartments[] = {
    "DAIRY",  "Bakery", "Drinks", "Frozen", "Office", "Tools", "Chilled", "Pantry",
    "Snacks", "Home",   "Garden", "Toys",   "Deli",   "Pets",  "Beauty",  "Produce",
};

constexpr std::string_view kPackUnits[] = {"EA", "CS", "PK", "LB", "KG", "BX"};

// Output assembled in a large buffer and handed to the system in big writes.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kFlushAt + kMaxLine); }

  void Put(std::string_view text) { buffer_.insert(buffer_.end(), text.begin(), text.end()); }
  void Put(char c) { buffer_.push_back(c); }
  void PutNumber(std::uint64_t value, int min_digits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 || n < min_digits);
    while (n > 0) buffer_.push_back(digits[--n]);
  }
  // Ends a line; flushes when the buffer is full enough.
  bool EndLine() {
    buffer_.push_back('\r');
    buffer_.push_back('\n');
    return buffer_.size() < kFlushAt || Flush();
  }
  bool Flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      return false;
    }
    buffer_.clear();
    return true;
  }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  static constexpr std::size_t kMaxLine = 4096;
  std::FILE* file_;
  std::vector<char> buffer_;
};

// A GS1 barcode of digits digits (12 for UPC-A, 13 for EAN-13, 8 for EAN-8) with its
// check digit.
void PutGs1Barcode(Random& random, Output& out, int digits) {
  char code[13];
  int sum = 0;
  for (int i = 0; i < digits - 1; ++i) {
    int d = static_cast<int>(random.Below(10));
    if (i == 0 && digits == 13) d = 3 + static_cast<int>(random.Below(7));  // common prefixes
    code[i] = static_cast<char>('0' + d);
  }
  // Weights 3 and 1 alternate from the digit next to the check digit leftwards.
  for (int i = digits - 2, weight = 3; i >= 0; --i, weight = 4 - weight) {
    sum += (code[i] - '0') * weight;
  }
  code[digits - 1] = static_cast<char>('0' + (10 - sum % 10) % 10);
  out.Put(std::string_view(code, static_cast<std::size_t>(digits)));
}

void PutBarcode(Random& random, Output& out) {
  const std::uint32_t kind = random.Below(100);
  if (kind < 68) {
    PutGs1Barcode(random, out, 13);
  } else if (kind < 93) {
    PutGs1Barcode(random, out, 12);
  } else if (kind < 97) {
    PutGs1Barcode(random, out, 8);
  } else if (kind < 99) {
    // A shop's own short code, sometimes padded with spaces.
    out.Put(' ');
    out.PutNumber(random.Below(100000), 5);
    out.Put(' ');
  } else {
    out.PutNumber(random.Next() >> 1);  // a full-width key
  }
}

// Between two words: mostly one space, sometimes a run, sometimes a spaced hyphen.
void PutWordGap(Random& random, Output& out) {
  const std::uint32_t r = random.Below(1000);
  if (r < 940) {
    out.Put(' ');
  } else if (r < 985) {
    out.Put(r < 970 ? "  " : "   ");
  } else {
    out.Put(" - ");
  }
}

void PutDescriptionWord(Random& random, Output& out) {
  const std::uint32_t r = random.Below(1000);
  if (r < 800) {
    out.Put(Pick(random, kWords));
  } else if (r < 860) {
    out.Put(Pick(random, kAccentedWords));
  } else if (r < 910) {
    out.PutNumber(1 + random.Below(random.Chance(500) ? 12 : 1000));
    if (random.Chance(300)) out.Put(' ');
    out.Put(Pick(random, kUnits));
  } else if (r < 935) {
    // Typed fractions: after a space or hyphen (rewritten), or alone (kept).
    static constexpr std::string_view kFractions[] = {"1/4", "1/2", "3/4"};
    const std::uint32_t form = random.Below(4);
    if (form < 3) out.PutNumber(1 + random.Below(9));
    out.Put(form == 0 ? " " : form == 1 ? "-" : form == 2 ? " " : "");
    out.Put(Pick(random, kFractions));
    if (form == 1) out.Put('"');
  } else if (r < 955) {
    out.Put(Pick(random, kBrackets));
  } else if (r < 970) {
    out.Put(Pick(random, kTokens));
  } else {
    out.Put(Pick(random, kSymbols));
  }
}

void PutDescription(Random& random, Output& out) {
  // Two to eight words, shorter descriptions being the more common.
  static constexpr int kWordCounts[] = {2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6, 7, 8};
  const int words = kWordCounts[random.Below(sizeof kWordCounts / sizeof kWordCounts[0])];
  for (int w = 0; w < words; ++w) {
    if (w > 0) PutWordGap(random, out);
    PutDescriptionWord(random, out);
  }
}

// One or two fields after the description: a price, a department, a pack unit.
void PutFurtherFields(Random& random, Output& out) {
  const int fields = random.Chance(720) ? 1 : 2;
  for (int f = 0; f < fields; ++f) {
    out.Put(random.Chance(25) ? ";;" : ";");  // an empty field now and then
    const std::uint32_t kind = random.Below(10);
    if (kind < 5) {
      out.PutNumber(random.Below(100));
      out.Put('.');
      out.PutNumber(random.Below(100), 2);
    } else if (kind < 8) {
      out.Put(Pick(random, kDepartments));
    } else {
      out.Put(Pick(random, kPackUnits));
    }
  }
  const std::uint32_t end = random.Below(1000);
  if (end < 20) {
    out.Put(';');
  } else if (end < 40) {
    out.Put("  ");
  }
}

void PutValidRecord(Random& random, Output& out) {
  PutBarcode(random, out);
  out.Put(';');
  if (random.Chance(15)) out.Put("  ");  // leading spaces before the description
  PutDescription(random, out);
  PutFurtherFields(random, out);
}

// One malformed line of each rejection reason, in turn by chance.
void PutMalformedRecord(Random& random, Output& out) {
  switch (random.Below(5)) {
    case 0:  // a control byte (tab or another one) somewhere in the line
      PutGs1Barcode(random, out, 13);
      out.Put(';');
      out.Put(Pick(random, kWords));
      out.Put(random.Chance(700) ? '\t' : '\x01');
      out.Put(Pick(random, kWords));
      break;
    case 1:  // no separator, or only one in the first position
      if (random.Chance(500)) out.Put(';');
      PutGs1Barcode(random, out, 13);
      out.Put(' ');
      out.Put(Pick(random, kWords));
      break;
    case 2:  // a barcode that is not a plain number
      out.Put(Pick(random, kDepartments));
      out.Put('-');
      out.PutNumber(random.Below(100000));
      out.Put(';');
      PutDescription(random, out);
      break;
    case 3:  // a number above 2^64 - 1
      out.Put("9");
      out.PutNumber(random.Next() >> 4, 19 + static_cast<int>(random.Below(10)));
      out.Put(';');
      PutDescription(random, out);
      break;
    default:  // no description
      PutGs1Barcode(random, out, 13);
      if (random.Chance(500)) {
        out.Put(';');  // the separator ends the line
      } else {
        out.Put(";;");  // an empty description, maybe further fields behind it
        if (random.Chance(500)) out.Put(Pick(random, kDepartments));
      }
      break;
  }
}

bool ParseCount(const char* text, std::uint64_t& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  std::uint64_t records = 0;
  if (argc != 4 || !ParseCount(argv[1], seed) || !ParseCount(argv[2], records)) {
    std::fputs("Usage: corvane-gen SEED RECORDS OUTPUT\n", stderr);
    return 64;
  }
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "corvane-gen: cannot create '%s': %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // Output buffers already

  Random random(seed);
  Output out(file);
  bool ok = true;
  for (std::uint64_t i = 0; i < records && ok; ++i) {
    // About one line in a hundred is malformed.
    if (random.Below(1000) < 10) {
      PutMalformedRecord(random, out);
    } else {
      PutValidRecord(random, out);
    }
    ok = out.EndLine();
  }
  ok = ok && out.Flush();
  const int write_error = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "corvane-gen: cannot write '%s': %s\n", argv[3],
                 std::strerror(write_error != 0 ? write_error : errno));
    return 1;
  }
  return 0;
}

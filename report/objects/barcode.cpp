/*
 * Encodes text as a Code 128 or QR symbol and lays the dark parts out as rectangles within a given
 * width and height. For Code 128 the text becomes symbol values, then alternating bar and space
 * widths, then bars. For QR, EncodeQr picks the character mode and the smallest version that fits,
 * packs the bits, adds error correction and interleaves the blocks, and a QrBuilder made for that
 * one symbol draws the modules. The builder must place the function patterns before the data and
 * the data before the masks, because the later steps use its record of function modules to know
 * what to leave alone. Data that can't be encoded throws a Script error.
 */
#include "report/objects/barcode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

// ---------------------------------------------------------------- Code 128

// Bar and space widths of each symbol value, bar first; the stop (106) has a final bar.
constexpr const char* kCode128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// kNone means that no start symbol has been written yet.
enum CodeSet { kNone, kSetA, kSetB, kSetC };
constexpr int kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
// These values mean a change only in a set other than the one they lead to: in set C, 99 is the
// digit pair 99. So they are written only when the set really changes.
constexpr int kToA = 101, kToB = 100, kToC = 99, kShift = 98;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitRun(std::string_view s, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < s.size() && IsDigit(s[pos + n])) ++n;
  return n;
}

// A or B for the text from `pos`: the first character only one of them has decides.
CodeSet SetFor(std::string_view s, std::size_t pos) {
  // Characters 32 to 95 are in both sets and are passed over: in "AB", tab, "c" the tab decides
  // for A. When nothing decides, B is taken.
  for (; pos < s.size(); ++pos) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 32) return kSetA;
    if (c >= 96) return kSetB;
  }
  return kSetB;
}

// ---------------------------------------------------------------- QR

// Error correction codewords per block and the number of blocks, by level (L M Q H) and
// version (index 0 unused). One row per level, versions 1 to 20 and 21 to 40 on its lines.
// clang-format off
constexpr std::int8_t kEccPerBlock[4][41] = {
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};
constexpr std::int8_t kBlocks[4][41] = {
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81}};
// clang-format on

// The level's two bits in the format information.
int FormatBits(QrLevel l) {
  // The codes don't follow the order of the levels, so the enumerator's own value can't be used
  // here.
  switch (l) {
    case QrLevel::L: return 1;
    case QrLevel::M: return 0;
    case QrLevel::Q: return 3;
    case QrLevel::H: return 2;
  }
  return 0;
}

// Modules of a version that carry codewords (all but the function patterns and format
// and version information).
int RawDataModules(int ver) {
  // This is the square of the side, 4 * ver + 17, less three 8x8 finder corners (192), 31 format
  // modules and two timing lines of 4 * ver + 1. Version 1 gives 208 modules, or 26 codewords.
  int n = (16 * ver + 128) * ver + 64;
  if (ver >= 2) {
    int align = ver / 7 + 2;
    // There are align * align - 3 patterns of 25 modules, but the align - 2 on each timing line
    // share 5 modules with it, which were already taken off. The 36 below are the two version
    // blocks of 18. Version 7 comes to 1744 - 140 - 36 = 1568.
    n -= (25 * align - 10) * align - 55;
    if (ver >= 7) n -= 36;
  }
  return n;
}

int DataCodewords(int ver, QrLevel l) {
  // The level's value picks the table row, so QrLevel must number its levels in the order L, M, Q,
  // H. Version 1 at L holds 26 - 7 * 1 = 19 data codewords; the division drops modules that don't
  // fill a byte.
  int e = static_cast<int>(l);
  return RawDataModules(ver) / 8 - kEccPerBlock[e][ver] * kBlocks[e][ver];
}

// Multiplies in the field of 256 elements that QR uses, taking y's bits from the highest down.
// When doubling pushes a bit out of the byte, 0x11D brings it back in: 0x80 times 2 is 0x100,
// which becomes 0x1D.
std::uint8_t GfMultiply(std::uint8_t x, std::uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<std::uint8_t>(z);
}

// Builds the product of (x - 2^i) for i from 0 to degree - 1, highest power first and without the
// leading 1. Degree 2 gives {3, 2}, for x² + 3x + 2. `degree` must be at least 1, as r.back()
// needs an element.
std::vector<std::uint8_t> RsDivisor(int degree) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(degree), 0);
  r.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    // `j` has to rise, since r[j] takes in r[j + 1] as it was before this round.
    for (std::size_t j = 0; j < r.size(); ++j) {
      r[j] = GfMultiply(r[j], root);
      if (j + 1 < r.size()) r[j] ^= r[j + 1];
    }
    root = GfMultiply(root, 0x02);
  }
  return r;
}

// Long division done as a shift register. The divisor's leading 1 isn't stored; dropping r[0] does
// its part, and so `factor` must be taken before the erase. The remainder is as long as the
// divisor and forms the block's error correction.
std::vector<std::uint8_t> RsRemainder(const std::vector<std::uint8_t>& data,
                                      const std::vector<std::uint8_t>& div) {
  std::vector<std::uint8_t> r(div.size(), 0);
  for (std::uint8_t b : data) {
    std::uint8_t factor = b ^ r[0];
    r.erase(r.begin());
    r.push_back(0);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] ^= GfMultiply(div[i], factor);
  }
  return r;
}

class QrBuilder {
 public:
  QrBuilder(int ver) : ver_(ver), size_(17 + 4 * ver), dark_(Cells(), false), function_(Cells(), false) {}

  QrSymbol build(const std::vector<std::uint8_t>& codewords, QrLevel level) {
    drawFunctionPatterns(level);
    drawCodewords(codewords);
    // The mask with the least penalty; the format information is part of what is scored.
    int best = 0;
    // -1 stands for no score yet. The strict comparison below keeps the lowest mask when penalties
    // are equal.
    long best_penalty = -1;
    for (int m = 0; m < 8; ++m) {
      applyMask(m);
      drawFormat(level, m);
      long p = penalty();
      if (best_penalty < 0 || p < best_penalty) best = m, best_penalty = p;
      applyMask(m);  // masks are their own inverse
    }
    // The loop leaves the data unmasked and the format of mask 7 in place, so both are drawn once
    // more for the winner.
    applyMask(best);
    drawFormat(level, best);
    QrSymbol q;
    q.version = ver_;
    q.size = size_;
    q.modules = dark_;
    return q;
  }

 private:
  // size_ must stay declared before the two vectors: members are initialised in the order of
  // declaration, and the vectors' length comes from Cells(), which reads size_.
  int ver_, size_;
  std::vector<bool> dark_, function_;

  std::size_t Cells() const { return static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_); }
  std::size_t at(int x, int y) const { return static_cast<std::size_t>(y) * size_ + x; }
  // For function modules only, since it also marks the module as taken. Data bits are written
  // straight into dark_.
  void set(int x, int y, bool dark) {
    dark_[at(x, y)] = dark;
    function_[at(x, y)] = true;
  }

  std::vector<int> alignmentPositions() const {
    if (ver_ == 1) return {};
    int count = ver_ / 7 + 2;
    // The centres run back from size_ - 7 in even steps, and the first is fixed at 6, so the first
    // gap takes up the difference. Version 7 has 3 centres and a step of 35 / 4 * 2 = 16: 6, 22,
    // 38. For version 32 the formula would give 28 where the standard has 26.
    int step = ver_ == 32 ? 26 : (ver_ * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> out(static_cast<std::size_t>(count));
    out[0] = 6;
    for (int i = count - 1, pos = size_ - 7; i >= 1; --i, pos -= step) out[static_cast<std::size_t>(i)] = pos;
    return out;
  }

  void drawFunctionPatterns(QrLevel level) {
    // The timing lines go in first at full length; the finders then overwrite their ends.
    for (int i = 0; i < size_; ++i) {
      set(6, i, i % 2 == 0);
      set(i, 6, i % 2 == 0);
    }
    // The square reaches one module past the finder, so distance 4 draws the light separator. Part
    // of it falls outside the symbol, which the bounds test skips.
    for (auto [cx, cy] : {std::pair{3, 3}, std::pair{size_ - 4, 3}, std::pair{3, size_ - 4}})
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
          int x = cx + dx, y = cy + dy;
          if (x < 0 || y < 0 || x >= size_ || y >= size_) continue;
          int dist = std::max(std::abs(dx), std::abs(dy));
          set(x, y, dist != 2 && dist != 4);
        }
    std::vector<int> pos = alignmentPositions();
    std::size_t n = pos.size();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        // These three corners belong to the finders. Version 1 has no positions, so the loops
        // don't run and n - 1 isn't reached with n at 0.
        if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            set(pos[i] + dx, pos[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
      }
    drawFormat(level, 0);  // reserves the format modules
    if (ver_ >= 7) {
      // Twelve check bits follow the six bits of the version, as the remainder of a division by
      // 0x1F25. Version 7 gives 0x07C94. The 18 bits are drawn twice, as a 3 by 6 block and its
      // mirror image, beside the top right and bottom left finders.
      int rem = ver_;
      for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
      long bits = static_cast<long>(ver_) << 12 | rem;
      for (int i = 0; i < 18; ++i) {
        bool bit = (bits >> i) & 1;
        int a = size_ - 11 + i % 3, b = i / 3;
        set(a, b, bit);
        set(b, a, bit);
      }
    }
  }

  void drawFormat(QrLevel level, int mask) {
    // Five data bits, level then mask, get ten check bits. The final XOR keeps the result from
    // being all light: level M with mask 0 has data and remainder 0 and is drawn as 0x5412.
    int data = FormatBits(level) << 3 | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    int bits = (data << 10 | rem) ^ 0x5412;
    auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    // The first copy bends around the top left finder and steps over row 6 and column 6, which
    // hold the timing lines.
    for (int i = 0; i <= 5; ++i) set(8, i, bit(i));
    set(8, 7, bit(6));
    set(8, 8, bit(7));
    set(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) set(14 - i, 8, bit(i));
    // The second copy is split between the other two finders. The module set after the loops is
    // dark whatever the format.
    for (int i = 0; i < 8; ++i) set(size_ - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) set(8, size_ - 15 + i, bit(i));
    set(8, size_ - 8, true);
  }

  void drawCodewords(const std::vector<std::uint8_t>& data) {
    std::size_t i = 0, bits = data.size() * 8;
    for (int right = size_ - 1; right >= 1; right -= 2) {
      // Column 6 is the vertical timing line, so the pairs left of it move over by one and none
      // straddles it.
      if (right == 6) right = 5;
      for (int vert = 0; vert < size_; ++vert)
        for (int j = 0; j < 2; ++j) {
          int x = right - j;
          // The direction alternates from pair to pair, starting upward: in version 1, right = 20
          // gives 21 & 2 = 0, and right = 18 gives 19 & 2 = 2, downward.
          bool upward = ((right + 1) & 2) == 0;
          int y = upward ? size_ - 1 - vert : vert;
          // When the bits run out, the few modules left stay light; version 2 has 359 for 352
          // bits. They are still masked later.
          if (function_[at(x, y)] || i >= bits) continue;
          dark_[at(x, y)] = ((data[i >> 3] >> (7 - (i & 7))) & 1) != 0;
          ++i;
        }
    }
  }

  void applyMask(int mask) {
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x) {
        // Function modules must keep their colour, and the second call that undoes a mask relies
        // on the same modules being skipped.
        if (function_[at(x, y)]) continue;
        bool flip = false;
        switch (mask) {
          case 0: flip = (x + y) % 2 == 0; break;
          case 1: flip = y % 2 == 0; break;
          case 2: flip = x % 3 == 0; break;
          case 3: flip = (x + y) % 3 == 0; break;
          case 4: flip = (x / 3 + y / 2) % 2 == 0; break;
          case 5: flip = x * y % 2 + x * y % 3 == 0; break;
          case 6: flip = (x * y % 2 + x * y % 3) % 2 == 0; break;
          default: flip = ((x + y) % 2 + x * y % 3) % 2 == 0; break;
        }
        if (flip) dark_[at(x, y)] = !dark_[at(x, y)];
      }
  }

  // Runs of five or more, 2x2 blocks, finder-like patterns, and an imbalance of dark and
  // light: the usual penalty rules.
  long penalty() const {
    long p = 0;
    // Pass 0 goes along the rows and pass 1 along the columns.
    for (int pass = 0; pass < 2; ++pass)
      for (int a = 0; a < size_; ++a) {
        int run = 0;
        bool prev = false;
        unsigned window = 0;
        for (int b = 0; b < size_; ++b) {
          bool d = pass == 0 ? dark_[at(b, a)] : dark_[at(a, b)];
          if (b > 0 && d == prev) {
            ++run;
          } else {
            if (run >= 5) p += 3 + (run - 5);
            run = 1;
          }
          prev = d;
          // The last 11 modules as bits. 0x5D0 is 10111010000 and 0x05D is 00001011101: a finder's
          // 1:1:3:1:1 with four light modules after or before it. From b = 10 on the window is
          // full.
          window = ((window << 1) | (d ? 1u : 0u)) & 0x7FF;
          if (b >= 10 && (window == 0x5D0 || window == 0x05D)) p += 40;
        }
        // A run that reaches the edge isn't closed inside the loop, so it is counted here. Five
        // modules cost 3, six cost 4.
        if (run >= 5) p += 3 + (run - 5);
      }
    // Blocks may overlap: a 3x3 area of one colour holds four and costs 12.
    for (int y = 0; y + 1 < size_; ++y)
      for (int x = 0; x + 1 < size_; ++x) {
        bool d = dark_[at(x, y)];
        if (d == dark_[at(x + 1, y)] && d == dark_[at(x, y + 1)] && d == dark_[at(x + 1, y + 1)]) p += 3;
      }
    long dark = std::count(dark_.begin(), dark_.end(), true);
    long total = static_cast<long>(dark_.size());
    // Counts the full steps of 5% beyond the first by which dark modules stray from half, rounded
    // up. With 270 dark of 441 it is (990 + 440) / 441 - 1 = 2, so 20 points. An exact half gives
    // -1, hence the max with 0.
    long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    p += std::max(0L, k) * 10;
    return p;
  }
};

}  // namespace

// Returns the start symbol, the data, the check symbol and the stop, or nothing for empty data.
// The set in use is carried along in `set`, and the lambdas below both read and change it.
std::vector<int> Code128Symbols(std::string_view data) {
  for (char ch : data)
    if (static_cast<unsigned char>(ch) > 127)
      throw Error(ErrorKind::Script, UiText("BarcodeAsciiOnly", "Code 128 encodes only ASCII characters"));
  if (data.size() > kMaxBarcodeBytes)
    throw Error(ErrorKind::Script, UiText("BarcodeTooLong", "the barcode's data is too long"));
  std::vector<int> out;
  CodeSet set = kNone;
  // The first call writes a start symbol, later ones a change code.
  auto switch_to = [&](CodeSet to) {
    if (set == to) return;
    if (set == kNone) out.push_back(to == kSetA ? kStartA : to == kSetB ? kStartB : kStartC);
    else out.push_back(to == kSetA ? kToA : to == kSetB ? kToB : kToC);
    set = to;
  };
  // Whether the character at `pos` exists and only the other of sets A and B has it.
  auto other_only = [&](std::size_t pos) {
    if (pos >= data.size()) return false;
    unsigned char c = static_cast<unsigned char>(data[pos]);
    return set == kSetA ? c >= 96 : c < 32;
  };
  auto one_char = [&](std::size_t pos) {
    unsigned char c = static_cast<unsigned char>(data[pos]);
    // After the start or set C, SetFor looks at this character first, so the chosen set is sure to
    // have it.
    if (set != kSetA && set != kSetB) {
      switch_to(SetFor(data, pos));
    } else if (other_only(pos)) {
      // One character of the other set: a shift costs one symbol, a change there and back two.
      if (!other_only(pos + 1)) {
        out.push_back(kShift);
        // The value is the one in the other set: a tab (9) shifted from B is 73, and an "a" (97)
        // shifted from A is 65. `set` stays as it is, since a shift holds for one character.
        out.push_back(set == kSetB ? c + 64 : c - 32);
        return;
      }
      switch_to(set == kSetA ? kSetB : kSetA);
    }
    out.push_back(set == kSetA && c < 32 ? c + 64 : c - 32);
  };
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t run = DigitRun(data, pos);
    if (set != kSetC) {
      // Pairs of digits take half the room in set C, when the run pays for the switch.
      bool whole = pos == 0 && run == data.size() && run >= 2 && run % 2 == 0;
      bool worth = run >= 6 || (run >= 4 && (pos == 0 || pos + run == data.size())) || whole;
      if (worth) {
        // An odd run gives its first digit to set A or B so that the rest pairs up: "12345"
        // becomes start B, 1, change to C, 23, 45.
        if (run % 2 == 1) one_char(pos++);
        switch_to(kSetC);
        continue;
      }
      one_char(pos++);
      continue;
    }
    // Once in set C, pairs go on for as long as two digits follow. A single digit or another
    // character leaves the set.
    if (run >= 2) {
      out.push_back((data[pos] - '0') * 10 + (data[pos + 1] - '0'));
      pos += 2;
      continue;
    }
    switch_to(SetFor(data, pos));
    one_char(pos++);
  }
  if (out.empty()) return out;
  // The start symbol counts once and the others by their position. "12" is 105, 12, so the sum is
  // 105 + 1 * 12 = 117 and the check symbol is 117 % 103 = 14.
  long sum = out[0];
  for (std::size_t i = 1; i < out.size(); ++i) sum += static_cast<long>(i) * out[i];
  out.push_back(static_cast<int>(sum % 103));
  out.push_back(kStop);
  return out;
}

// The patterns before the stop have six widths each, so each symbol begins at an even index with a
// bar. BarcodeRects relies on this to tell bars from spaces.
std::vector<int> Code128Widths(std::string_view data) {
  std::vector<int> widths;
  for (int v : Code128Symbols(data))
    for (const char* p = kCode128Patterns[v]; *p; ++p) widths.push_back(*p - '0');
  return widths;
}

namespace {

// The QR character sets: digits take 10 bits for three, the 45 upper-case letters, digits and
// signs 11 bits for two, anything else a byte each. The data goes in the densest set that
// holds all of it (one segment: shift codes and numbers mixed with text stay in bytes).
enum class QrMode { Numeric, Alphanumeric, Byte };

// A character's place here is its value in the encoding, so the order must not change.
constexpr std::string_view kQrAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

QrMode QrModeFor(std::string_view data) {
  bool digits = true, alphanumeric = true;
  for (char c : data) {
    if (c < '0' || c > '9') digits = false;
    if (kQrAlphanumeric.find(c) == std::string_view::npos) alphanumeric = false;
  }
  return digits ? QrMode::Numeric : alphanumeric ? QrMode::Alphanumeric : QrMode::Byte;
}

// Bits of the character count for `mode` in versions 1-9, 10-26 and 27-40.
int QrCountBits(QrMode mode, int version) {
  // The rows follow the order of QrMode's enumerators.
  static const int kBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
  return kBits[static_cast<int>(mode)][version <= 9 ? 0 : version <= 26 ? 1 : 2];
}

// Leftover characters take fewer bits: 8 digits need 2 * 10 + 7 = 27, and 11 alphanumeric
// characters 5 * 11 + 6 = 61.
long QrDataBits(QrMode mode, std::size_t n) {
  long len = static_cast<long>(n);
  switch (mode) {
    case QrMode::Numeric: return len / 3 * 10 + (len % 3 == 2 ? 7 : len % 3 == 1 ? 4 : 0);
    case QrMode::Alphanumeric: return len / 2 * 11 + (len % 2) * 6;
    case QrMode::Byte: break;
  }
  return len * 8;
}

}  // namespace

QrSymbol EncodeQr(std::string_view data, QrLevel level) {
  constexpr std::size_t kMaxQrCharacters = 7089;  // digits in version 40 at level L
  if (data.size() > kMaxQrCharacters)
    throw Error(ErrorKind::Script, UiText("BarcodeQrTooLong", "the data is too long for a QR code"));
  const QrMode mode = QrModeFor(data);
  // 4 bits of mode, the character count, then the characters.
  auto bits_needed = [&](int v) { return 4 + QrCountBits(mode, v) + QrDataBits(mode, data.size()); };
  // The count field widens at versions 10 and 27, so the need is worked out anew for each version.
  // "HELLO WORLD" at level Q needs 4 + 9 + 61 = 74 bits, and version 1 has 13 * 8 = 104.
  int ver = 1;
  while (ver <= 40 && bits_needed(ver) > DataCodewords(ver, level) * 8L) ++ver;
  if (ver > 40)
    throw Error(ErrorKind::Script, UiText("BarcodeQrTooLong", "the data is too long for a QR code"));
  std::size_t capacity = static_cast<std::size_t>(DataCodewords(ver, level));
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int nbits = 0;
  // Appends the lowest n bits of v, highest first. Bits that don't fill a byte wait in `acc`, with
  // their number in `nbits`.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++nbits == 8) bytes.push_back(static_cast<std::uint8_t>(acc)), acc = 0, nbits = 0;
    }
  };
  put(mode == QrMode::Numeric ? 1 : mode == QrMode::Alphanumeric ? 2 : 4, 4);
  put(static_cast<std::uint32_t>(data.size()), QrCountBits(mode, ver));
  std::size_t i = 0;
  switch (mode) {
    case QrMode::Numeric:
      for (; i + 3 <= data.size(); i += 3)
        put(static_cast<std::uint32_t>((data[i] - '0') * 100 + (data[i + 1] - '0') * 10 +
                                       (data[i + 2] - '0')),
            10);
      if (data.size() - i == 2)
        put(static_cast<std::uint32_t>((data[i] - '0') * 10 + (data[i + 1] - '0')), 7);
      if (data.size() - i == 1) put(static_cast<std::uint32_t>(data[i] - '0'), 4);
      break;
    case QrMode::Alphanumeric:
      // A pair is one number in base 45: "AB" is 10 * 45 + 11 = 461.
      for (; i + 2 <= data.size(); i += 2)
        put(static_cast<std::uint32_t>(kQrAlphanumeric.find(data[i]) * 45 +
                                       kQrAlphanumeric.find(data[i + 1])),
            11);
      if (i < data.size()) put(static_cast<std::uint32_t>(kQrAlphanumeric.find(data[i])), 6);
      break;
    case QrMode::Byte:
      for (char c : data) put(static_cast<unsigned char>(c), 8);
      break;
  }
  // Terminator (up to four zero bits), then whole bytes, then the pad bytes.
  long room = static_cast<long>(capacity) * 8 - (static_cast<long>(bytes.size()) * 8 + nbits);
  put(0, static_cast<int>(std::min(4L, room)));
  if (nbits) put(0, 8 - nbits);
  // The XOR switches the pad between 0xEC and 0x11.
  for (std::uint8_t pad = 0xEC; bytes.size() < capacity; pad ^= 0xEC ^ 0x11) bytes.push_back(pad);

  int e = static_cast<int>(level);
  std::size_t blocks = static_cast<std::size_t>(kBlocks[e][ver]);
  std::size_t ecc = static_cast<std::size_t>(kEccPerBlock[e][ver]);
  std::size_t raw = static_cast<std::size_t>(RawDataModules(ver) / 8);
  // When the codewords don't divide evenly, the later blocks hold one data byte more. Version 5 at
  // Q has 134 codewords in 4 blocks with 18 for correction: short_len is 33, two blocks are short,
  // and the data lengths are 15, 15, 16 and 16.
  std::size_t short_blocks = blocks - raw % blocks;
  std::size_t short_len = raw / blocks;
  std::vector<std::uint8_t> divisor = RsDivisor(static_cast<int>(ecc));
  std::vector<std::vector<std::uint8_t>> parts;
  for (std::size_t i = 0, k = 0; i < blocks; ++i) {
    std::size_t len = short_len - ecc + (i < short_blocks ? 0 : 1);
    std::vector<std::uint8_t> block(bytes.begin() + static_cast<std::ptrdiff_t>(k),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(k + len));
    k += len;
    std::vector<std::uint8_t> rem = RsRemainder(block, divisor);
    // The gap makes the blocks equally long, so their correction bytes line up at the same index.
    if (i < short_blocks) block.push_back(0);  // a gap, skipped when interleaving
    block.insert(block.end(), rem.begin(), rem.end());
    parts.push_back(std::move(block));
  }
  std::vector<std::uint8_t> codewords;
  // Takes byte i of each block in turn. At i = short_len - ecc the short blocks have only the gap,
  // which must not reach the symbol.
  for (std::size_t i = 0; i < parts[0].size(); ++i)
    for (std::size_t j = 0; j < parts.size(); ++j)
      if (i != short_len - ecc || j >= short_blocks) codewords.push_back(parts[j][i]);
  return QrBuilder(ver).build(codewords, level);
}

std::vector<BarRect> BarcodeRects(BarcodeKind kind, QrLevel level, std::string_view data, double width,
                                  double height) {
  std::vector<BarRect> out;
  if (data.empty() || width <= 0 || height <= 0) return out;
  if (kind == BarcodeKind::Code128) {
    std::vector<int> widths = Code128Widths(data);
    // 20 modules are the light margins, 10 on each side; the bars therefore start at 10 * m.
    int modules = 20;
    for (int w : widths) modules += w;
    double m = width / modules;
    double x = 10 * m;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (i % 2 == 0) out.push_back({x, 0, widths[i] * m, height});
      x += widths[i] * m;
    }
    return out;
  }
  QrSymbol q = EncodeQr(data, level);
  // The symbol is the largest square that fits, centred, with a margin of 4 modules on each side.
  // For version 1 in 100 by 58, m = 58 / 29 = 2, x0 = 21 + 8 = 29 and y0 = 8.
  double side = std::min(width, height);
  double m = side / (q.size + 8);
  double x0 = (width - side) / 2 + 4 * m, y0 = (height - side) / 2 + 4 * m;
  for (int y = 0; y < q.size; ++y)
    for (int x = 0; x < q.size;) {
      if (!q.dark(x, y)) {
        ++x;
        continue;
      }
      // Neighbouring dark modules in a row become one rectangle, which leaves no seams between
      // them and keeps the list short.
      int start = x;
      while (x < q.size && q.dark(x, y)) ++x;
      out.push_back({x0 + start * m, y0 + y * m, (x - start) * m, m});
    }
  return out;
}

}  // namespace kw::report

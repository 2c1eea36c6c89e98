// Barcode symbols drawn by the engine: Code 128 (code sets A, B and C chosen automatically)
// and QR codes (numeric, alphanumeric or byte mode, the smallest version that holds the data
// at the chosen error correction level). Preparation turns a symbol into filled rectangles, so every renderer
// draws barcodes without knowing them.
//
// Errors are ErrorKind::Script with a readable text: data Code 128 cannot encode (beyond
// ASCII) or more than a QR code of version 40 holds.
#pragma once

#include <string_view>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

// The most data a Code 128 barcode takes; a QR code of version 40 at level L holds 2,953 bytes
// (4,296 upper-case letters and signs, 7,089 digits).
constexpr std::size_t kMaxBarcodeBytes = 2953;

// Code 128 symbol values: start (103 A, 104 B, 105 C), data, code set changes and shifts
// (98, for a single character of the other of sets A and B), the check symbol, stop (106).
std::vector<int> Code128Symbols(std::string_view data);

// Bar and space widths in modules, alternating and starting with a bar (6 per symbol,
// 7 for the stop), for `Code128Symbols(data)`.
std::vector<int> Code128Widths(std::string_view data);

struct QrSymbol {
  int version = 0;            // 1..40
  int size = 0;               // modules per side: 17 + 4 * version
  std::vector<bool> modules;  // row by row; true is dark
  bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x]; }
};

QrSymbol EncodeQr(std::string_view data, QrLevel level);

// A dark area of a symbol, relative to the barcode object's top left corner.
struct BarRect {
  double left = 0, top = 0, width = 0, height = 0;
};

// The dark areas of the symbol for `data` laid out in a `width` x `height` object: Code 128
// bars across the width (a quiet zone of ten modules at either side) and the whole height;
// a QR code as the largest square that fits (a quiet zone of four modules around it),
// centred, its dark modules merged into one rectangle per run along a row. Nothing for
// empty data.
std::vector<BarRect> BarcodeRects(BarcodeKind kind, QrLevel level, std::string_view data, double width,
                                  double height);

}  // namespace kw::report

// libFuzzer target: the barcode encoders on any data (a barcode's text comes from the
// server's rows). The first byte picks Code 128 or a QR level, the rest is the data: a
// symbol or an error, never a crash; a symbol is well formed and its dark areas lie inside
// the object.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/objects/barcode.h"

using namespace kw::report;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckCode128(std::string_view data) {
  std::vector<int> s = Code128Symbols(data);
  if (data.empty()) return Check(s.empty());
  Check(s.size() >= 3 && s.front() >= 103 && s.front() <= 105 && s.back() == 106);
  long sum = s[0];
  for (std::size_t i = 1; i + 2 < s.size(); ++i) {
    Check(s[i] >= 0 && s[i] <= 102);
    sum += static_cast<long>(i) * s[i];
  }
  Check(s[s.size() - 2] == sum % 103);
}

void CheckQr(std::string_view data, QrLevel level) {
  QrSymbol q = EncodeQr(data, level);
  Check(q.version >= 1 && q.version <= 40 && q.size == 17 + 4 * q.version);
  Check(q.modules.size() == static_cast<std::size_t>(q.size) * static_cast<std::size_t>(q.size));
  // The three finder patterns' dark outer rings.
  for (int i = 0; i < 7; ++i) {
    Check(q.dark(i, 0) && q.dark(0, i) && q.dark(q.size - 1 - i, 0) && q.dark(i, q.size - 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const bool qr = bytes[0] & 4;
  const QrLevel level = static_cast<QrLevel>(bytes[0] & 3);
  const double width = 1 + (bytes[0] >> 3) * 7.5, height = 40;
  try {
    if (qr) CheckQr(data, level);
    else CheckCode128(data);
    for (const BarRect& r : BarcodeRects(qr ? BarcodeKind::Qr : BarcodeKind::Code128, level, data, width, height))
      Check(r.left >= -1e-9 && r.top >= -1e-9 && r.width > 0 && r.height > 0 && r.left + r.width <= width + 1e-9 &&
            r.top + r.height <= height + 1e-9);
  } catch (const kw::Error&) {
  }
  return 0;
}

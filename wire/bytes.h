// Little-endian byte writer and a bounds-checked reader, the building blocks of the frame,
// variant and data-packet codecs. The reader never reads past its input: every read checks
// the bytes left first and raises a Protocol error naming what it was reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

class ByteWriter {
 public:
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { le(v, 2); }
  void u32(uint32_t v) { le(v, 4); }
  void u64(uint64_t v) { le(v, 8); }
  void i32(int32_t v) { le(static_cast<uint32_t>(v), 4); }
  void i64(int64_t v) { le(static_cast<uint64_t>(v), 8); }
  void f64(double v);
  void raw(std::string_view bytes) { out_.append(bytes.data(), bytes.size()); }
  // u32 length, then the bytes; Protocol error when longer than 4 GiB - 1.
  void lengthPrefixed(std::string_view bytes);

  size_t size() const { return out_.size(); }
  std::string& buffer() { return out_; }
  std::string take() { return std::move(out_); }
  // Overwrites 4 bytes at pos (for lengths known only at the end).
  void patchU32(size_t pos, uint32_t v);

 private:
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}

  size_t remaining() const { return in_.size() - pos_; }
  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ == in_.size(); }

  // `what` names the item for the error text ("field count", "text length" ...).
  uint8_t u8(const char* what);
  uint16_t u16(const char* what);
  uint32_t u32(const char* what);
  uint64_t u64(const char* what);
  int32_t i32(const char* what) { return static_cast<int32_t>(u32(what)); }
  int64_t i64(const char* what) { return static_cast<int64_t>(u64(what)); }
  double f64(const char* what);
  std::string_view raw(size_t n, const char* what);
  // u32 length checked against `limit` and the bytes left, then the bytes.
  std::string_view lengthPrefixed(size_t limit, const char* what);

  // Raises a Protocol error unless every byte was consumed.
  void expectEnd(const char* what) const;

 private:
  void need(size_t n, const char* what) const;
  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace kw

/*
 * Packs prepared pages into checksummed records, appends them to a spool file and decodes them
 * again on demand. PageStore::addPage writes a record first and then publishes its offset under
 * the mutex, so a reader finds only pages whose bytes are written. PageStore::page looks up the
 * cache and offsets under the mutex, reads and decodes without it, then locks again to cache the
 * result. A style has to be added before a page using it is read, because decoding checks style
 * numbers against the count at that moment.
 */
#include "report/pages/page_store.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace kw::report {

namespace {

// Three 32-bit numbers of 4 bytes each: payload size, raw size and checksum.
constexpr std::size_t kHeaderSize = 12;
// Smaller pages gain nothing from deflate.
constexpr std::size_t kCompressFrom = 128;
// A record larger than this is damaged (a page of a million objects stays far below).
constexpr std::uint32_t kMaxRecord = 1u << 30;

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

template <typename T>
void PutRaw(std::string& out, T v) {  // little-endian hosts only: x86 and x86_64
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

void PutVarint(std::string& out, std::uint64_t v) {
  // Seven bits go into each byte, lowest first, and the top bit says that more follow: 300 becomes
  // 0xAC 0x02. Zero still takes one byte.
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

Error Damaged(const std::string& what) { return Error(ErrorKind::Io, "the page spool is damaged: " + what); }

std::uint32_t GetU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte of 0xFF would otherwise extend
  // to 32 set bits and spoil the higher bytes. The caller makes sure that four bytes are there.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// Reads the raw page; every step checks the bytes left.
class Reader {
 public:
  // Keeps a view only, so the buffer must outlive the reader and the views that bytes() hands out.
  explicit Reader(std::string_view s) : s_(s) {}
  template <typename T>
  T raw() {
    need(sizeof(T));
    T v;
    // Copied rather than read through a cast pointer, since the varints and texts before it leave
    // numbers at unaligned positions.
    std::memcpy(&v, s_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    // Shifts run 0, 7, ... 63, so ten bytes at most are read; a longer run would shift beyond the
    // 64 bits of the result.
    for (int shift = 0; shift < 64; shift += 7) {
      need(1);
      auto b = static_cast<unsigned char>(s_[at_++]);
      v |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    throw Damaged("a number is too long");
  }
  std::string_view bytes(std::uint64_t n) {
    need(n);
    std::string_view v = s_.substr(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return v;
  }
  std::size_t left() const { return s_.size() - at_; }

 private:
  void need(std::uint64_t n) const {
    // Compares with what is left instead of adding `n` to the position, because a huge `n` from a
    // damaged page could wrap the sum around.
    if (n > left()) throw Damaged("a page ends early");
  }
  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

struct PageEncoder::Deflate {
  z_stream z{};
  bool ready = false;
  // A failed setup is not an error: `ready` stays false, encode() stores pages as they are, and
  // the destructor has nothing to release.
  Deflate() { ready = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
  ~Deflate() {
    if (ready) deflateEnd(&z);
  }
};

PageEncoder::PageEncoder() : deflate_(std::make_unique<Deflate>()) {}
// Defined here, where Deflate is a complete type, as the unique_ptr needs that to delete it.
PageEncoder::~PageEncoder() = default;

std::string EncodePageRecord(const PreparedPage& page) {
  PageEncoder encoder;
  return encoder.encode(page);
}

const std::string& PageEncoder::encode(const PreparedPage& page) {
  std::string& raw = raw_;
  // Clearing keeps the capacity, so later pages reuse the memory of earlier ones.
  raw.clear();
  PutRaw(raw, page.width);
  PutRaw(raw, page.height);
  PutVarint(raw, page.objects.size());
  for (const auto& o : page.objects) {
    PutVarint(raw, o.style);
    PutRaw(raw, o.left);
    PutRaw(raw, o.top);
    PutRaw(raw, o.width);
    PutRaw(raw, o.height);
    PutVarint(raw, o.text.size());
    raw += o.text.str();
  }
  // Checked before the sizes are narrowed to 32 bits below, and with the same limit that
  // DecodePageRecord applies.
  if (raw.size() >= kMaxRecord) throw Error(ErrorKind::Internal, "a prepared page is too large to spool");
  std::uint32_t rawSize = 0;
  std::string_view payload = raw;
  // deflateReset starts a fresh stream, so each record can be inflated without the ones before it.
  // If a condition here fails, the payload stays raw and `rawSize` stays 0.
  if (raw.size() >= kCompressFrom && deflate_->ready && deflateReset(&deflate_->z) == Z_OK) {
    z_stream& z = deflate_->z;
    // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
    packed_.resize(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(packed_.data());
    z.avail_out = static_cast<uInt>(packed_.size());
    // The packed form is used only when smaller: 1000 raw bytes packed into 400 give a payload of
    // 400 and a raw size of 1000, while a result of 1000 or more is dropped.
    if (deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < raw.size()) {
      payload = std::string_view(packed_.data(), z.total_out);
      rawSize = static_cast<std::uint32_t>(raw.size());
    }
  }
  std::string& record = record_;
  record.clear();
  PutU32(record, static_cast<std::uint32_t>(payload.size()));
  PutU32(record, rawSize);
  // The checksum covers the payload as stored, so the decoder can verify it before inflating
  // anything.
  PutU32(record, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(payload.data()),
                                                  static_cast<uInt>(payload.size()))));
  record += payload;
  return record;
}

PreparedPage DecodePageRecord(std::string_view record, std::size_t style_count) {
  if (record.size() < kHeaderSize) throw Damaged("a page ends early");
  std::uint32_t size = GetU32(record, 0), rawSize = GetU32(record, 4), crc = GetU32(record, 8);
  // The length must match exactly, so extra bytes are refused as well as missing ones: a record of
  // 112 bytes has to state 100.
  if (size != record.size() - kHeaderSize) throw Damaged("a page has the wrong length");
  // Limits the allocation below, which takes its size from the record.
  if (rawSize >= kMaxRecord) throw Damaged("a page is too long");
  std::string_view payload = record.substr(kHeaderSize);
  if (crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())) != crc)
    throw Damaged("a page's checksum does not match");
  // Declared outside the branch because `payload`, and the reader on it, may point into it until
  // the function returns.
  std::string inflated;
  if (rawSize) {
    inflated.resize(rawSize);
    uLongf got = rawSize;
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &got,
                   reinterpret_cast<const Bytef*>(payload.data()),
                   static_cast<uLong>(payload.size())) != Z_OK ||
        got != rawSize)
      throw Damaged("a page does not inflate");
    payload = inflated;
  }
  Reader in(payload);
  PreparedPage page;
  page.width = in.raw<double>();
  page.height = in.raw<double>();
  std::uint64_t count = in.varint();
  // An object takes at least 18 bytes: one for the style, 16 for four floats and one for the text
  // length. With 1800 bytes left, a count above 100 is refused before reserve() asks for memory;
  // dividing avoids the overflow that multiplying the count could cause.
  if (count > in.left() / 18) throw Damaged("a page counts more objects than it holds");
  page.objects.reserve(static_cast<std::size_t>(count));
  PreparedTextPool texts;  // a page repeats its texts: one buffer each, as preparation gives
  for (std::uint64_t i = 0; i < count; ++i) {
    PreparedObject o;
    std::uint64_t style = in.varint();
    if (style >= style_count) throw Damaged("an object has an unknown style");
    o.style = static_cast<std::uint32_t>(style);
    o.left = in.raw<float>();
    o.top = in.raw<float>();
    o.width = in.raw<float>();
    o.height = in.raw<float>();
    // The length is read first, then that many bytes. The view ends with the payload buffer, so
    // the text is copied out of it.
    std::string_view text = in.bytes(in.varint());
    if (!text.empty()) o.text = texts.intern(std::string(text));
    page.objects.push_back(std::move(o));
  }
  if (in.left() != 0) throw Damaged("a page has bytes after its last object");
  return page;
}

// At least one slot, since page() makes room by erasing the oldest entry, and with a bound of 0 it
// would look for one in an empty cache.
PageStore::PageStore(std::size_t cached_pages) : cacheBound_(std::max<std::size_t>(1, cached_pages)) {}

void PageStore::addPicture(PreparedPicture&& picture) {
  std::lock_guard<std::mutex> lock(m_);
  pictures_.push_back(std::move(picture));
}

void PageStore::addStyle(const PreparedStyle& style) {
  std::lock_guard<std::mutex> lock(m_);
  styles_.push_back(style);
}

void PageStore::addPage(PreparedPage&& page) {
  // Refers to the encoder's own buffer, which the next encode() overwrites, so it has to be
  // written out before then.
  const std::string& record = encoder_.encode(page);
  // end_ changes only here, on this thread: reading it unlocked is safe.
  file_.write(end_, record.data(), record.size());
  // The page becomes visible only now. If the write throws, neither the count nor `end_` has
  // changed, and the next page starts at the same offset.
  std::lock_guard<std::mutex> lock(m_);
  offsets_.push_back(end_);
  sizes_.push_back(static_cast<float>(page.width));
  sizes_.push_back(static_cast<float>(page.height));
  end_ += record.size();
}

void PageStore::addOutline(const OutlineEntry& entry) {
  std::lock_guard<std::mutex> lock(m_);
  // The text is appended before its end is taken: "Intro" and then "Sales" give ends of 5 and 10.
  outlineTexts_ += entry.text;
  outline_.push_back({static_cast<std::uint32_t>(entry.page), static_cast<float>(entry.top), entry.level,
                      static_cast<std::uint32_t>(outlineTexts_.size())});
}

void PageStore::finish() {
  std::lock_guard<std::mutex> lock(m_);
  complete_ = true;
}

std::size_t PageStore::pageCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return offsets_.size();
}

bool PageStore::complete() const {
  std::lock_guard<std::mutex> lock(m_);
  return complete_;
}

std::shared_ptr<const PreparedPage> PageStore::page(std::size_t index) const {
  std::uint64_t from = 0, to = 0;
  std::size_t styles = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (index >= offsets_.size()) ThrowNoSuchPage(index);
    for (auto& c : cache_)
      if (c.index == index) {
        // A counter orders the uses, so a hit becomes the newest entry and the last to be evicted.
        c.used = ++uses_;
        return c.page;
      }
    // Copied under the lock, because the writer may be growing these vectors while the file is
    // read. With offsets 0 and 500 and `end_` at 900, page 0 has 500 bytes and page 1 has 400.
    from = offsets_[index];
    to = index + 1 < offsets_.size() ? offsets_[index + 1] : end_;
    styles = styles_.size();
  }
  // Reading and decoding run without the lock, so the writer and other readers need not wait for
  // them.
  std::string record(static_cast<std::size_t>(to - from), '\0');
  file_.read(from, record.data(), record.size());
  std::shared_ptr<const PreparedPage> page;
  try {
    page = std::make_shared<const PreparedPage>(DecodePageRecord(record, styles));
  } catch (const Error& e) {
    // Decoding does not know which page it has, so the number is added here, counted from 1, with
    // the kind of error kept.
    throw Error(e.kind(), std::string(e.what()) + " (page " + std::to_string(index + 1) + ")");
  }
  std::lock_guard<std::mutex> lock(m_);
  for (auto& c : cache_)  // another reader may have decoded it meanwhile
    if (c.index == index) return c.page;
  // Evicts the entry used longest ago. A caller still holding that page keeps it alive through its
  // shared pointer.
  if (cache_.size() >= cacheBound_) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                   [](const Cached& a, const Cached& b) { return a.used < b.used; });
    cache_.erase(oldest);
  }
  cache_.push_back({index, page, ++uses_});
  return page;
}

void PageStore::pageSize(std::size_t index, double* width, double* height) const {
  std::lock_guard<std::mutex> lock(m_);
  if (index >= offsets_.size()) ThrowNoSuchPage(index);
  *width = sizes_[2 * index];
  *height = sizes_[2 * index + 1];
}

const PreparedStyle& PageStore::style(std::uint32_t index) const {
  std::lock_guard<std::mutex> lock(m_);
  if (index >= styles_.size())
    throw Error(ErrorKind::Internal, "style " + std::to_string(index) + " does not exist");
  // The reference outlives the lock, which is sound because styles are only appended to the deque,
  // neither moved nor removed.
  return styles_[index];
}

const PreparedPicture& PageStore::picture(std::uint32_t index) const {
  std::lock_guard<std::mutex> lock(m_);
  if (index >= pictures_.size())
    throw Error(ErrorKind::Internal, "picture " + std::to_string(index) + " does not exist");
  return pictures_[index];
}

std::size_t PageStore::pictureCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return pictures_.size();
}

std::size_t PageStore::styleCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return styles_.size();
}

std::size_t PageStore::outlineCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return outline_.size();
}

OutlineEntry PageStore::outlineEntry(std::size_t index) const {
  std::lock_guard<std::mutex> lock(m_);
  if (index >= outline_.size())
    throw Error(ErrorKind::Index, "outline entry " + std::to_string(index) + " does not exist");
  const Outline& o = outline_[index];
  // An entry's text begins where the previous one ends, and the first at 0; with ends 5 and 10,
  // entry 1 takes the five characters from 5.
  std::uint32_t begin = index ? outline_[index - 1].textEnd : 0;
  return {outlineTexts_.substr(begin, o.textEnd - begin), o.level, o.page, o.top};
}

std::uint64_t PageStore::spoolSize() const {
  std::lock_guard<std::mutex> lock(m_);
  return end_;
}

std::size_t PageStore::cachedPages() const {
  std::lock_guard<std::mutex> lock(m_);
  return cache_.size();
}

}  // namespace kw::report

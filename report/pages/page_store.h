// Prepared pages spooled to a temporary file, so that a report of a million rows needs the
// memory of a few pages: each finished page is encoded compactly and appended to the file
// (spool_file.h); memory keeps the offset of each page, a bounded cache of decoded pages,
// the styles and the outline. The store is a PageSink for preparation and a PageSource for
// the readers; one thread may prepare into it while another reads the pages so far.
//
// A page on the spool (all numbers little-endian):
//   record  := u32 payload size | u32 raw size (0: payload stored as is) | u32 CRC-32 of
//              the payload | payload (the raw page, deflated when that pays)
//   raw     := f64 width | f64 height | varint object count | object...
//   object  := varint style | f32 left | f32 top | f32 width | f32 height |
//              varint text length | text (UTF-8)
// A record that does not check out (size, checksum, a count or a style beyond what is
// there) is an Io error naming the page, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "report/pages/prepared_report.h"
#include "report/pages/spool_file.h"

namespace kw::report {

// The record of a page, and back. `style_count`: styles that exist; a page naming another
// is damaged. Throws Io for a damaged record.
std::string EncodePageRecord(const PreparedPage& page);
PreparedPage DecodePageRecord(std::string_view record, std::size_t style_count);

// Encodes records one after another with one deflate state and its buffers (setting up
// deflate costs more than packing a page). One thread at a time.
class PageEncoder {
 public:
  PageEncoder();
  ~PageEncoder();
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;
  // The record, valid until the next call.
  const std::string& encode(const PreparedPage& page);

 private:
  struct Deflate;
  std::unique_ptr<Deflate> deflate_;
  std::string raw_, packed_, record_;
};

class PageStore : public PageSink, public PageSource {
 public:
  static constexpr std::size_t kDefaultCachedPages = 48;

  // Throws Io when the temporary file cannot be created.
  explicit PageStore(std::size_t cached_pages = kDefaultCachedPages);

  // ---- PageSink (the preparing thread)
  void addPicture(PreparedPicture&& picture) override;
  void addStyle(const PreparedStyle& style) override;
  void addPage(PreparedPage&& page) override;
  void addOutline(const OutlineEntry& entry) override;
  void finish() override;

  // ---- PageSource (any thread)
  std::size_t pageCount() const override;
  bool complete() const override;
  std::shared_ptr<const PreparedPage> page(std::size_t index) const override;
  void pageSize(std::size_t index, double* width, double* height) const override;
  const PreparedStyle& style(std::uint32_t index) const override;
  std::size_t styleCount() const override;
  const PreparedPicture& picture(std::uint32_t index) const override;
  std::size_t pictureCount() const override;
  std::size_t outlineCount() const override;
  OutlineEntry outlineEntry(std::size_t index) const override;

  // Bytes on the spool, and decoded pages held (at most the bound given).
  std::uint64_t spoolSize() const;
  std::size_t cachedPages() const;

 private:
  struct Cached {
    std::size_t index;
    std::shared_ptr<const PreparedPage> page;
    std::uint64_t used;
  };
  // An outline entry without its own string: the texts share one buffer.
  struct Outline {
    std::uint32_t page;
    float top;
    std::int32_t level;
    std::uint32_t textEnd;  // into outlineTexts_; the text starts at the previous entry's end
  };

  SpoolFile file_;
  PageEncoder encoder_;  // the writer's
  const std::size_t cacheBound_;
  mutable std::mutex m_;                // guards everything below; file I/O runs outside it
  std::vector<std::uint64_t> offsets_;  // page i spans offsets_[i] .. offsets_[i + 1] (or end_)
  std::vector<float> sizes_;            // width and height of each page, for the preview's layout
  std::uint64_t end_ = 0;
  bool complete_ = false;
  std::deque<PreparedStyle> styles_;      // a deque: references stay valid as it grows
  std::deque<PreparedPicture> pictures_;  // each distinct picture once, in memory
  std::vector<Outline> outline_;
  std::string outlineTexts_;
  mutable std::vector<Cached> cache_;
  mutable std::uint64_t uses_ = 0;
};

}  // namespace kw::report

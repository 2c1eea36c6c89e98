// The object layer of the PDF writer: numbered objects and deflated streams written in the
// order they are given, their offsets, and the cross-reference table at the end.
//
// With `aside` set, deflating and writing run on a second thread while the caller draws the
// next page: the caller's calls only queue their bytes, and the second thread takes them in
// the same order and does what the calling thread would have done. The file is therefore
// the same byte for byte whether or not the thread runs. The queue holds at most
// kPdfQueueBytes of pending data (one larger item alone); a caller that gets ahead waits. An
// error of the second thread (a failed write, the size bound) is thrown by the caller's next
// call or by finish(). The destructor stops the thread and joins it on every path, so no
// thread outlives the writer; after an error or without finish() the queued rest is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kw::report {

// The most pending stream data the second thread's queue holds.
constexpr std::size_t kPdfQueueBytes = 1u << 20;

class PdfObjectWriter {
 public:
  // Throws Io/Internal when the compressor cannot be set up. `max_bytes` bounds the file
  // (offsets have ten digits): a write past it throws Io, before anything past it is written.
  PdfObjectWriter(std::ostream& out, std::uint64_t max_bytes, bool aside);
  ~PdfObjectWriter();
  PdfObjectWriter(const PdfObjectWriter&) = delete;
  PdfObjectWriter& operator=(const PdfObjectWriter&) = delete;

  // A new object number (1, 2, ...); every number reserved must be written before finish().
  int reserve() { return ++reserved_; }
  // Bytes outside any object (the header).
  void put(std::string bytes);
  void object(int id, std::string body);
  // A stream, deflated; `dict` holds extra entries of its dictionary.
  void stream(int id, std::string data, std::string dict = "");
  // The cross-reference table and trailer; waits for the second thread and throws its error.
  void finish(int root, int info);

  // An empty string with the capacity of one that the writer is done with: stream data is
  // handed over whole, so a caller can build the next in a recycled buffer.
  std::string recycled();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
  int reserved_ = 0;
};

}  // namespace kw::report

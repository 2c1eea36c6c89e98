#include "report/export/pdf_objects.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"
#include "report/export/export_pdf.h"

namespace kw::report {
namespace {

// libdeflate's fastest level: on the default template's page streams it makes them about
// 6 % larger than level 6 (and 9 % smaller than zlib's fastest) at a third of level 6's time,
// so that the second thread keeps up with the drawing.
constexpr int kDeflateLevel = 1;

// The largest buffer kept for reuse: a page's content, not a picture's pixels.
constexpr std::size_t kSpareBytes = 256u << 10;

std::string Ref(int id) { return std::to_string(id) + " 0 R"; }

// One compressor for every stream of a file, with one output buffer: whole buffers in,
// zlib format out, as FlateDecode reads it.
class Deflater {
 public:
  Deflater() : c_(libdeflate_alloc_compressor(kDeflateLevel)) {
    if (!c_) throw Error(ErrorKind::Internal, InternalErrorText("PDF", "cannot set up compression"));
  }
  ~Deflater() { libdeflate_free_compressor(c_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string_view pack(std::string_view data) {
    std::size_t bound = libdeflate_zlib_compress_bound(c_, data.size());
    if (bound > out_.size()) out_.resize(std::max(bound, 2 * out_.size()));
    std::size_t n = libdeflate_zlib_compress(c_, data.data(), data.size(), out_.data(), out_.size());
    if (n == 0) throw Error(ErrorKind::Internal, InternalErrorText("PDF", "compression failed"));
    return {out_.data(), n};
  }

 private:
  libdeflate_compressor* c_;
  std::vector<char> out_;
};

// What a call of the writer asks for, queued as it was given.
struct Item {
  enum Kind { Raw, Object, Stream, Finish } kind = Raw;
  int id = 0;        // the object (for Finish: the catalog)
  int info = 0;      // Finish: the document information
  int count = 0;     // Finish: the objects reserved
  std::string data;  // Raw: the bytes; Object: the body; Stream: the data to deflate
  std::string dict;  // Stream: extra entries
};

// The file as the items make it: the one place that writes, on whichever thread runs it.
class FileSink {
 public:
  FileSink(std::ostream& out, std::uint64_t max_bytes)
      : out_(out),
        max_(std::min(max_bytes, kPdfMaxBytes)),
        // The texts are looked up here, on the caller's thread: the language source is the
        // caller's, not the second thread's.
        tooLarge_(FormatText(UiText("ExportPdfTooLarge",
                                    "PDF: the file would grow past {1} bytes, the most a PDF can "
                                    "address; export fewer pages per file"),
                             {std::to_string(max_)})),
        cannotWrite_(UiText("ExportPdfCannotWrite", "PDF: cannot write the file")) {}

  void run(const Item& item) {
    switch (item.kind) {
      case Item::Raw: put(item.data); break;
      case Item::Object:
        at(item.id);
        head_.clear();
        head_ += std::to_string(item.id);
        head_ += " 0 obj\n";
        put(head_);
        put(item.data);
        put("\nendobj\n");
        break;
      case Item::Stream: {
        std::string_view packed = deflater_.pack(item.data);
        at(item.id);
        head_.clear();
        head_ += std::to_string(item.id);
        head_ += " 0 obj\n<< /Length ";
        head_ += std::to_string(packed.size());
        head_ += " /Filter /FlateDecode";
        head_ += item.dict;
        head_ += " >>\nstream\n";
        put(head_);
        put(packed);
        put("\nendstream\nendobj\n");
        break;
      }
      case Item::Finish: finish(item); break;
    }
  }

 private:
  std::ostream& out_;
  std::uint64_t max_;
  std::string tooLarge_, cannotWrite_;
  Deflater deflater_;
  std::uint64_t pos_ = 0;
  std::vector<std::uint64_t> offsets_;  // by object number - 1; 0 until written
  std::string head_;

  void at(int id) {
    if (static_cast<std::size_t>(id) > offsets_.size()) offsets_.resize(static_cast<std::size_t>(id), 0);
    offsets_[static_cast<std::size_t>(id) - 1] = pos_;
  }
  void put(std::string_view s) {
    // Refused before it is written: offsets past ten digits would make a file that no
    // reader can open, found out only at its end.
    if (s.size() > max_ - pos_) throw Error(ErrorKind::Io, tooLarge_);
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!out_) throw Error(ErrorKind::Io, cannotWrite_);
    pos_ += s.size();
  }
  void finish(const Item& item) {
    offsets_.resize(static_cast<std::size_t>(item.count), 0);
    std::uint64_t xref = pos_;
    std::string s = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::uint64_t off : offsets_) {
      std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
      s += line;
    }
    s += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + Ref(item.id) + " /Info " +
         Ref(item.info) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    put(s);
    out_.flush();
    if (!out_) throw Error(ErrorKind::Io, cannotWrite_);
  }
};

}  // namespace

struct PdfObjectWriter::Shared {
  FileSink sink;
  std::mutex m;
  std::condition_variable changed;  // an item queued or taken, the end asked for, an error
  std::deque<Item> queue;
  std::size_t queued = 0;           // bytes of data in the queue
  bool closing = false;             // no more items: run what is queued, then end
  bool dropping = false;            // end at once, dropping what is queued
  std::exception_ptr error;         // the second thread's, thrown by the caller's next call
  std::vector<std::string> spares;  // pages' data, for the caller's next pages
  std::thread thread;

  Shared(std::ostream& out, std::uint64_t max_bytes) : sink(out, max_bytes) {}

  void loop() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || closing || dropping; });
      if (dropping || queue.empty()) return;
      Item item = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      std::exception_ptr failed;
      try {
        sink.run(item);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      queued -= item.data.size();
      if (spares.size() < 4 && item.kind == Item::Stream && item.data.capacity() <= kSpareBytes) {
        item.data.clear();
        spares.push_back(std::move(item.data));
      }
      if (failed) {
        error = failed;
        dropping = true;
      }
      changed.notify_all();
      if (failed) return;
    }
  }

  // Runs the item on the second thread, or here when there is none; throws the second
  // thread's error.
  void submit(Item&& item) {
    if (!thread.joinable()) {
      sink.run(item);
      return;
    }
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return error || queue.empty() || queued + item.data.size() <= kPdfQueueBytes; });
    if (error) std::rethrow_exception(error);
    queued += item.data.size();
    queue.push_back(std::move(item));
    lock.unlock();
    changed.notify_all();
  }

  // Stops the thread: after the queue has run (`drop` false) or at once. Throws its error
  // unless dropping.
  void stop(bool drop) {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m);
      (drop ? dropping : closing) = true;
    }
    changed.notify_all();
    thread.join();
    if (!drop && error) std::rethrow_exception(error);
  }

  std::string spare() {
    std::lock_guard<std::mutex> lock(m);
    if (spares.empty()) return {};
    std::string s = std::move(spares.back());
    spares.pop_back();
    return s;
  }
};

PdfObjectWriter::PdfObjectWriter(std::ostream& out, std::uint64_t max_bytes, bool aside)
    : shared_(std::make_unique<Shared>(out, max_bytes)) {
  if (!aside) return;
  try {
    shared_->thread = std::thread([s = shared_.get()] { s->loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: the calling thread does the work, with the same bytes.
  }
}

PdfObjectWriter::~PdfObjectWriter() { shared_->stop(true); }

void PdfObjectWriter::put(std::string bytes) {
  Item item;
  item.kind = Item::Raw;
  item.data = std::move(bytes);
  shared_->submit(std::move(item));
}

void PdfObjectWriter::object(int id, std::string body) {
  Item item;
  item.kind = Item::Object;
  item.id = id;
  item.data = std::move(body);
  shared_->submit(std::move(item));
}

void PdfObjectWriter::stream(int id, std::string data, std::string dict) {
  Item item;
  item.kind = Item::Stream;
  item.id = id;
  item.data = std::move(data);
  item.dict = std::move(dict);
  shared_->submit(std::move(item));
}

void PdfObjectWriter::finish(int root, int info) {
  Item item;
  item.kind = Item::Finish;
  item.id = root;
  item.info = info;
  item.count = reserved_;
  shared_->submit(std::move(item));
  shared_->stop(false);
}

std::string PdfObjectWriter::recycled() { return shared_->spare(); }

}  // namespace kw::report

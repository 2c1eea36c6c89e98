// A temporary file of our own for spooled data: created exclusively under a unique name in
// the user's temp folder, read and written at given offsets, gone when the object ends. On
// POSIX the name is removed at once (the open file lives on); on Windows the file is opened
// delete-on-close, so that even a killed process leaves nothing behind.
//
// Positioned reads and writes need no shared file position: one thread may write while
// another reads what was written before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw::report {

class SpoolFile {
 public:
  // Throws Io when no file can be created.
  SpoolFile();
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Throws Io on failure (a full disk), or when fewer bytes than asked can be read.
  void write(std::uint64_t offset, const void* data, std::size_t size);
  void read(std::uint64_t offset, void* data, std::size_t size) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The twins' failures, in the installation's language; the system's reason goes in as a
// detail, as it comes.
std::string SpoolCannotCreateText(std::string_view folder, std::string_view reason);
std::string SpoolCannotWriteText(std::string_view reason);
std::string SpoolDamagedText();

}  // namespace kw::report

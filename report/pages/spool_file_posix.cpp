/*
 * Keeps spooled data in a nameless temporary file. The constructor creates it and drops its name,
 * write and read repeat positioned calls until the whole size has moved, and the destructor closes
 * the descriptor.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/error.h"
#include "report/pages/spool_file.h"

namespace kw::report {

SpoolFile::SpoolFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kwpages-XXXXXX";
  // mkostemp puts the unique name over the X's in place, so it needs a writable, null-terminated
  // copy; pattern stays intact for the error text.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL with a unique name, mode 0600
  if (fd_ < 0) throw Error(ErrorKind::Io, SpoolCannotCreateText(pattern, std::strerror(errno)));
  unlink(name.data());
}

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) close(fd_);
}

void SpoolFile::write(std::uint64_t offset, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error(ErrorKind::Io, SpoolCannotWriteText(std::strerror(errno)));
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void SpoolFile::read(std::uint64_t offset, void* data, std::size_t size) const {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file: without this test, reading past the written data would loop forever.
    if (n <= 0) throw Error(ErrorKind::Io, SpoolDamagedText());
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

}  // namespace kw::report

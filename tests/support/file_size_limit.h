// Test helper (POSIX): a full disk for the life of a scope. Writes that would grow any file
// of this process past `bytes` fail (EFBIG) instead of raising SIGXFSZ; the earlier limit and
// signal handling are back at the end of the scope.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace kw::testing {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit before_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace kw::testing

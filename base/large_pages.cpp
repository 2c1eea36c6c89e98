/*
 * Asks Linux to back a buffer with huge pages, and does nothing elsewhere.
 */
#include "base/large_pages.h"

#ifdef __linux__
#include <sys/mman.h>

#include <cstdint>
#endif

namespace kw {

void AdviseLargePages(char* data, size_t size) {
#ifdef __linux__
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  // Rounds inward to whole blocks: a buffer from 3 to 9 MiB gives 4 to 8 MiB.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace kw

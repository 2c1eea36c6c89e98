// Advice for a large buffer written once from front to back (a packet composed or received
// whole): on large pages its first writes fault once per 2 MiB instead of once per 4 KiB
// page. Advice only; nothing changes where the system does not take it (Windows).
#pragma once

#include <cstddef>

namespace kw {

void AdviseLargePages(char* data, size_t size);

}  // namespace kw

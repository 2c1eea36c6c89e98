#include "base/file_replace.h"

#include <cerrno>
#include <fstream>

namespace kw {

namespace fs = std::filesystem;

fs::path PartPathOf(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

namespace {

// Renames the written `part` over `target`; removes it when that fails.
bool Commit(const fs::path& part, const fs::path& target, std::error_code& ec) {
  fs::rename(part, target, ec);
  if (!ec) return true;
  std::error_code ignored;
  fs::remove(part, ignored);
  return false;
}

}  // namespace

bool WriteFileReplacing(const fs::path& target, std::string_view bytes, std::error_code& ec) {
  const fs::path part = PartPathOf(target);
  {
    errno = 0;
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) {
      // The stream keeps no reason of its own: the system's last one, where it left one.
      ec = errno ? std::error_code(errno, std::generic_category())
                 : std::make_error_code(std::errc::io_error);
      std::error_code ignored;
      fs::remove(part, ignored);
      return false;
    }
  }
  return Commit(part, target, ec);
}

bool MoveFileReplacing(const fs::path& from, const fs::path& target, std::error_code& ec) {
  fs::rename(from, target, ec);
  if (!ec) return true;
  // Another file system, or a platform that does not replace on rename: a copy is not
  // atomic, so it goes beside the target first and only a whole copy replaces it.
  const fs::path part = PartPathOf(target);
  ec.clear();
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return false;
  }
  if (!Commit(part, target, ec)) return false;
  std::error_code ignored;
  fs::remove(from, ignored);
  return true;
}

}  // namespace kw

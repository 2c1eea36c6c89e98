// Files replaced whole. A new version is written under a temporary name beside its target
// (the target's name + ".part") and renamed over it at the end, so that a failure at any
// step (a full disk, a dropped share) leaves the earlier file as it was and no partial file
// behind. Callers turn the system's reason into their own translated text.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kw {

// The temporary name beside `target` that the functions below write first.
std::filesystem::path PartPathOf(const std::filesystem::path& target);

// Writes `bytes` as the file `target`, whole or not at all. False with `ec` set on failure.
bool WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes, std::error_code& ec);

// Moves the finished file `from` to `target`, replacing any file there: renamed where the
// system can; where it cannot (another volume), copied to the temporary name beside
// `target` and that renamed over it. `from` is gone on success and left on failure.
bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& target,
                       std::error_code& ec);

}  // namespace kw

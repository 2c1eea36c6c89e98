// Reading a small file of the installation whole, without writing or locking it: open,
// read, close. Paths are the installation's Windows-style texts (UTF-8, backslashes);
// natively a backslash is read as '/'.
#pragma once

#include <cstddef>
#include <string>

namespace kw {

// Reads the file into `bytes`. False, with `bytes` empty, when the file is missing, cannot
// be read, or holds more than `maxBytes` bytes.
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* bytes);

}  // namespace kw

// SHA-256 digests: a fixed-size name for a large block of bytes, so that code which only
// needs to recognise bytes seen before (pictures from a field, one per row) keeps 32 bytes
// instead of the block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

}  // namespace kw

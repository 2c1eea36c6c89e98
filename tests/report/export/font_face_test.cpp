#include "report/export/font_face.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kw::report {
namespace {

constexpr std::uint32_t kNameTag = 'n' | 'a' << 8 | 'm' << 16 | 'e' << 24;  // as GetFontData takes it

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutRecord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t offset, std::uint32_t length) {
  b[at] = 'n', b[at + 1] = 'a', b[at + 2] = 'm', b[at + 3] = 'e';
  Put32(b, at + 8, offset);
  Put32(b, at + 12, length);
}

// A collection of two faces. Face 0's directory (at 56) names a table that is not the one
// looked for; face 1 lies at `face1`. A name record pointing at the wanted table sits at
// byte 40, outside every directory: where a directory offset just below 2^32 lands once
// "offset + 12" wraps in 32 bits, so a reader that adds before it compares finds it there.
std::vector<std::uint8_t> Collection(std::uint32_t face1, std::uint32_t tableOffset = 84,
                                     std::uint32_t tableLength = 8) {
  std::vector<std::uint8_t> b(100, 0);
  b[0] = 't', b[1] = 't', b[2] = 'c', b[3] = 'f', b[5] = 1;
  Put32(b, 8, 2);
  Put32(b, 12, 56);
  Put32(b, 16, face1);
  PutRecord(b, 40, 84, 8);
  b[57] = 1, b[61] = 1;  // face 0: one table
  PutRecord(b, 68, 92, 8);
  for (int i = 0; i < 8; ++i) b[84 + i] = static_cast<std::uint8_t>("WANTED!!"[i]);
  for (int i = 0; i < 8; ++i) b[92 + i] = static_cast<std::uint8_t>("OTHERxx!"[i]);
  if (face1 == 20) {  // a sound face 1: its directory right after the offsets
    b[25] = 1;
    PutRecord(b, 32, tableOffset, tableLength);
  }
  return b;
}

TEST(FontCollection, DamagedOffsetsNearTwoToThe32NeverReadOutsideTheFile) {
  const std::vector<std::uint8_t> wanted = {'W', 'A', 'N', 'T', 'E', 'D', '!', '!'};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    unsigned face;
  } cases[] = {
      {"sound collection: face 1 holds the table", Collection(20), 1},
      {"face offset 2^32-4: +12 wraps to 8", Collection(0xFFFFFFFCu), 0},
      {"face offset 2^32-1", Collection(0xFFFFFFFFu), 0},
      {"face offset 2^32-8: +4 wraps to 0xFFFFFFFC", Collection(0xFFFFFFF8u), 0},
      {"face offset 2^32-12: +12 wraps to 0", Collection(0xFFFFFFF4u), 0},
      {"face offset just past the end", Collection(89), 0},
      {"table offset 2^32-4", Collection(20, 0xFFFFFFFCu), 0},
      {"table length 2^32-4", Collection(20, 84, 0xFFFFFFFCu), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FaceIndexInCollection(c.bytes, kNameTag, wanted), c.face) << c.what;

  // A face count far beyond the offsets present, and a table count beyond the directory.
  std::vector<std::uint8_t> b = Collection(20);
  Put32(b, 8, 0xFFFFFFFFu);
  b[24] = 0xFF, b[25] = 0xFF;
  EXPECT_EQ(FaceIndexInCollection(b, kNameTag, wanted), 1u);
}

}  // namespace
}  // namespace kw::report

/*
 * Compares SHA-256 digests, turned into hex text, with known values for inputs from empty to 1000
 * bytes.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kw {
namespace {

// Two lowercase digits per byte, the form the expected texts use; the zero padding keeps a byte of
// 7 as "07". The buffer's third char holds the terminator.
std::string Hex(const Sha256Digest& d) {
  std::string s;
  char buf[3];
  for (auto b : d) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

// Published vectors, and lengths around the padding's block edges (55, 56, 64 bytes).
TEST(Sha256, KnownDigests) {
  // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 bytes still fit one 64-byte
  // block, 56 need a second.
  struct Case {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Sha256(c.bytes)), c.digest) << c.bytes.size() << " bytes";
}

}  // namespace
}  // namespace kw

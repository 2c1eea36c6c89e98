// The bound on each message from a PostgreSQL database, over streams cut every way.
#include "appserver/pg_relay.h"

#include <gtest/gtest.h>

#include <string>

namespace kw::appserver {
namespace {

// The length is big-endian and counts its own four bytes but not the type byte: a 257-byte body
// gives 261, sent as 00 00 01 05.
std::string Message(char type, const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size() + 4);
  std::string m(1, type);
  for (int shift : {24, 16, 8, 0}) m += static_cast<char>(n >> shift);
  return m + body;
}

// The explicit sizes keep the zero bytes, at which a plain literal would end.
const std::string kSasl = std::string("\0\0\0\x0a", 4) +
                          std::string("SCRAM-SHA-256-PLUS\0SCRAM-SHA-256\0\0", 34);
// Process id, then secret, both big-endian; the secret's bytes above 0x7f would show up a
// sign-extending decode.
const std::string kKey("\x01\x02\x03\x04\xa0\xb0\xc0\xd0", 8);

// Offers `stream` in pieces of `piece` bytes as a relay would, keeping what was not cleared;
// returns what was cleared for forwarding.
std::string Relay(MessageBound& bound, const std::string& stream, size_t piece) {
  std::string held, forwarded;
  // Once the state leaves Open nothing more is offered, so a row after a refused message must not
  // appear in the result.
  for (size_t at = 0; at < stream.size() && bound.state() == MessageBound::State::Open; at += piece) {
    held += stream.substr(at, piece);
    // Uncleared bytes are offered again with the next piece. The forwarded bytes are copied from
    // `held` after the call, so a name rewritten in place shows in them.
    size_t cleared = bound.clear(held.data(), held.size());
    forwarded += held.substr(0, cleared);
    held.erase(0, cleared);
  }
  return forwarded;
}

TEST(MessageBoundTest, ClearsWholeMessagesWithinTheBoundAndStopsAtTheFirstPastIt) {
  const std::string row = Message('D', std::string(257, 'x'));  // the bound's length exactly
  const std::string start = Message('R', kSasl) + Message('K', kKey) + Message('Z', "I");
  std::string renamed = start;
  // Both names are 18 characters, so the message's length field stays right.
  renamed.replace(renamed.find("SCRAM-SHA-256-PLUS"), 18, "none-channel-bound");
  const struct {
    const char* name;
    std::string stream;
    bool hide;
    std::string forwarded;
    MessageBound::State state;
    char refused;
  } cases[] = {
      {"within the bound", start + row, false, start + row, MessageBound::State::Open, 0},
      {"a row one byte past", start + row + Message('D', std::string(258, 'x')) + row, false, start + row,
       MessageBound::State::TooLarge, 'D'},
      {"channel binding hidden", start + row, true, renamed + row, MessageBound::State::Open, 0},
      {"a length below its own size", start + std::string("E\0\0\0\x03", 5) + row, false, start,
       MessageBound::State::Malformed, 0},
  };
  for (const auto& c : cases) {
    // One-byte pieces split every header; 4096 exceeds each stream, so it arrives whole.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      MessageBound bound(261);
      if (c.hide) bound.hideChannelBinding();
      EXPECT_EQ(Relay(bound, c.stream, piece), c.forwarded);
      EXPECT_EQ(bound.state(), c.state);
      EXPECT_EQ(bound.state() == MessageBound::State::TooLarge ? bound.refusedType() : 0, c.refused);
      uint32_t pid = 0, secret = 0;
      // The key message is in `start`, so it has passed before any refusal and must be readable in
      // every case.
      ASSERT_TRUE(bound.cancelKey(&pid, &secret));
      EXPECT_EQ(pid, 0x01020304u);
      EXPECT_EQ(secret, 0xa0b0c0d0u);
    }
  }
}

}  // namespace
}  // namespace kw::appserver

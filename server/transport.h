// One remote call on the wire: connect to a numeric IPv4 address, send one request frame,
// read one reply frame, close. The connection is closed on every path, failures included,
// so no call ever leaves a socket behind for the next one. The exchange is written here
// once; the platform's socket is in server/socket.h and its twins.
#pragma once

#include <string>

#include "base/error.h"
#include "wire/frame.h"

namespace kw {

struct TransportOptions {
  int connectTimeoutMs = 5000;
  // One deadline for sending the whole request, then one for receiving the whole reply (a
  // large result may take the server a while to compose).
  int ioTimeoutMs = 120000;
  FrameLimits limits;
};

// Returns the whole reply frame (header and payload, the header already checked). Raises
// kw::Error(Io) naming address and port when the server cannot be reached or the
// exchange breaks off, kw::Error(Protocol) naming them for a malformed reply header.
std::string ExchangeFrames(const std::string& address, int port, const std::string& requestFrame,
                           const TransportOptions& options = {});

// The same exchange, the reply decoded: its data packet (a large byte-array argument) is
// received into a buffer of its own, which becomes the argument's bytes without a copy.
// Raises kw::Error(Protocol) naming address and port for a reply that does not decode.
Reply ExchangeReply(const std::string& address, int port, const std::string& requestFrame,
                    const TransportOptions& options = {});

// "application server at <address>:<port>: <what>", in the installation's language.
std::string ServerFailedText(const std::string& address, int port, const std::string& what);

// The error for a reply from that server which does not decode; `reason` is the decoder's.
Error MalformedReply(const std::string& address, int port, const std::string& reason);

}  // namespace kw

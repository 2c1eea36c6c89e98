#include "server/transport.h"

#include <algorithm>
#include <chrono>

#include "base/error.h"
#include "base/ui_text.h"
#include "server/socket.h"

namespace kw {

namespace {

using net::Clock;
using net::IoStep;

[[noreturn]] void Fail(const std::string& address, int port, const std::string& what) {
  throw Error(ErrorKind::Io, ServerFailedText(address, port, what));
}

// A server that cannot be reached has a text of its own: the user can act on it.
[[noreturn]] void Unreachable(const std::string& address, int port, const std::string& what) {
  throw Error(ErrorKind::Io, FormatText(UiText("ServerUnreachable",
                                               "The application server at {1}:{2} cannot be reached: {3}"),
                                        {address, std::to_string(port), what}));
}

// "(header, 10 of 12 bytes)": how far a reply came before it broke off.
std::string HowFar(bool header, size_t got, size_t n) {
  return FormatText(header ? UiText("ServerReplyHeaderSoFar", "header, {1} of {2} bytes")
                           : UiText("ServerReplyPayloadSoFar", "payload, {1} of {2} bytes"),
                    {std::to_string(got), std::to_string(n)});
}

// Sets `buffer`'s size to n without writing its new bytes: they are received over. (The
// size handed to the callback may be the new capacity, so n is returned as it is.)
void Resize(std::string& buffer, size_t n) {
  buffer.resize_and_overwrite(n, [n](char*, size_t) { return n; });
}

// Receives buffer[from, buffer.size()) in place.
void Receive(net::Socket& s, std::string& buffer, size_t from, Clock::time_point deadline,
             const std::string& address, int port, bool header, size_t start, size_t total) {
  size_t got = from;
  while (got < buffer.size()) {
    if (!s.wait(true, deadline))
      Fail(address, port,
           FormatText(UiText("ServerReplyTimeout", "no whole reply within the time limit ({1})"),
                      {HowFar(header, got - start, total)}));
    IoStep r = s.receive(&buffer[got], buffer.size() - got);
    switch (r.kind) {
      case IoStep::Done: got += r.bytes; break;
      case IoStep::Closed:
        Fail(address, port,
             FormatText(UiText("ServerClosedEarly", "connection closed before the whole reply arrived ({1})"),
                        {HowFar(header, got - start, total)}));
      case IoStep::Failed:
        Fail(address, port, FormatText(UiText("ServerReceiveFailed", "receive failed: {1}"), {r.reason}));
      default: break;
    }
  }
}

}  // namespace

std::string ExchangeFrames(const std::string& address, int port, const std::string& requestFrame,
                           const TransportOptions& options) {
  net::Socket s;
  if (address.empty()) Fail(address, port, UiText("ServerNoAddress", "no server address configured"));
  if (!s.setAddress(address))
    Fail(address, port,
         FormatText(UiText("ServerNotNumeric", "'{1}' is not a numeric IPv4 address"), {address}));
  if (port <= 0 || port > 65535) Fail(address, port, UiText("ServerPortRange", "port out of range 1..65535"));
  std::string reason = s.create();
  if (!reason.empty())
    Fail(address, port,
         FormatText(UiText("ServerCannotCreateSocket", "cannot create a socket: {1}"), {reason}));
  IoStep connected = s.connect(static_cast<uint16_t>(port), options.connectTimeoutMs);
  if (connected.kind == IoStep::TimedOut)
    Unreachable(address, port,
                FormatText(UiText("ServerConnectTimeout", "no answer within {1} ms"),
                           {std::to_string(options.connectTimeoutMs)}));
  if (connected.kind != IoStep::Done) Unreachable(address, port, connected.reason);

  // One deadline for the whole request and one for the whole reply: a peer that trickles
  // bytes cannot stretch the call beyond them.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  size_t sent = 0;
  while (sent < requestFrame.size()) {
    if (!s.wait(false, deadline)) Fail(address, port, UiText("ServerSendTimeout", "send timed out"));
    IoStep r = s.send(requestFrame.data() + sent, requestFrame.size() - sent);
    if (r.kind == IoStep::Done) sent += r.bytes;
    else if (r.kind != IoStep::Again)
      Fail(address, port, FormatText(UiText("ServerSendFailed", "send failed: {1}"), {r.reason}));
  }

  std::string frame;
  deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  Resize(frame, kFrameHeaderSize);
  Receive(s, frame, 0, deadline, address, port, true, 0, kFrameHeaderSize);
  FrameHeader h{};
  // The whole frame must have a size in this process (32 bits in the shipping build).
  FrameLimits limits = options.limits;
  limits.maxPayload = std::min(limits.maxPayload, SIZE_MAX - kFrameHeaderSize);
  try {
    h = DecodeHeader(frame, limits);
  } catch (const Error& e) {
    throw MalformedReply(address, port, e.what());
  }
  // The payload is received straight into the frame's buffer, never zero-filled first. The
  // length the header names (already within the reply limit) is taken whole only once the
  // first step of it has come, so that a server must send before the client reserves what
  // it claims; a large reply is thus copied once, by its first step, and never regrown.
  constexpr size_t kFirstStep = 1u << 20;
  const size_t whole = kFrameHeaderSize + static_cast<size_t>(h.payloadLength);
  const size_t first = std::min(whole, kFrameHeaderSize + kFirstStep);
  Resize(frame, first);
  Receive(s, frame, kFrameHeaderSize, deadline, address, port, false, kFrameHeaderSize, h.payloadLength);
  if (first < whole) {
    Resize(frame, whole);
    Receive(s, frame, first, deadline, address, port, false, kFrameHeaderSize, h.payloadLength);
  }
  return frame;
}

std::string ServerFailedText(const std::string& address, int port, const std::string& what) {
  return FormatText(UiText("ServerFailed", "application server at {1}:{2}: {3}"),
                    {address, std::to_string(port), what});
}

Error MalformedReply(const std::string& address, int port, const std::string& reason) {
  return Error(
      ErrorKind::Protocol,
      ServerFailedText(address, port,
                       FormatText(UiText("ServerMalformedReply", "the reply is malformed: {1}"), {reason})));
}

}  // namespace kw

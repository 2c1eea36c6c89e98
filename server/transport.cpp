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

// Appends exactly n bytes to `out`, received straight into its tail. It grows as bytes
// arrive (at most doubling what has come), so that a length claimed by the peer is never
// allocated up front.
void ReadExact(net::Socket& s, std::string& out, size_t n, Clock::time_point deadline,
               const std::string& address, int port, bool header) {
  constexpr size_t kStep = 65536;
  const size_t start = out.size();
  size_t got = 0;
  while (got < n) {
    if (!s.wait(true, deadline))
      Fail(address, port,
           FormatText(UiText("ServerReplyTimeout", "no whole reply within the time limit ({1})"),
                      {HowFar(header, got, n)}));
    size_t want = std::min(n - got, std::max(kStep, got));
    if (out.size() < start + got + want) out.resize(start + got + want);
    IoStep r = s.receive(&out[start + got], want);
    switch (r.kind) {
      case IoStep::Done: got += r.bytes; break;
      case IoStep::Closed:
        Fail(address, port,
             FormatText(UiText("ServerClosedEarly", "connection closed before the whole reply arrived ({1})"),
                        {HowFar(header, got, n)}));
      case IoStep::Failed:
        Fail(address, port, FormatText(UiText("ServerReceiveFailed", "receive failed: {1}"), {r.reason}));
      default: break;
    }
  }
  out.resize(start + n);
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
  ReadExact(s, frame, kFrameHeaderSize, deadline, address, port, true);
  FrameHeader h{};
  try {
    h = DecodeHeader(frame, options.limits);
  } catch (const Error& e) {
    throw MalformedReply(address, port, e.what());
  }
  ReadExact(s, frame, h.payloadLength, deadline, address, port, false);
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

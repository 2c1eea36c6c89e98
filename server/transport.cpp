#include "server/transport.h"

#include <algorithm>
#include <chrono>

#include "base/error.h"
#include "base/large_pages.h"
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

// One call on the wire: connected, the request sent and the reply's header read and
// checked by the constructor; then the payload, received by the caller's plan.
class Call {
 public:
  Call(const std::string& address, int port, const std::string& requestFrame, const TransportOptions& options)
      : address_(address), port_(port) {
    if (address.empty()) Fail(address, port, UiText("ServerNoAddress", "no server address configured"));
    if (!s_.setAddress(address))
      Fail(address, port,
           FormatText(UiText("ServerNotNumeric", "'{1}' is not a numeric IPv4 address"), {address}));
    if (port <= 0 || port > 65535)
      Fail(address, port, UiText("ServerPortRange", "port out of range 1..65535"));
    std::string reason = s_.create();
    if (!reason.empty())
      Fail(address, port,
           FormatText(UiText("ServerCannotCreateSocket", "cannot create a socket: {1}"), {reason}));
    IoStep connected = s_.connect(static_cast<uint16_t>(port), options.connectTimeoutMs);
    if (connected.kind == IoStep::TimedOut)
      Unreachable(address, port,
                  FormatText(UiText("ServerConnectTimeout", "no answer within {1} ms"),
                             {std::to_string(options.connectTimeoutMs)}));
    if (connected.kind != IoStep::Done) Unreachable(address, port, connected.reason);

    // One deadline for the whole request and one for the whole reply: a peer that trickles
    // bytes cannot stretch the call beyond them.
    deadline_ = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
    size_t sent = 0;
    while (sent < requestFrame.size()) {
      if (!s_.wait(false, deadline_)) Fail(address, port, UiText("ServerSendTimeout", "send timed out"));
      IoStep r = s_.send(requestFrame.data() + sent, requestFrame.size() - sent);
      if (r.kind == IoStep::Done) sent += r.bytes;
      else if (r.kind != IoStep::Again)
        Fail(address, port, FormatText(UiText("ServerSendFailed", "send failed: {1}"), {r.reason}));
    }

    deadline_ = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
    Resize(headerBytes_, kFrameHeaderSize);
    receive(headerBytes_.data(), kFrameHeaderSize);
    // The whole frame must have a size in this process (32 bits in the shipping build).
    FrameLimits limits = options.limits;
    limits.maxPayload = std::min(limits.maxPayload, SIZE_MAX - kFrameHeaderSize);
    try {
      header_ = DecodeHeader(headerBytes_, limits);
    } catch (const Error& e) {
      throw MalformedReply(address, port, e.what());
    }
    inHeader_ = false;
    got_ = 0;
  }

  const FrameHeader& header() const { return header_; }
  const std::string& headerBytes() const { return headerBytes_; }
  size_t payloadLength() const { return header_.payloadLength; }

  // Appends the next n bytes of the payload to `buffer`, received straight into it and never
  // zero-filled first. The room is taken in two steps, the first megabyte and, once that has
  // come, the rest: a server must send before the client reserves what it claims (within
  // the reply limit), and a large part is copied once, by its first megabyte; the rest is
  // written once from front to back, so it takes large pages where the system gives them.
  void append(std::string& buffer, size_t n) {
    constexpr size_t kFirstStep = 1u << 20;
    const size_t start = buffer.size(), first = std::min(n, kFirstStep);
    Resize(buffer, start + first);
    receive(&buffer[start], first);
    if (first < n) {
      Resize(buffer, start + n);
      AdviseLargePages(&buffer[start + first], n - first);
      receive(&buffer[start + first], n - first);
    }
  }

  [[noreturn]] void malformed(const Error& e) const { throw MalformedReply(address_, port_, e.what()); }

 private:
  void receive(char* data, size_t n) {
    const size_t total = inHeader_ ? kFrameHeaderSize : header_.payloadLength;
    for (size_t done = 0; done < n;) {
      if (!s_.wait(true, deadline_))
        Fail(address_, port_,
             FormatText(UiText("ServerReplyTimeout", "no whole reply within the time limit ({1})"),
                        {HowFar(inHeader_, got_, total)}));
      IoStep r = s_.receive(data + done, n - done);
      switch (r.kind) {
        case IoStep::Done:
          done += r.bytes;
          got_ += r.bytes;
          break;
        case IoStep::Closed:
          Fail(address_, port_,
               FormatText(
                   UiText("ServerClosedEarly", "connection closed before the whole reply arrived ({1})"),
                   {HowFar(inHeader_, got_, total)}));
        case IoStep::Failed:
          Fail(address_, port_, FormatText(UiText("ServerReceiveFailed", "receive failed: {1}"), {r.reason}));
        default: break;
      }
    }
  }

  net::Socket s_;
  const std::string& address_;
  int port_;
  Clock::time_point deadline_;
  std::string headerBytes_;
  FrameHeader header_{};
  bool inHeader_ = true;
  size_t got_ = 0;  // of the header, then of the payload
};

}  // namespace

std::string ExchangeFrames(const std::string& address, int port, const std::string& requestFrame,
                           const TransportOptions& options) {
  Call call(address, port, requestFrame, options);
  std::string frame = call.headerBytes();
  call.append(frame, call.payloadLength());
  return frame;
}

Reply ExchangeReply(const std::string& address, int port, const std::string& requestFrame,
                    const TransportOptions& options) {
  // A byte array this large (the data packet) is received into a buffer of its own.
  constexpr size_t kApart = 64 * 1024;
  Call call(address, port, requestFrame, options);
  const size_t total = call.payloadLength();
  std::string head;
  BytesArgument found;
  bool apart = false;
  if (call.header().kind == FrameKind::ReplyOk) {
    // The arguments before the packet are read until its length is seen (they are small:
    // the user information and the statement).
    call.append(head, std::min(total, kApart));
    while (!(apart = FindBytesArgument(head, total, kApart, options.limits, &found)) && head.size() < total)
      call.append(head, std::min(total - head.size(), head.size()));
  } else {
    call.append(head, total);
  }
  try {
    if (!apart) return DecodeReplyPayload(call.header().kind, head, options.limits);
    const size_t bytesEnd = found.offset + found.length;
    std::string bytes = head.substr(found.offset, found.length);
    call.append(bytes, found.length - bytes.size());
    std::string after = head.size() > bytesEnd ? head.substr(bytesEnd) : std::string();
    call.append(after, total - std::max(head.size(), bytesEnd));
    head.resize(found.offset);
    return DecodeReplyParts(head, std::move(bytes), after, found, options.limits);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::Protocol) throw;
    call.malformed(e);
  }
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

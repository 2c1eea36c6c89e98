// The socket connection component (sc1): where the application server is, and late-bound
// remote calls by method name with every argument passed by reference.
//
// Each call connects, exchanges one request and one reply, and disconnects, on every path:
// a failed call leaves no open connection behind, so the next call starts afresh. (The
// pattern this replaces reused a connection that a failure had left open.)
#pragma once

#include <string>
#include <vector>

#include "server/transport.h"
#include "ui/component.h"
#include "wire/guid.h"
#include "wire/variant.h"

namespace kw {

class SocketConnection : public ui::Component {
 public:
  SocketConnection(ui::Component* owner, std::string name);

  // Dotted IPv4 address; a host name is never looked up. Empty until set.
  const std::string& address() const { return address_; }
  void setAddress(const std::string& address) { address_ = address; }
  int port() const { return port_; }  // 211 until set
  void setPort(int port) { port_ = port; }
  const Guid& serverGuid() const { return guid_; }
  void setServerGuid(const Guid& guid) { guid_ = guid; }
  // Empty text clears the identifier; any other text must be a braced GUID (Conversion
  // error otherwise, the identifier unchanged).
  void setServerGuidText(const std::string& text);

  // True only while a call is under way.
  bool connected() const { return connected_; }
  // Nothing stays open between calls; kept for the component's interface.
  void close() { connected_ = false; }

  // Calls `method` on the server's module. Every argument is passed by reference: on
  // success each variable holds what the server left in it. Raises kw::Error(Io) when the
  // server cannot be reached, kw::Error(Server) with the server's text for an error reply,
  // kw::Error(Protocol) for a malformed reply.
  void call(const std::string& method, const std::vector<Variant*>& args);

  TransportOptions& options() { return options_; }
  // Number of calls that reached the stage of connecting (tests check fresh connects).
  int connectCount() const { return connects_; }

 private:
  std::string address_;
  int port_ = 211;
  Guid guid_;
  bool connected_ = false;
  int connects_ = 0;
  TransportOptions options_;
};

}  // namespace kw

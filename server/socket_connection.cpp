/*
 * Turns a method name and a list of variables into one request frame, has it exchanged on a fresh
 * connection and writes the reply's arguments back into the same variables. Address, port and GUID
 * must be set beforehand.
 */
#include "server/socket_connection.h"

#include "base/error.h"
#include "base/ui_text.h"
#include "wire/frame.h"

namespace kw {

SocketConnection::SocketConnection(ui::Component* owner, std::string name)
    : ui::Component(owner, std::move(name),
                    {"TSocketConnection", "TStreamedConnection", "TDispatchConnection", "TCustomRemoteServer",
                     "TCustomConnection", "TComponent"}) {}

void SocketConnection::setServerGuidText(const std::string& text) {
  // Parse raises before the assignment, which keeps the former identifier.
  guid_ = text.empty() ? Guid() : Guid::Parse(text);
}

void SocketConnection::call(const std::string& method, const std::vector<Variant*>& args) {
  Request request;
  request.server = guid_;
  request.method = method;
  // The request holds copies; the caller's variables stay untouched until a valid reply is in.
  for (const Variant* a : args) request.args.push_back(*a);
  std::string frame = EncodeRequest(request);

  struct Connected {  // marks the call as under way and clears the mark on every path
    bool& flag;
    explicit Connected(bool& f) : flag(f) { flag = true; }
    ~Connected() { flag = false; }
  } mark(connected_);
  ++connects_;
  Reply reply = ExchangeReply(address_, port_, frame, options_);
  if (!reply.ok) throw Error(ErrorKind::Server, reply.error);  // the server's own words
  // Checked before the first write-back, so that a reply of 2 arguments to a call of 3 changes
  // none of them.
  if (reply.args.size() != args.size())
    throw MalformedReply(
        address_, port_,
        FormatText(UiText("ServerReplyArgCount", "{1}: the reply holds {2} arguments, the call passed {3}"),
                   {method, std::to_string(reply.args.size()), std::to_string(args.size())}));
  for (size_t i = 0; i < args.size(); ++i) *args[i] = std::move(reply.args[i]);
}

}  // namespace kw

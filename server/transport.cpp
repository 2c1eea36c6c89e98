#include "server/transport.h"

namespace kw {

std::string EndpointError(const std::string& address, int port, const std::string& what) {
  return "application server at " + address + ":" + std::to_string(port) + ": " + what;
}

}  // namespace kw

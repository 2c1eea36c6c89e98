#include "base/error.h"

namespace kw {

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Conversion: return "conversion";
    case ErrorKind::Index: return "index";
    case ErrorKind::Io: return "io";
    case ErrorKind::Protocol: return "protocol";
    case ErrorKind::Server: return "server";
    case ErrorKind::Template: return "template";
    case ErrorKind::Script: return "script";
    case ErrorKind::Automation: return "automation";
    case ErrorKind::State: return "state";
    case ErrorKind::Internal: return "internal";
  }
  return "unknown";
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    if (*e.what()) return e.what();
    if (e.kind() == ErrorKind::Server) return "The application server reported an error without a text.";
    return std::string("An error without a text (") + ErrorKindName(e.kind()) + ").";
  } catch (const std::exception& e) {
    if (*e.what()) return e.what();
    return "An error without a text.";
  } catch (...) {
  }
  return "Unexpected error.";
}

}  // namespace kw

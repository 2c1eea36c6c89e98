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

}  // namespace kw

/*
 * Turns command-line arguments into RunOptions and back, and runs the server from start to stop.
 * RunServer settles the log first, because later failures are written to it, then starts
 * networking, loads the configuration, builds the Service with a Listener over it and opens the
 * record file if one is asked for. It binds before it calls listening, and then blocks in
 * listener.run() until another thread or a handler stops it.
 */
#include "appserver/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "appserver/net.h"

namespace kw::appserver {

namespace {

// Files named on the command line, in UTF-8 (the Windows side converts its wide
// arguments), so that any folder name works.
std::FILE* OpenAppend(const std::string& path) {
#ifdef _WIN32
  return _wfopen(std::filesystem::u8path(path).wstring().c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "a");
#endif
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

bool ParseRunOptions(const std::vector<std::string>& args, size_t from, RunOptions* out, std::string* error) {
  RunOptions o;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option takes a value, so an argument standing last is a fault whatever it is: a final
    // "--port" needs a value, a final "x" is unexpected.
    if (i + 1 >= args.size()) {
      *error = a.rfind("--", 0) == 0 ? "option " + a + " needs a value" : "unexpected argument " + a;
      return false;
    }
    const std::string& value = args[++i];
    if (a == "--config") o.configPath = value;
    else if (a == "--record") o.recordPath = value;
    else if (a == "--log") o.logPath = value;
    else if (a == "--port") {
      char* end = nullptr;
      o.port = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "80x" leaves *end at 'x'. An empty
      // value leaves *end at zero and needs its own test; an overflowing number comes back as
      // LONG_MAX and fails the range.
      if (value.empty() || *end || o.port < 0 || o.port > 65535) {
        *error = "--port needs a number from 0 to 65535";
        return false;
      }
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (o.configPath.empty()) {
    *error = "--config FILE is required";
    return false;
  }
  *out = o;
  return true;
}

std::vector<std::string> RunArguments(const RunOptions& o) {
  std::vector<std::string> args = {"--config", o.configPath};
  // Port 0 is a given value and must survive the round trip; -1 stands for no option.
  if (o.port >= 0) args.insert(args.end(), {"--port", std::to_string(o.port)});
  if (!o.recordPath.empty()) args.insert(args.end(), {"--record", o.recordPath});
  if (!o.logPath.empty()) args.insert(args.end(), {"--log", o.logPath});
  return args;
}

int RunServer(const RunOptions& options, const std::function<void(Listener&)>& listening,
              const std::function<void()>& stopped) {
  // Declared outside the try block so that the log is still open when the handler at the end
  // writes to it.
  std::unique_ptr<std::FILE, FileCloser> logFile;
  std::FILE* log = stderr;
  if (!options.logPath.empty()) {
    logFile.reset(OpenAppend(options.logPath));
    if (!logFile) {
      std::fprintf(stderr, "kwappserver: cannot open log file %s: %s\n", options.logPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
    log = logFile.get();
  }
  try {
    net::StartUp();
    ServerConfig config = LoadConfig(options.configPath);
    if (options.port >= 0) config.port = static_cast<uint16_t>(options.port);
    Service service(config);
    Listener listener(service);
    listener.setLog(log);
    std::unique_ptr<std::FILE, FileCloser> record;
    if (!options.recordPath.empty()) {
      record.reset(OpenAppend(options.recordPath));
      if (!record) {
        std::fprintf(log, "kwappserver: cannot open record file %s: %s\n", options.recordPath.c_str(),
                     std::strerror(errno));
        return 1;
      }
      listener.setRecord(record.get());
    }
    listener.bind();
    // The line follows the callback so that whoever waits for it (an administrator, a
    // script) finds the service manager already told that the service runs.
    listening(listener);
    std::fprintf(log, "kwappserver listening on %s:%u\n", config.listen.c_str(),
                 static_cast<unsigned>(listener.boundPort()));
    // A log file is buffered and run() blocks, so without the flush this line could stay unseen
    // while the server runs.
    std::fflush(log);
    listener.run();
    if (stopped) stopped();
    std::fprintf(log, "kwappserver stopped\n");
    std::fflush(log);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(log, "kwappserver: %s\n", e.what());
    std::fflush(log);
    return 1;
  }
}

}  // namespace kw::appserver

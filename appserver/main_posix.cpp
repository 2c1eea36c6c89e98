// kwappserver: the reference application server.
//   kwappserver --config FILE [--port N] [--record FILE]
// Runs in the foreground, logs one line per request to stderr, stops on SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "appserver/listener.h"

namespace {

kw::appserver::Listener* g_listener = nullptr;

void OnSignal(int) {
  if (g_listener) g_listener->stop();
}

int Usage() {
  std::fprintf(stderr, "usage: kwappserver --config FILE [--port N] [--record FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, recordPath;
  long portOverride = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--config") configPath = argv[++i];
    else if (a == "--record") recordPath = argv[++i];
    else if (a == "--port") {
      char* end = nullptr;
      portOverride = std::strtol(argv[++i], &end, 10);
      if (*end || portOverride < 0 || portOverride > 65535) return Usage();
    } else {
      return Usage();
    }
  }
  if (configPath.empty()) return Usage();
  try {
    kw::appserver::ServerConfig config = kw::appserver::LoadConfig(configPath);
    if (portOverride >= 0) config.port = static_cast<uint16_t>(portOverride);
    kw::appserver::Service service(config);
    kw::appserver::Listener listener(service);
    std::FILE* record = nullptr;
    if (!recordPath.empty()) {
      record = std::fopen(recordPath.c_str(), "a");
      if (!record) {
        std::fprintf(stderr, "kwappserver: cannot open record file %s: %s\n", recordPath.c_str(),
                     std::strerror(errno));
        return 1;
      }
      listener.setRecord(record);
    }
    listener.bind();
    g_listener = &listener;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "kwappserver listening on %s:%u\n", config.listen.c_str(),
                 static_cast<unsigned>(listener.boundPort()));
    std::fflush(stderr);
    listener.run();
    g_listener = nullptr;
    if (record) std::fclose(record);
    std::fprintf(stderr, "kwappserver stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kwappserver: %s\n", e.what());
    return 1;
  }
}

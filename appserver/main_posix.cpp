// kwappserver: the reference application server.
//   kwappserver --config FILE [--port N] [--record FILE] [--log FILE]
// Runs in the foreground, logs one line per request to stderr (or the log file), stops on
// SIGTERM/SIGINT.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "appserver/run.h"

namespace {

kw::appserver::Listener* g_listener = nullptr;

void OnSignal(int) {
  if (g_listener) g_listener->stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kw::appserver::RunOptions options;
  std::string error;
  if (!kw::appserver::ParseRunOptions(args, 1, &options, &error)) {
    std::fprintf(
        stderr, "kwappserver: %s\nusage: kwappserver --config FILE [--port N] [--record FILE] [--log FILE]\n",
        error.c_str());
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return kw::appserver::RunServer(
      options,
      [](kw::appserver::Listener& listener) {
        g_listener = &listener;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
      },
      [] { g_listener = nullptr; });
}

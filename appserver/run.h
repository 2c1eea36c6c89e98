// What the server program does once started, the same on every platform: reads its
// options, loads the configuration, listens and serves until stopped. main_posix.cpp
// stops it on signals; main_win.cpp on the console's break keys or as a Windows service.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "appserver/listener.h"

namespace kw::appserver {

struct RunOptions {
  std::string configPath;
  std::string recordPath;  // requests recorded as JSON lines; empty = none
  std::string logPath;     // log lines appended there; empty = stderr
  long port = -1;          // overrides the config's port when >= 0
};

// Reads "--config FILE [--port N] [--record FILE] [--log FILE]" from args[from...];
// false with `error` set for a usage fault.
bool ParseRunOptions(const std::vector<std::string>& args, size_t from, RunOptions* out, std::string* error);

// The options in the form ParseRunOptions reads.
std::vector<std::string> RunArguments(const RunOptions& options);

// Serves until the listener is stopped; `listening` is called once it listens (from then on
// Listener::stop() may be called from any thread) and `stopped` after it has stopped, both
// on the calling thread. Returns 0, or 1 after writing the failure to the log.
int RunServer(const RunOptions& options, const std::function<void(Listener&)>& listening,
              const std::function<void()>& stopped = nullptr);

}  // namespace kw::appserver

// kwappserver.exe: the reference application server on Windows.
//   kwappserver --config FILE [--port N] [--record FILE] [--log FILE]
//       a console program: logs to stderr (or the log file), stops on Ctrl+C, Ctrl+Break
//       and when its console closes;
//   kwappserver install [--name NAME] --config FILE [--port N] [--record FILE] [--log FILE]
//       installs it as a Windows service that starts with the system (default name
//       kwappserver; files made absolute; the log defaults to kwappserver.log beside the
//       config file, as a service has no console);
//   kwappserver uninstall [--name NAME]
//       stops the service when it runs and removes it;
//   kwappserver service --name NAME --config FILE ...
//       what the service manager starts: serves until the service's stop request.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "appserver/run.h"
#include "base/text.h"

namespace {

using kw::appserver::Listener;
using kw::appserver::RunOptions;

const char kUsage[] =
    "usage: kwappserver --config FILE [--port N] [--record FILE] [--log FILE]\n"
    "       kwappserver install [--name NAME] --config FILE [--port N] [--record FILE] [--log FILE]\n"
    "       kwappserver uninstall [--name NAME]\n";
const char kDefaultName[] = "kwappserver";

std::wstring Wide(const std::string& s) { return kw::Utf8ToWide(s); }

std::string Utf8(const std::wstring& s) { return kw::WideToUtf8(s); }

std::string SystemErrorText(DWORD code) {
  std::string out = kw::SystemMessage(code);
  return (out.empty() ? "error" : out) + " (" + std::to_string(code) + ")";
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "kwappserver: %s: %s\n", what.c_str(), SystemErrorText(GetLastError()).c_str());
  return 1;
}

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments() {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

// One argument of a command line as the C runtime splits it again: quoted, with
// backslashes before a quote doubled.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::u8path(path), ec);
  return ec ? path : p.u8string();
}

// --name NAME at args[from], removed; the default otherwise.
std::string TakeName(std::vector<std::string>& args, size_t from) {
  for (size_t i = from; i + 1 < args.size(); ++i) {
    if (args[i] == "--name") {
      std::string name = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return name;
    }
  }
  return kDefaultName;
}

struct ScHandle {
  SC_HANDLE h;
  explicit ScHandle(SC_HANDLE handle) : h(handle) {}
  ~ScHandle() {
    if (h) CloseServiceHandle(h);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
};

int Install(const std::string& name, RunOptions options) {
  options.configPath = Absolute(options.configPath);
  if (!options.recordPath.empty()) options.recordPath = Absolute(options.recordPath);
  options.logPath =
      options.logPath.empty()
          ? (std::filesystem::u8path(options.configPath).parent_path() / "kwappserver.log").u8string()
          : Absolute(options.logPath);
  wchar_t exe[MAX_PATH * 4];
  DWORD len = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  if (len == 0 || len >= std::size(exe)) return Fail("cannot find the program's own path");
  std::wstring command = Quote(exe) + L" service --name " + Quote(Wide(name));
  for (const std::string& a : kw::appserver::RunArguments(options)) command += L" " + Quote(Wide(a));
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager.h) return Fail("cannot open the service manager");
  std::wstring wname = Wide(name);
  ScHandle service(CreateServiceW(manager.h, wname.c_str(), L"KW reference application server",
                                  SERVICE_QUERY_STATUS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr));
  if (!service.h) return Fail("cannot install the service " + name);
  std::printf("kwappserver: service %s installed; log %s\n", name.c_str(), options.logPath.c_str());
  return 0;
}

int Uninstall(const std::string& name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.h) return Fail("cannot open the service manager");
  ScHandle service(OpenServiceW(manager.h, Wide(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service.h) return Fail("cannot open the service " + name);
  SERVICE_STATUS status{};
  // A service still starting accepts no stop request yet: wait until it runs (it either
  // listens or gives up within seconds).
  bool stopping = ControlService(service.h, SERVICE_CONTROL_STOP, &status);
  for (int i = 0; !stopping && i < 200 && GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL; ++i) {
    Sleep(100);
    stopping = ControlService(service.h, SERVICE_CONTROL_STOP, &status);
  }
  if (stopping) {
    // The server stops within a few seconds whatever its clients do.
    for (int i = 0; i < 200 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
      Sleep(100);
      if (!QueryServiceStatus(service.h, &status)) break;
    }
    if (status.dwCurrentState != SERVICE_STOPPED)
      std::fprintf(stderr, "kwappserver: the service %s did not stop in time\n", name.c_str());
  }
  if (!DeleteService(service.h)) return Fail("cannot remove the service " + name);
  std::printf("kwappserver: service %s removed\n", name.c_str());
  return 0;
}

// The running server, for the console's and the service manager's stop requests, which
// come on threads of their own. A request before the server listens stops it as it starts.
std::atomic<Listener*> g_listener{nullptr};
std::atomic<bool> g_stopRequested{false};
HANDLE g_stoppedEvent = nullptr;

void RequestStop() {
  g_stopRequested.store(true);
  if (Listener* l = g_listener.load()) l->stop();
}

void OnListening(Listener& listener) {
  g_listener.store(&listener);
  if (g_stopRequested.load()) listener.stop();
}

void OnStopped() { g_listener.store(nullptr); }

BOOL WINAPI OnConsoleEvent(DWORD event) {
  RequestStop();
  // Closing the console, logging off or shutting down ends the process when this returns:
  // let the server finish first (it stops within about a second and a half).
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(g_stoppedEvent, 5000);
  return TRUE;
}

// The service.
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
RunOptions g_serviceOptions;
std::wstring g_serviceName;

void ReportStatus(DWORD state, DWORD exitCode = 0) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_status.dwWin32ExitCode = exitCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
  g_status.dwServiceSpecificExitCode = exitCode;
  g_status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
  g_status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0
                                                                               : g_status.dwCheckPoint + 1;
  SetServiceStatus(g_statusHandle, &g_status);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      ReportStatus(SERVICE_STOP_PENDING);
      RequestStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_statusHandle = RegisterServiceCtrlHandlerExW(g_serviceName.c_str(), OnServiceControl, nullptr);
  if (!g_statusHandle) return;
  ReportStatus(SERVICE_START_PENDING);
  int code = kw::appserver::RunServer(
      g_serviceOptions,
      [](Listener& listener) {
        OnListening(listener);
        ReportStatus(SERVICE_RUNNING);
      },
      OnStopped);
  ReportStatus(SERVICE_STOPPED, static_cast<DWORD>(code));
}

int RunService(const std::string& name, const RunOptions& options) {
  g_serviceOptions = options;
  g_serviceName = Wide(name);
  SERVICE_TABLE_ENTRYW table[] = {{g_serviceName.data(), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return Fail("not started by the service manager");
  return g_status.dwServiceSpecificExitCode ? 1 : 0;
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "kwappserver: %s\n%s", error.c_str(), kUsage);
  return 2;
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  std::string mode = args.size() > 1 && args[1].rfind("--", 0) != 0 ? args[1] : "";
  std::string name = mode.empty() ? kDefaultName : TakeName(args, 2);
  if (mode == "uninstall")
    return args.size() == 2 ? Uninstall(name) : Usage("uninstall takes only --name NAME");
  if (!mode.empty() && mode != "install" && mode != "service") return Usage("unknown command " + mode);
  RunOptions options;
  std::string error;
  if (!kw::appserver::ParseRunOptions(args, mode.empty() ? 1 : 2, &options, &error)) return Usage(error);
  if (mode == "install") return Install(name, options);
  if (mode == "service") return RunService(name, options);
  g_stoppedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  int code = kw::appserver::RunServer(options, OnListening, OnStopped);
  SetEvent(g_stoppedEvent);
  return code;
}

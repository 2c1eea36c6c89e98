// Benchmark: the reference server under load, slow clients and hostile input, driven from
// separate client connections on loopback, the server run as its own program.
//   load_bench [--clients N] [--requests M] [--rounds R] [--rows N] [--employees N]
//              [--server EXE] [--check]
// Prints one table: per load round requests/s, latency p50/p99, errors, resets, server RSS
// and descriptors; then the fault runs: malformed frames among good requests, idle and
// drip connections held while good requests are timed, big requests, SIGTERM during a long
// query, kill -9 mid-reply with the database's checksum before and after.
// --check is the small version the tests run: it fails (exit 1) on errors and on a server
// that stops answering or stopping, never on a time.
// With KW_PG_URL (a reading role) and KW_PG_WRITER_URL set, as scripts/with-postgres.sh run
// sets them, the server answers from PostgreSQL instead of a SQLite file; the kill -9 run,
// which checks the SQLite file, is then left out.
// Every loop is bounded in count and time; the servers it starts are always ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appserver/sampledb.h"
#include "wire/frame.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kGuid = "{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- one exchange, classified -------------------------------------------------------------

enum class Outcome { Ok, ErrorReply, Reset, Closed, Timeout, NoConnect };
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Ok: return "ok";
    case Outcome::ErrorReply: return "error reply";
    case Outcome::Reset: return "reset";
    case Outcome::Closed: return "closed without reply";
    case Outcome::Timeout: return "timeout";
    case Outcome::NoConnect: return "no connection";
  }
  return "?";
}

struct Result {
  Outcome outcome = Outcome::NoConnect;
  std::string error;
  double ms = 0;
};

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads one reply frame within the deadline. With `onFirstBytes` it reads a few bytes at a
// time and calls it once the first ones arrived (for kill -9 mid-reply).
Result ReadReply(int fd, Clock::time_point start, Clock::time_point deadline,
                 const std::function<void()>& onFirstBytes = nullptr) {
  Result res;
  std::string frame;
  size_t want = kw::kFrameHeaderSize;
  char buf[65536];
  bool first = true;
  while (frame.size() < want) {
    int left = static_cast<int>(Ms(deadline - Clock::now()));
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) {
      res.outcome = Outcome::Timeout;
      break;
    }
    size_t room = onFirstBytes ? 64 : sizeof buf;
    ssize_t r = ::recv(fd, buf, std::min(room, want - frame.size()), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      res.outcome = errno == ECONNRESET ? Outcome::Reset : Outcome::Closed;
      break;
    }
    if (r == 0) {
      res.outcome = Outcome::Closed;
      break;
    }
    frame.append(buf, static_cast<size_t>(r));
    if (first && onFirstBytes) {
      first = false;
      onFirstBytes();
    }
    if (want == kw::kFrameHeaderSize && frame.size() == want) {
      try {
        want += kw::DecodeHeader(frame).payloadLength;
      } catch (const std::exception& e) {
        res.outcome = Outcome::ErrorReply;
        res.error = std::string("malformed reply: ") + e.what();
        break;
      }
    }
  }
  if (frame.size() == want && want > kw::kFrameHeaderSize) {
    try {
      kw::Reply reply = kw::DecodeReplyFrame(frame);
      res.outcome = reply.ok ? Outcome::Ok : Outcome::ErrorReply;
      res.error = reply.error;
    } catch (const std::exception& e) {
      res.outcome = Outcome::ErrorReply;
      res.error = std::string("malformed reply: ") + e.what();
    }
  }
  res.ms = Ms(Clock::now() - start);
  return res;
}

Result Exchange(int port, const std::string& bytes, bool halfClose = false, int timeoutMs = 15000) {
  Clock::time_point start = Clock::now();
  Result res;
  int fd = Connect(port);
  if (fd < 0) return res;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r > 0) sent += static_cast<size_t>(r);
    else if (r < 0 && errno == EINTR) continue;
    else break;  // the server may answer before taking everything: read what it says
  }
  if (halfClose) ::shutdown(fd, SHUT_WR);
  res = ReadReply(fd, start, start + std::chrono::milliseconds(timeoutMs));
  ::close(fd);
  return res;
}

// ---- requests ---------------------------------------------------------------------------

std::string MainQuery(const std::string& extra) {
  std::string p = "KWDEMO.dbo.";
  return " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 from " + p +
         "WYTMH  left join " + p + "KOVMA A ON A.MA001=MH013 left join " + p +
         "KOVMA B ON B.MA001=A.MA010 left join " + p + "KOVMA C ON C.MA001=B.MA006 left join " + p +
         "WYTMD ON MD001=MH014 left join " + p + "WYTNC ON NC001=MH001 where exists(select 1 from " + p +
         "WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' " + extra;
}

std::string Request(const std::string& sql, std::vector<kw::Variant> fourth = {}) {
  kw::Request r;
  r.server = kw::Guid::Parse(kGuid);
  r.method = "GetDataSet";
  r.args = {kw::Variant::TextArray({"DS", "load", "load bench"}),
            kw::Variant::FromArray({kw::Variant::FromText("DS"), kw::Variant::FromInt32(1),
                                    kw::Variant::FromText(sql), kw::Variant::FromText(""),
                                    kw::Variant::FromText("")}),
            kw::Variant(), fourth.empty() ? kw::Variant() : kw::Variant::FromArray(std::move(fourth))};
  return kw::EncodeRequest(r);
}

// The mix: one full main query in ten, three ranges, six one-row queries.
const std::string& Mixed(int i) {
  static const std::string full = Request(MainQuery(""));
  static const std::string range = Request(MainQuery("AND MH001 BETWEEN 'A0001' AND 'A0004'"));
  static const std::string one = Request("select ML003 from KWDEMO..ZEBML where ML001='01'");
  int k = i % 10;
  return k == 0 ? full : k <= 3 ? range : one;
}

// ---- the server as its own program ------------------------------------------------------

struct Server {
  pid_t pid = -1;
  int port = 0;
  std::string log;
};

// db: a SQLite file or a postgresql:// URL.
Server Start(const std::string& exe, const std::string& dir, const std::string& db, const std::string& name) {
  Server s;
  std::string config = dir + "/" + name + ".conf";
  std::ofstream(config) << "port = 0\nguid = " << kGuid << "\ndatabase.KWDEMO = " << db << "\nuser.DS = Y\n";
  s.log = dir + "/" + name + ".log";
  s.pid = ::fork();
  if (s.pid == 0) {
    int fd = ::open(s.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::execl(exe.c_str(), exe.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 200 && !s.port; ++i) {  // at most 10 s
    std::ifstream f(s.log);
    std::string line;
    if (std::getline(f, line)) std::sscanf(line.c_str(), "kwappserver listening on 127.0.0.1:%d", &s.port);
    if (!s.port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return s;
}

// Waits up to `limitMs` for the server to exit; kills it past that. Seconds taken, or -1.
double WaitExit(Server& s, int limitMs) {
  Clock::time_point start = Clock::now();
  while (Ms(Clock::now() - start) < limitMs) {
    int status;
    if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
      s.pid = -1;
      return Ms(Clock::now() - start) / 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(s.pid, SIGKILL);
  ::waitpid(s.pid, nullptr, 0);
  s.pid = -1;
  return -1;
}

long StatusKb(pid_t pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

int Descriptors(pid_t pid) {
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

uint64_t FileChecksum(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    for (std::streamsize i = 0; i < f.gcount(); ++i)
      h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    if (!f) break;
  }
  return h;
}

// ---- runs -------------------------------------------------------------------------------

struct Tally {
  std::mutex m;
  std::vector<double> ms;
  int ok = 0, errors = 0, resets = 0;
  std::string firstError;
  void add(const Result& r) {
    std::lock_guard<std::mutex> lock(m);
    ms.push_back(r.ms);
    if (r.outcome == Outcome::Ok) ++ok;
    else if (r.outcome == Outcome::Reset) ++resets;
    else ++errors;
    if (r.outcome != Outcome::Ok && firstError.empty())
      firstError = std::string(Name(r.outcome)) + (r.error.empty() ? "" : ": " + r.error);
  }
  double pct(double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  }
};

// Holds `idle` silent connections and `drip` clients sending a request a byte at a time.
class Pressure {
 public:
  Pressure(int port, int idle, int drip, int dripEveryMs) {
    for (int i = 0; i < idle; ++i) {
      int fd = Connect(port);
      if (fd >= 0) idle_.push_back(fd);
    }
    std::string frame = Request("select 1 as X");
    for (int i = 0; i < drip; ++i)
      drips_.emplace_back([this, port, frame, dripEveryMs] {
        int fd = Connect(port);
        if (fd < 0) return;
        // Never more than the frame, and never longer than the stop flag allows.
        for (size_t k = 0; k + 1 < frame.size() && !stop_; ++k) {
          if (::send(fd, frame.data() + k, 1, MSG_NOSIGNAL) != 1) break;
          for (int w = 0; w < dripEveryMs / 10 && !stop_; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
      });
  }
  ~Pressure() { release(); }
  void release() {
    stop_ = true;
    for (auto& t : drips_) t.join();
    drips_.clear();
    for (int fd : idle_) ::close(fd);
    idle_.clear();
  }
  size_t idle() const { return idle_.size(); }

 private:
  std::vector<int> idle_;
  std::vector<std::thread> drips_;
  std::atomic<bool> stop_{false};
};

struct Options {
  int clients = 50, requests = 1000, rounds = 3;
  size_t rows = 1000, employees = 50;
  int malformed = 1000, idle = 200, drip = 16, holdMs = 5000, bigRequests = 8;
  bool check = false;
  std::string exe;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
#ifdef KW_APPSERVER_EXE
  o.exe = KW_APPSERVER_EXE;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? argv[++i] : (std::exit(2), ""); };
    if (a == "--clients") o.clients = std::atoi(next());
    else if (a == "--requests") o.requests = std::atoi(next());
    else if (a == "--rounds") o.rounds = std::atoi(next());
    else if (a == "--rows") o.rows = std::strtoul(next(), nullptr, 10);
    else if (a == "--employees") o.employees = std::strtoul(next(), nullptr, 10);
    else if (a == "--server") o.exe = next();
    else if (a == "--check") {
      o.check = true;
      o.clients = 8, o.requests = 50, o.rounds = 2, o.rows = 2000, o.employees = 50;
      o.malformed = 40, o.idle = 20, o.drip = 4, o.holdMs = 1500, o.bigRequests = 2;
    } else {
      std::fprintf(stderr,
                   "usage: load_bench [--clients N] [--requests M] [--rounds R] [--rows N] "
                   "[--employees N] [--server EXE] [--check]\n");
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/kwload-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  const char* pgReader = std::getenv("KW_PG_URL");
  const char* pgWriter = std::getenv("KW_PG_WRITER_URL");
  const bool postgres = pgReader && pgWriter && *pgReader && *pgWriter;
  std::string db = postgres ? std::string(pgReader) : dir + "/sample.db";
  kw::appserver::SampleOptions so;
  so.shiftRows = o.rows;
  so.employees = o.employees;
  if (postgres) kw::appserver::GenerateSampleDatabaseOnServer(pgWriter, so);
  else kw::appserver::GenerateSampleDatabase(db, so);
  uint64_t checksum = postgres ? 0 : FileChecksum(db);
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) { failures.push_back(what); };

  Server s = Start(o.exe, dir, db, "load");
  if (!s.port) {
    std::fprintf(stderr, "load_bench: the server did not start (%s)\n", o.exe.c_str());
    if (s.pid > 0) WaitExit(s, 0);
    return 1;
  }
  std::printf("server %s on %s, %zu shift rows, %zu employees\n", o.exe.c_str(), postgres ? "PostgreSQL" : "SQLite",
              o.rows, o.employees);
  std::printf("start: RSS %ld kB, %d descriptors\n\n", StatusKb(s.pid, "VmRSS:"), Descriptors(s.pid));
  std::printf(
      "| round | clients x requests | req/s | p50 ms | p99 ms | errors | resets | RSS kB | peak kB | fds "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (int round = 1; round <= o.rounds; ++round) {
    Tally t;
    Clock::time_point start = Clock::now(), cap = start + std::chrono::seconds(180);
    std::vector<std::thread> threads;
    for (int c = 0; c < o.clients; ++c)
      threads.emplace_back([&, c] {
        for (int k = 0; k < o.requests && Clock::now() < cap; ++k) t.add(Exchange(s.port, Mixed(c + k)));
      });
    for (auto& th : threads) th.join();
    double secs = Ms(Clock::now() - start) / 1000;
    std::printf("| %d | %d x %d | %.0f | %.1f | %.1f | %d | %d | %ld | %ld | %d |\n", round, o.clients,
                o.requests, static_cast<double>(t.ms.size()) / secs, t.pct(0.5), t.pct(0.99), t.errors,
                t.resets, StatusKb(s.pid, "VmRSS:"), StatusKb(s.pid, "VmHWM:"), Descriptors(s.pid));
    if (t.errors || t.resets || t.ok != o.clients * o.requests)
      fail("load round " + std::to_string(round) + ": " + std::to_string(t.errors) + " errors, " +
           std::to_string(t.resets) + " resets (" + t.firstError + ")");
  }
  std::fflush(stdout);

  // Malformed frames, each followed by a good request, from a few clients at once.
  {
    std::string good = Request("select 1 as X");
    std::string overLimit = good.substr(0, 12);
    overLimit[8] = overLimit[9] = overLimit[10] = '\xff';
    overLimit[11] = '\x7f';
    const std::string kinds[] = {good.substr(0, 7), good.substr(0, good.size() - 5),
                                 overLimit + std::string(65536, 'x'), "GET / HTTP/1.0\r\n\r\n",
                                 good.substr(0, 12) + std::string(good.size() - 12, '\x0b')};
    Tally bad, after;
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c)
      threads.emplace_back([&] {
        for (int k; (k = next++) < o.malformed;) {
          bad.add(Exchange(s.port, kinds[k % 5], true));
          after.add(Exchange(s.port, good));
        }
      });
    for (auto& th : threads) th.join();
    // A malformed frame is answered with an error reply: that is its "ok" here.
    std::printf(
        "\nmalformed frames: %d sent, %d error replies, %d resets, %d other; good requests between: "
        "%d ok, %d errors, %d resets\n",
        o.malformed, bad.errors, bad.resets, bad.ok, after.ok, after.errors, after.resets);
    if (bad.resets || after.errors || after.resets) fail("malformed frames: resets or failed good requests");
  }

  // Idle and drip connections held while good requests are timed.
  {
    Pressure p(s.port, o.idle, o.drip, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Tally t;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(o.holdMs);
    for (int k = 0; k < 1000 && Clock::now() < end; ++k) {
      t.add(Exchange(s.port, Mixed(k + 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf(
        "held %zu idle and %d drip connections: %zu good requests, %d ok, %d errors, %d resets, "
        "max %.1f ms (%s)\n",
        p.idle(), o.drip, t.ms.size(), t.ok, t.errors, t.resets, t.pct(1.0),
        t.firstError.empty() ? "-" : t.firstError.c_str());
    if (t.errors || t.resets || t.ok == 0)
      fail("good requests failed while idle and drip connections were held");
    std::printf("after holding: RSS %ld kB, %d descriptors\n", StatusKb(s.pid, "VmRSS:"), Descriptors(s.pid));
  }

  // Requests that would make the server allocate far more than they take.
  {
    std::vector<kw::Variant> empties(1000000);
    std::string huge = Request("select 1 as X", std::move(empties));
    // The statement check knows SQLite's functions only, so PostgreSQL gets no blob.
    std::string blob = postgres ? huge : Request("select zeroblob(100000000) as B");
    Tally t;
    std::vector<std::thread> threads;
    for (int c = 0; c < o.bigRequests; ++c)
      threads.emplace_back([&, c] { t.add(Exchange(s.port, c % 2 ? blob : huge, false, 60000)); });
    for (auto& th : threads) th.join();
    Result alive = Exchange(s.port, Mixed(1));
    std::printf(
        "big requests (%d, a million empty elements or a 100 MB blob): %d ok, %d errors, %d resets "
        "(%s); peak RSS %ld kB; next request %s\n",
        o.bigRequests, t.ok, t.errors, t.resets, t.firstError.empty() ? "-" : t.firstError.c_str(),
        StatusKb(s.pid, "VmHWM:"), Name(alive.outcome));
    if (t.resets || alive.outcome != Outcome::Ok)
      fail("big requests: resets or the server stopped answering");
  }

  // SIGTERM while a long statement runs and slow clients are held.
  {
    Pressure p(s.port, o.idle, o.drip, 1000);
    std::string longQuery = Request(
        "with recursive c(x) as (select 1 union all select x+1 from c where x < 2000000000) "
        "select count(*) as N from c");
    Result longResult;
    std::thread q([&] { longResult = Exchange(s.port, longQuery, false, 30000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(s.pid, SIGTERM);
    double secs = WaitExit(s, 15000);
    q.join();
    p.release();
    if (secs < 0) std::printf("SIGTERM during a long query: did not stop within 15 s (killed)\n");
    else
      std::printf("SIGTERM during a long query: stopped in %.2f s; the query's client got: %s%s%s\n", secs,
                  Name(longResult.outcome), longResult.error.empty() ? "" : ": ", longResult.error.c_str());
    if (secs < 0) fail("the server did not stop on SIGTERM");
  }

  // kill -9 while a reply is on its way; the database must be unchanged.
  if (!postgres) {
    Server k = Start(o.exe, dir, db, "kill");
    Result r;
    if (k.port) {
      int fd = Connect(k.port);
      // Twenty megabytes read from the database: far more than the socket buffers hold, so
      // the server is still writing when it dies.
      std::string req = Request("select MH001, zeroblob(1000000) as B from KWDEMO..WYTMH limit 20");
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      Clock::time_point start = Clock::now();
      r = ReadReply(fd, start, start + std::chrono::seconds(30), [&] { ::kill(k.pid, SIGKILL); });
      ::close(fd);
    }
    WaitExit(k, 5000);
    bool same = FileChecksum(db) == checksum;
    std::printf("kill -9 mid-reply: client got %s; database checksum %s\n", Name(r.outcome),
                same ? "unchanged" : "CHANGED");
    if (!same) fail("the database changed");
  }

  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "load_bench: cannot remove %s\n", dir.c_str());
  for (const auto& f : failures) std::printf("FAILED: %s\n", f.c_str());
  return o.check && !failures.empty() ? 1 : 0;
}

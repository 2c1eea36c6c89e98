// Benchmark: the report's main query over 100,000 shift rows, through the reference
// server into cdsResu1, against the sqlite3 shell running the same query to /dev/null.
// With KW_PG_URL (a reading role) and KW_PG_WRITER_URL set, as scripts/with-postgres.sh run
// sets them, the same rows are also written to that PostgreSQL database and the query is
// timed there too, through the server against psql, side by side in the same run.
//   bench_server [ROWS] [REPEATS] [SERVER]
// SERVER replaces the server program built with the bench (to compare two builds of it).
// Prints wall and CPU times side by side with their ratios, the load average around the
// runs (the machine may be shared) and the peak resident memory of client and server.
// The server's CPU time is read from /proc, so that its share and the client's are both
// counted (its share in brackets); the shell's is that of the waited-for shell and sqlite3 processes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appserver/sampledb.h"
#include "bench/common/reference_server.h"
#include "server/dm_unit.h"
#include "session/context.h"

namespace {

std::string MainQuery(const std::string& d) {
  std::string p = d.empty() ? "" : d + ".dbo.";
  return " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 from " + p +
         "WYTMH  left join " + p + "KOVMA A ON A.MA001=MH013 left join " + p +
         "KOVMA B ON B.MA001=A.MA010 left join " + p + "KOVMA C ON C.MA001=B.MA006 left join " + p +
         "WYTMD ON MD001=MH014 left join " + p + "WYTNC ON NC001=MH001 where exists(select 1 from " + p +
         "WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' ";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return CpuSeconds(u);
}

// User and system time of a running process (fields 14 and 15 of /proc/PID/stat).
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t p = stat.rfind(')');  // the command name may hold spaces
  if (p == std::string::npos) return 0;
  std::vector<std::string> f;
  size_t i = p + 2;
  while (i < stat.size() && f.size() < 13) {
    size_t j = stat.find(' ', i);
    f.push_back(stat.substr(i, j - i));
    i = j == std::string::npos ? stat.size() : j + 1;
  }
  if (f.size() < 13) return 0;
  return static_cast<double>(std::strtoull(f[11].c_str(), nullptr, 10) +
                             std::strtoull(f[12].c_str(), nullptr, 10)) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", one, five, fifteen);
  return buf;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/kwbench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string db = dir + "/sample.db";
  kw::appserver::SampleOptions options;
  options.shiftRows = rows;
  kw::appserver::GenerateSampleDatabase(db, options);
  const char* pgReader = std::getenv("KW_PG_URL");
  const char* pgWriter = std::getenv("KW_PG_WRITER_URL");
  bool postgres = pgReader && pgWriter && *pgReader && *pgWriter;
  if (postgres) kw::appserver::GenerateSampleDatabaseOnServer(pgWriter, options);

  kw::bench::ReferenceServer server;
  if (!server.start(argc > 3 ? argv[3] : KW_APPSERVER_EXE, dir, db,
                    postgres ? std::string("database.KWPG = ") + pgReader + "\n" : std::string()))
    return 1;
  kw::sAppPath = dir + "/";
  kw::sHostParam5 = "DS";
  kw::sDatabaseName = "KWDEMO";
  kw::TDM dm(nullptr);
  dm.iTypeSql = 1;
  dm.setOperationText("KWTD08 bench");

  struct Times {
    std::vector<double> wall, cpu, serverCpu;
  };
  Times viaServer, viaShell, viaServerPg, viaPsql;
  size_t loaded = 0, loadedPg = 0;
  auto timeServer = [&](const char* database, Times* times, size_t* count) {
    kw::sDatabaseName = database;
    double server0 = ProcessCpu(server.pid()), client0 = SelfCpu();
    auto t0 = std::chrono::steady_clock::now();
    dm.cdsResu1->close();
    kw::Variant reply = dm.GetMyDataSet(MainQuery(database), "", "");
    double arrived = Seconds(t0);
    dm.cdsResu1->appendData(reply);
    *count = dm.cdsResu1->recordCount();
    times->wall.push_back(Seconds(t0));
    double serverCpu = ProcessCpu(server.pid()) - server0;
    times->serverCpu.push_back(serverCpu);
    times->cpu.push_back(serverCpu + SelfCpu() - client0);
    std::fprintf(stderr, "  %s: reply %.3f s, into the dataset %.3f s\n", database, arrived,
                 times->wall.back() - arrived);
  };
  auto timeShell = [&](const std::string& cmd, Times* times) {
    double cpu0 = ChildrenCpu();
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    times->wall.push_back(Seconds(t0));
    times->cpu.push_back(ChildrenCpu() - cpu0);
  };
  std::string loadBefore = LoadAverage();
  for (int i = 0; i < repeats; ++i) {
    timeServer("KWDEMO", &viaServer, &loaded);
    timeShell("sqlite3 -readonly '" + db + "' \"" + MainQuery("") + ";\" > /dev/null", &viaShell);
    if (!postgres) continue;
    timeServer("KWPG", &viaServerPg, &loadedPg);
    timeShell(std::string("psql -X -q -A -t -d '") + pgReader + "' -c \"" + MainQuery("") + "\" > /dev/null",
              &viaPsql);
  }
  std::string loadAfter = LoadAverage();
  server.stop();

  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto table = [](const char* ours, const Times& a, const char* peer, const Times& b) {
    double aw = Median(a.wall), bw = Median(b.wall), ac = Median(a.cpu), bc = Median(b.cpu);
    std::printf("                       wall s    CPU s  (server)\n");
    std::printf("%-20s %8.3f %8.3f  (%.3f)\n", ours, aw, ac, Median(a.serverCpu));
    std::printf("%-20s %8.3f %8.3f\n", peer, bw, bc);
    std::printf("%-20s %8.2f %8.2f\n", "ratio", aw / bw, ac / bc);
  };
  std::printf("shift rows %zu, result rows %zu, %d runs (median); load average %s before, %s after\n", rows,
              loaded, repeats, loadBefore.c_str(), loadAfter.c_str());
  table("server -> cdsResu1", viaServer, "sqlite3 shell", viaShell);
  if (postgres) {
    std::printf("PostgreSQL: result rows %zu\n", loadedPg);
    table("server -> cdsResu1", viaServerPg, "psql", viaPsql);
  }
  std::printf("peak RSS client      %8.1f MiB\n", self.ru_maxrss / 1024.0);
  std::printf("peak RSS children    %8.1f MiB (server or shell, the larger)\n", children.ru_maxrss / 1024.0);
  std::string cleanup = "rm -rf '" + dir + "'";
  bool removed = std::system(cleanup.c_str()) == 0;
  if (rows > 0 && loaded == 0) {
    std::fprintf(stderr, "the server returned no rows\n");
    return 1;
  }
  return removed ? 0 : 1;
}

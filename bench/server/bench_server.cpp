// Benchmark: the report's main query over 100,000 shift rows, through the reference
// server into cdsResu1, against the sqlite3 shell running the same query to /dev/null.
// With KW_PG_URL (a reading role) and KW_PG_WRITER_URL set, as scripts/with-postgres.sh run
// sets them, the same rows are also written to that PostgreSQL database and the query is
// timed there too, through the server against psql, side by side in the same run.
//   bench_server [ROWS] [REPEATS]
// Prints the times, their ratio and the peak resident memory of client and server.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  if (!server.start(KW_APPSERVER_EXE, dir, db,
                    postgres ? std::string("database.KWPG = ") + pgReader + "\n" : std::string()))
    return 1;
  kw::sAppPath = dir + "/";
  kw::sHostParam5 = "DS";
  kw::sDatabaseName = "KWDEMO";
  kw::TDM dm(nullptr);
  dm.iTypeSql = 1;
  dm.setOperationText("KWTD08 bench");

  std::vector<double> viaServer, viaShell, viaServerPg, viaPsql;
  size_t loaded = 0, loadedPg = 0;
  auto timeServer = [&](const char* database, std::vector<double>* times, size_t* count) {
    kw::sDatabaseName = database;
    auto t0 = std::chrono::steady_clock::now();
    dm.cdsResu1->close();
    kw::Variant reply = dm.GetMyDataSet(MainQuery(database), "", "");
    double arrived = Seconds(t0);
    dm.cdsResu1->appendData(reply);
    *count = dm.cdsResu1->recordCount();
    times->push_back(Seconds(t0));
    std::fprintf(stderr, "  %s: reply %.3f s, into the dataset %.3f s\n", database, arrived, times->back() - arrived);
  };
  auto timeShell = [&](const std::string& cmd, std::vector<double>* times) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      std::exit(1);
    }
    times->push_back(Seconds(t0));
  };
  for (int i = 0; i < repeats; ++i) {
    timeServer("KWDEMO", &viaServer, &loaded);
    timeShell("sqlite3 -readonly '" + db + "' \"" + MainQuery("") + ";\" > /dev/null", &viaShell);
    if (!postgres) continue;
    timeServer("KWPG", &viaServerPg, &loadedPg);
    timeShell(std::string("psql -X -q -A -t -d '") + pgReader + "' -c \"" + MainQuery("") + "\" > /dev/null",
              &viaPsql);
  }
  server.stop();

  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  double a = Median(viaServer), b = Median(viaShell);
  std::printf("shift rows %zu, result rows %zu, %d runs (median)\n", rows, loaded, repeats);
  std::printf("server -> cdsResu1   %8.3f s\n", a);
  std::printf("sqlite3 shell        %8.3f s\n", b);
  std::printf("ratio                %8.2f\n", a / b);
  if (postgres) {
    double c = Median(viaServerPg), d = Median(viaPsql);
    std::printf("PostgreSQL: result rows %zu\n", loadedPg);
    std::printf("server -> cdsResu1   %8.3f s\n", c);
    std::printf("psql                 %8.3f s\n", d);
    std::printf("ratio                %8.2f\n", c / d);
  }
  std::printf("peak RSS client      %8.1f MiB\n", self.ru_maxrss / 1024.0);
  std::printf("peak RSS children    %8.1f MiB (server or shell, the larger)\n", children.ru_maxrss / 1024.0);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

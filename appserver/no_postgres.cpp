// The PostgreSQL backend of a build without libpq (the Windows builds serve SQLite files
// only): a configuration naming a database on a PostgreSQL server is refused at start.
#include "appserver/backend.h"
#include "base/error.h"

namespace kw::appserver {

namespace {

class NoPostgresBackend : public Backend {
 public:
  std::string run(const RewriteResult&, const std::vector<const DatabaseEntry*>&, size_t*) override {
    throw Error(ErrorKind::Server, "this server serves SQLite files only");
  }
  void cancelAll() override {}
};

}  // namespace

std::unique_ptr<Backend> MakePostgresBackend(const ServerConfig& config) {
  for (const DatabaseEntry& d : config.databases)
    if (!d.url.empty())
      throw Error(ErrorKind::Io, "database." + d.name +
                                     ": this build of the server serves SQLite files only, "
                                     "not databases on a PostgreSQL server");
  return std::make_unique<NoPostgresBackend>();
}

}  // namespace kw::appserver

// The remote module of the reference application server, without sockets: one decoded
// request in, one reply out. Thread-safe: every call uses its own read-only connection
// (a new SQLite one, or one from the PostgreSQL pool).
//
// Safe forms: only the configured module GUID is served; the user named in element 0 of
// the user information must be configured; database names map only to configured files
// (attached read-only); a statement must be exactly one read-only SELECT (an authorizer
// refuses everything but reading), and it runs under a time limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "appserver/backend.h"
#include "appserver/config.h"
#include "wire/frame.h"

namespace kw::appserver {

// What a call did, for the log line and the request record.
struct CallInfo {
  std::string method;
  std::string user;
  std::string operation;
  std::string database;
  std::string sql;  // GetDataSet: the statement exactly as received
  size_t rows = 0;
  std::string error;  // empty on success
};

class Service {
 public:
  explicit Service(ServerConfig config);
  ~Service();
  const ServerConfig& config() const { return config_; }

  // Never throws: every failure becomes an error reply, its text also in info->error.
  Reply handle(const Request& request, CallInfo* info) const;

  // Runs one statement of the plug-in's dialect and returns the data packet. Raises a
  // kw::Error(Server) with the database's message for anything refused or failing.
  std::string runQuery(const std::string& sql, size_t* rows, std::vector<std::string>* databases) const;

  // Cancels every statement running now or later (the server is stopping).
  void cancelAll() const;

 private:
  Reply getUserProgramLevel(const Request& request, CallInfo* info) const;
  Reply getDataSet(const Request& request, CallInfo* info) const;
  std::string checkUser(const Variant& userInformation, CallInfo* info) const;
  ServerConfig config_;
  std::unique_ptr<Backend> sqlite_;
  std::unique_ptr<Backend> postgres_;
};

}  // namespace kw::appserver

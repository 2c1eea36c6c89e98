// Configuration of the reference application server: a key = value file (see README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/guid.h"

namespace kw::appserver {

struct DatabaseEntry {
  std::string name;  // as the statements name it (compared without regard to case)
  std::string path;  // SQLite file; empty for a database on a PostgreSQL server
  std::string url;   // postgresql://... connection URL; empty for a SQLite file
};

struct UserEntry {
  std::string name;
  std::string flag = "Y";  // element 0 of the program-level reply
};

// An IPv4 network, host byte order: an address matches when (address & mask) == base.
struct Network {
  uint32_t base = 0;
  uint32_t mask = 0;
};

struct ServerConfig {
  std::string listen = "127.0.0.1";
  // Client networks served; empty = everyone (only allowed while listening on loopback).
  std::vector<Network> allow;
  uint16_t port = 211;
  Guid guid;
  std::vector<DatabaseEntry> databases;
  std::vector<UserEntry> users;
  size_t maxClients = 256;  // connections held at once; the next gets a "busy" reply
  size_t workers = 0;       // threads answering requests; 0 = one per processor, at least 2
  size_t maxRequestBytes = 1u << 20;
  // Several times the main query's reply over 100,000 shift rows.
  size_t maxReplyBytes = 64u << 20;
  size_t maxInFlightBytes = 256u << 20;  // request and reply bytes held at once
  int ioTimeoutMs = 10000;               // deadline for a whole request; longest pause of a reply
  int queryTimeoutMs = 60000;

  const DatabaseEntry* findDatabase(std::string_view name) const;
  const UserEntry* findUser(std::string_view name) const;
  bool allows(uint32_t clientAddress) const;
};

// Parses the text of a configuration file (a listen address other than loopback needs an
// allow-list); relative database paths are taken relative to
// `baseDir`. Raises a kw::Error naming the line for anything it does not understand.
ServerConfig ParseConfig(std::string_view text, const std::string& baseDir);
ServerConfig LoadConfig(const std::string& path);

}  // namespace kw::appserver

/*
 * Turns key = value text into a ServerConfig and answers the lookups made on it. LoadConfig reads
 * the file and hands its text and directory to ParseConfig, which fills the config line by line,
 * with helpers that check addresses, networks and numbers. Bad input raises an Io error instead of
 * falling back to a default. Rules that depend on several keys are checked after the last line, so
 * the keys may come in any order.
 */
#include "appserver/config.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/text.h"

namespace kw::appserver {

// The pointer leads into the databases vector, so it is valid only until that vector changes or
// the config goes away.
const DatabaseEntry* ServerConfig::findDatabase(std::string_view name) const {
  for (const auto& d : databases)
    if (EqualsNoCase(d.name, name)) return &d;
  return nullptr;
}

// ParseConfig does not refuse a repeated user; the earliest entry wins here.
const UserEntry* ServerConfig::findUser(std::string_view name) const {
  for (const auto& u : users)
    if (EqualsNoCase(u.name, name)) return &u;
  return nullptr;
}

bool ServerConfig::allows(uint32_t clientAddress) const {
  if (allow.empty()) return true;
  for (const auto& n : allow)
    if ((clientAddress & n.mask) == n.base) return true;
  return false;
}

namespace {

// Where a configured file path stands on its own rather than beside the config file: a
// leading slash, and on Windows also a backslash or a drive letter.
bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
#ifdef _WIN32
  if (!path.empty() && path[0] == '\\') return true;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return true;
#endif
  return false;
}

uint32_t ParseAddress(const std::string& text, const std::string& where) {
  in_addr a{};
  // inet_pton does no name lookup, so a host name such as localhost is refused.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
    throw Error(ErrorKind::Io, where + ": '" + text + "' is not a numeric IPv4 address");
  return ntohl(a.s_addr);
}

// "a.b.c.d" or "a.b.c.d/n"; the address must be the network's first one.
Network ParseNetwork(const std::string& text, const std::string& where) {
  size_t slash = text.find('/');
  Network n;
  // Without a slash the length is npos, so substr takes the whole text and the prefix stays 32, a
  // single host.
  n.base = ParseAddress(Trim(std::string_view(text).substr(0, slash)), where);
  int bits = 32;
  if (slash != std::string::npos) {
    std::string b = Trim(std::string_view(text).substr(slash + 1));
    char* end = nullptr;
    long v = std::strtol(b.c_str(), &end, 10);
    if (b.empty() || *end || v < 0 || v > 32)
      throw Error(ErrorKind::Io, where + ": '" + text + "' needs a prefix length from 0 to 32");
    bits = static_cast<int>(v);
  }
  // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately. For /24 the shift
  // is 8, giving 0xFFFFFF00.
  n.mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  if (n.base & ~n.mask)
    throw Error(ErrorKind::Io,
                where + ": '" + text + "' has host bits set; write the network's first address");
  return n;
}

// 16 GiB, or what a 32-bit process can count.
constexpr long long kMaxInFlightLimit = SIZE_MAX > (1ULL << 34) ? 1LL << 34
                                                                : static_cast<long long>(SIZE_MAX);

// 64 bits on every platform: a Windows long has 32.
long long ParseNumber(const std::string& value, long long min, long long max, const std::string& where) {
  char* end = nullptr;
  long long v = std::strtoll(value.c_str(), &end, 10);
  // Text left after the digits fails on *end. A number too large for long long comes back as the
  // type's limit, which lies outside the ranges the callers pass.
  if (value.empty() || *end || v < min || v > max)
    throw Error(ErrorKind::Io, where + ": '" + value + "' is not a number from " + std::to_string(min) +
                                   " to " + std::to_string(max));
  return v;
}
}  // namespace

ServerConfig ParseConfig(std::string_view text, const std::string& baseDir) {
  ServerConfig cfg;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = "config line " + std::to_string(lineNo);
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // Only the first equals sign splits, so a value may hold more of them, as a URL with
    // parameters does.
    size_t eq = t.find('=');
    if (eq == std::string::npos) throw Error(ErrorKind::Io, where + ": expected key = value");
    std::string key = Trim(std::string_view(t).substr(0, eq));
    std::string value = Trim(std::string_view(t).substr(eq + 1));
    // Keys match without regard to case, but database and user names are cut from the original key
    // and keep their spelling.
    std::string lower = AsciiLower(key);
    if (lower == "listen") {
      // Called only for its check; the text itself is stored.
      ParseAddress(value, where);
      cfg.listen = value;
    } else if (lower == "allow") {
      std::string item;
      std::istringstream items(value);
      // Several allow lines add up, and empty items, as after a trailing comma, are skipped.
      while (std::getline(items, item, ','))
        if (!Trim(item).empty()) cfg.allow.push_back(ParseNetwork(Trim(item), where));
    } else if (lower == "port") {
      cfg.port = static_cast<uint16_t>(ParseNumber(value, 0, 65535, where));
    } else if (lower == "guid") {
      if (!Guid::TryParse(value, &cfg.guid))
        throw Error(ErrorKind::Io, where + ": '" + value + "' is not a GUID {XXXXXXXX-XXXX-...}");
    } else if (lower == "max_clients") {
      cfg.maxClients = static_cast<size_t>(ParseNumber(value, 1, 4096, where));
    } else if (lower == "workers") {
      cfg.workers = static_cast<size_t>(ParseNumber(value, 0, 256, where));
    } else if (lower == "max_reply_bytes") {
      cfg.maxReplyBytes = static_cast<size_t>(ParseNumber(value, 1024, 1LL << 30, where));
    } else if (lower == "max_in_flight_bytes") {
      cfg.maxInFlightBytes = static_cast<size_t>(ParseNumber(value, 1LL << 20, kMaxInFlightLimit, where));
    } else if (lower == "max_request_bytes") {
      cfg.maxRequestBytes = static_cast<size_t>(ParseNumber(value, 1024, 1LL << 30, where));
    } else if (lower == "io_timeout_ms") {
      cfg.ioTimeoutMs = static_cast<int>(ParseNumber(value, 100, 3600000, where));
    } else if (lower == "query_timeout_ms") {
      // The prefix is nine characters long; a bare "database." without a name ends as an unknown
      // key.
      cfg.queryTimeoutMs = static_cast<int>(ParseNumber(value, 100, 3600000, where));
    } else if (lower.rfind("database.", 0) == 0 && key.size() > 9) {
      if (cfg.findDatabase(key.substr(9)))
        throw Error(ErrorKind::Io, where + ": database " + key.substr(9) + " configured twice");
      std::string lowerValue = AsciiLower(value);
      if (lowerValue.rfind("postgresql://", 0) == 0 || lowerValue.rfind("postgres://", 0) == 0) {
        // The URL is stored as written, since lowering it could change a password or database
        // name.
        cfg.databases.push_back({key.substr(9), "", value});
        continue;
      }
      std::string path = value;
      // With baseDir "/etc/kw", "data/a.db" becomes "/etc/kw/data/a.db".
      if (!path.empty() && !IsAbsolutePath(path) && !baseDir.empty()) path = baseDir + "/" + path;
      cfg.databases.push_back({key.substr(9), path, ""});
    } else if (lower.rfind("user.", 0) == 0 && key.size() > 5) {
      cfg.users.push_back({key.substr(5), value.empty() ? "Y" : value});
    } else {
      throw Error(ErrorKind::Io, where + ": unknown key '" + key + "'");
    }
  }
  if (cfg.guid.isNull()) throw Error(ErrorKind::Io, "config: no guid configured");
  if ((ParseAddress(cfg.listen, "config") >> 24) != 127 && cfg.allow.empty())
    throw Error(ErrorKind::Io, "config: listening on " + cfg.listen +
                                   " needs an allow-list of client networks (allow = 192.168.1.0/24, ...)");
  return cfg;
}

ServerConfig LoadConfig(const std::string& path) {
  // The path is taken as UTF-8, so names beyond ASCII also open on Windows.
  std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
  if (!f) throw Error(ErrorKind::Io, "cannot read config file " + path);
  std::stringstream ss;
  ss << f.rdbuf();
#ifdef _WIN32
  size_t slash = path.find_last_of("/\\");
#else
  size_t slash = path.rfind('/');
#endif
  return ParseConfig(ss.str(), slash == std::string::npos ? "." : path.substr(0, slash));
}

}  // namespace kw::appserver

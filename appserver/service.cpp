/*
 * Answers GetUserProgramLevel and GetDataSet requests, the second by running one reading SQL
 * statement and packing its rows. Service::handle picks the method and turns exceptions into error
 * replies; runQuery rewrites the statement, finds the databases it names and hands it to the
 * SQLite or the PostgreSQL backend. The SQLite backend opens a new connection for each statement,
 * so its calls share just the configuration and the cancel flag. Within a call the order matters:
 * attach, then restrict, then prepare, then step once before the fields are typed.
 */
#include "appserver/service.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "appserver/sql_dialect.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/large_pages.h"
#include "base/text.h"
#include "wire/packet.h"

namespace kw::appserver {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Server, message); }

// The closers let unique_ptr release SQLite handles when Fail throws halfway. Both SQLite calls
// accept null.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtCloser {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// The functions a report may call: SQLite's own texts, numbers, dates, aggregates, window
// and JSON functions. Anything else (load_extension, fts3_tokenizer and its kind, which hand
// out or take code addresses, the sqlite_ introspection) is refused by name.
bool IsServedFunction(std::string_view name) {
  // clang-format off
  static const char* const kServed[] = {
      "abs", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "avg", "ceil", "ceiling", "char",
      "coalesce", "concat", "concat_ws", "cos", "cosh", "count", "cume_dist", "date", "datetime",
      "degrees", "dense_rank", "exp", "first_value", "floor", "format", "glob", "group_concat", "hex",
      "if", "ifnull", "iif", "instr", "json", "json_array", "json_array_length", "json_extract",
      "json_group_array", "json_group_object", "json_object", "json_quote", "json_type", "json_valid",
      "julianday", "lag", "last_value", "lead", "length", "like", "likelihood", "likely", "ln", "log",
      "log10", "log2", "lower", "ltrim", "max", "min", "mod", "nth_value", "ntile", "nullif",
      "octet_length", "percent_rank", "pi", "pow", "power", "printf", "quote", "radians", "random",
      "randomblob", "rank", "replace", "round", "row_number", "rtrim", "sign", "sin", "sinh", "soundex",
      "sqrt", "strftime", "string_agg", "substr", "substring", "sum", "tan", "tanh", "time", "timediff",
      "total", "trim", "trunc", "typeof", "unhex", "unicode", "unixepoch", "unlikely", "upper",
      "zeroblob"};
  // clang-format on
  for (const char* f : kServed)
    if (EqualsNoCase(name, f)) return true;
  // A name not on the list is refused, so a function that a newer SQLite brings stays shut until
  // it is added above.
  return false;
}

// Only reading: everything else (writes, ATTACH, PRAGMA, transactions, functions not
// served) is refused even though the connection is read-only already. `refused` gets the
// name of a refused function for the error reply.
int Authorize(void* refused, int action, const char*, const char* function, const char*, const char*) {
  // SQLite calls this while it prepares a statement, so a refusal appears as a prepare error,
  // before any row is read.
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_FUNCTION:
      // For this action SQLite passes the function's name as the second of its text arguments and
      // leaves the first null.
      if (function && IsServedFunction(function)) return SQLITE_OK;
      *static_cast<std::string*>(refused) = function ? function : "";
      // SQLITE_DENY makes the whole prepare fail; SQLITE_IGNORE would let the statement run.
      return SQLITE_DENY;
    default: return SQLITE_DENY;
  }
}

// Handed to SQLite as a bare pointer, so it must live as long as the statement steps. The steady
// clock keeps the limit unaffected by changes of the system time.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  const std::atomic<bool>* cancelled;
};

int CheckDeadline(void* p) {
  auto* d = static_cast<Deadline*>(p);
  // A nonzero result makes SQLite end the running step with SQLITE_INTERRUPT, which failStep turns
  // into the matching message.
  return d->cancelled->load() || std::chrono::steady_clock::now() > d->at ? 1 : 0;
}

// The declared type decides first, by the words it contains, and the order of the tests matters:
// "datetime" also contains "date", and the sample database's "DATE TEXT" must be a Date, not a
// String. An expression has no declared type, and one such as NUMERIC matches no word; then the
// first row's value decides. With no row, or a NULL in it, the field is a String.
FieldType TypeFromDeclared(const char* decl, int firstValueType) {
  if (decl) {
    std::string d = AsciiLower(decl);
    auto has = [&](const char* s) { return d.find(s) != std::string::npos; };
    if (has("datetime") || has("timestamp")) return FieldType::DateTime;
    if (has("date")) return FieldType::Date;
    if (has("int")) return FieldType::Int64;
    if (has("char") || has("clob") || has("text")) return FieldType::String;
    if (has("blob")) return FieldType::Blob;
    if (has("real") || has("floa") || has("doub")) return FieldType::Double;
    if (has("bool")) return FieldType::Bool;
  }
  switch (firstValueType) {
    case SQLITE_INTEGER: return FieldType::Int64;
    case SQLITE_FLOAT: return FieldType::Double;
    case SQLITE_BLOB: return FieldType::Blob;
    default: return FieldType::String;
  }
}

}  // namespace

// Accepts YYYY-MM-DD or YYYYMMDD, optionally followed by a blank or T and HH:MM, then :SS, then a
// fraction. The whole text must match, and *out is written on success alone. "2011-08-23
// 08:30:05.25" gives 8:30:05 and 250 milliseconds.
bool ParseDateText(std::string_view s, double* out) {
  // Reads exactly n digits at pos, with no sign or blank allowed, and checks the length itself, so
  // callers may ask beyond the end of the text.
  auto digits = [&](size_t pos, size_t n, int* v) {
    if (pos + n > s.size()) return false;
    int r = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      r = r * 10 + (s[i] - '0');
    }
    *v = r;
    return true;
  };
  DateParts p;
  size_t pos;
  // The dashes are tested before the compact form is tried. "201108" fails both: it is shorter
  // than 10, and it has no digits at 6 and 7 for the day.
  if (digits(0, 4, &p.year) && s.size() >= 10 && s[4] == '-' && s[7] == '-' && digits(5, 2, &p.month) &&
      digits(8, 2, &p.day)) {
    pos = 10;
  } else if (digits(0, 4, &p.year) && digits(4, 2, &p.month) && digits(6, 2, &p.day)) {
    pos = 8;
  } else {
    return false;
  }
  // Digits alone do not make a date: 20110230 gets this far and is refused here.
  if (!IsValidDate(p.year, p.month, p.day)) return false;
  if (pos < s.size()) {
    // The length test stands before s[pos + 3] so that the index is never past the end. Hours and
    // minutes are required once anything follows the date.
    if ((s[pos] != ' ' && s[pos] != 'T') || !digits(pos + 1, 2, &p.hour) || s.size() < pos + 6 ||
        s[pos + 3] != ':' || !digits(pos + 4, 2, &p.minute))
      return false;
    pos += 6;
    if (pos < s.size()) {
      if (s[pos] != ':' || !digits(pos + 1, 2, &p.second)) return false;
      pos += 3;
      if (pos < s.size()) {
        if (s[pos] != '.') return false;
        // The fraction is cut, not rounded, to three digits, and a short one is filled up: ".5"
        // gives 500 and ".1239" gives 123.
        int ms = 0, n = 0;
        for (++pos; pos < s.size(); ++pos, ++n) {
          if (s[pos] < '0' || s[pos] > '9') return false;
          if (n < 3) ms = ms * 10 + (s[pos] - '0');
        }
        while (n++ < 3) ms *= 10;
        p.msec = ms;
      }
    }
    if (p.hour > 23 || p.minute > 59 || p.second > 59) return false;
  }
  *out = EncodeDateTime(p);
  return true;
}

// Compares without regard to case. After a field NAME a second "name" becomes "name_1" and a third
// "name_2", since the number is added to the original name and not to the last attempt. An unnamed
// column after two others becomes COLUMN3.
std::string UniqueFieldName(const std::vector<FieldDef>& fields, std::string name) {
  if (name.empty()) name = "COLUMN" + std::to_string(fields.size() + 1);
  std::string unique = name;
  for (int n = 1;; ++n) {
    bool clash = false;
    for (const auto& f : fields) clash = clash || EqualsNoCase(f.name, unique);
    if (!clash) return unique;
    unique = name + "_" + std::to_string(n);
  }
}

void FailTooBig(size_t maxReplyBytes) {
  Fail("the result exceeds the server's reply limit of " + std::to_string(maxReplyBytes) +
       " bytes; narrow the query");
}

namespace {

// The general path for one value, with conversions and error messages. SqliteRowWriter sends it
// just the values its own cases do not cover.
void AddValue(PacketBuilder& b, sqlite3_stmt* st, int col, const FieldDef& f) {
  int type = sqlite3_column_type(st, col);
  if (type == SQLITE_NULL) return b.addNull();
  switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
      const unsigned char* text = sqlite3_column_text(st, col);
      // The length is asked for after the text, because fetching the text may convert the value
      // and change its byte count.
      int n = sqlite3_column_bytes(st, col);
      return b.addText(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(n)));
    }
    case FieldType::Blob: {
      const void* data = sqlite3_column_blob(st, col);
      int n = sqlite3_column_bytes(st, col);
      return b.addText(std::string_view(static_cast<const char*>(data), static_cast<size_t>(n)));
    }
    case FieldType::Date:
    case FieldType::DateTime: {
      // A number is taken as the date value itself; its digits are not read as yyyymmdd.
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return b.addDate(sqlite3_column_double(st, col));
      std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                       static_cast<size_t>(sqlite3_column_bytes(st, col)));
      double d;
      // Blank text is no date either, so a single such value in a date column fails the whole
      // request.
      if (!ParseDateText(Trim(text), &d))
        Fail("column " + f.name + ": '" + text + "' is not a date (YYYY-MM-DD or YYYYMMDD)");
      return b.addDate(d);
    }
    default:
      if (type == SQLITE_INTEGER) return b.addInt(sqlite3_column_int64(st, col));
      if (type == SQLITE_FLOAT) return b.addDouble(sqlite3_column_double(st, col));
      b.add(Variant::FromText(reinterpret_cast<const char*>(sqlite3_column_text(st, col))));
  }
}

// The rows of a stepping statement, written straight into a data packet's bytes: each
// value goes from the statement's column into the packet in the layout of wire/packet.h,
// with no builder call or conversion per value. A value the common cases do not cover
// (a number in a text date, a text in a number field, a date out of range) goes through
// AddValue on a one-field builder, so that it is converted, or refused, exactly as there.
class SqliteRowWriter {
 public:
  // Keeps a reference to the fields, so the caller's vector must outlive the writer and stay
  // unchanged. The null bitmap has one bit per column, rounded up to whole bytes: 9 columns take
  // 2.
  SqliteRowWriter(const std::vector<FieldDef>& fields, size_t maxBytes)
      : fields_(fields), bitmapBytes_((fields.size() + 7) / 8), maxBytes_(maxBytes) {
    // The header as the builder writes it; its last four bytes are the row count.
    out_ = PacketBuilder(fields_).finish();
    rowCountPos_ = out_.size() - 4;
  }

  void addRow(sqlite3_stmt* st) {
    // Grown fourfold rather than twofold: each regrowth copies the packet so far into memory
    // touched for the first time, while capacity not yet written to costs no memory.
    if (out_.capacity() - out_.size() < kRowSlack) {
      // The growth stops at the reply limit plus the slack, as a packet beyond the limit is
      // refused anyway. The first argument ensures room for the slack even then.
      out_.reserve(std::max(out_.size() + kRowSlack, std::min(out_.capacity() * 4, maxBytes_ + kRowSlack)));
      AdviseLargePages(out_.data(), out_.capacity());
    }
    // An offset, not a pointer, since the appends below may move the buffer. The bitmap starts as
    // all zero, and bits are set as NULL columns turn up.
    const size_t bitmap = out_.size();
    out_.append(bitmapBytes_, '\0');
    const int columns = static_cast<int>(fields_.size());
    for (int c = 0; c < columns; ++c) {
      const FieldDef& f = fields_[static_cast<size_t>(c)];
      const int type = sqlite3_column_type(st, c);
      if (type == SQLITE_NULL) {
        // Column 10 sets bit 2 of the second byte. A NULL has no bytes besides its bit.
        out_[bitmap + static_cast<size_t>(c) / 8] |= static_cast<char>(1 << (c % 8));
        continue;
      }
      // In this switch "continue" means the value has been written, and "break" hands it to
      // addOther below. A case must therefore not break after appending, or the value would go
      // into the row twice.
      switch (f.type) {
        case FieldType::String:
        case FieldType::Memo: {
          const unsigned char* text = sqlite3_column_text(st, c);
          putBytes(text, sqlite3_column_bytes(st, c));
          continue;
        }
        case FieldType::Blob: {
          const void* data = sqlite3_column_blob(st, c);
          putBytes(data, sqlite3_column_bytes(st, c));
          continue;
        }
        case FieldType::Int64:
          if (type != SQLITE_INTEGER) break;
          putFixed(static_cast<uint64_t>(sqlite3_column_int64(st, c)), 8);
          continue;
        case FieldType::Bool:
          if (type != SQLITE_INTEGER) break;
          out_.push_back(sqlite3_column_int64(st, c) != 0 ? 1 : 0);
          continue;
        case FieldType::Double:
          // An integer is welcome here too, since sqlite3_column_double converts it.
          if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) break;
          putDouble(sqlite3_column_double(st, c));
          continue;
        case FieldType::Date:
        case FieldType::DateTime: {
          if (type != SQLITE_TEXT) break;
          std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                static_cast<size_t>(sqlite3_column_bytes(st, c)));
          // Blanks around it are trimmed on the general path.
          double d;
          // Emptiness is tested first because front() and back() need at least one character. Any
          // text refused here is tried again by AddValue, which trims it or raises the error.
          if (text.empty() || static_cast<unsigned char>(text.front()) <= ' ' ||
              static_cast<unsigned char>(text.back()) <= ' ' || !ParseDateText(text, &d) ||
              !IsValidAutomationDate(d))
            break;
          // A DateTime takes 8 bytes as a double, a Date 4 bytes as a whole day number without the
          // time. The cast goes through int32_t because converting a negative double straight to
          // an unsigned type is undefined.
          if (f.type == FieldType::DateTime) putDouble(d);
          else putFixed(static_cast<uint32_t>(static_cast<int32_t>(std::floor(d))), 4);
          continue;
        }
        default: break;
      }
      addOther(st, c, f);
    }
    ++rows_;
  }

  size_t size() const { return out_.size(); }
  size_t rowCount() const { return rows_; }

  // The reply limit (at most 1 GiB, a byte of bitmap per row) keeps the count within 32 bits.
  std::string finish() {
    // Fills in the count reserved in the header, low byte first: 300 rows become the bytes 2C 01
    // 00 00. The buffer is then moved out, so the writer is spent.
    for (int i = 0; i < 4; ++i)
      out_[rowCountPos_ + static_cast<size_t>(i)] = static_cast<char>((rows_ >> (8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  // Writes the low n bytes of v, lowest first, whatever the byte order of the machine; n may be at
  // most 8.
  void putFixed(uint64_t v, int n) {
    char b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out_.append(b, static_cast<size_t>(n));
  }
  void putDouble(double d) {
    uint64_t bits;
    // Copying the bytes is the defined way to read a double's bit pattern as an integer.
    std::memcpy(&bits, &d, sizeof d);
    putFixed(bits, 8);
  }
  // A 4-byte length comes before the bytes, so the data may contain zero bytes, and an empty value
  // is just the length 0.
  void putBytes(const void* data, int n) {
    putFixed(static_cast<uint32_t>(n), 4);
    out_.append(static_cast<const char*>(data), static_cast<size_t>(n));
  }
  void addOther(sqlite3_stmt* st, int c, const FieldDef& f) {
    PacketBuilder one({f});
    // The size before the row is the size of the header. Of the finished one-row packet, the
    // header and the bitmap byte are cut off, and the value's bytes remain.
    const size_t header = one.size();
    one.addRow();
    AddValue(one, st, c, f);
    std::string packet = one.finish();
    out_.append(packet, header + 1, std::string::npos);  // after its one-byte bitmap
  }

  // The spare room kept before each row. It does not limit a row: a longer one makes the string
  // grow by itself.
  static constexpr size_t kRowSlack = 4096;
  const std::vector<FieldDef>& fields_;
  const size_t bitmapBytes_;
  const size_t maxBytes_;
  std::string out_;
  size_t rowCountPos_ = 0;
  size_t rows_ = 0;
};

// Puts the argument's description in front of the error, so that the client learns which element
// was missing or could not be read as text.
std::string ArgText(const Variant& array, int32_t index, const char* what) {
  try {
    return array.at(index).toText();
  } catch (const Error& e) {
    Fail(std::string(what) + ": " + e.what());
  }
}

// SQLite files: each statement gets its own in-memory connection with only the referenced
// files attached, read-only.
class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(const ServerConfig& limits) : limits_(limits) {}
  // May be called while other threads run statements. Nothing here clears the flag again, so
  // statements begun later are interrupted too, at their first check.
  void cancelAll() override { cancelled_.store(true); }
  std::string run(const RewriteResult& rw, const std::vector<const DatabaseEntry*>& databases,
                  size_t* rows) override {
    sqlite3* raw = nullptr;
    // SQLITE_OPEN_URI is needed for the "file:" names attached below. The connection does without
    // its own mutex because it is used by this call alone.
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // Owned before the result is checked, since SQLite usually hands out a handle even when
    // opening fails, and that handle must be closed too.
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (rc != SQLITE_OK) Fail("cannot open a database connection");
    // Leaves room for exactly the databases attached next.
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, static_cast<int>(databases.size()));
    for (const DatabaseEntry* entry : databases) {
      // The path comes from the configuration only; it is bound, never spliced into SQL.
      sqlite3_stmt* st = nullptr;
      std::string attach = "ATTACH ? AS " + QuoteIdent(entry->name);
      if (sqlite3_prepare_v2(raw, attach.c_str(), -1, &st, nullptr) != SQLITE_OK)
        Fail("cannot attach database " + entry->name + ": " + sqlite3_errmsg(raw));
      std::unique_ptr<sqlite3_stmt, StmtCloser> guard(st);
      std::string uri = "file:";
      for (char c : entry->path) {  // percent-encode what a URI path cannot hold
        // In a URI '?' starts the query, '#' the fragment and '%' an escape. A path "a#1.db"
        // becomes "file:a%231.db?mode=ro"; unescaped, the name would end at the '#'.
        if (c == '?' || c == '#' || c == '%') {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
          uri += buf;
        } else {
          uri += c;
        }
      }
      uri += "?mode=ro";
      sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE)
        Fail("cannot open database " + entry->name + ": " + sqlite3_errmsg(raw));
    }
    std::string refusedFunction;
    // Installed after the attaching, because Authorize refuses ATTACH, the server's own included.
    // refusedFunction must stay alive while the authorizer can be called.
    sqlite3_set_authorizer(raw, Authorize, &refusedFunction);
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.queryTimeoutMs),
                      &cancelled_};
    // No value larger than a whole reply may be made, and the result stops growing there.
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::min<size_t>(limits_.maxReplyBytes, INT_MAX)));
    // Checks the deadline about every 10000 instructions of SQLite's virtual machine, so a short
    // statement may finish without a check.
    sqlite3_progress_handler(raw, 10000, CheckDeadline, &deadline);

    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(raw, rw.sql.c_str(), static_cast<int>(rw.sql.size()), 0, &st, &tail) !=
        SQLITE_OK) {
      // The authorizer's record comes first, so that the reply names the function that was
      // refused.
      if (!refusedFunction.empty()) Fail("statement refused: function " + refusedFunction + " is not served");
      Fail(std::string("statement refused: ") + sqlite3_errmsg(raw));
    }
    std::unique_ptr<sqlite3_stmt, StmtCloser> stmt(st);
    // SQLite reports success with a null statement for text that is empty or holds just a comment.
    if (!st) Fail("the request holds no statement");
    if (tail && !IsBlank(tail)) Fail("the request must hold exactly one statement");
    if (!sqlite3_stmt_readonly(st)) Fail("only reading statements are served");
    int columns = sqlite3_column_count(st);
    if (columns <= 0) Fail("the statement returns no columns");

    auto failStep = [&](int code) {
      // An interrupt has two possible causes, and the cancel flag tells them apart. SQLITE_TOOBIG
      // comes from SQLite for a single value over the length limit, and from the loop below for
      // the whole packet.
      if (code == SQLITE_INTERRUPT)
        Fail(cancelled_.load() ? "statement cancelled: the server is stopping"
                               : "statement cancelled after the time limit");
      if (code == SQLITE_TOOBIG) FailTooBig(limits_.maxReplyBytes);
      Fail(std::string("statement failed: ") + sqlite3_errmsg(raw));
    };
    // The first step is taken before the fields are described, because a column without a usable
    // declared type takes its type from the first row.
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) failStep(rc);
    std::vector<FieldDef> fields;
    for (int c = 0; c < columns; ++c) {
      fields.push_back({UniqueFieldName(fields, sqlite3_column_name(st, c)),
                        TypeFromDeclared(sqlite3_column_decltype(st, c),
                                         rc == SQLITE_ROW ? sqlite3_column_type(st, c) : SQLITE_NULL),
                        0});
    }
    SqliteRowWriter writer(fields, limits_.maxReplyBytes);
    while (rc == SQLITE_ROW) {
      writer.addRow(st);
      // Tested after each row, so the packet passes the limit by one row at most before the
      // request is refused.
      if (writer.size() > limits_.maxReplyBytes) failStep(SQLITE_TOOBIG);
      rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE) failStep(rc);
    if (rows) *rows = writer.rowCount();
    return writer.finish();
  }

 private:
  // A reference to the Service's configuration, which must therefore outlive the backend.
  const ServerConfig& limits_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

// The backends are given config_, the stored copy, and not the parameter, which has been moved
// from. SqliteBackend keeps a reference to it, so config_ must stay in place.
Service::Service(ServerConfig config)
    : config_(std::move(config)),
      sqlite_(std::make_unique<SqliteBackend>(config_)),
      postgres_(MakePostgresBackend(config_)) {}

Service::~Service() = default;

void Service::cancelAll() const {
  sqlite_->cancelAll();
  postgres_->cancelAll();
}

std::string Service::runQuery(const std::string& sql, size_t* rows,
                              std::vector<std::string>* databases) const {
  // Gives the configured spelling of a database name, or an empty text for an unknown one.
  auto schemaOf = [this](std::string_view name) {
    const DatabaseEntry* d = config_.findDatabase(name);
    return d ? d->name : std::string();
  };
  RewriteResult rw = RewriteDialect(sql, schemaOf);
  // Passed out before the statement runs, so that getDataSet can record the databases of a
  // statement that fails.
  if (databases) *databases = rw.databases;
  std::vector<const DatabaseEntry*> entries;
  size_t onServer = 0;
  for (const auto& name : rw.databases) {
    entries.push_back(config_.findDatabase(name));
    if (!entries.back()->url.empty()) ++onServer;
  }
  // A statement that names no database, such as a plain SELECT 1, also goes to SQLite.
  if (onServer == 0) return sqlite_->run(rw, entries, rows);
  if (onServer != entries.size())
    Fail("one statement cannot join SQLite files and databases on a PostgreSQL server");
  // The first rewriting was needed to learn which databases are named. Once they prove to be on
  // the server, the original text is rewritten again for PostgreSQL.
  return postgres_->run(RewriteDialect(sql, schemaOf, SqlDialect::Postgres), entries, rows);
}

std::string Service::checkUser(const Variant& userInformation, CallInfo* info) const {
  if (!userInformation.isArray()) Fail("the user information is not an array");
  std::string user = ArgText(userInformation, 0, "user information element 0");
  // Noted before the lookup, so that a call refused for an unknown user still carries the name.
  // Element 2, the operation, is optional.
  info->user = user;
  if (userInformation.highBound() >= 2)
    info->operation = ArgText(userInformation, 2, "user information element 2");
  if (!config_.findUser(user)) Fail("unknown user '" + user + "'");
  return user;
}

Reply Service::getUserProgramLevel(const Request& request, CallInfo* info) const {
  if (request.args.size() != 3) Fail("GetUserProgramLevel takes 3 arguments");
  std::string user = checkUser(request.args[0], info);
  const Variant& req = request.args[1];
  if (!req.isArray()) Fail("the program-level request is not an array");
  std::string database = ArgText(req, 3, "program-level request element 3");
  info->database = database;
  if (!config_.findDatabase(database)) Fail("unknown database '" + database + "'");
  std::vector<Variant> level;
  // The answer has nine elements: the user's flag, then eight times "Y". checkUser has already
  // refused unknown users, so findUser returns an entry here.
  level.push_back(Variant::FromText(config_.findUser(user)->flag));
  for (int i = 1; i <= 8; ++i) level.push_back(Variant::FromText("Y"));
  Reply reply;
  // The reply returns the request's arguments with just element 2 replaced by the answer.
  reply.args = request.args;
  reply.args[2] = Variant::FromArray(std::move(level));
  return reply;
}

Reply Service::getDataSet(const Request& request, CallInfo* info) const {
  if (request.args.size() != 4) Fail("GetDataSet takes 4 arguments");
  checkUser(request.args[0], info);
  const Variant& req = request.args[1];
  if (!req.isArray()) Fail("the data request is not an array");
  try {
    // The value is not used; the call just checks that the request type can be read as a number.
    req.at(1).toInt64();
  } catch (const Error& e) {
    Fail(std::string("data request element 1 (request type): ") + e.what());
  }
  const Variant& sql = req.at(2);
  if (sql.kind() != VariantKind::Text) Fail("data request element 2 (the statement) is not a text");
  // Recorded before the statement runs, so that a failing statement is known to the caller as
  // well.
  info->sql = sql.text();
  std::vector<std::string> dbs;
  size_t rows = 0;
  std::string packet;
  try {
    packet = runQuery(sql.text(), &rows, &dbs);
  } catch (...) {
    // The same joining as after a successful run, done here because the exception skips that line.
    // Two databases A and B give "A,B".
    for (const auto& d : dbs) info->database += (info->database.empty() ? "" : ",") + d;
    throw;
  }
  for (const auto& d : dbs) info->database += (info->database.empty() ? "" : ",") + d;
  info->rows = rows;
  Reply reply;
  reply.args = request.args;
  reply.args[2] = Variant::FromBytes(std::move(packet));
  return reply;
}

// Errors derived from std::exception do not leave this method: their text goes into both info and
// the reply. What the methods wrote into info before failing stays there.
Reply Service::handle(const Request& request, CallInfo* info) const {
  info->method = request.method;
  try {
    if (request.server != config_.guid)
      Fail("no server module " + request.server.toString() + " at this server");
    if (request.method == "GetUserProgramLevel") return getUserProgramLevel(request, info);
    if (request.method == "GetDataSet") return getDataSet(request, info);
    Fail("unknown method '" + request.method + "'");
  } catch (const std::exception& e) {
    info->error = e.what();
  }
  // Reached through the handler alone, since the try block either returns a reply or throws.
  Reply reply;
  reply.ok = false;
  reply.error = info->error;
  return reply;
}

}  // namespace kw::appserver

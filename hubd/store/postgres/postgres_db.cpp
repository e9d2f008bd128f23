// PostgreSQL connection through libpq: prepared statements cached per SQL
// text, every column read back as text (booleans as 1/0, as SQLite gives them).
//
// DESIGN
// A connection that the server dropped (a restart, a failover, an idle
// timeout) is reopened at the next statement that starts a unit of work: one
// outside a transaction, or BEGIN. Such a statement is sent once more after
// the reconnect only when the old connection died before the server could run
// it (no transaction was open, so nothing half-done can be repeated: a lone
// statement on a dead backend never ran, and every hub write is idempotent by
// its unique key anyway). Inside a transaction a lost connection fails the
// statement as Busy; the caller's rollback is then a no-op and the request gets
// a 503, which the door answers by trying again later. While the server stays
// away every attempt fails fast (the connect timeout bounds a hung network).
#include "postgres_db.h"

#include <libpq-fe.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// How long a connection attempt may take before the request gets its 503.
constexpr const char* CONNECT_TIMEOUT_S = "3";
constexpr unsigned BOOL_OID = 16;

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// SQLSTATE classes the door should simply retry later.
DbErrorKind kind_of_state(const char* state) {
  if (!state || strlen(state) != 5) return DbErrorKind::Busy;  // no reply at all: the link broke
  std::string_view s(state, 5);
  if (starts_with(s, "23")) return DbErrorKind::Constraint;
  if (starts_with(s, "08") ||   // connection exception
      starts_with(s, "53") ||   // insufficient resources (too many connections, disk full)
      starts_with(s, "57P") ||  // admin shutdown, crash shutdown, cannot connect now
      s == "40001" ||           // serialization failure
      s == "40P01" ||           // deadlock detected
      s == "55P03" ||           // lock not available
      s == "25P03" ||           // idle-in-transaction timeout
      s == "58030")             // I/O error
    return DbErrorKind::Busy;
  return DbErrorKind::Other;
}

std::string one_line(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}

class PostgresConn final : public DbConn {
 public:
  explicit PostgresConn(PGconn* conn) : conn_(conn) {}
  ~PostgresConn() override { PQfinish(conn_); }
  DbDialect dialect() const override { return DbDialect::Postgres; }

  bool exec(std::string_view sql, const DbParams& params, DbRows* rows_out, DbError* err) override {
    bool starts_unit = !in_txn_ || is_begin(sql);
    if (starts_unit && !ensure_open(err)) return false;
    for (int attempt = 0;; ++attempt) {
      PGresult* res = run_prepared(sql, params, err);
      if (res) {
        if (attempt > 0 && err) err->clear();  // the reconnect's first failure is history
        bool ok = take_result(res, rows_out, err);
        note_transaction(sql, ok);
        return ok;
      }
      // The connection died under this statement. Retry once on a fresh one
      // when no transaction was open (see DESIGN).
      if (attempt > 0 || !starts_unit || PQstatus(conn_) != CONNECTION_BAD) {
        if (PQstatus(conn_) == CONNECTION_BAD) in_txn_ = false;
        return false;
      }
      if (!reconnect(err)) return false;
    }
  }

  bool exec_script(std::string_view sql, DbError* err) override {
    if (!in_txn_ && !ensure_open(err)) return false;
    std::string s(sql);
    PGresult* res = PQexec(conn_, s.c_str());
    bool ok =
        res && (PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK);
    if (!ok) fail(res, err);
    PQclear(res);
    return ok;
  }

  int64_t changes() override { return changes_; }
  bool begin_write(DbError* err) override { return exec("BEGIN", {}, nullptr, err); }
  bool commit(DbError* err) override { return exec("COMMIT", {}, nullptr, err); }
  void rollback() override {
    if (in_txn_ && PQstatus(conn_) == CONNECTION_OK) {
      PGresult* res = PQexec(conn_, "ROLLBACK");
      PQclear(res);
    }
    in_txn_ = false;
  }

  bool backup_to(const std::string& path, DbError* err) override {
    if (err)
      *err = {DbErrorKind::Other,
              "PostgreSQL is backed up by the server's own tools (pg_dump, pg_basebackup)"};
    return false;
  }

  // PostgreSQL checks its own pages; here the schema is checked to be the
  // hub's and every table readable.
  bool integrity_check(std::string* report, DbError* err) override {
    report->clear();
    DbRows tables;
    if (!exec("SELECT tablename FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1", {},
              &tables, err))
      return false;
    for (auto& t : tables) {
      DbError e;
      std::string q = "SELECT count(*) FROM \"" + t.text(0) + "\"";
      if (!exec(q, {}, nullptr, &e)) *report += "table " + t.text(0) + ": " + e.message + "\n";
    }
    if (tables.empty()) *report += "no tables in the current schema\n";
    return true;
  }

 private:
  static bool is_begin(std::string_view sql) { return starts_with(sql, "BEGIN"); }

  void note_transaction(std::string_view sql, bool ok) {
    if (is_begin(sql))
      in_txn_ = ok;
    else if (starts_with(sql, "COMMIT") || starts_with(sql, "ROLLBACK"))
      in_txn_ = false;
    // A failed statement inside a transaction leaves it aborted; the caller
    // rolls back.
  }

  bool fail(PGresult* res, DbError* err) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    DbErrorKind kind = PQstatus(conn_) == CONNECTION_BAD ? DbErrorKind::Busy : kind_of_state(state);
    if (err) *err = {kind, one_line(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_))};
    if (err && err->message.empty()) err->message = one_line(PQerrorMessage(conn_));
    return false;
  }

  bool ensure_open(DbError* err) {
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    return reconnect(err);
  }

  bool reconnect(DbError* err) {
    prepared_.clear();
    in_txn_ = false;
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    if (err) *err = {DbErrorKind::Busy, one_line(PQerrorMessage(conn_))};
    return false;
  }

  // Null when the connection broke (err set); otherwise a result to inspect.
  PGresult* run_prepared(std::string_view sql, const DbParams& params, DbError* err) {
    std::string key(sql);
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
      std::string name = "s" + std::to_string(next_name_++);
      PGresult* res =
          PQprepare(conn_, name.c_str(), postgres_placeholders(sql).c_str(), 0, nullptr);
      if (!res || PQresultStatus(res) != PGRES_COMMAND_OK) {
        fail(res, err);
        bool broken = PQstatus(conn_) == CONNECTION_BAD;
        if (broken) {
          PQclear(res);
          return nullptr;
        }
        return res;  // a statement the server refuses: reported by take_result
      }
      PQclear(res);
      it = prepared_.emplace(std::move(key), std::move(name)).first;
    }
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const DbParam& p = params[i];
      if (p.type == DbParam::Type::Int)
        texts[i] = std::to_string(p.i);
      else if (p.type == DbParam::Type::Text)
        texts[i] = p.s;
      values[i] = p.type == DbParam::Type::Null ? nullptr : texts[i].c_str();
    }
    PGresult* res = PQexecPrepared(conn_, it->second.c_str(), int(params.size()), values.data(),
                                   nullptr, nullptr, 0);
    if (!res || PQstatus(conn_) == CONNECTION_BAD) {
      fail(res, err);
      PQclear(res);
      return nullptr;
    }
    return res;
  }

  bool take_result(PGresult* res, DbRows* rows_out, DbError* err) {
    ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      fail(res, err);
      // A statement that never prepared leaves no cache entry; one that ran
      // and failed keeps its entry (the plan is fine, the data clashed).
      PQclear(res);
      return false;
    }
    const char* n = PQcmdTuples(res);
    changes_ = n && *n ? strtoll(n, nullptr, 10) : 0;
    if (rows_out) {
      rows_out->clear();
      int rows = PQntuples(res), cols = PQnfields(res);
      rows_out->reserve(rows);
      for (int r = 0; r < rows; ++r) {
        DbRow row;
        row.cols.reserve(cols);
        for (int c = 0; c < cols; ++c) {
          if (PQgetisnull(res, r, c)) {
            row.cols.emplace_back(std::nullopt);
          } else if (PQftype(res, c) == BOOL_OID) {
            row.cols.emplace_back(std::string(PQgetvalue(res, r, c)[0] == 't' ? "1" : "0"));
          } else {
            row.cols.emplace_back(std::string(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
          }
        }
        rows_out->push_back(std::move(row));
      }
    }
    PQclear(res);
    return true;
  }

  PGconn* conn_;
  bool in_txn_ = false;
  int64_t changes_ = 0;
  unsigned next_name_ = 1;
  std::unordered_map<std::string, std::string> prepared_;
};

// Keeps libpq quiet: notices ("relation already exists, skipping") are not
// the operator's business.
void ignore_notice(void*, const char*) {}

}  // namespace

std::string postgres_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // quoted text or name: copied as it stands
      size_t end = sql.find(c, i + 1);
      while (end != std::string_view::npos && end + 1 < sql.size() && sql[end + 1] == c)
        end = sql.find(c, end + 2);
      if (end == std::string_view::npos) end = sql.size() - 1;
      out.append(sql.substr(i, end - i + 1));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {  // comment to line end
      size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size() - 1;
      out.append(sql.substr(i, end - i + 1));
      i = end;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<DbConn> postgres_connect(const std::string& url, DbError* err) {
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "dbname",
                        nullptr};
  const char* values[] = {CONNECT_TIMEOUT_S, "kerluglint-hubd", "30", url.c_str(), nullptr};
  // The URL comes last, so what it says overrides these defaults.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    if (err) *err = {DbErrorKind::Busy, one_line(conn ? PQerrorMessage(conn) : "out of memory")};
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, ignore_notice, nullptr);
  auto c = std::make_unique<PostgresConn>(conn);
  DbError e;
  // Integer Unix times and plain text: no session setting the hub relies on,
  // but a fixed time zone and encoding keep operator queries unsurprising.
  if (!c->exec_script("SET TIME ZONE 'UTC'; SET client_encoding = 'UTF8'", &e)) {
    if (err) *err = e;
    return nullptr;
  }
  return c;
}

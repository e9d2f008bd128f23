// The hub's SQL-level database interface: one connection type per driver
// (SQLite, PostgreSQL), `?` placeholders with typed parameters, rows as text.
// Domain queries are written once above it in portable SQL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class DbDialect { Sqlite, Postgres };

// What went wrong, as far as a caller must tell: Busy (locked, overloaded,
// the server unreachable: try again later, 503) apart from Constraint (a
// unique or check constraint: the request clashes with stored data) and Other.
enum class DbErrorKind { None, Busy, Constraint, Other };

struct DbError {
  DbErrorKind kind = DbErrorKind::None;
  std::string message;  // the driver's text, for the operator; never sent to clients
  void clear() { kind = DbErrorKind::None; message.clear(); }
};

struct DbParam {
  enum class Type { Null, Int, Text } type = Type::Null;
  int64_t i = 0;
  std::string s;
  static DbParam null() { return {}; }
  DbParam() = default;
  DbParam(int64_t v) : type(Type::Int), i(v) {}
  DbParam(int v) : type(Type::Int), i(v) {}
  DbParam(std::string v) : type(Type::Text), s(std::move(v)) {}
  DbParam(std::string_view v) : type(Type::Text), s(v) {}
  DbParam(const char* v) : type(Type::Text), s(v) {}
};
using DbParams = std::vector<DbParam>;

// One result row: every column as text (integers in decimal), or none for NULL.
struct DbRow {
  std::vector<std::optional<std::string>> cols;
  const std::string& text(size_t i) const;  // empty text for NULL
  int64_t int_at(size_t i) const;           // 0 for NULL or non-numbers
  bool is_null(size_t i) const { return i >= cols.size() || !cols[i]; }
};
using DbRows = std::vector<DbRow>;

class DbConn {
 public:
  virtual ~DbConn() = default;
  virtual DbDialect dialect() const = 0;
  // Runs one statement with `?` placeholders bound in order. Rows (when the
  // statement returns any) go to rows_out when it is given. False with err set
  // on failure.
  virtual bool exec(std::string_view sql, const DbParams& params, DbRows* rows_out,
                    DbError* err) = 0;
  // Runs several statements without parameters (migrations).
  virtual bool exec_script(std::string_view sql, DbError* err) = 0;
  // Rows changed by the last exec.
  virtual int64_t changes() = 0;
  // A transaction that will write: SQLite takes the write lock at once, so two
  // writers never deadlock on an upgrade.
  virtual bool begin_write(DbError* err) = 0;
  virtual bool commit(DbError* err) = 0;
  virtual void rollback() = 0;
  // Online copy of the whole database into a new file (SQLite); other drivers
  // say how to back them up instead.
  virtual bool backup_to(const std::string& path, DbError* err) = 0;
  // The database's own consistency check; problems, one per line, in report.
  virtual bool integrity_check(std::string* report, DbError* err) = 0;
};

// Hands out connections, one at a time per user; a connection goes back to the
// pool when its lease ends. Opens more on demand.
class DbPool {
 public:
  using Factory = std::function<std::unique_ptr<DbConn>(DbError*)>;
  explicit DbPool(Factory factory) : factory_(std::move(factory)) {}

  class Lease {
   public:
    Lease() = default;
    Lease(DbPool* pool, std::unique_ptr<DbConn> conn) : pool_(pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = default;
    ~Lease() {
      if (pool_ && conn_) pool_->give_back(std::move(conn_));
    }
    DbConn* operator->() const { return conn_.get(); }
    DbConn& operator*() const { return *conn_; }
    explicit operator bool() const { return conn_ != nullptr; }

   private:
    DbPool* pool_ = nullptr;
    std::unique_ptr<DbConn> conn_;
  };

  // An empty lease (err set) when no connection can be opened.
  Lease lease(DbError* err);
  // Closes every idle connection (at shutdown).
  void close_idle();

 private:
  void give_back(std::unique_ptr<DbConn> conn);
  Factory factory_;
  std::mutex mu_;
  std::vector<std::unique_ptr<DbConn>> idle_;
};

// Opens the database a --db value names: "sqlite:PATH" (PATH may be
// ":memory:" only for a single connection) or "postgresql://..." /
// "postgres://...". Null with err set when the value is not understood or the
// driver cannot connect.
std::unique_ptr<DbConn> db_connect(const std::string& url, DbError* err);
// A pool over db_connect(url).
std::unique_ptr<DbPool> db_pool(const std::string& url);
// True when the value names a database this build can open.
bool db_url_valid(const std::string& url, std::string* why);

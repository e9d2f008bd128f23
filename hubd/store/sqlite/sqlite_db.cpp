// SQLite connection: prepared statements cached per SQL text, every column
// read back as text.
#include "sqlite_db.h"

#include <sqlite3.h>

#include <unordered_map>

namespace {

// How long a statement waits for another connection's write lock before the
// request gets a 503: long enough for a backup or a burst of uploads.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Extended result codes keep the primary code in their low byte, so the mask folds them together:
// SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
DbErrorKind kind_of(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return DbErrorKind::Busy;
    case SQLITE_CONSTRAINT:
      return DbErrorKind::Constraint;
    default:
      return DbErrorKind::Other;
  }
}

class SqliteConn final : public DbConn {
 public:
  explicit SqliteConn(sqlite3* db) : db_(db) {}
  // Statements are finalized before the close, because sqlite3_close_v2 keeps a connection alive
  // for as long as one of its statements exists.
  ~SqliteConn() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }
  DbDialect dialect() const override { return DbDialect::Sqlite; }

  bool fail(DbError* err, int rc) {
    if (err) *err = {kind_of(rc), sqlite3_errmsg(db_)};
    return false;
  }

  // Runs one statement to its end. After a failed step rows_out may already hold the rows read
  // before it, so callers must look at the result first.
  bool exec(std::string_view sql, const DbParams& params, DbRows* rows_out,
            DbError* err) override {
    sqlite3_stmt* st = nullptr;
    std::string key(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
      st = it->second;
    } else {
      // Compiles only the first statement in the text, since the tail is dropped; several
      // statements at once go through exec_script. The cache owns the compiled statement from here
      // on.
      int rc = sqlite3_prepare_v2(db_, key.data(), static_cast<int>(key.size()), &st, nullptr);
      if (rc != SQLITE_OK) return fail(err, rc);
      cache_.emplace(key, st);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // SQLite reads an unbound parameter as NULL, so too short a list would run with wrong values
    // instead of failing.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st)) {
      if (err) *err = {DbErrorKind::Other, "parameter count mismatch"};
      return false;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const DbParam& p = params[i];
      // SQLite numbers parameters from 1, so params[0] binds as 1.
      int n = static_cast<int>(i + 1), rc = SQLITE_OK;
      if (p.type == DbParam::Type::Int) rc = sqlite3_bind_int64(st, n, p.i);
      else if (p.type == DbParam::Type::Text)
        rc = sqlite3_bind_text(st, n, p.s.data(), static_cast<int>(p.s.size()), SQLITE_TRANSIENT);
      else rc = sqlite3_bind_null(st, n);
      if (rc != SQLITE_OK) return fail(err, rc);
    }
    if (rows_out) rows_out->clear();
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        // The reset ends the statement's hold on its locks; the connection still carries the
        // step's error text for fail() to read.
        sqlite3_reset(st);
        return fail(err, rc);
      }
      if (!rows_out) continue;
      DbRow row;
      int n = sqlite3_column_count(st);
      row.cols.reserve(n);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.cols.emplace_back(std::nullopt);
        } else {
          // The text call comes first because it may convert the value, an integer for example;
          // the byte count then measures the converted text.
          const unsigned char* t = sqlite3_column_text(st, c);
          int len = sqlite3_column_bytes(st, c);
          row.cols.emplace_back(std::string(reinterpret_cast<const char*>(t), len));
        }
      }
      rows_out->push_back(std::move(row));
    }
    // SQLite counts the latest INSERT, UPDATE or DELETE, so a SELECT leaves the earlier number
    // standing. Read changes() right after the write it is meant for.
    changes_ = sqlite3_changes64(db_);
    sqlite3_reset(st);
    return true;
  }

  bool exec_script(std::string_view sql, DbError* err) override {
    std::string s(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      if (err) *err = {kind_of(rc), msg ? msg : "error"};
      sqlite3_free(msg);
      return false;
    }
    return true;
  }

  int64_t changes() override { return changes_; }
  // IMMEDIATE takes the write lock up front, so any wait for another writer happens here and not
  // halfway through, when a transaction that has already read tries to write.
  bool begin_write(DbError* err) override { return exec("BEGIN IMMEDIATE", {}, nullptr, err); }
  bool commit(DbError* err) override { return exec("COMMIT", {}, nullptr, err); }
  void rollback() override {
    // Autocommit is on when no transaction is open. SQLite ends the transaction itself after some
    // errors, and a ROLLBACK then would only fail.
    if (!sqlite3_get_autocommit(db_)) exec_script("ROLLBACK", nullptr);
  }

  bool backup_to(const std::string& path, DbError* err) override {
    sqlite3* out = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &out,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      if (err) *err = {DbErrorKind::Other, out ? sqlite3_errmsg(out) : "cannot open the backup file"};
      // A failed open can still hand back a handle, which has to be closed; closing null does
      // nothing.
      sqlite3_close_v2(out);
      return false;
    }
    sqlite3_backup* b = sqlite3_backup_init(out, "main", db_, "main");
    if (!b) {
      if (err) *err = {DbErrorKind::Other, sqlite3_errmsg(out)};
      sqlite3_close_v2(out);
      return false;
    }
    // Copies in steps so the serving hub's writers get their turns.
    do {
      // Copies up to 256 pages, which is 1 MiB with 4096-byte pages. Busy and locked are not
      // final: the loop pauses 20 ms and tries the step again.
      rc = sqlite3_backup_step(b, 256);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    bool ok = rc == SQLITE_DONE;
    if (!ok && err) *err = {kind_of(rc), sqlite3_errmsg(out)};
    sqlite3_close_v2(out);
    return ok;
  }

  // True means that both checks ran, not that the database is sound: problems are lines in the
  // report, and an empty report means none were found.
  bool integrity_check(std::string* report, DbError* err) override {
    DbRows rows;
    if (!exec("PRAGMA integrity_check", {}, &rows, err)) return false;
    report->clear();
    for (auto& r : rows)
      if (r.text(0) != "ok") *report += r.text(0) + "\n";
    DbRows fk;
    if (!exec("PRAGMA foreign_key_check", {}, &fk, err)) return false;
    for (auto& r : fk) *report += "foreign key problem in table " + r.text(0) + "\n";
    return true;
  }

 private:
  sqlite3* db_;
  int64_t changes_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

std::unique_ptr<DbConn> sqlite_connect(const std::string& path, DbError* err) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (err) *err = {DbErrorKind::Busy, db ? sqlite3_errmsg(db) : "cannot open the database"};
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  // From here the object owns the handle, so the early return below closes it too. Foreign key
  // enforcement is a per-connection setting in SQLite and has to be turned on at every open.
  auto conn = std::make_unique<SqliteConn>(db);
  DbError e;
  // WAL lets readers (the leaderboard, operator commands) run beside one writer.
  if (!conn->exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                         "PRAGMA foreign_keys=ON;", &e)) {
    if (err) *err = e;
    return nullptr;
  }
  return conn;
}

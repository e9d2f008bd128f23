// Driver choice by --db value, the connection pool and row accessors.
#include "db.h"

#include <cstdlib>

#include "sqlite/sqlite_db.h"
#ifdef HUBD_WITH_POSTGRES
#include "postgres/postgres_db.h"
#endif

// Reads result cells leniently, picks a driver by URL prefix and pools the connections it opens. A
// lease reuses an idle connection or has the factory open one through db_connect, and its end puts
// the connection back under the same mutex.
const std::string& DbRow::text(size_t i) const {
  static const std::string empty;
  if (i >= cols.size() || !cols[i]) return empty;
  return *cols[i];
}

int64_t DbRow::int_at(size_t i) const {
  if (is_null(i)) return 0;
  const std::string& t = *cols[i];
  char* end = nullptr;
  long long v = strtoll(t.c_str(), &end, 10);
  // Text with no leading number gives 0, while "12abc" gives 12.
  return end == t.c_str() ? 0 : v;
}

DbPool::Lease DbPool::lease(DbError* err) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(c));
    }
  }
  // Runs after the lock is released, so a slow connect does not hold up other threads leasing or
  // returning connections.
  auto c = factory_(err);
  if (!c) return Lease();
  return Lease(this, std::move(c));
}

void DbPool::give_back(std::unique_ptr<DbConn> conn) {
  std::lock_guard<std::mutex> g(mu_);
  idle_.push_back(std::move(conn));
}

void DbPool::close_idle() {
  std::lock_guard<std::mutex> g(mu_);
  // Leased connections are not touched; they join the idle list again when returned.
  idle_.clear();
}

namespace {
bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }
}  // namespace

bool db_url_valid(const std::string& url, std::string* why) {
  if (starts_with(url, "sqlite:") && url.size() > 7) return true;
  if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) {
#ifdef HUBD_WITH_POSTGRES
    return true;
#else
    if (why) *why = "this build has no PostgreSQL driver";
    return false;
#endif
  }
  if (why) *why = "--db must be sqlite:PATH or postgresql://...";
  return false;
}

std::unique_ptr<DbConn> db_connect(const std::string& url, DbError* err) {
  std::string why;
  if (!db_url_valid(url, &why)) {
    if (err) *err = {DbErrorKind::Other, why};
    return nullptr;
  }
  // Drops the 7-character prefix: "sqlite:/a/b" opens "/a/b".
  if (starts_with(url, "sqlite:")) return sqlite_connect(url.substr(7), err);
#ifdef HUBD_WITH_POSTGRES
  return postgres_connect(url, err);
#else
  return nullptr;
#endif
}

std::unique_ptr<DbPool> db_pool(const std::string& url) {
  // The lambda copies url, because the pool calls it long after this function returns.
  return std::make_unique<DbPool>([url](DbError* err) { return db_connect(url, err); });
}

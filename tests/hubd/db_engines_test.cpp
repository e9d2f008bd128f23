// The Db interface on both engines: the same statements, transactions, error
// kinds and migrations must behave alike on SQLite and on PostgreSQL (a
// throw-away server started by the test program), and the PostgreSQL driver
// must ride out a server restart and report an outage as Busy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "scratch_pg.h"
#include "store/db.h"
#include "store/migrations.h"
#include "store/postgres/postgres_db.h"

namespace {

std::string unique_name(const char* prefix) {
  static std::atomic<int> n{0};
  return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// A fresh, empty database of the engine: a temporary SQLite file, or a new
// schema on the scratch PostgreSQL server.
class EngineTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "sqlite") {
      path_ = "/tmp/" + unique_name("kerlu-db-") + ".db";
      url_ = "sqlite:" + path_;
    } else {
      url_ = scratch_pg_schema_url(unique_name("t"));
      if (url_.empty()) GTEST_SKIP() << "PostgreSQL unavailable: " << scratch_pg().skip_reason;
    }
    db_ = connect();
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    db_.reset();
    if (!path_.empty())
      for (const char* ext : {"", "-wal", "-shm"}) unlink((path_ + ext).c_str());
  }
  std::unique_ptr<DbConn> connect() {
    DbError err;
    auto c = db_connect(url_, &err);
    EXPECT_TRUE(c) << err.message;
    return c;
  }
  void table() {
    DbError err;
    ASSERT_TRUE(db_->exec_script(
        "CREATE TABLE t (id BIGINT PRIMARY KEY, k TEXT NOT NULL UNIQUE, v BIGINT)", &err))
        << err.message;
  }
  std::string path_, url_;
  std::unique_ptr<DbConn> db_;
};

TEST_P(EngineTest, MigratingTwiceOrFromTwoConnectionsAtOnceEndsAtTheNewestVersion) {
  auto other = connect();
  ASSERT_TRUE(other);
  DbError e1, e2;
  bool ok1 = false, ok2 = false;
  std::thread a([&] { ok1 = migrate(*db_, &e1); });
  std::thread b([&] { ok2 = migrate(*other, &e2); });
  a.join();
  b.join();
  EXPECT_TRUE(ok1) << e1.message;
  EXPECT_TRUE(ok2) << e2.message;
  DbError err;
  EXPECT_TRUE(migrate(*db_, &err)) << err.message;
  EXPECT_EQ(schema_version(*db_, &err), migrations().back().version);
  DbRows rows;
  ASSERT_TRUE(db_->exec("SELECT COUNT(*) FROM schema_version", {}, &rows, &err)) << err.message;
  EXPECT_EQ(rows[0].int_at(0), static_cast<int64_t>(migrations().size()));
}

TEST_P(EngineTest, ValuesComeBackAsTheyWentIn) {
  table();
  struct Case {
    int64_t id;
    std::string k;
    DbParam v;
  };
  const Case cases[] = {
      {1, "plain", DbParam(int64_t{42})},
      {2, "it's a '?' -- not a placeholder", DbParam(INT64_MAX)},
      {3, "back\\slash \"quoted\" \xc3\xa9", DbParam(INT64_MIN)},
      {4, "null value", DbParam::null()},
  };
  DbError err;
  for (const Case& c : cases)
    ASSERT_TRUE(
        db_->exec("INSERT INTO t (id, k, v) VALUES (?, ?, ?)", {c.id, c.k, c.v}, nullptr, &err))
        << c.k << ": " << err.message;
  for (const Case& c : cases) {
    DbRows rows;
    ASSERT_TRUE(db_->exec("SELECT k, v, v IS NULL, v > 0 FROM t WHERE id = ?", {c.id}, &rows, &err))
        << err.message;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(0), c.k);
    EXPECT_EQ(rows[0].is_null(1), c.v.type == DbParam::Type::Null) << c.k;
    if (c.v.type == DbParam::Type::Int) {
      EXPECT_EQ(rows[0].int_at(1), c.v.i) << c.k;
    }
    // Truth values read as 1 and 0 on both engines.
    EXPECT_EQ(rows[0].int_at(2), c.v.type == DbParam::Type::Null ? 1 : 0) << c.k;
    if (c.v.type == DbParam::Type::Int) {
      EXPECT_EQ(rows[0].int_at(3), c.v.i > 0 ? 1 : 0) << c.k;
    }
  }
}

TEST_P(EngineTest, ConflictsAreConstraintsAndDoNothingReturnsNoRow) {
  table();
  DbError err;
  DbRows rows;
  ASSERT_TRUE(
      db_->exec("INSERT INTO t (id, k, v) VALUES (?, ?, ?) ON CONFLICT (k) DO NOTHING RETURNING id",
                {int64_t{1}, "a", int64_t{1}}, &rows, &err));
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(db_->changes(), 1);
  ASSERT_TRUE(
      db_->exec("INSERT INTO t (id, k, v) VALUES (?, ?, ?) ON CONFLICT (k) DO NOTHING RETURNING id",
                {int64_t{2}, "a", int64_t{2}}, &rows, &err));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(db_->changes(), 0);
  EXPECT_FALSE(db_->exec("INSERT INTO t (id, k, v) VALUES (?, ?, ?)", {int64_t{3}, "a", int64_t{3}},
                         nullptr, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Constraint) << err.message;
  err.clear();
  EXPECT_FALSE(db_->exec("SELECT no_such_column FROM t", {}, &rows, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Other) << err.message;
  // The connection is still usable after both failures.
  ASSERT_TRUE(db_->exec("UPDATE t SET v = v + 1 WHERE k = ?", {"a"}, nullptr, &err)) << err.message;
  EXPECT_EQ(db_->changes(), 1);
}

TEST_P(EngineTest, OnlyCommittedWritesAreSeenByAnotherConnection) {
  table();
  auto other = connect();
  DbError err;
  DbRows rows;
  ASSERT_TRUE(db_->begin_write(&err)) << err.message;
  ASSERT_TRUE(db_->exec("INSERT INTO t (id, k) VALUES (1, 'rolled back')", {}, nullptr, &err));
  db_->rollback();
  ASSERT_TRUE(db_->begin_write(&err)) << err.message;
  ASSERT_TRUE(db_->exec("INSERT INTO t (id, k) VALUES (2, 'kept')", {}, nullptr, &err));
  ASSERT_TRUE(db_->commit(&err)) << err.message;
  ASSERT_TRUE(other->exec("SELECT k FROM t ORDER BY id", {}, &rows, &err)) << err.message;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(0), "kept");
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// ---- the PostgreSQL driver's own behaviour ---------------------------------

TEST(PostgresPlaceholders, QuestionMarksOutsideQuotesAndCommentsAreNumbered) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT ?", "SELECT $1"},
      {"a = ? AND b = ? AND c = ?", "a = $1 AND b = $2 AND c = $3"},
      {"k = '?' AND v = ?", "k = '?' AND v = $1"},
      {"k = 'it''s ?' AND v = ?", "k = 'it''s ?' AND v = $1"},
      {"\"odd?name\" = ?", "\"odd?name\" = $1"},
      {"-- why?\nSELECT ?", "-- why?\nSELECT $1"},
      {"x - ? - 1", "x - $1 - 1"},
      {"no placeholders", "no placeholders"},
  };
  for (const Case& c : cases) EXPECT_EQ(postgres_placeholders(c.in), c.out) << c.in;
}

class PostgresOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = scratch_pg_private_schema_url(unique_name("o"));
    if (url_.empty())
      GTEST_SKIP() << "PostgreSQL unavailable: " << scratch_pg_private().skip_reason;
    DbError err;
    db_ = db_connect(url_, &err);
    ASSERT_TRUE(db_) << err.message;
    ASSERT_TRUE(db_->exec_script("CREATE TABLE t (k TEXT PRIMARY KEY)", &err)) << err.message;
  }
  void TearDown() override {
    // Whatever a test did to the server, the next one finds it running.
    if (!url_.empty()) scratch_pg_control("resume");
  }
  int64_t count() {
    DbRows rows;
    DbError err;
    EXPECT_TRUE(db_->exec("SELECT COUNT(*) FROM t", {}, &rows, &err)) << err.message;
    return rows.empty() ? -1 : rows[0].int_at(0);
  }
  std::string url_;
  std::unique_ptr<DbConn> db_;
};

TEST_F(PostgresOutage, AfterARestartTheNextStatementReconnectsByItself) {
  DbError err;
  ASSERT_TRUE(db_->exec("INSERT INTO t (k) VALUES (?)", {"before"}, nullptr, &err));
  ASSERT_TRUE(scratch_pg_control("restart"));
  // The pooled connection died with the old server; the statement is sent
  // again on a new one, and the prepared statement is made again there.
  EXPECT_TRUE(db_->exec("INSERT INTO t (k) VALUES (?)", {"after"}, nullptr, &err)) << err.message;
  EXPECT_EQ(count(), 2);
}

TEST_F(PostgresOutage, WhileTheServerIsDownStatementsFailAsBusyAndRecoverAfter) {
  DbError err;
  ASSERT_TRUE(scratch_pg_control("halt"));
  EXPECT_FALSE(db_->exec("INSERT INTO t (k) VALUES (?)", {"gap"}, nullptr, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Busy);
  EXPECT_FALSE(err.message.empty());
  err.clear();
  EXPECT_FALSE(db_->begin_write(&err));
  EXPECT_EQ(err.kind, DbErrorKind::Busy);
  db_->rollback();
  err.clear();
  EXPECT_FALSE(db_connect(url_, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Busy);
  ASSERT_TRUE(scratch_pg_control("resume"));
  err.clear();
  EXPECT_TRUE(db_->exec("INSERT INTO t (k) VALUES (?)", {"back"}, nullptr, &err)) << err.message;
  EXPECT_EQ(count(), 1);
}

TEST_F(PostgresOutage, ATransactionCutByARestartFailsWholeAndTheConnectionCarriesOn) {
  DbError err;
  ASSERT_TRUE(db_->begin_write(&err)) << err.message;
  ASSERT_TRUE(db_->exec("INSERT INTO t (k) VALUES (?)", {"half"}, nullptr, &err));
  ASSERT_TRUE(scratch_pg_control("restart"));
  // Nothing inside a transaction is sent twice: the commit fails as Busy.
  EXPECT_FALSE(db_->commit(&err));
  EXPECT_EQ(err.kind, DbErrorKind::Busy) << err.message;
  db_->rollback();
  EXPECT_EQ(count(), 0);
  err.clear();
  ASSERT_TRUE(db_->begin_write(&err)) << err.message;
  ASSERT_TRUE(db_->exec("INSERT INTO t (k) VALUES (?)", {"whole"}, nullptr, &err));
  ASSERT_TRUE(db_->commit(&err)) << err.message;
  EXPECT_EQ(count(), 1);
}

}  // namespace

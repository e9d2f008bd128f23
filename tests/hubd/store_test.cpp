// The storage layer: schema steps, and what the operator's commands change.
#include <filesystem>

#include "hub_fixture.h"
#include "store/migrations.h"

namespace {

// migrate() runs only once in this test because the fixture has already brought the schema up; the
// tests below open the same URL and store at once on that basis.
TEST_F(HubFixture, MigratingTwiceChangesNothingAndRecordsTheVersion) {
  DbError err;
  auto db = db_connect(db_url_, &err);
  ASSERT_TRUE(db);
  EXPECT_TRUE(migrate(*db, &err)) << err.message;
  // The expected version is taken from the end of the migration list, so a new step needs no edit
  // here as long as it is appended last.
  EXPECT_EQ(schema_version(*db, &err), migrations().back().version);
  DbRows rows;
  ASSERT_TRUE(db->exec("SELECT COUNT(*) FROM league", {}, &rows, &err));
  EXPECT_EQ(rows[0].int_at(0), 1) << "the first step's row is not inserted twice";
  if (db->dialect() == DbDialect::Sqlite) {
    ASSERT_TRUE(db->exec("PRAGMA journal_mode", {}, &rows, &err));
    EXPECT_EQ(rows[0].text(0), "wal");
  }
}

TEST_F(HubFixture, DbErrorsAreSortedByKind) {
  DbError err;
  auto db = db_connect(db_url_, &err);
  BoardRecord b;
  b.name = "Same";
  b.secret = "s";
  b.state = "active";
  ASSERT_TRUE(store_add_board(*db, b, &err));
  EXPECT_FALSE(store_add_board(*db, b, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Constraint);
  // Neither the table nor the column exists, so the statement fails in both dialects, and for a
  // reason that is neither a constraint nor a lock.
  EXPECT_FALSE(db->exec("SELECT nonsense FROM nowhere", {}, nullptr, &err));
  EXPECT_EQ(err.kind, DbErrorKind::Other);
  // Another connection holding the write lock makes a writer busy (after
  // the busy wait), not a constraint failure.
  auto other = db_connect(db_url_, &err);
  // This transaction must stay open until the rollback below, because the refusals in both
  // branches depend on its locks.
  ASSERT_TRUE(other->begin_write(&err));
  if (db->dialect() == DbDialect::Sqlite) {
    // The shortened wait applies to this connection alone and keeps the expected failure to about
    // 10 ms.
    ASSERT_TRUE(db->exec("PRAGMA busy_timeout = 10", {}, nullptr, &err));
    EXPECT_FALSE(db->begin_write(&err));
  } else {
    // PostgreSQL writers meet on rows, not on the file: a row another
    // transaction holds, waited for past the lock timeout.
    ASSERT_TRUE(other->exec("UPDATE boards SET last_seen = 1", {}, nullptr, &err)) << err.message;
    ASSERT_TRUE(db->exec("SET lock_timeout = '10ms'", {}, nullptr, &err)) << err.message;
    // Neither update has a WHERE clause, so both touch the board added above. With an empty table
    // there would be no row to contend for and this would succeed.
    EXPECT_FALSE(db->exec("UPDATE boards SET last_seen = 2", {}, nullptr, &err));
  }
  EXPECT_EQ(err.kind, DbErrorKind::Busy) << err.message;
  other->rollback();
  EXPECT_FALSE(db_connect("mysql://x", &err));
  EXPECT_FALSE(db_url_valid("sqlite:", nullptr));
}

TEST_F(HubFixture, OperatorChangesReachTheBoards) {
  std::string a = enroll("Home");
  std::string b = enroll("Away");
  upload("Home", a, "Cheat", "story", 900);
  upload("Home", a, "cheat", "gauntlet", 900);
  upload("Home", a, "Fair", "story", 100);
  upload("Away", b, "Cheat", "story", 50);
  DbError err;
  auto db = pool_->lease(&err);
  int64_t removed = 0;
  // Names match without regard to case. The return value is 1 while removed is 2: the story and
  // gauntlet scores on Home. The player of the same name on Away keeps the 50.
  EXPECT_EQ(store_remove_player(*db, "home", "CHEAT", &removed, &err), 1);
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(store_remove_player(*db, "Home", "Cheat", &removed, &err), 0) << "nothing left";
  // Changes made straight through the store do not show while a cached board is still fresh, so
  // the clock is moved on by the cache's lifetime before reading.
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_EQ(board("story"), (std::vector<std::string>{"Home/Fair/100", "Away/Cheat/50"}));
  EXPECT_EQ(board("gauntlet"), std::vector<std::string>{});

  // "away" collides with "Away", so uniqueness ignores case as well. A taken name and a missing
  // board both return 0; here the error kind identifies the first.
  EXPECT_EQ(store_rename_board(*db, "Home", "away", &err), 0);
  EXPECT_EQ(err.kind, DbErrorKind::Constraint) << "the new name is taken";
  EXPECT_EQ(store_rename_board(*db, "Home", "Hearth", &err), 1);
  EXPECT_EQ(store_rename_board(*db, "Home", "Other", &err), 0) << "the old name is gone";
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_EQ(board("story"), (std::vector<std::string>{"Hearth/Fair/100", "Away/Cheat/50"}));

  int64_t season = 0;
  ASSERT_TRUE(store_new_season(*db, &season, &err));
  EXPECT_EQ(season, 2);
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_EQ(board("story"), std::vector<std::string>{}) << "a new season starts empty";
  EXPECT_EQ(upload("Away", b, "Cheat", "story", 7).status, 200) << "boards stay enrolled";
  // The 7 is listed although the same player had 50 before, so older seasons do not count towards
  // the current board.
  EXPECT_EQ(board("story"), std::vector<std::string>{"Away/Cheat/7"});
  // Four uploads less the two removed, plus the one in the new season, make 3.
  EXPECT_EQ(stored_scores(), 3) << "the old season's scores are kept";
  // Removing a board takes its scores with it and frees its name.
  EXPECT_EQ(store_remove_board(*db, "away", &err), 1);
  EXPECT_EQ(store_remove_board(*db, "away", &err), 0);
  now_ms_ += BoardCache::CACHE_MS;
  EXPECT_EQ(board("story"), std::vector<std::string>{});
  // Enrolling under the same name works only because the removal released it.
  enroll("Away");
}

TEST_F(HubFixture, BackupIsACompleteDatabase) {
  std::string a = enroll("Saved");
  upload("Saved", a, "Ann", "story", 42);
  DbError err;
  auto db = pool_->lease(&err);
  std::string copy = dir_ + "/copy.sqlite";
  if (db->dialect() == DbDialect::Postgres) {
    // The server's own tools back it up; the command says so and writes nothing.
    EXPECT_FALSE(db->backup_to(copy, &err));
    EXPECT_NE(err.message.find("pg_dump"), std::string::npos) << err.message;
    EXPECT_FALSE(std::filesystem::exists(copy));
    return;
  }
  ASSERT_TRUE(db->backup_to(copy, &err)) << err.message;
  // The copy is opened as a database in its own right, so the checks below read the file and not
  // the source connection.
  auto restored = db_connect("sqlite:" + copy, &err);
  ASSERT_TRUE(restored);
  std::vector<RankedRow> rows;
  ASSERT_TRUE(store_leaderboard(*restored, 1, "kerluglint", "story", 0, 10, &rows, &err));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].score, 42);
  std::string report;
  EXPECT_TRUE(restored->integrity_check(&report, &err));
  // An empty report is how the integrity check says it found nothing.
  EXPECT_EQ(report, "");
}

}  // namespace

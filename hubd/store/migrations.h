// The hub's schema as a numbered list of steps, applied in order on start.
#pragma once

#include "db.h"

struct Migration {
  int version;
  const char* sqlite_sql;
  const char* postgres_sql;
};

// Every step, oldest first. New steps go at the end; a step once released is
// never edited.
const std::vector<Migration>& migrations();
// Brings the schema up to the newest version, each step in its own
// transaction. Safe to run from several processes at once.
bool migrate(DbConn& db, DbError* err);
// The version the database is at (0 for an empty one).
int schema_version(DbConn& db, DbError* err);

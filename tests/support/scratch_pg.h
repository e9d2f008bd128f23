// A throw-away PostgreSQL server for a test program: started on first use by
// scripts/pg-scratch.sh in a temporary folder (as an unprivileged account, on
// a Unix socket there), stopped and removed when the program ends. Each test
// takes a fresh schema on it, so tests never see each other's rows.
#pragma once

#include <string>

struct ScratchPg {
  std::string dir;          // the server's folder (socket, data, log)
  std::string url;          // its --db URL; empty when no server could be started
  std::string skip_reason;  // why not, for a loud skip message
};

// The server the tests share: the one CTest started for the whole run when
// KERLU_TEST_PG_URL names it, else one of
// this program's own, started by the first call.
const ScratchPg& scratch_pg();
// A server of this program's own, for tests that stop and start it.
const ScratchPg& scratch_pg_private();
// A --db URL for a new, empty schema `name` on that server (dropped first if
// it exists). Empty when the server is unavailable or the schema cannot be made.
std::string scratch_pg_schema_url(const std::string& name);
// A fresh schema on the private server (see scratch_pg_schema_url).
std::string scratch_pg_private_schema_url(const std::string& name);
// Runs "restart", "halt" or "resume" of scripts/pg-scratch.sh on the private
// server.
bool scratch_pg_control(const char* command);
// The database a hub test runs on: a SQLite file in `dir`, or, when
// KERLU_HUBD_TEST_DB names a PostgreSQL server (postgresql://...), a fresh
// schema `name` on it. Empty (with *why) when that engine is unavailable.
std::string hub_test_db_url(const std::string& dir, const std::string& name, std::string* why);

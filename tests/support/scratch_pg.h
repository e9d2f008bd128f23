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

// The server of this test program (started by the first call).
const ScratchPg& scratch_pg();
// A --db URL for a new, empty schema `name` on that server (dropped first if
// it exists). Empty when the server is unavailable or the schema cannot be made.
std::string scratch_pg_schema_url(const std::string& name);
// Runs "restart", "halt" or "resume" of scripts/pg-scratch.sh on the server.
bool scratch_pg_control(const char* command);

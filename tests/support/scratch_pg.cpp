// The test programs' throw-away PostgreSQL (see scratch_pg.h).
#include "scratch_pg.h"

#ifndef KERLU_NO_LIBPQ
#include <libpq-fe.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Server {
  ScratchPg pg;
  ~Server() {
    if (pg.dir.empty()) return;
    std::string cmd = std::string(KERLU_PG_SCRATCH) + " stop '" + pg.dir + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
      fprintf(stderr, "scratch PostgreSQL: could not remove %s\n", pg.dir.c_str());
  }
};

void start_own(Server& s) {
  char tmpl[] = "/tmp/kerlu-pg.XXXXXX";
  if (!mkdtemp(tmpl)) {
    s.pg.skip_reason = "cannot make a temporary folder";
    return;
  }
  s.pg.dir = tmpl;
  std::string cmd =
      std::string("PG_SCRATCH_FAST=1 ") + KERLU_PG_SCRATCH + " start '" + s.pg.dir + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (rc == 0 && out.rfind("postgresql://", 0) == 0) {
    s.pg.url = out;
    return;
  }
  s.pg.skip_reason = WIFEXITED(rc) && WEXITSTATUS(rc) == 77
                         ? "PostgreSQL is not installed (apt-get install postgresql)"
                         : "the scratch PostgreSQL did not start: " + out;
  fprintf(stderr, "\n*** SKIPPING the PostgreSQL half: %s ***\n\n", s.pg.skip_reason.c_str());
}

Server& private_server() {
  static Server s;
  static std::once_flag once;
  std::call_once(once, [] { start_own(s); });
  return s;
}

const ScratchPg& shared() {
  static ScratchPg given;
  static std::once_flag once;
  const char* url = getenv("KERLU_TEST_PG_URL");
  if (!url || !*url) return private_server().pg;
  std::call_once(once, [url] { given.url = url; });
  return given;
}

// Schema names as PostgreSQL folds them (search_path is not quoted), made
// unique per process so parallel test programs never share one.
std::string schema_name(const std::string& name) {
  std::string out;
  for (char c : name)
    out += isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c)) : '_';
  return out + "_p" + std::to_string(getpid());
}

std::string schema_on(const ScratchPg& pg, const std::string& raw_name) {
  if (pg.url.empty()) return "";
#ifdef KERLU_NO_LIBPQ
  fprintf(stderr, "\n*** SKIPPING the PostgreSQL half: built without libpq ***\n\n");
  return "";
#else
  std::string name = schema_name(raw_name);
  PGconn* c = PQconnectdb(pg.url.c_str());
  bool ok = c && PQstatus(c) == CONNECTION_OK;
  if (ok)
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
  std::string q = "DROP SCHEMA IF EXISTS \"" + name + "\" CASCADE; CREATE SCHEMA \"" + name + "\"";
  if (ok) {
    PGresult* r = PQexec(c, q.c_str());
    ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) fprintf(stderr, "scratch PostgreSQL: %s", PQerrorMessage(c));
    PQclear(r);
  }
  PQfinish(c);
  return ok ? pg.url + "&options=-csearch_path%3D" + name : "";
#endif
}

}  // namespace

const ScratchPg& scratch_pg() { return shared(); }
const ScratchPg& scratch_pg_private() { return private_server().pg; }
std::string scratch_pg_schema_url(const std::string& name) { return schema_on(scratch_pg(), name); }
std::string scratch_pg_private_schema_url(const std::string& name) {
  return schema_on(scratch_pg_private(), name);
}

std::string hub_test_db_url(const std::string& dir, const std::string& name, std::string* why) {
  const char* engine = getenv("KERLU_HUBD_TEST_DB");
  if (!engine || std::string(engine).rfind("postgresql://", 0) != 0)
    return "sqlite:" + dir + "/hub.sqlite";
  ScratchPg server;
  server.url = engine;
  std::string url = schema_on(server, name);
  if (url.empty() && why) *why = std::string("PostgreSQL unavailable at ") + engine;
  return url;
}

bool scratch_pg_control(const char* command) {
  const ScratchPg& pg = scratch_pg_private();
  if (pg.url.empty()) return false;
  std::string cmd = std::string(KERLU_PG_SCRATCH) + " " + command + " '" + pg.dir + "' >/dev/null";
  return system(cmd.c_str()) == 0;
}

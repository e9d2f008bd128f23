// The test programs' throw-away PostgreSQL (see scratch_pg.h).
#include "scratch_pg.h"

#include <libpq-fe.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Server {
  ScratchPg pg;
  ~Server() {
    if (pg.dir.empty()) return;
    std::string cmd = std::string(KERLU_PG_SCRATCH) + " stop '" + pg.dir + "' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "scratch PostgreSQL: could not remove %s\n", pg.dir.c_str());
  }
};

Server& server() {
  static Server s;
  static std::once_flag once;
  std::call_once(once, [] {
    char tmpl[] = "/tmp/kerlu-pg.XXXXXX";
    if (!mkdtemp(tmpl)) {
      s.pg.skip_reason = "cannot make a temporary folder";
      return;
    }
    s.pg.dir = tmpl;
    std::string cmd = std::string("PG_SCRATCH_FAST=1 ") + KERLU_PG_SCRATCH + " start '" + s.pg.dir + "' 2>&1";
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
  });
  return s;
}

}  // namespace

const ScratchPg& scratch_pg() { return server().pg; }

std::string scratch_pg_schema_url(const std::string& name) {
  const ScratchPg& pg = scratch_pg();
  if (pg.url.empty()) return "";
  PGconn* c = PQconnectdb(pg.url.c_str());
  bool ok = c && PQstatus(c) == CONNECTION_OK;
  if (ok) PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  std::string q = "DROP SCHEMA IF EXISTS \"" + name + "\" CASCADE; CREATE SCHEMA \"" + name + "\"";
  if (ok) {
    PGresult* r = PQexec(c, q.c_str());
    ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) fprintf(stderr, "scratch PostgreSQL: %s", PQerrorMessage(c));
    PQclear(r);
  }
  PQfinish(c);
  return ok ? pg.url + "&options=-csearch_path%3D" + name : "";
}

bool scratch_pg_control(const char* command) {
  const ScratchPg& pg = scratch_pg();
  if (pg.url.empty()) return false;
  std::string cmd = std::string(KERLU_PG_SCRATCH) + " " + command + " '" + pg.dir + "' >/dev/null";
  return system(cmd.c_str()) == 0;
}

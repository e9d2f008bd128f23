// The SQLite driver of the hub's Db interface: WAL journal, a busy timeout so
// operator commands and the serving hub share one file.
#pragma once

#include <memory>
#include <string>

#include "../db.h"

// Opens (creating it when missing) the database file at path.
std::unique_ptr<DbConn> sqlite_connect(const std::string& path, DbError* err);

// The PostgreSQL driver of the hub's Db interface (libpq): `?` placeholders
// rewritten to $1..$n, statements prepared once per connection, a broken
// connection reopened by itself, outages reported as Busy (a 503 for the door).
#pragma once

#include <memory>
#include <string>

#include "../db.h"

// Connects to the server a "postgresql://..." (or "postgres://...") URL names.
// Null with err set (kind Busy when the server cannot be reached).
std::unique_ptr<DbConn> postgres_connect(const std::string& url, DbError* err);

// `?` placeholders outside quoted text and comments become $1, $2, ...
// Exposed for the tests.
std::string postgres_placeholders(std::string_view sql);

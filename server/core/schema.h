#pragma once
// The database's tables, created and migrated by the server itself: a numbered list of steps,
// each written for SQLite and for PostgreSQL, run in order in one transaction each; the
// highest step applied is kept in schema_version. Servers starting at once on one PostgreSQL
// database take turns (an advisory lock), so each step runs once.
//
// A step, once released, is never edited: a change to the tables is a new step.

#include <string>

#include "server/core/sql.h"

namespace server {

// The newest step this build knows.
int LatestSchemaVersion();

// Brings the database to LatestSchemaVersion(). A database newer than this build is refused
// (an older server must not write tables it does not know), as is a failed step, which
// changes nothing.
bool MigrateSchema(Connection& sql, std::string* error);

}  // namespace server

// Where a test's server keeps its data. By default the data folder's SQLite file; when the
// environment names a PostgreSQL database in SMASHWICK_TEST_POSTGRES (scripts/with-postgres
// starts a throwaway cluster and sets it), a schema of its own in that database, named after
// the data folder so that a server restarted on the same folder finds its data again.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The database SMASHWICK_TEST_POSTGRES names, or empty.
std::string TestPostgres();

// Empty without SMASHWICK_TEST_POSTGRES; else a connection string for a schema made for
// `dataDir` (created when missing). Throws std::runtime_error when the database cannot be
// reached: a run meant for PostgreSQL must not pass on SQLite.
std::string TestStoreFor(const std::filesystem::path& dataDir);

}  // namespace testsupport

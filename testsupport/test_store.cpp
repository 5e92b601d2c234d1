/*
 * Turns a data folder into a PostgreSQL connection string with a schema of its own, or into an
 * empty string when no test database is named.
 */
#include "testsupport/test_store.h"

#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

std::string TestPostgres() {
    const char* url = std::getenv("SMASHWICK_TEST_POSTGRES");
    return url ? std::string(url) : std::string();
}

std::string TestStoreFor(const std::filesystem::path& dataDir) {
    const std::string base = TestPostgres();
    if (base.empty()) return {};
    // FNV-1a of the folder's path: the same folder, the same schema.
    std::uint64_t hash = 1469598103934665603ull;
    // The path is made absolute and normalised first, so "a/../b" and "b" share a schema.
    for (char c : std::filesystem::absolute(dataDir).lexically_normal().string()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    const std::string schema = "t" + std::to_string(hash);
    PGconn* conn = PQconnectdb(base.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish.
        const std::string why = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("SMASHWICK_TEST_POSTGRES cannot be reached: " + why);
    }
    // The name is digits after a letter: nothing in it needs quoting.
    PGresult* r = PQexec(conn, ("CREATE SCHEMA IF NOT EXISTS " + schema).c_str());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    if (!made) throw std::runtime_error("cannot make the test schema " + schema + ": " + why);
    // %3D is an encoded "=", so the base must be a connection URL.
    const std::string options = "options=-csearch_path%3D" + schema;
    return base + (base.find('?') == std::string::npos ? "?" : "&") + options;
}

}  // namespace testsupport

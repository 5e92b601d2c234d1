/*
 * Implements the Statement and Connection interfaces on SQLite's C API. Open yields a connection,
 * Prepare compiles a text once and hands out the cached statement, and the caller binds, steps,
 * reads columns and resets it before the next use. The connection owns its statements, so their
 * pointers end with it.
 */
#include "server/core/sqlite.h"

#include <cassert>

namespace server {

Statement& SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may end before Step.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& SqliteStatement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt, index, value);
    return *this;
}

Statement& SqliteStatement::BindNull(int index) {
    sqlite3_bind_null(stmt, index);
    return *this;
}

Statement& SqliteStatement::BindBlob(int index, std::string_view bytes) {
    // A zero-length blob must still be a blob, not NULL: the first page of an index starts at
    // the empty key.
    static const char kNothing = 0;
    sqlite3_bind_blob(stmt, index, bytes.empty() ? &kNothing : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

int SqliteStatement::Step() {
    return sqlite3_step(stmt);
}

void SqliteStatement::Reset() {
    // sqlite3_reset keeps the bound values, so they are cleared separately; otherwise a parameter
    // left unbound next time would reuse the old value.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

std::string_view SqliteStatement::Text(int column) const {
    // The text call comes first because it may convert the value, and the byte count must be that
    // of the converted form. The view points into SQLite's memory and ends with the next Step or
    // Reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

std::string_view SqliteStatement::Blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt, column);
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::filesystem::path& file,
                                                         std::string* error) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it holds the message, which
        // is therefore copied before the close.
        if (error) *error = db ? sqlite3_errmsg(db) : "cannot open the database";
        sqlite3_close(db);
        return nullptr;
    }
    // Writers queue in the server's own committer; a reader never waits on the WAL, so a
    // busy timeout only covers checkpoints.
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
    // sqlite3_close refuses while prepared statements remain, so the cached ones must go first.
    cache.clear();
    sqlite3_close(db);
}

bool SqliteConnection::Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error) *error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement* SqliteConnection::Prepare(const char* sql) {
    auto it = cache.find(sql);
    // Callers with the same text share one statement, so it must not be prepared again while in
    // use. It comes back as its last user left it, which is why users reset it through
    // StatementScope.
    if (it != cache.end()) return it->second.get();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        assert(!"a statement of the server does not compile");
        return nullptr;
    }
    auto* raw = new SqliteStatement(stmt);
    cache.emplace(sql, std::unique_ptr<SqliteStatement>(raw));
    return raw;
}

std::string SqliteConnection::LastError() const {
    return sqlite3_errmsg(db);
}

std::int64_t SqliteConnection::Changes() const {
    return sqlite3_changes64(db);
}

}  // namespace server

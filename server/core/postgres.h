#pragma once
// SQL on PostgreSQL (server/core/sql.h) through libpq: what several smashwick-server instances
// share. Statements are prepared once per connection under a name of their own and sent with
// their parameters apart from the text, so no value is ever spliced into SQL.
//
// Thread safety: a connection is used by one thread at a time, like SQLite's.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/core/sql.h"

namespace server {

// "?1 … ?n" (and bare "?") outside quotes turned into "$1 … $n"; *count gets the highest
// parameter number.
std::string PostgresParameters(std::string_view sql, int* count);

// A connection string without its password, for messages.
std::string RedactedConnectionString(const std::string& url);

class PostgresConnection;

class PostgresStatement final : public Statement {
  public:
    PostgresStatement(PostgresConnection& owner, std::string name, std::string text, int params);
    ~PostgresStatement() override;

    Statement& Bind(int index, std::string_view text) override;
    Statement& Bind(int index, std::int64_t value) override;
    Statement& BindNull(int index) override;
    Statement& BindBlob(int index, std::string_view bytes) override;
    int Step() override;
    void Reset() override;
    std::string_view Text(int column) const override;
    std::string_view Blob(int column) const override;
    bool IsNull(int column) const override;
    std::int64_t Int(int column) const override;

  private:
    friend class PostgresConnection;
    struct Param {
        std::string bytes;
        bool null = true;
        bool binary = false;
    };
    Param& At(int index);

    PostgresConnection& owner;
    const std::string name;
    const std::string text;
    bool prepared = false;
    std::vector<Param> params;
    PGresult* result = nullptr;
    int row = -1;
    // Decoded bytea columns of the current row, by column.
    mutable std::vector<std::string> decoded;
    mutable std::vector<int> decodedRow;
};

class PostgresConnection final : public Connection {
  public:
    // `url`: a libpq connection string or postgres:// URI.
    static std::unique_ptr<PostgresConnection> Open(const std::string& url, std::string* error);
    ~PostgresConnection() override;

    bool Exec(const char* sql, std::string* error = nullptr) override;
    Statement* Prepare(const char* sql) override;
    std::string LastError() const override { return lastError; }
    std::int64_t Changes() const override { return changes; }
    SqlDialect Dialect() const override { return SqlDialect::POSTGRES; }

    // LISTEN support for the store's change feed: waits up to `timeoutMs` for notifications
    // on this connection and returns their payloads (empty on a timeout). *lost is set when
    // the connection broke (the caller reopens it).
    std::vector<std::string> WaitForNotifications(int timeoutMs, bool* lost);

  private:
    friend class PostgresStatement;
    explicit PostgresConnection(PGconn* conn) : conn(conn) {}
    // Sets lastError from a failed result (or the connection) and clears the result.
    void Failed(PGresult* result);
    // A broken link is reopened before a transaction begins, never inside one.
    bool Reconnect(std::string* error);

    PGconn* conn;
    std::string lastError;
    std::int64_t changes = 0;
    int names = 0;
    // By the text, as SQLite's (server/core/sqlite.h). The texts are literals.
    std::unordered_map<std::string_view, std::unique_ptr<PostgresStatement>> cache;
};

}  // namespace server

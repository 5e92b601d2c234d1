#pragma once
// The server's one way to speak SQL, whichever database holds the data: a connection that
// prepares each statement once (cached by its SQL text) and statements that bind, step and read
// columns, with errors returned as values. SQLite (server/core/sqlite.h) is the embedded
// default; PostgreSQL (server/core/postgres.h) serves several instances at once.
//
// Statements are written once for both: parameters as ?1, ?2, … (PostgreSQL's connection turns
// them into $1, $2, …), upserts as INSERT … ON CONFLICT, no engine's own functions. Where the two
// must differ (the schema, the opening of a write transaction), the caller asks Dialect().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// What Step answers. The values are SQLite's own, so its statements pass them straight on.
constexpr int kSqlRow = 100;
constexpr int kSqlDone = 101;
constexpr int kSqlError = 1;

enum class SqlDialect { SQLITE, POSTGRES };

class Statement {
  public:
    virtual ~Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    virtual Statement& Bind(int index, std::string_view text) = 0;
    virtual Statement& Bind(int index, std::int64_t value) = 0;
    virtual Statement& BindNull(int index) = 0;
    Statement& BindOptional(int index, const std::optional<std::string>& text) {
        return text ? Bind(index, *text) : BindNull(index);
    }
    // Bytes compared as bytes (memcmp), for the index's order-preserving sort keys. A
    // zero-length value is still bytes, not NULL.
    virtual Statement& BindBlob(int index, std::string_view bytes) = 0;
    // kSqlRow, kSqlDone or another code on an error (the connection's LastError says which).
    virtual int Step() = 0;
    // Back to before the first Step, with the parameters cleared.
    virtual void Reset() = 0;

    // Columns of the current row. A NULL reads as empty text, empty bytes and 0.
    virtual std::string_view Text(int column) const = 0;
    virtual std::string_view Blob(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::int64_t Int(int column) const = 0;

  protected:
    Statement() = default;
};

class Connection {
  public:
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs statements without results (several, separated by ';'); false with *error filled.
    virtual bool Exec(const char* sql, std::string* error = nullptr) = 0;
    // A reset statement ready to bind, or null on a broken SQL text (a bug) or a lost
    // connection. The pointer stays valid as long as the connection.
    virtual Statement* Prepare(const char* sql) = 0;
    virtual std::string LastError() const = 0;
    // Rows the last INSERT, UPDATE or DELETE changed.
    virtual std::int64_t Changes() const = 0;
    virtual SqlDialect Dialect() const = 0;

  protected:
    Connection() = default;
};

// Resets a statement when the scope ends, so a cached statement never holds a read snapshot.
class StatementScope {
  public:
    explicit StatementScope(Statement* s) : s(s) {}
    ~StatementScope() {
        if (s) s->Reset();
    }
    Statement* operator->() const { return s; }
    explicit operator bool() const { return s != nullptr; }

  private:
    Statement* s;
};

}  // namespace server

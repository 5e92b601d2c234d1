#pragma once
// A thin RAII layer over SQLite: one connection, prepared statements cached by their SQL text,
// errors returned as values. Only server/ includes SQLite.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class Statement {
  public:
    explicit Statement(sqlite3_stmt* stmt) : stmt(stmt) {}
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& BindNull(int index);
    Statement& BindOptional(int index, const std::optional<std::string>& text);
    // Bytes compared as bytes (memcmp), for the index's order-preserving sort keys.
    Statement& BindBlob(int index, std::string_view bytes);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    std::string_view Text(int column) const;
    std::string_view Blob(int column) const;
    bool IsNull(int column) const;
    std::int64_t Int(int column) const;

  private:
    sqlite3_stmt* stmt;
};

class Connection {
  public:
    static std::unique_ptr<Connection> Open(const std::filesystem::path& file, std::string* error);
    ~Connection();

    // Runs statements without results; false with *error filled on failure.
    bool Exec(const char* sql, std::string* error = nullptr);
    // A reset statement ready to bind, or null on a broken SQL text (a bug).
    Statement* Prepare(const char* sql);
    std::string LastError() const;
    sqlite3* Handle() const { return db; }

  private:
    explicit Connection(sqlite3* db) : db(db) {}
    sqlite3* db;
    std::unordered_map<const char*, std::unique_ptr<Statement>> cache;
};

// Resets a statement when the scope ends, so a cached statement never holds a read snapshot.
class StatementScope {
  public:
    explicit StatementScope(Statement* s) : s(s) {}
    ~StatementScope() {
        if (s) s->Reset();
    }
    Statement* operator->() const { return s; }

  private:
    Statement* s;
};

}  // namespace server

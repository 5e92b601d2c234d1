#pragma once
// SQL on an SQLite file (server/core/sql.h): the embedded default. Only this file, its source
// and the backup include SQLite.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/core/sql.h"

namespace server {

class SqliteStatement final : public Statement {
  public:
    explicit SqliteStatement(sqlite3_stmt* stmt) : stmt(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt); }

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
    sqlite3_stmt* stmt;
};

class SqliteConnection final : public Connection {
  public:
    static std::unique_ptr<SqliteConnection> Open(const std::filesystem::path& file,
                                                  std::string* error);
    ~SqliteConnection() override;

    bool Exec(const char* sql, std::string* error = nullptr) override;
    Statement* Prepare(const char* sql) override;
    std::string LastError() const override;
    std::int64_t Changes() const override;
    SqlDialect Dialect() const override { return SqlDialect::SQLITE; }

  private:
    explicit SqliteConnection(sqlite3* db) : db(db) {}
    sqlite3* db;
    // By the text, not its address: every build shares one statement between equal texts, as
    // a build that merges equal string literals does, so a use of a statement while another
    // use of the same text is still stepping fails alike everywhere. The texts are literals.
    std::unordered_map<std::string_view, std::unique_ptr<SqliteStatement>> cache;
};

}  // namespace server

#include "server/core/postgres.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "server/server.h"

namespace server {
namespace {

constexpr Oid kByteaOid = 17;
// Parameter bytes a statement keeps allocated between calls; more is given back.
constexpr std::size_t kKeptParamBytes = 64 << 10;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytea's text form ("\x" and two hex digits a byte) back to the bytes.
std::string FromHex(std::string_view text) {
    std::string out;
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text);
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) break;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? std::string("PostgreSQL error") : text;
}

}  // namespace

std::string PostgresParameters(std::string_view sql, int* count) {
    std::string out;
    out.reserve(sql.size() + 8);
    int highest = 0, next = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out.push_back(c);
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
            continue;
        }
        if (c != '?') {
            out.push_back(c);
            continue;
        }
        std::size_t end = i + 1;
        while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
        int number = ++next;
        if (end > i + 1) std::from_chars(sql.data() + i + 1, sql.data() + end, number);
        highest = std::max(highest, number);
        out += '$';
        out += std::to_string(number);
        i = end - 1;
    }
    if (count) *count = highest;
    return out;
}

bool IsPostgresStore(const std::string& store) {
    return store.rfind("postgres://", 0) == 0 || store.rfind("postgresql://", 0) == 0 ||
           store.find("dbname=") != std::string::npos || store.find("host=") != std::string::npos;
}

std::string RedactedConnectionString(const std::string& url) {
    // postgres://user:secret@host/db → postgres://user:***@host/db; password=… → password=***
    std::string text = url;
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        const std::size_t at = text.find('@', scheme + 3);
        const std::size_t colon = text.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            text.replace(colon + 1, at - colon - 1, "***");
    }
    for (std::size_t at = text.find("password="); at != std::string::npos;
         at = text.find("password=", at + 1)) {
        std::size_t end = at + 9;
        while (end < text.size() && text[end] != ' ' && text[end] != '&') ++end;
        text.replace(at + 9, end - at - 9, "***");
    }
    return text;
}

// ---- Statements

PostgresStatement::PostgresStatement(PostgresConnection& owner, std::string name, std::string text,
                                     int params)
    : owner(owner), name(std::move(name)), text(std::move(text)), params(params) {}

PostgresStatement::~PostgresStatement() {
    if (result) PQclear(result);
}

PostgresStatement::Param& PostgresStatement::At(int index) {
    if (index < 1) index = 1;
    if (static_cast<std::size_t>(index) > params.size()) params.resize(index);
    return params[index - 1];
}

Statement& PostgresStatement::Bind(int index, std::string_view value) {
    Param& p = At(index);
    p.bytes.assign(value.data(), value.size());
    p.null = false;
    p.binary = false;
    return *this;
}

Statement& PostgresStatement::Bind(int index, std::int64_t value) {
    return Bind(index, std::string_view(std::to_string(value)));
}

Statement& PostgresStatement::BindNull(int index) {
    Param& p = At(index);
    p.bytes.clear();
    p.null = true;
    p.binary = false;
    return *this;
}

Statement& PostgresStatement::BindBlob(int index, std::string_view bytes) {
    Param& p = At(index);
    p.bytes.assign(bytes.data(), bytes.size());
    p.null = false;
    p.binary = true;
    return *this;
}

int PostgresStatement::Step() {
    if (result) {
        ++row;
        return row < PQntuples(result) ? kSqlRow : kSqlDone;
    }
    if (!prepared) {
        PGresult* made = PQprepare(owner.conn, name.c_str(), text.c_str(), 0, nullptr);
        if (PQresultStatus(made) != PGRES_COMMAND_OK) {
            owner.Failed(made);
            return kSqlError;
        }
        PQclear(made);
        prepared = true;
    }
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        values[i] = params[i].null ? nullptr : params[i].bytes.data();
        lengths[i] = static_cast<int>(params[i].bytes.size());
        formats[i] = params[i].binary ? 1 : 0;
    }
    PGresult* r = PQexecPrepared(owner.conn, name.c_str(), static_cast<int>(params.size()),
                                 values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK) {
        const char* tuples = PQcmdTuples(r);
        owner.changes = tuples && *tuples ? std::atoll(tuples) : 0;
        PQclear(r);
        return kSqlDone;
    }
    if (status != PGRES_TUPLES_OK) {
        owner.Failed(r);
        return kSqlError;
    }
    const char* tuples = PQcmdTuples(r);
    owner.changes = tuples && *tuples ? std::atoll(tuples) : 0;
    result = r;
    row = 0;
    decoded.assign(PQnfields(r), std::string());
    decodedRow.assign(PQnfields(r), -1);
    return PQntuples(r) > 0 ? kSqlRow : kSqlDone;
}

void PostgresStatement::Reset() {
    if (result) PQclear(result);
    result = nullptr;
    row = -1;
    // A cached statement outlives its call: a storage object's bytes bound or decoded here must
    // not stay behind with it.
    for (Param& p : params) {
        p.bytes.clear();
        if (p.bytes.capacity() > kKeptParamBytes) p.bytes.shrink_to_fit();
        p.null = true;
        p.binary = false;
    }
    decoded.clear();
    decodedRow.clear();
}

std::string_view PostgresStatement::Text(int column) const {
    if (!result || row < 0 || row >= PQntuples(result) || column >= PQnfields(result)) return {};
    if (PQgetisnull(result, row, column)) return {};
    return {PQgetvalue(result, row, column),
            static_cast<std::size_t>(PQgetlength(result, row, column))};
}

std::string_view PostgresStatement::Blob(int column) const {
    if (!result || column >= PQnfields(result) || PQftype(result, column) != kByteaOid)
        return Text(column);
    if (decodedRow[column] != row) {
        decoded[column] = FromHex(Text(column));
        decodedRow[column] = row;
    }
    return decoded[column];
}

bool PostgresStatement::IsNull(int column) const {
    if (!result || row < 0 || row >= PQntuples(result) || column >= PQnfields(result)) return true;
    return PQgetisnull(result, row, column) != 0;
}

std::int64_t PostgresStatement::Int(int column) const {
    const std::string_view text = Text(column);
    if (text == "t") return 1;  // a boolean
    if (text.empty() || text == "f") return 0;
    // A numeric's fraction is cut off, as SQLite's column read does; a number past 64 bits goes
    // through a double. libpq ends every value with a NUL.
    std::int64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
        return value;
    return static_cast<std::int64_t>(std::strtod(text.data(), nullptr));
}

// ---- Connections

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& url,
                                                             std::string* error) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = "cannot connect to PostgreSQL at " + RedactedConnectionString(url) + ": " +
                     Trimmed(conn ? PQerrorMessage(conn) : "out of memory");
        if (conn) PQfinish(conn);
        return nullptr;
    }
    std::unique_ptr<PostgresConnection> c(new PostgresConnection(conn));
    // Notices (a table that already exists, say) are not errors; they stay off the log.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    std::string why;
    if (!c->Exec("SET client_min_messages = warning", &why)) {
        if (error) *error = why;
        return nullptr;
    }
    return c;
}

PostgresConnection::~PostgresConnection() {
    cache.clear();
    PQfinish(conn);
}

void PostgresConnection::Failed(PGresult* result) {
    lastError = Trimmed(result && PQresultErrorMessage(result) && *PQresultErrorMessage(result)
                            ? PQresultErrorMessage(result)
                            : PQerrorMessage(conn));
    if (result) PQclear(result);
}

bool PostgresConnection::Reconnect(std::string* error) {
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK) {
        lastError = Trimmed(PQerrorMessage(conn));
        if (error) *error = lastError;
        return false;
    }
    for (auto& [text, statement] : cache) statement->prepared = false;
    return true;
}

bool PostgresConnection::Exec(const char* sql, std::string* error) {
    // Only between transactions may a new link replace a lost one: inside one, the statements
    // before would be lost with it. libpq learns that a link broke only when it next uses it,
    // so a transaction's opening is tried once more on a new link.
    const bool opening = std::strncmp(sql, "BEGIN", 5) == 0;
    for (int attempt = 0;; ++attempt) {
        if (PQstatus(conn) != CONNECTION_OK) {
            if (!opening || !Reconnect(error)) {
                lastError = "the connection to PostgreSQL is lost";
                if (error) *error = lastError;
                return false;
            }
        }
        PGresult* r = PQexec(conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            PQclear(r);
            return true;
        }
        Failed(r);
        if (opening && attempt == 0 && PQstatus(conn) != CONNECTION_OK) continue;
        if (error) *error = lastError;
        return false;
    }
}

Statement* PostgresConnection::Prepare(const char* sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second.get();
    int count = 0;
    std::string text = PostgresParameters(sql, &count);
    auto statement = std::make_unique<PostgresStatement>(*this, "s" + std::to_string(++names),
                                                         std::move(text), count);
    statement->params.resize(count);
    Statement* raw = statement.get();
    cache.emplace(sql, std::move(statement));
    return raw;
}

std::vector<std::string> PostgresConnection::WaitForNotifications(int timeoutMs, bool* lost) {
    std::vector<std::string> payloads;
    *lost = false;
    auto collect = [&] {
        while (PGnotify* n = PQnotifies(conn)) {
            payloads.emplace_back(n->extra ? n->extra : "");
            PQfreemem(n);
        }
    };
    collect();
    if (!payloads.empty()) return payloads;
    const int socket = PQsocket(conn);
    if (socket < 0 || PQstatus(conn) != CONNECTION_OK) {
        *lost = true;
        return payloads;
    }
    pollfd fd{socket, POLLIN, 0};
    const int ready = poll(&fd, 1, timeoutMs);
    if (ready < 0 && errno != EINTR) {
        *lost = true;
        return payloads;
    }
    if (ready > 0 && !PQconsumeInput(conn)) {
        *lost = true;
        return payloads;
    }
    collect();
    return payloads;
}

}  // namespace server

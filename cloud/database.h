// Client of the hosted realtime JSON-tree database (REST + server-sent events).
//
//   auto db = cloud::Database::FromUrl("http://127.0.0.1:8787/?ns=game");
//   cloud::Reference board = db.Value().Root().Child("LEADERBOARD/Destruction");
//   board.Child(userId).SetValueAndPriorityAsync(score, score, nullptr);
//   board.OrderByPriority().GetValueAsync([](const cloud::Completion& c) { ... });
//
// Completions run on a worker thread (wrap them with OnMainThread to touch game state); value
// listeners always run on the main thread, from MainThread::Drain. No operation throws: a
// failure arrives in the completion with its description and is written to the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/order.h"
#include "cloud/snapshot.h"
#include "cloud/transport.h"
#include "cloud/variant.h"
#include "engine/platform/result.h"

namespace cloud {

class Auth;

struct DatabaseOptions {
    std::shared_ptr<Transport> transport;  // null: DefaultTransport()
    std::string adminToken;                // sent as "Authorization: Bearer"; never logged
    // The player's credential, sent as "auth=<token>" on every request and stream (see
    // cloud/auth.h); null, or a URL that carries its own "auth", sends none from it.
    std::shared_ptr<Auth> auth;
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};
    // A listener stream that hears nothing (not even a keep-alive) this long reconnects.
    std::chrono::milliseconds keepAliveTimeout{90000};
    // Reconnect delays of listener streams: the first, doubling up to the last.
    std::chrono::milliseconds retryFirst{500};
    std::chrono::milliseconds retryMax{30000};
    // Listeners of one origin share one event stream when its server offers that
    // (cloud/multiplex.h); off, or on a server without it, each path has a stream of its own.
    bool shareListenerStreams = true;
};

struct Completion {
    bool ok = false;
    std::string error;  // "" when ok
    Snapshot snapshot;  // reads: the result; transactions: the value written
    // The server's HTTP status; 0 when no answer came (no connection, a time-out, the database
    // offline, or a request the client refused to send).
    int status = 0;
};
using CompletionCallback = std::function<void(const Completion&)>;

using ValueListener = std::function<void(const Snapshot&)>;
using ListenerErrorHandler = std::function<void(const std::string& error)>;
using ListenerId = std::uint64_t;

class DatabaseCore;
class Reference;

// A bound of a range filter: a value and, optionally, the key that breaks ties.
struct QueryBound {
    Variant value;
    std::optional<std::string> key;
};

struct QueryParams {
    std::optional<Order> order;
    std::optional<QueryBound> startAt, startAfter, endAt, endBefore, equalTo;
    std::optional<int> limitToFirst, limitToLast;
};

// The query parameters of §5 as "name=value" pairs (values JSON-encoded, not yet escaped).
std::vector<std::pair<std::string, std::string>> QueryToParameters(const QueryParams& q);

class Query {
  public:
    Query() = default;

    Query OrderByKey() const { return WithOrder({OrderKind::KEY, ""}); }
    Query OrderByValue() const { return WithOrder({OrderKind::VALUE, ""}); }
    Query OrderByPriority() const { return WithOrder({OrderKind::PRIORITY, ""}); }
    Query OrderByChild(const std::string& path) const {
        return WithOrder({OrderKind::CHILD, path});
    }
    Query StartAt(Variant value, std::optional<std::string> key = std::nullopt) const;
    Query StartAfter(Variant value, std::optional<std::string> key = std::nullopt) const;
    Query EndAt(Variant value, std::optional<std::string> key = std::nullopt) const;
    Query EndBefore(Variant value, std::optional<std::string> key = std::nullopt) const;
    Query EqualTo(Variant value, std::optional<std::string> key = std::nullopt) const;
    Query LimitToFirst(int n) const;
    Query LimitToLast(int n) const;

    // One read of the node (or of the query's result, children sorted by its order).
    void GetValueAsync(CompletionCallback done) const;

    Reference GetReference() const;
    // False for a reference from no database, or one built with an invalid key; every
    // operation on it fails with Error().
    bool Valid() const { return core_ && error_.empty(); }
    std::string Error() const;
    const QueryParams& Params() const { return params_; }

  protected:
    Query(std::shared_ptr<DatabaseCore> core, std::vector<std::string> path, std::string error)
        : core_(std::move(core)), path_(std::move(path)), error_(std::move(error)) {}
    Query WithOrder(Order order) const;

    std::shared_ptr<DatabaseCore> core_;
    std::vector<std::string> path_;
    std::string error_;
    QueryParams params_;

    friend class DatabaseCore;
    friend std::shared_ptr<DatabaseCore> DatabaseCoreOf(const Query& q);
    friend const std::vector<std::string>& PathOf(const Query& q);
};

class Reference : public Query {
  public:
    Reference() = default;

    // Steps down; `path` may hold several keys separated by "/". An invalid key makes an
    // invalid reference (see Valid()).
    Reference Child(const std::string& path) const;
    Reference Parent() const;  // the root's parent is the root
    Reference Root() const;
    std::string Key() const;   // "" at the root
    std::string Path() const;  // "/a/b", "/" at the root
    // The node's address: origin and percent-encoded path, e.g. "http://127.0.0.1:8787/a/b".
    std::string ToString() const;

    void SetValueAsync(const Variant& value, CompletionCallback done = nullptr) const;
    // Writes JSON text as it stands; malformed text fails without a request.
    void SetRawJsonValueAsync(const std::string& json, CompletionCallback done = nullptr) const;
    // One write of value and priority together.
    void SetValueAndPriorityAsync(const Variant& value, const Variant& priority,
                                  CompletionCallback done = nullptr) const;
    void SetPriorityAsync(const Variant& priority, CompletionCallback done = nullptr) const;
    void RemoveValueAsync(CompletionCallback done = nullptr) const;
    // Each key of `values` is a relative path whose value replaces what is there.
    void UpdateChildrenAsync(const Variant::Map& values, CompletionCallback done = nullptr) const;
    // A child under a new push key (time-ordered, unique); nothing is written yet.
    Reference Push() const;

    // Calls `onValue` on the main thread with the whole node now and after every change.
    // `onError` (optional) hears why the stream was ended by the server.
    ListenerId AddValueListener(ValueListener onValue,
                                ListenerErrorHandler onError = nullptr) const;
    void RemoveValueListener(ListenerId id) const;

    friend bool operator==(const Reference& a, const Reference& b) {
        return a.core_ == b.core_ && a.path_ == b.path_;
    }

  private:
    using Query::Query;
    friend class Database;
    friend class Query;
};

class Database {
  public:
    Database() = default;
    // `url` is an origin with an optional namespace and credential:
    // "http://127.0.0.1:8787/?ns=game", "https://host/?ns=rest&auth=TOKEN". A path in the URL
    // makes that node the root.
    static engine::Result<Database> FromUrl(const std::string& url, DatabaseOptions options = {});

    Reference Root() const;
    Reference GetReference(const std::string& path) const { return Root().Child(path); }

    // Ends every listener stream and makes every further operation fail at once; listeners
    // stay registered and resume on GoOnline.
    void GoOffline() const;
    void GoOnline() const;
    bool IsOffline() const;

    // Diagnostics: the number of listened paths (one stream each) and of connections their
    // streams have opened so far, reconnects included.
    std::size_t ListenedPaths() const;
    int StreamConnections() const;

  private:
    std::shared_ptr<DatabaseCore> core_;
};

}  // namespace cloud

#include "server/core/tree_store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <unordered_set>

#include "server/core/files.h"
#include "server/core/postgres.h"
#include "server/core/schema.h"
#include "server/core/sqlite.h"

namespace server {
namespace {

// The result is false in every case, so callers can return it directly or put it after ||. Call it
// before another SQLite call replaces the last message.
bool SqlFail(Connection& c, std::string* error) {
    if (error) *error = "storage error: " + c.LastError();
    return false;
}

// Inserts a row below `node` for the relative path in `rel` ("/a/b").
void Place(Json& root, std::string_view rel, Json value, const Json& priority) {
    // For "/a/b" the first turn takes "a" and moves i to 2, the second takes "b" and ends at 4.
    // Levels that do not exist yet become objects on the way.
    Json* node = &root;
    std::size_t i = 0;
    while (i < rel.size()) {
        std::size_t next = rel.find('/', i + 1);
        if (next == std::string_view::npos) next = rel.size();
        std::string key(rel.substr(i + 1, next - i - 1));
        if (!node->is_object()) *node = Json::object();
        node = &(*node)[key];
        i = next;
    }
    // A null value stands for an object's own row: it adds only the priority, and the children
    // come from their own rows.
    if (value.is_null()) {
        if (!node->is_object()) *node = Json::object();
        (*node)[".priority"] = priority;
    } else if (priority.is_null()) {
        *node = std::move(value);
    } else {
        *node = Json{{".value", std::move(value)}, {".priority", priority}};
    }
}

Json ParseStored(std::string_view text) {
    // The last argument turns exceptions off, so malformed text gives a discarded value instead of
    // a throw in the middle of a scan.
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

bool TreeReader::Read(const std::string& ns, const Path& path, Json* out, std::string* error) {
    std::string p = EncodePath(path);
    Json ownPriority;
    {
        StatementScope s(sql.Prepare("SELECT value, priority FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, p);
        int rc = s->Step();
        if (rc == kSqlRow) {
            Json priority = s->IsNull(1) ? Json() : ParseStored(s->Text(1));
            if (!s->IsNull(0)) {
                Json value = ParseStored(s->Text(0));
                *out = priority.is_null()
                           ? value
                           : Json{{".value", std::move(value)}, {".priority", priority}};
                return true;
            }
            ownPriority = std::move(priority);
        } else if (rc != kSqlDone) {
            return SqlFail(sql, error);
        }
    }
    StatementScope s(sql.Prepare(
        "SELECT path, value, priority FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3"));
    s->Bind(1, ns).Bind(2, p + "/").Bind(3, p + "0");
    Json root;
    int rc;
    const std::size_t maxDepth = static_cast<std::size_t>(ValueLimits{}.maxDepth);
    std::size_t skipped = 0;
    while ((rc = s->Step()) == kSqlRow) {
        std::string_view rel = s->Text(0).substr(p.size());
        // Rows deeper than any write may leave come only from a database written before the
        // depth check covered every write; they are left out so that no answer nests without
        // bound (rendering a value recurses once per level).
        if (path.size() + static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/')) >
            maxDepth) {
            ++skipped;
            continue;
        }
        Json value = s->IsNull(1) ? Json() : ParseStored(s->Text(1));
        Json priority = s->IsNull(2) ? Json() : ParseStored(s->Text(2));
        Place(root, rel, std::move(value), priority);
    }
    if (rc != kSqlDone) return SqlFail(sql, error);
    if (skipped > 0)
        std::fprintf(stderr, "smashwick-server: %zu rows below %s are too deep to serve; skipped\n",
                     skipped, PathText(path).c_str());
    if (!root.is_null() && !ownPriority.is_null()) root[".priority"] = ownPriority;
    *out = std::move(root);
    return true;
}

bool TreeReader::NodePriority(const std::string& ns, const Path& path, bool* exists, Json* priority,
                              std::string* error) {
    std::string p = EncodePath(path);
    {
        StatementScope s(sql.Prepare("SELECT priority FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, p);
        int rc = s->Step();
        if (rc == kSqlRow) {
            *exists = true;
            *priority = s->IsNull(0) ? Json() : ParseStored(s->Text(0));
            return true;
        }
        if (rc != kSqlDone) return SqlFail(sql, error);
    }
    *priority = Json();
    StatementScope s(
        sql.Prepare("SELECT 1 FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3 LIMIT 1"));
    s->Bind(1, ns).Bind(2, p + "/").Bind(3, p + "0");
    int rc = s->Step();
    if (rc != kSqlRow && rc != kSqlDone) return SqlFail(sql, error);
    *exists = rc == kSqlRow;
    return true;
}

bool TreeReader::ChildPriorities(const std::string& ns, const Path& path,
                                 const std::function<void(const std::string&, Json&&)>& fn,
                                 std::string* error) {
    std::string p = EncodePath(path);
    StatementScope s(sql.Prepare(
        "SELECT path, value IS NULL, priority FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3"));
    s->Bind(1, ns).Bind(2, p + "/").Bind(3, p + "0");
    // A child's own row sorts before its descendants, but the rows of a child "k" may be
    // interleaved with those of a sibling "k-x" (because '-' sorts before '/'). Objects are
    // therefore remembered by key; leaves, the common case, cost nothing extra.
    std::unordered_set<std::string> objects;
    int rc;
    while ((rc = s->Step()) == kSqlRow) {
        std::string_view rel = s->Text(0).substr(p.size() + 1);
        std::size_t slash = rel.find('/');
        if (slash == std::string_view::npos) {
            std::string key(rel);
            Json priority = s->IsNull(2) ? Json() : ParseStored(s->Text(2));
            if (s->Int(1) != 0) objects.insert(key);
            fn(key, std::move(priority));
            continue;
        }
        std::string key(rel.substr(0, slash));
        if (objects.insert(key).second) fn(key, Json());
    }
    if (rc != kSqlDone) return SqlFail(sql, error);
    return true;
}

bool Txn::InsertRows(const std::string& ns, const std::string& encoded, const Json& value,
                     std::string* error) {
    if (!value.is_object() || value.contains(".value")) {
        const Json& v = Unwrapped(value);
        Json priority = PriorityOf(value);
        StatementScope s(sql.Prepare(
            "INSERT INTO nodes(ns, path, value, priority) VALUES(?1,?2,?3,?4) ON CONFLICT(ns, "
            "path) DO UPDATE SET value=excluded.value, priority=excluded.priority"));
        s->Bind(1, ns).Bind(2, encoded).Bind(3, v.dump());
        if (priority.is_null())
            s->BindNull(4);
        else
            s->Bind(4, priority.dump());
        return s->Step() == kSqlDone || SqlFail(sql, error);
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == ".priority") {
            StatementScope s(
                sql.Prepare("INSERT INTO nodes(ns, path, value, priority) VALUES(?1,?2,NULL,?3) ON "
                            "CONFLICT(ns, "
                            "path) DO UPDATE SET value=NULL, priority=excluded.priority"));
            s->Bind(1, ns).Bind(2, encoded).Bind(3, it.value().dump());
            if (s->Step() != kSqlDone) return SqlFail(sql, error);
            continue;
        }
        if (!InsertRows(ns, encoded + "/" + it.key(), it.value(), error)) return false;
    }
    return true;
}

bool Txn::RemoveEmptyAncestors(const std::string& ns, const Path& path, std::string* error) {
    for (std::size_t n = path.size(); n-- > 0;) {
        std::string a =
            EncodePath(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n)));
        bool hasChildren;
        {
            StatementScope s(
                sql.Prepare("SELECT 1 FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3 LIMIT 1"));
            s->Bind(1, ns).Bind(2, a + "/").Bind(3, a + "0");
            int rc = s->Step();
            if (rc != kSqlRow && rc != kSqlDone) return SqlFail(sql, error);
            hasChildren = rc == kSqlRow;
        }
        if (hasChildren) return true;
        StatementScope s(
            sql.Prepare("DELETE FROM nodes WHERE ns=?1 AND path=?2 AND value IS NULL"));
        s->Bind(1, ns).Bind(2, a);
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    }
    return true;
}

bool Txn::Put(const std::string& ns, const Path& path, const Json& value, std::string* error) {
    touched.push_back({ns, path});
    std::string p = EncodePath(path);
    {
        StatementScope s(sql.Prepare("DELETE FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, p);
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    }
    {
        StatementScope s(sql.Prepare("DELETE FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3"));
        s->Bind(1, ns).Bind(2, p + "/").Bind(3, p + "0");
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    }
    if (value.is_null())
        return RemoveEmptyAncestors(ns, path, error) && UpdateIndexes(ns, path, false, error);
    // A leaf on the way down becomes an object now. Most writes land in an object that has
    // other children: then the parent is an object, and so is every node above it, and one
    // look at the siblings saves a statement per level.
    bool parentHasChildren = false;
    if (!path.empty()) {
        const std::string parent = EncodePath(Path(path.begin(), path.end() - 1));
        // Reset before the index upkeep below, which may ask the same question.
        StatementScope s(
            sql.Prepare("SELECT 1 FROM nodes WHERE ns=?1 AND path>=?2 AND path<?3 LIMIT 1"));
        s->Bind(1, ns).Bind(2, parent + "/").Bind(3, parent + "0");
        const int rc = s->Step();
        if (rc != kSqlRow && rc != kSqlDone) return SqlFail(sql, error);
        parentHasChildren = rc == kSqlRow;
    }
    for (std::size_t n = 0; n < path.size() && !parentHasChildren; ++n) {
        StatementScope s(
            sql.Prepare("DELETE FROM nodes WHERE ns=?1 AND path=?2 AND value IS NOT NULL"));
        s->Bind(1, ns).Bind(
            2, EncodePath(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n))));
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    }
    return InsertRows(ns, p, value, error) && UpdateIndexes(ns, path, false, error);
}

bool Txn::UpdateIndexes(const std::string& ns, const Path& path, bool priorityOnly,
                        std::string* error) {
    const std::vector<IndexRule>* rules = IndexRulesOf(ns);
    if (!rules || rules->empty()) return true;
    return ChildIndex(sql).Update(ns, *rules, path, priorityOnly, error);
}

bool Txn::SetPriority(const std::string& ns, const Path& path, const Json& priority, bool* applied,
                      std::string* error) {
    Json current;
    if (!Read(ns, path, &current, error)) return false;
    *applied = !current.is_null();
    if (!*applied) return true;
    touched.push_back({ns, path});
    std::string p = EncodePath(path);
    bool leaf = !current.is_object() || current.contains(".value");
    if (leaf) {
        StatementScope s(sql.Prepare("UPDATE nodes SET priority=?3 WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, p);
        if (priority.is_null())
            s->BindNull(3);
        else
            s->Bind(3, priority.dump());
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    } else if (priority.is_null()) {
        StatementScope s(sql.Prepare("DELETE FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, p);
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    } else {
        StatementScope s(sql.Prepare(
            "INSERT INTO nodes(ns, path, value, priority) VALUES(?1,?2,NULL,?3) ON CONFLICT(ns, "
            "path) DO UPDATE SET value=NULL, priority=excluded.priority"));
        s->Bind(1, ns).Bind(2, p).Bind(3, priority.dump());
        if (s->Step() != kSqlDone) return SqlFail(sql, error);
    }
    return UpdateIndexes(ns, path, true, error);
}

const std::vector<IndexRule>* TreeReader::IndexRulesOf(const std::string& ns) const {
    if (!indexes) return nullptr;
    auto it = indexes->find(ns);
    return it == indexes->end() ? nullptr : &it->second;
}

namespace {

// The query's bounds as one range [lower, upper) of entry sort keys. A bound without a key
// takes in every key of its value: the value's encoding alone sorts before them all, and
// the value followed by 0xFF after them all. "After b" is "from b + 0x00" on.
void RangeOf(const Query& q, std::string* lower, std::string* upper) {
    const bool priority = q.order == Query::Order::PRIORITY;
    auto value = [&](const Bound& b) {
        return priority ? SortPriority(b.value) : SortValue(b.value);
    };
    auto withKey = [&](const Bound& b) { return value(b) + SortKey(*b.key); };
    auto raise = [&](std::string at, bool inclusive) {
        if (!inclusive) at.push_back('\0');
        if (at > *lower) *lower = std::move(at);
    };
    auto lowerTo = [&](std::string at, bool inclusive) {
        if (inclusive) at.push_back('\0');
        if (at < *upper) *upper = std::move(at);
    };
    *lower = std::string();
    *upper = "\xFF";
    if (q.startAt) raise(q.startAt->key ? withKey(*q.startAt) : value(*q.startAt), true);
    if (q.startAfter)
        raise(q.startAfter->key ? withKey(*q.startAfter) : value(*q.startAfter) + "\xFF",
              !q.startAfter->key);
    if (q.endAt)
        lowerTo(q.endAt->key ? withKey(*q.endAt) : value(*q.endAt) + "\xFF",
                q.endAt->key.has_value());
    if (q.endBefore) lowerTo(q.endBefore->key ? withKey(*q.endBefore) : value(*q.endBefore), false);
    if (q.equalTo) {
        if (q.equalTo->key) {
            raise(withKey(*q.equalTo), true);
            lowerTo(withKey(*q.equalTo), true);
        } else {
            raise(value(*q.equalTo), true);
            lowerTo(value(*q.equalTo) + "\xFF", false);
        }
    }
}

}  // namespace

bool TreeReader::IndexedQuery(const std::string& ns, const Path& path, const Query& query,
                              Json* out, bool* answered, std::string* error) {
    *answered = false;
    const std::vector<IndexRule>* rules = IndexRulesOf(ns);
    const std::string order = IndexOrderOf(query);
    if (!rules || order.empty() || !IndexCovers(*rules, path, order)) return true;
    *answered = true;
    {
        // A leaf has no children to order: the query answers it as it is.
        StatementScope s(
            sql.Prepare("SELECT value IS NOT NULL FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, EncodePath(path));
        int rc = s->Step();
        if (rc == kSqlRow && s->Int(0) != 0) return Read(ns, path, out, error);
        if (rc != kSqlRow && rc != kSqlDone) return SqlFail(sql, error);
    }
    ChildIndex index(sql);
    std::int64_t id = 0;
    bool found = false;
    *out = Json::object();
    if (!index.Find(ns, path, order, &id, &found, error)) return false;
    if (!found) return true;
    std::string lower, upper;
    RangeOf(query, &lower, &upper);
    std::vector<std::string> keys;
    const bool fromEnd = query.limitToLast.has_value();
    if (!index.Select(id, lower, upper, fromEnd, fromEnd ? query.limitToLast : query.limitToFirst,
                      &keys, error))
        return false;
    for (const std::string& key : keys) {
        Json child;
        if (!Read(ns, Concat(path, {key}), &child, error)) return false;
        if (!child.is_null()) (*out)[key] = std::move(child);
    }
    return true;
}

bool TreeReader::IndexedCount(const std::string& ns, const Path& path, const std::string& order,
                              const std::string& key, std::int64_t* count,
                              std::optional<std::int64_t>* before, bool* answered,
                              std::string* error) {
    *answered = false;
    const std::vector<IndexRule>* rules = IndexRulesOf(ns);
    if (!rules || !IndexCovers(*rules, path, order)) return true;
    *answered = true;
    *count = 0;
    before->reset();
    {
        StatementScope s(
            sql.Prepare("SELECT value IS NOT NULL FROM nodes WHERE ns=?1 AND path=?2"));
        s->Bind(1, ns).Bind(2, EncodePath(path));
        int rc = s->Step();
        if (rc == kSqlRow && s->Int(0) != 0) return true;
        if (rc != kSqlRow && rc != kSqlDone) return SqlFail(sql, error);
    }
    ChildIndex index(sql);
    std::int64_t id = 0;
    bool found = false;
    if (!index.Find(ns, path, order, &id, &found, error)) return false;
    if (!found) return true;
    if (!index.Count(id, count, error)) return false;
    std::string sortKey;
    bool has = false;
    if (!index.SortKeyOf(id, key, &sortKey, &has, error)) return false;
    if (!has) return true;
    std::int64_t n = 0;
    if (!index.CountBefore(id, sortKey, &n, error)) return false;
    *before = n;
    return true;
}

struct TreeStore::Job {
    std::function<bool(Txn&)> write;
    std::function<void(TreeReader&)> exclusive;
    std::function<void(const std::string&)> done;  // empty text: committed
    std::vector<Change> changes;
    std::vector<Touched> touched;
    std::vector<std::pair<std::string, Json>> notes;
    // Another instance's group, heard from its change row: each of its jobs' changes.
    std::vector<std::vector<Change>> changesByJob;
    bool accepted = false;
};

namespace {

// The advisory lock every instance's write groups take in turn (exclusively) and their stream
// openings while they read a snapshot (shared). One per schema: servers of unrelated games may
// share a database, each in its own schema (search_path).
const char* const kBeginExclusive =
    "BEGIN; SELECT pg_advisory_xact_lock(7239002, hashtext(current_schema()))";
const char* const kBeginShared =
    "BEGIN; SELECT pg_advisory_xact_lock_shared(7239002, hashtext(current_schema()))";
const char* const kChannel = "smashwick_changes";

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string RandomInstance() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

Json PathJson(const Path& path) {
    Json out = Json::array();
    for (const std::string& step : path) out.push_back(step);
    return out;
}

Path PathOf(const Json& steps) {
    Path path;
    if (steps.is_array())
        for (const Json& step : steps)
            if (step.is_string()) path.push_back(step.get<std::string>());
    return path;
}

}  // namespace

std::unique_ptr<TreeStore> TreeStore::Open(const std::filesystem::path& file,
                                           const StoreOptions& options, std::string* error) {
    std::unique_ptr<TreeStore> store(new TreeStore());
    store->options = options;
    // The database is made before SQLite opens it so that it, and the -wal and -shm files
    // SQLite gives the same mode, are the owner's alone; files an older build left open to
    // others are tightened.
    std::string why;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path part = file;
        part += suffix;
        if (!MakePrivateFile(part, *suffix ? IfMissing::Skip : IfMissing::Create, &why)) {
            if (error) *error = why;
            return nullptr;
        }
    }
    store->connect = [file](std::string* error) -> std::unique_ptr<Connection> {
        return SqliteConnection::Open(file, error);
    };
    store->writer = store->connect(error);
    if (!store->writer) return nullptr;
    if (!store->writer->Exec("PRAGMA journal_mode=WAL", &why) ||
        !store->writer->Exec(
            options.synchronousFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL",
            &why) ||
        !MigrateSchema(*store->writer, &why)) {
        if (error) *error = "cannot prepare the database " + file.string() + ": " + why;
        return nullptr;
    }
    if (!store->Start(error)) return nullptr;
    return store;
}

std::unique_ptr<TreeStore> TreeStore::OpenPostgres(const std::string& url,
                                                   const StoreOptions& options,
                                                   std::string* error) {
    std::unique_ptr<TreeStore> store(new TreeStore());
    store->options = options;
    store->dialect = SqlDialect::POSTGRES;
    store->url = url;
    store->instance = RandomInstance();
    // Each connection is a server process on the database's machine: fewer idle readers.
    store->poolSize = 16;
    store->connect = [url](std::string* error) -> std::unique_ptr<Connection> {
        return PostgresConnection::Open(url, error);
    };
    store->writer = store->connect(error);
    if (!store->writer) return nullptr;
    std::string why;
    if (!MigrateSchema(*store->writer, &why)) {
        if (error) *error = "cannot prepare the database: " + why;
        return nullptr;
    }
    {
        // Only what is committed from now on is news to this instance.
        StatementScope s(store->writer->Prepare("SELECT COALESCE(MAX(id), 0) FROM changes"));
        if (s->Step() != kSqlRow) {
            if (error) *error = "cannot read the change feed: " + store->writer->LastError();
            return nullptr;
        }
        store->heard = s->Int(0);
    }
    if (!store->Start(error)) return nullptr;
    store->listening = std::thread([s = store.get()] { s->ListenLoop(); });
    return store;
}

bool TreeStore::Start(std::string* error) {
    // A few readers open and with the schema read before the first request, which would
    // otherwise pay for both (a PostgreSQL connection costs milliseconds).
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Connection> reader = connect(error);
        if (!reader || !reader->Exec("SELECT 1 FROM nodes LIMIT 1", error)) return false;
        readers.push_back(std::move(reader));
    }
    committer = std::thread([this] { CommitLoop(); });
    return true;
}

TreeStore::~TreeStore() {
    Close();
}

void TreeStore::Close() {
    stopListening = true;
    if (listening.joinable()) listening.join();
    {
        std::lock_guard lock(mutex);
        if (closing && !committer.joinable()) return;
        closing = true;
    }
    wake.notify_all();
    if (committer.joinable()) committer.join();
}

void TreeStore::ListenLoop() {
    std::unique_ptr<PostgresConnection> link;
    int quiet = 0;
    auto hear = [this] {
        // One wish is enough: the committer's next hearing reads every row not heard yet, and
        // every write group of its own hears first anyway.
        {
            std::lock_guard lock(mutex);
            hearingWanted = true;
        }
        wake.notify_one();
    };
    while (!stopListening) {
        if (!link) {
            std::string why;
            link = PostgresConnection::Open(url, &why);
            if (!link || !link->Exec("LISTEN smashwick_changes", &why)) {
                std::fprintf(stderr, "smashwick-server: cannot listen for changes: %s\n",
                             why.c_str());
                link.reset();
                for (int i = 0; i < 10 && !stopListening; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            hear();  // what was committed while nobody listened
        }
        bool lost = false;
        const auto payloads = link->WaitForNotifications(250, &lost);
        if (lost) {
            link.reset();
            continue;
        }
        // This instance's own announcements, and the others' already heard, are no news.
        bool news = false;
        for (const std::string& payload : payloads) {
            std::int64_t id = 0;
            std::from_chars(payload.data(), payload.data() + payload.size(), id);
            if (id > heard.load()) news = true;
        }
        // A notification lost in a reconnect is caught up within a second.
        if (news || ++quiet >= 4) {
            quiet = 0;
            hear();
        }
    }
}

bool TreeStore::HearOthers(std::string* error, std::vector<std::shared_ptr<Job>>* later) {
    // A page at a time, until every row committed so far is heard.
    for (;;) {
        std::size_t rows = 0;
        if (!HearPage(&rows, error, later)) return false;
        if (rows < kHearPage) return true;
    }
}

bool TreeStore::HearPage(std::size_t* rows, std::string* error,
                         std::vector<std::shared_ptr<Job>>* later) {
    StatementScope s(writer->Prepare(
        "SELECT id, instance, body FROM changes WHERE id > ?1 ORDER BY id LIMIT ?2"));
    s->Bind(1, heard).Bind(2, static_cast<std::int64_t>(kHearPage));
    std::vector<std::shared_ptr<Job>> jobs;
    int rc;
    while ((rc = s->Step()) == kSqlRow) {
        ++*rows;
        heard = s->Int(0);
        if (s->Text(1) == instance) continue;  // published at its own commit
        const Json body = Json::parse(s->Text(2), nullptr, false);
        if (!body.is_object()) continue;
        auto job = std::make_shared<Job>();
        job->accepted = true;
        for (const Json& one : body.value("c", Json::array())) {
            std::vector<Change> changes;
            for (const Json& c : one)
                if (c.is_array() && c.size() == 4 && c[0].is_string() && c[2].is_boolean())
                    changes.push_back(
                        Change{c[0].get<std::string>(), PathOf(c[1]), c[2].get<bool>(), c[3]});
            job->changesByJob.push_back(std::move(changes));
        }
        for (const Json& t : body.value("t", Json::array()))
            if (t.is_array() && t.size() == 2)
                job->touched.push_back(Touched{t[0].get<std::string>(), PathOf(t[1])});
        for (const Json& n : body.value("n", Json::array()))
            if (n.is_array() && n.size() == 2)
                job->notes.emplace_back(n[0].get<std::string>(), n[1]);
        jobs.push_back(std::move(job));
    }
    if (rc != kSqlDone) return SqlFail(*writer, error);
    if (later)
        later->insert(later->end(), jobs.begin(), jobs.end());
    else
        Publish(jobs);
    return true;
}

bool TreeStore::WriteChangeRow(const std::vector<std::shared_ptr<Job>>& group, std::int64_t* id,
                               std::string* error) {
    Json changes = Json::array(), touched = Json::array(), notes = Json::array();
    for (const auto& job : group) {
        if (!job->accepted) continue;
        // One element per job: streams hear each job's changes together.
        if (!job->changes.empty()) {
            Json one = Json::array();
            for (const Change& c : job->changes)
                one.push_back(Json::array({c.ns, PathJson(c.path), c.patch, c.data}));
            changes.push_back(std::move(one));
        }
        for (const Touched& t : job->touched)
            touched.push_back(Json::array({t.ns, PathJson(t.path)}));
        for (const auto& [kind, body] : job->notes) notes.push_back(Json::array({kind, body}));
    }
    *id = 0;
    if (changes.empty() && touched.empty() && notes.empty()) return true;
    const Json body = {
        {"c", std::move(changes)}, {"t", std::move(touched)}, {"n", std::move(notes)}};
    {
        // The row and its announcement in one round trip; NOTIFY is delivered at the commit.
        StatementScope s(writer->Prepare(
            "WITH row AS (INSERT INTO changes(instance, created, body) VALUES(?1, ?2, ?3) "
            "RETURNING id) SELECT id, pg_notify(?4, CAST(id AS TEXT)) FROM row"));
        s->Bind(1, instance)
            .Bind(2, NowMs())
            .Bind(3, body.dump(-1, ' ', false, Json::error_handler_t::replace))
            .Bind(4, std::string_view(kChannel));
        if (s->Step() != kSqlRow) return SqlFail(*writer, error);
        *id = s->Int(0);
    }
    const std::int64_t now = NowMs();
    if (now - lastCleanupMs > 60 * 1000) {
        lastCleanupMs = now;
        StatementScope old(writer->Prepare("DELETE FROM changes WHERE created < ?1"));
        old->Bind(1, now - options.keepChangesMs);
        if (old->Step() != kSqlDone) return SqlFail(*writer, error);
    }
    return true;
}

bool TreeStore::SetIndexes(IndexRules rules, std::string* error) {
    auto shared = std::make_shared<const IndexRules>(std::move(rules));
    std::string why;
    bool synced = false;
    bool committed = Write(
        [&](Txn& txn) {
            ChildIndex index(txn.Sql());
            for (const auto& [ns, list] : *shared) {
                bool built = false;
                if (!index.Sync(ns, list, &built, &why)) return false;
                if (built)
                    std::fprintf(stderr, "smashwick-server: built the indexes of %s\n", ns.c_str());
            }
            // On the committer: every later write keeps them.
            writerIndexes = shared;
            return synced = true;
        },
        &why);
    if (!committed || !synced) {
        if (error) *error = "cannot build the indexes: " + why;
        return false;
    }
    std::lock_guard lock(poolMutex);
    readerIndexes = shared;
    return true;
}

void TreeStore::SetCommitListener(std::function<void(const std::vector<Change>&, TreeReader&)> fn) {
    std::lock_guard lock(listenersMutex);
    listener = std::move(fn);
}

void TreeStore::AddWriteListener(std::function<void(const std::vector<Touched>&, TreeReader&)> fn) {
    std::lock_guard lock(listenersMutex);
    writeListeners.push_back(std::move(fn));
}

bool TreeStore::Write(const std::function<bool(Txn&)>& job, std::string* error) {
    std::promise<std::string> promise;
    auto result = promise.get_future();
    Submit(job, [&promise](const std::string& failure) { promise.set_value(failure); });
    std::string failure = result.get();
    if (failure.empty()) return true;
    if (error) *error = failure;
    return false;
}

void TreeStore::Submit(std::function<bool(Txn&)> job,
                       std::function<void(const std::string&)> done) {
    auto j = std::make_shared<Job>();
    j->write = std::move(job);
    j->done = std::move(done);
    {
        std::lock_guard lock(mutex);
        if (!closing) {
            queue.push_back(j);
            j = nullptr;
        }
    }
    if (j) {
        j->done("the server is shutting down");
        return;
    }
    wake.notify_one();
}

void TreeStore::Exclusive(const std::function<void(TreeReader&)>& fn) {
    std::promise<void> promise;
    auto result = promise.get_future();
    if (!ExclusiveLater(fn, [&promise] { promise.set_value(); })) return;
    result.get();
}

bool TreeStore::ExclusiveLater(std::function<void(TreeReader&)> fn, std::function<void()> done) {
    auto j = std::make_shared<Job>();
    j->exclusive = std::move(fn);
    if (done) j->done = [done = std::move(done)](const std::string&) { done(); };
    {
        std::lock_guard lock(mutex);
        if (closing) return false;
        queue.push_back(j);
    }
    wake.notify_one();
    return true;
}

bool TreeStore::Read(const std::function<bool(TreeReader&)>& fn, std::string* error) {
    std::unique_ptr<Connection> c;
    std::shared_ptr<const IndexRules> indexes;
    {
        std::lock_guard lock(poolMutex);
        indexes = readerIndexes;
        if (!readers.empty()) {
            c = std::move(readers.back());
            readers.pop_back();
        }
    }
    if (!c) {
        c = connect(error);
        if (!c) return false;
    }
    // One snapshot for the whole read, as SQLite's read transaction gives.
    bool ok =
        c->Exec(dialect == SqlDialect::POSTGRES ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                                                : "BEGIN",
                error);
    if (ok) {
        TreeReader reader(*c, std::move(indexes));
        try {
            ok = fn(reader);
        } catch (const std::exception& e) {
            if (error) *error = std::string("internal error: ") + e.what();
            ok = false;
        }
        c->Exec("COMMIT");
    }
    std::lock_guard lock(poolMutex);
    if (readers.size() < poolSize) readers.push_back(std::move(c));
    return ok;
}

void TreeStore::CommitLoop() {
    for (;;) {
        std::vector<std::shared_ptr<Job>> batch;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return closing || !queue.empty() || hearingWanted; });
            if (queue.empty() && closing) return;  // closing and drained
            while (!queue.empty() && batch.size() < 512) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            hearingWanted = false;
        }
        // Every group and every run of exclusive jobs hears the other instances first: only a
        // wish that comes with neither needs a hearing of its own.
        if (batch.empty()) {
            RunHearing();
            continue;
        }
        // Runs of writes commit as one group; runs of exclusive jobs share one snapshot.
        std::vector<std::shared_ptr<Job>> group, exclusives;
        for (auto& job : batch) {
            if (job->write) {
                RunExclusives(exclusives);
                group.push_back(job);
                continue;
            }
            RunGroup(group);
            exclusives.push_back(job);
        }
        RunGroup(group);
        RunExclusives(exclusives);
    }
}

void TreeStore::RunExclusives(std::vector<std::shared_ptr<Job>>& jobs) {
    if (jobs.empty()) return;
    // On PostgreSQL the other instances' groups wait while the snapshot is read, and what they
    // committed before is heard first.
    const bool postgres = dialect == SqlDialect::POSTGRES;
    std::string why;
    // Most of what there is to hear is heard before the lock, which holds the other instances'
    // writes while it is held: the rows committed so far are a whole prefix of the feed even
    // without it, since their groups commit in turn.
    if (postgres) HearOthers(&why);
    bool open = !postgres || (writer->Exec(kBeginShared, &why) && HearOthers(&why));
    if (!open)
        std::fprintf(stderr, "smashwick-server: cannot hear the other instances: %s\n",
                     why.c_str());
    TreeReader reader(*writer, writerIndexes);
    // No write runs until the last of them has: they all read one state.
    reader.SetSnapshot(++snapshots);
    for (auto& job : jobs) {
        try {
            job->exclusive(reader);
        } catch (...) {
        }
    }
    if (postgres) writer->Exec(open ? "COMMIT" : "ROLLBACK");
    for (auto& job : jobs)
        if (job->done) job->done({});
    jobs.clear();
}

void TreeStore::RunHearing() {
    if (dialect != SqlDialect::POSTGRES) return;
    std::string why;
    const bool heardAll = writer->Exec(kBeginShared, &why) && HearOthers(&why);
    writer->Exec(heardAll ? "COMMIT" : "ROLLBACK");
    if (!heardAll)
        std::fprintf(stderr, "smashwick-server: cannot hear the other instances: %s\n",
                     why.c_str());
}

void TreeStore::Publish(const std::vector<std::shared_ptr<Job>>& jobs) {
    // Held while they run: a listener taken away is never called afterwards, and another
    // instance's rows may be heard while the server is still adding its listeners.
    std::lock_guard lock(listenersMutex);
    TreeReader reader(*writer, writerIndexes);
    if (!writeListeners.empty()) {
        std::vector<Touched> touched;
        for (auto& job : jobs)
            if (job->accepted)
                touched.insert(touched.end(), job->touched.begin(), job->touched.end());
        if (!touched.empty())
            for (auto& fn : writeListeners) fn(touched, reader);
    }
    for (auto& job : jobs) {
        if (!job->accepted) continue;
        if (listener) {
            if (!job->changes.empty()) listener(job->changes, reader);
            for (const auto& changes : job->changesByJob)
                if (!changes.empty()) listener(changes, reader);
        }
        for (const auto& [kind, body] : job->notes)
            for (auto& fn : noteListeners) fn(kind, body);
    }
}

void TreeStore::RunGroup(std::vector<std::shared_ptr<Job>>& group) {
    if (group.empty()) return;
    const bool postgres = dialect == SqlDialect::POSTGRES;
    const auto started = std::chrono::steady_clock::now();
    std::string failure;
    auto failAll = [&](const std::string& why) {
        writer->Exec("ROLLBACK");
        for (auto& job : group) job->done("storage error: " + why);
        group.clear();
    };
    // The other instances' writes come first, in the order they committed: what is there now
    // is published before the lock is taken; what they commit while this group waits for it
    // is read under the lock and published after this group's commit, before its own changes,
    // so that no instance waits on this one's streams.
    std::vector<std::shared_ptr<Job>> heardInside;
    if (postgres) HearOthers(&failure);
    auto publishHeard = [&] {
        Publish(heardInside);
        heardInside.clear();
    };
    // The opening, the lock and the first job's savepoint in one round trip; on a shared
    // database every statement is one, made while the write lock is held.
    if (!writer->Exec(postgres ? kBeginExclusive : "BEGIN IMMEDIATE; SAVEPOINT job", &failure)) {
        writer->Exec("ROLLBACK");
        for (auto& job : group) job->done("storage error: " + failure);
        group.clear();
        return;
    }
    if (postgres &&
        (!HearOthers(&failure, &heardInside) || !writer->Exec("SAVEPOINT job", &failure))) {
        failAll(failure);
        return publishHeard();
    }
    // Each job in the savepoint "job": an accepted one is released into the transaction as the
    // next one's savepoint is set, a refused one is rolled back to it, which keeps it set.
    bool savepoint = true;
    for (auto& job : group) {
        if (!savepoint && !writer->Exec("SAVEPOINT job")) {
            job->accepted = false;
            continue;
        }
        Txn txn(*writer, writerIndexes);
        try {
            job->accepted = job->write(txn);
        } catch (const std::exception&) {
            job->accepted = false;
        }
        const bool last = &job == &group.back();
        if (job->accepted) {
            // Released or not, its changes are in the transaction now: a failure here ends
            // the whole group.
            if (!writer->Exec(last ? "RELEASE job" : "RELEASE job; SAVEPOINT job", &failure)) {
                failAll(failure);
                return publishHeard();
            }
            savepoint = !last;
            job->changes = std::move(txn.changes);
            job->touched = std::move(txn.touched);
            job->notes = std::move(txn.notes);
        }
        if (!job->accepted) {
            savepoint = writer->Exec("ROLLBACK TO job");
            job->changes.clear();
            job->touched.clear();
            job->notes.clear();
        }
    }
    std::int64_t changeRow = 0;
    if ((postgres && !WriteChangeRow(group, &changeRow, &failure)) ||
        !writer->Exec("COMMIT", &failure)) {
        failAll(failure);
        return publishHeard();
    }
    if (changeRow > 0) heard = changeRow;
    publishHeard();
    if (commitObserver)
        commitObserver(
            group.size(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    Publish(group);
    // A job that undid itself reports its own reason through its captures.
    for (auto& job : group) job->done({});
    group.clear();
}

}  // namespace server

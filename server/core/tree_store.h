#pragma once
// The JSON tree on SQL (an SQLite file, or PostgreSQL for several instances). Each leaf is one
// row keyed by (namespace, full path); an object has a row of its own only when it carries a
// priority. A subtree is one range of the primary key, so reading, replacing and deleting a
// subtree are range operations that never touch siblings.
//
// Writes go through one committer thread that groups the jobs waiting at that moment into one
// transaction (each job in its own savepoint, so a rejected job changes nothing) and answers
// them only after the commit: many concurrent writers share one fsync.
//
// On PostgreSQL every instance has its own committer, and the groups of all instances take
// turns (a transaction-scoped advisory lock), so a compare-and-set or an increment is as exact
// as with one server. Each group leaves one row in `changes` and announces its id with NOTIFY.
// An instance hears its own changes at once and the others' in commit order: before each of
// its own groups, and when told, it reads the rows it has not yet heard and hands them to the
// same listeners.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/core/child_index.h"
#include "server/core/path.h"
#include "server/core/query.h"
#include "server/core/sql.h"
#include "server/core/tree_value.h"

namespace server {

// One committed write as streams hear it. `data` is in export form: for a put the new value at
// `path`, for a patch an object from relative paths ("a/b") to the values written there.
struct Change {
    std::string ns;
    Path path;
    bool patch = false;
    Json data;
};

// A node a committed job replaced or re-prioritised, whichever endpoint wrote it. Unlike a
// Change it also covers priority-only writes, which streams do not hear.
struct Touched {
    std::string ns;
    Path path;
};

class TreeReader {
  public:
    explicit TreeReader(Connection& connection, std::shared_ptr<const IndexRules> indexes = nullptr)
        : sql(connection), indexes(std::move(indexes)) {}
    // The node at `path` in export form (null when absent). False on a storage error.
    bool Read(const std::string& ns, const Path& path, Json* out, std::string* error);
    // Whether the node at `path` exists, and its own priority (null when it has none).
    bool NodePriority(const std::string& ns, const Path& path, bool* exists, Json* priority,
                      std::string* error);
    // Calls `fn` once for every child of `path` with the child's key and priority (null when
    // it has none), in no particular order, without reading the children's values.
    bool ChildPriorities(const std::string& ns, const Path& path,
                         const std::function<void(const std::string&, Json&&)>& fn,
                         std::string* error);

    // An ordered query of the children of `path` answered from an index, reading only the
    // children it selects: *answered is false (and nothing else is done) when no index rule
    // covers the query's order there. `out` is what ApplyQuery would make of the whole node.
    bool IndexedQuery(const std::string& ns, const Path& path, const Query& query, Json* out,
                      bool* answered, std::string* error);
    // For the rank: how many children of `path` there are and how many sort before `key` by
    // `order` (none when `key` is not a child), in O(log n). *answered as above.
    bool IndexedCount(const std::string& ns, const Path& path, const std::string& order,
                      const std::string& key, std::int64_t* count,
                      std::optional<std::int64_t>* before, bool* answered, std::string* error);

    Connection& Sql() { return sql; }

    // Non-zero while nothing can change what this reader reads: the same number, the same
    // answers (the exclusive jobs of one run share one), so a caller may keep what it read.
    std::uint64_t Snapshot() const { return snapshot; }
    void SetSnapshot(std::uint64_t id) { snapshot = id; }

  protected:
    const std::vector<IndexRule>* IndexRulesOf(const std::string& ns) const;

    Connection& sql;
    std::shared_ptr<const IndexRules> indexes;
    std::uint64_t snapshot = 0;
};

class Txn : public TreeReader {
  public:
    using TreeReader::TreeReader;
    // Replaces the node at `path` with `value` (export form, server values resolved; null
    // deletes). Ancestors that held leaves become objects; ancestors left empty disappear with
    // their priorities.
    bool Put(const std::string& ns, const Path& path, const Json& value, std::string* error);
    // Sets or clears the priority of an existing node; *applied is false when it is absent.
    bool SetPriority(const std::string& ns, const Path& path, const Json& priority, bool* applied,
                     std::string* error);
    // What streams will hear once the transaction commits.
    void Record(Change change) { changes.push_back(std::move(change)); }
    std::vector<Change> changes;
    // News for every instance's note listeners once the transaction commits (a revoked
    // account, say): `kind` names it, `body` carries it.
    void Announce(std::string kind, Json body) {
        notes.emplace_back(std::move(kind), std::move(body));
    }
    std::vector<std::pair<std::string, Json>> notes;
    // Every path Put or SetPriority changed, for the write listeners.
    std::vector<Touched> touched;

  private:
    bool InsertRows(const std::string& ns, const std::string& encoded, const Json& value,
                    std::string* error);
    bool UpdateIndexes(const std::string& ns, const Path& path, bool priorityOnly,
                       std::string* error);
    bool RemoveEmptyAncestors(const std::string& ns, const Path& path, std::string* error);
};

struct StoreOptions {
    bool synchronousFull = true;  // SQLite: survive power loss, not only a killed process
    // PostgreSQL: how long the change rows are kept for instances that fall behind.
    std::int64_t keepChangesMs = 10 * 60 * 1000;
};

class TreeStore {
  public:
    static std::unique_ptr<TreeStore> Open(const std::filesystem::path& file,
                                           const StoreOptions& options, std::string* error);
    // The tree in a PostgreSQL database that other instances may share (`url`: a libpq
    // connection string or postgres:// URI). The schema is created or migrated first.
    static std::unique_ptr<TreeStore> OpenPostgres(const std::string& url,
                                                   const StoreOptions& options, std::string* error);
    ~TreeStore();

    // Runs `job` in a write transaction. The job returns false to undo its own changes (and
    // reports why through its captures). Returns false with *error when the commit failed; the
    // job's changes are then not stored.
    bool Write(const std::function<bool(Txn&)>& job, std::string* error);
    // The same without waiting: `done` runs on the committer once the job's group committed
    // (empty text) or failed (the reason), and must only hand the outcome over. A store that
    // is closing calls it at once, on the caller's thread.
    void Submit(std::function<bool(Txn&)> job, std::function<void(const std::string&)> done);

    // Runs `fn` on the committer while no write is open and after every earlier write has been
    // published, so what it reads and what listeners hear afterwards fit together exactly.
    void Exclusive(const std::function<void(TreeReader&)>& fn);
    // The same without waiting; `done` (if any) runs on the committer after `fn`. False, and
    // neither runs, when the store is closing.
    bool ExclusiveLater(std::function<void(TreeReader&)> fn, std::function<void()> done = {});

    // A consistent snapshot for reading, on a pooled connection.
    bool Read(const std::function<bool(TreeReader&)>& fn, std::string* error);

    // Called on the committer after each commit, with each job's changes in commit order.
    void SetCommitListener(std::function<void(const std::vector<Change>&, TreeReader&)> fn);
    // Called on the committer after each commit, before the writers are answered, with every
    // node path the group's accepted jobs wrote. Any thread.
    void AddWriteListener(std::function<void(const std::vector<Touched>&, TreeReader&)> fn);

    // Called on the committer with the notes of each commit (Txn::Announce), this instance's
    // after its own commits, the other instances' as they are heard. Any thread.
    void AddNoteListener(std::function<void(const std::string& kind, const Json& body)> fn) {
        std::lock_guard lock(listenersMutex);
        noteListeners.push_back(std::move(fn));
    }

    SqlDialect Dialect() const { return dialect; }

    // Called on the committer after each commit with the number of jobs it carried and the
    // seconds from its begin to its durable end. Set before the first write.
    void SetCommitObserver(std::function<void(std::size_t jobs, double seconds)> fn) {
        commitObserver = std::move(fn);
    }

    // The indexes the rules files name, by namespace. Those not built yet (a rule names them
    // for the first time, or the database predates them) are built from the data now, in one
    // write, and those no rule names any more are dropped; from then on every write keeps them
    // in its own transaction. Call before serving: queries use an index once this returned.
    bool SetIndexes(IndexRules rules, std::string* error);

    // Ends the committer; later writes fail.
    void Close();

  private:
    struct Job;
    TreeStore() = default;
    bool Start(std::string* error);
    void CommitLoop();
    void RunGroup(std::vector<std::shared_ptr<Job>>& group);
    void RunExclusives(std::vector<std::shared_ptr<Job>>& jobs);
    // PostgreSQL: hears the other instances when nothing else would.
    void RunHearing();
    // Hands the listeners what the commits of `jobs` changed.
    void Publish(const std::vector<std::shared_ptr<Job>>& jobs);
    // PostgreSQL, on the committer inside a transaction holding the write lock (shared or not):
    // publishes the other instances' change rows not heard yet.
    // With `later`, the rows are handed over there instead of being published.
    bool HearOthers(std::string* error, std::vector<std::shared_ptr<Job>>* later = nullptr);
    static constexpr std::size_t kHearPage = 1000;
    bool HearPage(std::size_t* rows, std::string* error, std::vector<std::shared_ptr<Job>>* later);
    // PostgreSQL, in the group's transaction: the group's change row and its NOTIFY.
    bool WriteChangeRow(const std::vector<std::shared_ptr<Job>>& group, std::int64_t* id,
                        std::string* error);
    void ListenLoop();

    SqlDialect dialect = SqlDialect::SQLITE;
    StoreOptions options;
    std::function<std::unique_ptr<Connection>(std::string*)> connect;
    std::size_t poolSize = 64;
    std::unique_ptr<Connection> writer;
    // The listeners, guarded by listenersMutex (any thread adds them; the committer calls them).
    std::mutex listenersMutex;
    std::function<void(const std::vector<Change>&, TreeReader&)> listener;
    std::vector<std::function<void(const std::vector<Touched>&, TreeReader&)>> writeListeners;
    std::vector<std::function<void(const std::string&, const Json&)>> noteListeners;
    std::function<void(std::size_t, double)> commitObserver;

    // PostgreSQL's change feed: this instance's name in the rows, the last row heard (read on
    // the committer only), the listening thread and whether a hearing is already queued.
    std::string instance;
    std::string url;
    std::atomic<std::int64_t> heard{0};
    std::uint64_t snapshots = 0;  // committer only: the last run of exclusive jobs
    std::int64_t lastCleanupMs = 0;
    std::thread listening;
    std::atomic<bool> stopListening{false};
    bool hearingWanted = false;  // guarded by mutex
    // What the committer's transactions maintain, and what readers may answer from (set only
    // once the indexes are built); readerIndexes is guarded by poolMutex.
    std::shared_ptr<const IndexRules> writerIndexes;
    std::shared_ptr<const IndexRules> readerIndexes;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool closing = false;
    std::thread committer;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<Connection>> readers;
};

}  // namespace server

#pragma once
// The rank extension: GET /ext/v1/rank?ns=<ns>&path=<section>&key=<child> answers
// {"rank": r, "count": N}, where N is the number of children of the section and
// r = N - (the number of children before `key` in priority order), so the child with the
// highest priority has rank 1; r is null when `key` is not a child. It serves the leaderboard
// without sending it the whole section.
//
// A section whose priorities the rules index (".indexOn": ".priority", as the default rules have
// it for the leaderboard) is counted from the store's persistent index: nothing to build, no
// limit on sections, the same after a restart. For any other section the extension keeps its
// own index in memory: for each section that was asked for, an order-statistic tree of its
// children by (priority, key). It is built once from the store, on the committer so no write
// slips between the build and the first update, and is kept current by the store's write
// listener before any writer is answered: a rank asked after a write has returned sees it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/core/tree_store.h"

namespace server {

class RankIndex {
  public:
    // At most `maxSections` sections are indexed at once; asking for another drops the one
    // asked for least recently.
    RankIndex(TreeStore& store, std::size_t maxSections);
    ~RankIndex();
    RankIndex(const RankIndex&) = delete;
    RankIndex& operator=(const RankIndex&) = delete;

    struct Answer {
        std::optional<std::int64_t> rank;  // none when the key is not a child
        std::int64_t count = 0;
    };
    // False with *error when the section could not be read from the store.
    bool Find(const std::string& ns, const Path& section, const std::string& key, Answer* out,
              std::string* error);

    std::size_t IndexedSections();

    struct Section;

  private:
    using SectionId = std::pair<std::string, std::string>;  // namespace, encoded path
    void OnWrites(const std::vector<Touched>& touched, TreeReader& reader);
    bool Build(const std::string& ns, const Path& path, TreeReader& reader, std::string* error);
    bool AnswerLocked(const SectionId& id, const std::string& key, Answer* out);

    TreeStore& store;
    const std::size_t maxSections;
    std::mutex mutex;
    std::map<SectionId, std::unique_ptr<Section>> sections;
    std::uint64_t clock = 0;  // for least-recently-asked eviction
};

}  // namespace server

// Shared by the benchmarks that seed a server's database before it starts: many records
// written straight into the store file, far faster than over the wire.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "server/core/tree_store.h"

namespace bench {

// A store at dir/database.sqlite (the folder is made) for the server to open once it is
// closed; without a full sync, as nothing here has to survive a power loss.
inline std::unique_ptr<server::TreeStore> OpenSeedStore(const std::filesystem::path& dir,
                                                        std::string* error) {
    std::filesystem::create_directories(dir);
    return server::TreeStore::Open(dir / "database.sqlite", server::StoreOptions{false}, error);
}

// Writes records 0 .. count-1 with `put` (false stops, with *error set), `chunk` records a
// transaction. Nobody listens yet, so the paths each transaction touched are dropped rather
// than kept for the write listeners.
inline bool WriteInChunks(server::TreeStore& store, int count, int chunk,
                          const std::function<bool(server::Txn&, int)>& put, std::string* error) {
    for (int from = 0; from < count; from += chunk) {
        const bool ok = store.Write(
            [&](server::Txn& txn) {
                for (int i = from; i < std::min(count, from + chunk); ++i)
                    if (!put(txn, i)) return false;
                txn.touched.clear();
                return true;
            },
            error);
        if (!ok) return false;
    }
    return true;
}

}  // namespace bench

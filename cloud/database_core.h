// The shared state behind a Database and all its references: where it lives, how to reach it,
// and the listener streams by path. Internal to cloud/.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/database.h"
#include "cloud/url.h"

namespace cloud {

class ValueStream;

class DatabaseCore {
  public:
    DatabaseCore(Url endpoint, DatabaseOptions options);
    ~DatabaseCore();

    // The node's address without query: "http://host:port/a/b".
    std::string NodeAddress(const std::vector<std::string>& path) const;
    // The REST URL of the node: address + ".json" + namespace, credential and `params`.
    std::string RestUrl(const std::vector<std::string>& path,
                        std::vector<std::pair<std::string, std::string>> params = {},
                        const std::string& suffix = "") const;
    // A request with the credential header, timeouts and the JSON body.
    HttpRequest MakeRequest(std::string method, std::string url, std::string body = "") const;
    // Sends unless offline; an offline database fails at once (still on a worker thread).
    // With a credential holder the request waits for the credential and carries it; `watched`
    // false marks a write whose outcome nobody waits for (the first to go when too many wait).
    void Send(HttpRequest request, std::function<void(HttpResponse)> done, bool watched = true);
    // The credential holder the requests consult, or null.
    const std::shared_ptr<Auth>& Credential() const { return credential_; }

    ListenerId AddListener(const std::vector<std::string>& path, ValueListener onValue,
                           ListenerErrorHandler onError);
    void RemoveListener(ListenerId id);
    void GoOffline();
    void GoOnline();
    bool Offline() const { return offline_.load(); }

    const std::vector<std::string>& RootPath() const { return rootPath_; }
    std::size_t StreamCount() const;
    int StreamConnections() const;

  private:
    Url endpoint_;
    std::string origin_;
    std::vector<std::string> rootPath_;
    std::string ns_, auth_;
    DatabaseOptions options_;
    std::shared_ptr<Auth> credential_;
    std::atomic<bool> offline_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ValueStream>> streams_;  // by joined path
    std::map<ListenerId, std::string> listenerPaths_;
};

std::shared_ptr<DatabaseCore> DatabaseCoreOf(const Query& q);
const std::vector<std::string>& PathOf(const Query& q);

// Logs and reports a failed operation on the worker pool, so that completions are always
// asynchronous.
void FailLater(CompletionCallback done, std::string error);

}  // namespace cloud

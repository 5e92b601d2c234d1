/*
 * Runs a complete server inside the game's own process and presents it through the interface that
 * Endpoints expects. UseEmbeddedServer only registers the starter function; the server comes up
 * when StartEmbeddedServer is called, which fills in the options, starts it and wraps it in an
 * adapter that owns it.
 */
#include "app/embedded/embedded_server.h"

#include <string>

#include "engine/platform/data_directory.h"
#include "server/server.h"
#include "world/scene_format.h"

namespace smashwick {

namespace {

// The embedded server lets players share only scenes the game loads whole.
bool SharedSceneCheck(std::string_view text, std::string* why) {
    engine::Status status = SceneFormat::CheckShared(text);
    if (!status) *why = status.ErrorMessage();
    return status.Ok();
}

class InProcessServer : public Endpoints::EmbeddedServer {
  public:
    explicit InProcessServer(std::unique_ptr<server::Server> server) : server_(std::move(server)) {}
    std::string Origin() const override { return server_->Origin(); }
    void Stop() override { server_->Stop(); }

  private:
    std::unique_ptr<server::Server> server_;
};

}  // namespace

engine::Result<std::unique_ptr<Endpoints::EmbeddedServer>> StartEmbeddedServer() {
    server::ServerOptions options;
    // Port 0 lets the system pick a free port, so the address is known only after the start,
    // through Origin.
    options.bind = "127.0.0.1";
    options.port = 0;
    options.dataDir = engine::DataDirectory::Path() / "server";
    options.bucket = Endpoints::kBucket;
    options.contentChecks["scene"] = SharedSceneCheck;
    // One player's game on one device: two threads serve its own dozen connections.
    options.ioThreads = 2;
    std::string error;
    auto server = server::Server::Start(options, &error);
    // A null server means the start failed, and the text left in error becomes the Result's error.
    if (!server) return engine::Error{error};
    return std::unique_ptr<Endpoints::EmbeddedServer>(
        std::make_unique<InProcessServer>(std::move(server)));
}

void UseEmbeddedServer() {
    Endpoints::SetEmbeddedStarter(StartEmbeddedServer);
}

}  // namespace smashwick

/*
 * Settles, once per process, which URLs the online services use, and keeps the outcome in one
 * state object that the accessors read. The setters only store an override or a starter, so they
 * must run before Resolve; later calls to them change no settled URL. Resolve takes the override
 * or else the config file, and fills gaps from a server it starts through the stored starter.
 * Because nothing here locks, all calls have to come from one thread.
 */
#include "online/endpoints.h"

#include <memory>
#include <optional>
#include <system_error>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"

namespace {

struct State {
    bool resolved = false;
    engine::Status status = engine::Ok();
    std::optional<std::string> serverOverride;
    Endpoints::Urls urls;
    std::string appToken = Endpoints::kDefaultAppToken;
    std::string origin;
    Endpoints::EmbeddedStarter startEmbedded;
    // Owned here and never reset, so a stopped server still counts as embedded.
    std::unique_ptr<Endpoints::EmbeddedServer> embedded;
};

State& TheState() {
    static State state;
    return state;
}

std::string TrimOrigin(std::string origin) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

// What config.json asks for; fields it leaves out stay empty.
struct Config {
    std::string server;
    Endpoints::Urls urls;
    std::string appToken;
};

// Reads config.json. A missing file is no configuration; a file that cannot be read or
// parsed, or holds a field of the wrong kind, is logged and ignored whole, so a typo never
// half-applies.
Config ReadConfig() {
    const auto file = engine::DataDirectory::Path() / Endpoints::kConfigFile;
    std::error_code ec;
    // With the error code overload a failed check doesn't throw; it returns false and so counts as
    // a missing file.
    if (!std::filesystem::exists(file, ec)) return {};
    const std::string ignored = "; the file is ignored";
    auto text = engine::ReadTextFile(file);
    if (!text) {
        engine::Log::Warning(std::string(Endpoints::kConfigFile) + ": " + text.ErrorMessage() +
                             ignored);
        return {};
    }
    // The last argument turns exceptions off: bad syntax gives a discarded value, tested below.
    const auto json = nlohmann::json::parse(text.Value(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        engine::Log::Warning(std::string(Endpoints::kConfigFile) + ": not a JSON object" + ignored);
        return {};
    }
    Config config;
    const std::pair<const char*, std::string*> fields[] = {
        {"server", &config.server},
        {"databaseURL", &config.urls.databaseURL},
        {"restDatabaseURL", &config.urls.restDatabaseURL},
        {"tobrackDatabaseURL", &config.urls.tobrackDatabaseURL},
        {"storageURL", &config.urls.storageURL},
        {"authURL", &config.urls.authURL},
        {"appToken", &config.appToken},
    };
    // Fields are copied as they pass, so a bad one must return a fresh Config to drop those
    // already taken. Names outside the table are ignored.
    for (const auto& [name, target] : fields) {
        const auto it = json.find(name);
        if (it == json.end()) continue;
        if (!it->is_string() || it->get<std::string>().empty()) {
            engine::Log::Warning(std::string(Endpoints::kConfigFile) + ": \"" + name +
                                 "\" must be a non-empty text" + ignored);
            return {};
        }
        *target = it->get<std::string>();
    }
    return config;
}

// Fills the empty fields of `urls` from `from`.
void FillMissing(Endpoints::Urls& urls, const Endpoints::Urls& from) {
    if (urls.databaseURL.empty()) urls.databaseURL = from.databaseURL;
    if (urls.restDatabaseURL.empty()) urls.restDatabaseURL = from.restDatabaseURL;
    if (urls.tobrackDatabaseURL.empty()) urls.tobrackDatabaseURL = from.tobrackDatabaseURL;
    if (urls.storageURL.empty()) urls.storageURL = from.storageURL;
    if (urls.authURL.empty()) urls.authURL = from.authURL;
}

// The sign-in URL doesn't count: four configured database and storage URLs are complete without
// it, and Resolve then starts no server and leaves it empty.
bool Complete(const Endpoints::Urls& urls) {
    return !urls.databaseURL.empty() && !urls.restDatabaseURL.empty() &&
           !urls.tobrackDatabaseURL.empty() && !urls.storageURL.empty();
}

}  // namespace

Endpoints::Urls Endpoints::FromOrigin(const std::string& origin) {
    const std::string o = TrimOrigin(origin);
    // The values are matched to the members of Urls by position, so both orders must change
    // together.
    return {o + "/?ns=game", o + "/?ns=rest", o + "/?ns=tobrack", o + "/v0/b/" + kBucket, o};
}

void Endpoints::SetEmbeddedStarter(EmbeddedStarter start) {
    TheState().startEmbedded = std::move(start);
}

void Endpoints::SetServerOverride(const std::string& origin) {
    TheState().serverOverride = TrimOrigin(origin);
}

engine::Status Endpoints::Resolve() {
    State& s = TheState();
    if (s.resolved) return s.status;
    // Set before the work, so a failure is final too: later calls return the stored error and
    // don't try again.
    s.resolved = true;

    // An override bypasses the config file entirely, its appToken included.
    if (s.serverOverride) {
        s.origin = *s.serverOverride;
        s.urls = FromOrigin(s.origin);
    } else {
        const Config config = ReadConfig();
        s.urls = config.urls;
        if (!config.server.empty()) {
            s.origin = TrimOrigin(config.server);
            FillMissing(s.urls, FromOrigin(s.origin));
        }
        if (!config.appToken.empty()) s.appToken = config.appToken;
    }

    if (!Complete(s.urls)) {
        if (!s.startEmbedded) {
            s.status =
                engine::Error{"no server is configured and this program has no embedded one"};
            engine::Log::Error("Endpoints: " + s.status.ErrorMessage());
            return s.status;
        }
        auto started = s.startEmbedded();
        if (!started) {
            s.status =
                engine::Error{"the embedded server did not start: " + started.ErrorMessage()};
            engine::Log::Error("Endpoints: " + s.status.ErrorMessage());
            return s.status;
        }
        s.embedded = std::move(started.Value());
        // Only what is left unconfigured goes to the embedded server.
        const bool onlyEmbedded = s.urls.databaseURL.empty() && s.urls.restDatabaseURL.empty() &&
                                  s.urls.tobrackDatabaseURL.empty() && s.urls.storageURL.empty();
        FillMissing(s.urls, FromOrigin(s.embedded->Origin()));
        // The origin is recorded only if the embedded server supplies all four; after a mix no
        // single origin would describe the endpoints.
        if (onlyEmbedded) s.origin = s.embedded->Origin();
        engine::Log::Info("Endpoints: embedded server at " + s.embedded->Origin());
    } else {
        engine::Log::Info("Endpoints: database " + Redact(s.urls.databaseURL));
    }
    return s.status;
}

const Endpoints::Urls& Endpoints::Current() {
    return TheState().urls;
}

const std::string& Endpoints::AppToken() {
    return TheState().appToken;
}

bool Endpoints::Embedded() {
    return TheState().embedded != nullptr;
}

const std::string& Endpoints::ServerOrigin() {
    return TheState().origin;
}

// The object and the settled URLs are kept, so Embedded and ServerOrigin answer as before.
void Endpoints::StopEmbedded() {
    State& s = TheState();
    if (!s.embedded) return;
    s.embedded->Stop();
    engine::Log::Info("Endpoints: embedded server stopped");
}

nlohmann::json Endpoints::Report() {
    const Urls& u = Current();
    return {{"databaseURL", Redact(u.databaseURL)},
            {"restDatabaseURL", Redact(u.restDatabaseURL)},
            {"tobrackDatabaseURL", Redact(u.tobrackDatabaseURL)},
            {"storageURL", Redact(u.storageURL)},
            {"authURL", Redact(u.authURL)}};
}

std::string Endpoints::Redact(const std::string& url) {
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return url;
    std::string out = url.substr(0, query + 1);
    std::size_t at = query + 1;
    while (at <= url.size()) {
        std::size_t end = url.find('&', at);
        if (end == std::string::npos) end = url.size();
        std::string pair = url.substr(at, end - at);
        // Matches only at the start of a pair, so a name that merely ends in "auth" keeps its
        // value.
        if (pair.rfind("auth=", 0) == 0) pair = "auth=***";
        out += pair;
        if (end < url.size()) out += '&';
        at = end + 1;
    }
    return out;
}

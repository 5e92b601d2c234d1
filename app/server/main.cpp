// smashwick-server: the hosted services of the game as a stand-alone program.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "server/server.h"
#include "world/scene_format.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
    stopRequested = 1;
}

const char* kUsage =
    "usage: smashwick-server --port P --data DIR [--admin-token-file F] [--bind ADDRESS]\n"
    "                        [--namespace NAME ...] [--auto-namespaces] [--quiet]\n"
    "                        [--no-rank-extension] [--secret-file F]\n"
    "                        [--writes-per-player RATE] [--writes-per-address RATE]\n"
    "                        [--cors-origin ORIGIN ...]\n"
    "\n"
    "  --port P               TCP port (0 picks a free one and prints it)\n"
    "  --data DIR             data folder: database.sqlite, blobs/, ads.json, secret,\n"
    "                         rules/<namespace>.json (access rules, written with the\n"
    "                         defaults on the first start)\n"
    "  --admin-token-file F   file whose first line is the admin token (never logged)\n"
    "  --bind ADDRESS         listen address (default 127.0.0.1)\n"
    "  --namespace NAME       a database namespace; repeat for several; the first is the\n"
    "                         default (default: game rest tobrack)\n"
    "  --auto-namespaces      create unknown namespaces on anyone's first request (for\n"
    "                         development; otherwise only the admin creates them, and\n"
    "                         other requests to them are answered 404)\n"
    "  --quiet                no request log\n"
    "  --no-rank-extension    answer 404 at /ext/v1/rank (clients then read whole sections)\n"
    "  --writes-per-player RATE  database, storage and analytics writes a second one signed-in\n"
    "                         player may make, bursts of three times that (default 20; 0: no\n"
    "                         limit); more are answered 429 with Retry-After\n"
    "  --writes-per-address RATE the same for one network address (default 200, bursts of\n"
    "                         five times that; 0: no limit)\n"
    "  --cors-origin ORIGIN   a page origin (https://host[:port]) that may call the server\n"
    "                         from a browser; repeat for several; * admits any page, never\n"
    "                         with credentials\n"
    "  --secret-file F        key that signs the players' id tokens (default DIR/secret, made\n"
    "                         on the first start; replacing it signs every player out until\n"
    "                         their game refreshes its token)\n";

bool ReadToken(const std::string& file, std::string* token) {
    std::ifstream in(file);
    if (!in) return false;
    std::getline(in, *token);
    while (!token->empty() && (token->back() == '\r' || token->back() == ' ')) token->pop_back();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    server::ServerOptions options;
    options.logRequests = true;
    options.port = -1;
    std::vector<std::string> namespaces;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "smashwick-server: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--port") {
            char* end = nullptr;
            const char* text = value("--port");
            long port = std::strtol(text, &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "smashwick-server: bad port %s\n", text);
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--data") {
            options.dataDir = value("--data");
        } else if (arg == "--admin-token-file") {
            const char* file = value("--admin-token-file");
            if (!ReadToken(file, &options.adminToken) || options.adminToken.empty()) {
                std::fprintf(stderr, "smashwick-server: cannot read an admin token from %s\n",
                             file);
                return 2;
            }
        } else if (arg == "--bind") {
            options.bind = value("--bind");
        } else if (arg == "--namespace") {
            namespaces.push_back(value("--namespace"));
        } else if (arg == "--auto-namespaces") {
            options.autoCreateNamespaces = true;
        } else if (arg == "--no-auto-namespaces") {
            options.autoCreateNamespaces = false;  // the default now; kept for old scripts
        } else if (arg == "--no-rank-extension") {
            options.rankExtension = false;
        } else if (arg == "--secret-file") {
            options.secretFile = value("--secret-file");
        } else if (arg == "--writes-per-player" || arg == "--writes-per-address") {
            const char* text = value(arg.c_str());
            char* end = nullptr;
            double rate = std::strtod(text, &end);
            if (*end != '\0' || !(rate >= 0) || rate > 1e6) {
                std::fprintf(stderr, "smashwick-server: bad rate %s\n", text);
                return 2;
            }
            if (arg == "--writes-per-player") {
                options.writesPerSecondPerUid = rate;
                options.writeBurstPerUid = rate * 3;
            } else {
                options.writesPerSecondPerIp = rate;
                options.writeBurstPerIp = rate * 5;
            }
        } else if (arg == "--cors-origin") {
            options.corsOrigins.push_back(value("--cors-origin"));
        } else if (arg == "--quiet") {
            options.logRequests = false;
        } else {
            std::fprintf(stderr, "smashwick-server: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (options.port < 0 || options.dataDir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!namespaces.empty()) {
        options.namespaces = namespaces;
        options.defaultNamespace = namespaces.front();
    }
    // Players share only scenes the game loads whole.
    options.contentChecks["scene"] = [](std::string_view text, std::string* why) {
        engine::Status status = SceneFormat::CheckShared(text);
        if (!status) *why = status.ErrorMessage();
        return status.Ok();
    };
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::string error;
    auto srv = server::Server::Start(options, &error);
    if (!srv) {
        std::fprintf(stderr, "smashwick-server: %s\n", error.c_str());
        return 1;
    }
    // Exactly the origin on stdout, for scripts; everything else goes to stderr.
    std::printf("%s\n", srv->Origin().c_str());
    std::fflush(stdout);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    srv->Stop();
    return 0;
}

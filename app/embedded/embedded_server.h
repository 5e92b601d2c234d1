// The server the desktop game runs for itself when nothing else is configured: smashwick-server
// in-process on loopback, its data in the data directory's "server" folder. Only the program's
// composition root links it; the online services see it as an address through Endpoints.
#pragma once

#include <memory>

#include "engine/platform/result.h"
#include "online/endpoints.h"

namespace smashwick {

// Starts the embedded server on 127.0.0.1 with a free port (the shape of
// Endpoints::EmbeddedStarter).
engine::Result<std::unique_ptr<Endpoints::EmbeddedServer>> StartEmbeddedServer();

// Hands StartEmbeddedServer to Endpoints, for a program that plays on its own server when
// nothing is configured.
void UseEmbeddedServer();

}  // namespace smashwick

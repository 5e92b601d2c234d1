#pragma once
// What stops one client from flooding the server: write rates per player and per address
// (token buckets; 429 with Retry-After when spent) and storage quotas per player and for the
// whole bucket. Every refusal is logged once per key and minute, naming the limit.

#include <cstdint>
#include <string>

#include "server/api/credentials.h"
#include "server/http/message.h"

namespace server {

struct ApiContext;

// Takes one write from the caller's and the address's buckets; false after answering 429.
// The admin is never limited.
bool AdmitWrite(ApiContext& ctx, const Request& req, const Caller& caller, Response& res);

}  // namespace server

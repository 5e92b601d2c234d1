#pragma once
// Helpers shared by the endpoint groups: request targets, JSON answers, the admin credential.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "server/core/tree_value.h"
#include "server/http/message.h"

namespace server {

// Decodes %XX escapes; false on a malformed escape. '+' stays '+' (it is a path, not a form).
bool PercentDecode(std::string_view in, std::string* out);

// Escapes every byte but the unreserved ones (so '/' becomes %2F).
std::string PercentEncode(std::string_view in);

// The raw path of the request target, before any '?'.
std::string RawPath(const Request& req);

void SendJson(Response& res, int status, const Json& body, bool pretty = false);
void SendError(Response& res, int status, const std::string& text);

// True when the request carries "Authorization: Bearer <token>" with the server's admin token.
bool IsAdmin(const Request& req, const std::string& adminToken);

std::int64_t NowMs();
std::int64_t NowUs();
std::string Rfc3339(std::int64_t ms);  // "2024-05-01T12:00:00.123Z"

bool HeaderIs(const Request& req, const char* name, const char* value);

}  // namespace server

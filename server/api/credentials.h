#pragma once
// Who sent a request: the admin, a signed-in player, or nobody.

#include <string>

#include "server/http/message.h"

namespace server {

struct ApiContext;

struct Caller {
    bool admin = false;
    std::string uid;        // the signed-in player; empty for the admin and for nobody
    bool badToken = false;  // a credential was given but is not valid (now): answer 401
};

// Reads "Authorization: Bearer <token>" and the `auth` query parameter. Either may carry the
// admin token (the admin then wins over any other credential) or a player's id token. An empty
// value counts as none; two id tokens of different players count as a bad one.
Caller Identify(const ApiContext& ctx, const Request& req);

}  // namespace server

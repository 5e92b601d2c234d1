#include "server/api/credentials.h"

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/core/accounts.h"
#include "server/core/crypto.h"

namespace server {
namespace {

// Hashing both sides first makes the comparison independent of the admin token's length too.
bool IsAdminToken(const std::string& adminToken, std::string_view token) {
    return !adminToken.empty() &&
           ConstantTimeEquals(Bytes(Sha256(token)), Bytes(Sha256(adminToken)));
}

std::string_view BearerToken(std::string_view header, bool* otherScheme) {
    constexpr std::string_view scheme = "bearer ";
    *otherScheme = false;
    if (header.size() < scheme.size()) {
        *otherScheme = !header.empty();
        return {};
    }
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) {
            *otherScheme = true;
            return {};
        }
    header.remove_prefix(scheme.size());
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    return header;
}

}  // namespace

Caller Identify(const ApiContext& ctx, const Request& req) {
    Caller caller;
    std::string verifiedUid;
    bool bad = false;
    const std::int64_t nowSeconds = NowMs() / 1000;
    auto present = [&](std::string_view token) {
        if (token.empty()) return;
        if (IsAdminToken(ctx.options.adminToken, token)) {
            caller.admin = true;
            return;
        }
        std::string uid = ctx.accounts ? ctx.accounts->Verify(token, nowSeconds) : std::string();
        if (uid.empty() || (!verifiedUid.empty() && uid != verifiedUid))
            bad = true;
        else
            verifiedUid = std::move(uid);
    };
    if (req.HasHeader("Authorization")) {
        bool otherScheme = false;
        const std::string header = req.Header("Authorization");
        std::string_view token = BearerToken(header, &otherScheme);
        if (otherScheme) bad = true;
        present(token);
    }
    if (req.HasParam("auth")) present(req.Param("auth"));
    if (caller.admin) return caller;
    // Open namespaces are the server as it was before accounts: a credential it cannot verify
    // (one of another identity service, say) makes the caller nobody, not a refusal.
    caller.badToken = bad && !ctx.options.openAccess;
    if (!bad) caller.uid = std::move(verifiedUid);
    return caller;
}

}  // namespace server

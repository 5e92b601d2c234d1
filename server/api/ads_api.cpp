// House ads: the operator lists the maker's apps in "ads.json" in the data folder; each request
// gets the next one in turn.

#include <atomic>
#include <fstream>
#include <iostream>

#include "server/api/context.h"
#include "server/api/http_util.h"

namespace server {

void HandleAds(ApiContext& ctx, const Request& req, Response& res) {
    if (req.method != "GET") {
        SendError(res, 405, "Method not allowed");
        return;
    }
    std::ifstream in(ctx.options.dataDir / "ads.json");
    if (!in) {
        res.status = 204;
        return;
    }
    Json config = Json::parse(in, nullptr, false);
    if (config.is_object()) config = config.value("ads", Json::array());
    if (!config.is_array()) {
        std::cerr << "smashwick-server: ads.json is not a JSON list of ads; no house ad served\n";
        res.status = 204;
        return;
    }
    std::vector<Json> ads;
    for (const Json& ad : config) {
        if (ad.is_object() && ad.contains("image") && ad["image"].is_string() &&
            ad.value("link", Json()).is_string())
            ads.push_back(ad);
    }
    if (ads.empty()) {
        res.status = 204;
        return;
    }
    static std::atomic<std::size_t> next{0};
    Json ad = ads[next++ % ads.size()];
    std::string image = ad["image"].get<std::string>();
    if (image.find("://") == std::string::npos) {
        // A storage object name: hand out its download address on this server.
        std::string host = req.Header("Host");
        std::string origin = host.empty() ? "http://" + ctx.options.bind : "http://" + host;
        image = origin + "/v0/b/" + PercentEncode(ctx.options.bucket) + "/o/" +
                PercentEncode(image) + "?alt=media";
    }
    Json out = {{"image", image},
                {"text", ad.value("text", Json("")).is_string() ? ad.value("text", "") : ""},
                {"link", ad["link"]}};
    SendJson(res, 200, out);
}

}  // namespace server

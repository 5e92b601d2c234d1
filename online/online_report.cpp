#include "online/online_report.h"

#include "cloud/json.h"
#include "engine/platform/run_report.h"
#include "online/endpoints.h"
#include "world/game_rules.h"
#include "world/server.h"

void OnlineReport::AddFields() {
    engine::Report::AddField("endpoints", [] { return Endpoints::Report(); });
    engine::Report::AddField("embedded", [] { return nlohmann::json(Endpoints::Embedded()); });
    engine::Report::AddField("hasFeatures", [] { return nlohmann::json(SERVER::HasFeatures()); });
    engine::Report::AddField("features", [] {
        nlohmann::json out = nlohmann::json::object();
        if (const auto list = SERVER::features())
            for (const SERVER::FEATURE& feature : *list)
                if (!out.contains(feature.name))
                    out[feature.name] = cloud::VariantToJson(feature.value);
        return out;
    });
    engine::Report::AddField("explosionFactor",
                             [] { return nlohmann::json(GameRules::explosionFactor()); });
}

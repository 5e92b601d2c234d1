/*
 * Registers named fields with the run report, each paired with a lambda that produces the field's
 * value. The lambdas capture nothing and read the static state of the online, world and engine
 * classes when they are called, so registering takes no snapshot. A value that changes during the
 * run is therefore reported as it stands when its lambda runs.
 */
#include "online/online_report.h"

#include "cloud/json.h"
#include "engine/platform/log.h"
#include "engine/platform/run_report.h"
#include "engine/render/toast_widget.h"
#include "online/admob.h"
#include "online/advertisement.h"
#include "online/analytics.h"
#include "online/endpoints.h"
#include "online/leaderboard.h"
#include "online/pending_requests.h"
#include "online/stepper.h"
#include "online/user.h"
#include "world/features.h"
#include "world/game_rules.h"

void OnlineReport::AddFields() {
    using engine::Report;
    using Json = nlohmann::json;
    Report::AddField("endpoints", [] { return Endpoints::Report(); });
    Report::AddField("embedded", [] { return Json(Endpoints::Embedded()); });
    Report::AddField("hasFeatures", [] { return Json(FeatureRegistry::HasFeatures()); });
    Report::AddField("features", [] {
        // Starting from an explicit object keeps the field {} when the list is null or empty; a
        // default Json would be null.
        Json out = Json::object();
        if (const auto list = FeatureRegistry::features())
            for (const FeatureRegistry::FEATURE& feature : *list)
                if (!out.contains(feature.name))
                    out[feature.name] = cloud::VariantToJson(feature.value);
        return out;
    });
    Report::AddField("explosionFactor", [] { return Json(GameRules::explosionFactor()); });

    Report::AddField("userID", [] { return Json(USER::userID()); });
    Report::AddField("sessions", [] { return Json(USER::sessions()); });
    Report::AddField("secondsPlayed", [] { return Json(USER::secondsPlayed()); });
    Report::AddField("interstitialsWatched", [] { return Json(USER::interstitialsWatched()); });
    Report::AddField("secondsPassed", [] { return Json(STEPPER::secondsPassed()); });

    Report::AddField("rankMethod", [] {
        // Fetched once into a local, so the emptiness test and the reported text agree even if a
        // worker thread finishes a rank query in between. Before any answered query the field is
        // null, not "".
        const std::string method = LEADERBOARD::lastRankMethod();
        return method.empty() ? Json(nullptr) : Json(method);
    });

    Report::AddField("uploadInterval", [] { return Json(ANALYTICS::uploadInterval); });
    Report::AddField("statisticsUploads", [] { return Json(ANALYTICS::statisticsUploads()); });
    Report::AddField("analyticsEvents", [] { return Json(ANALYTICS::postedEvents()); });

    Report::AddField("interstitialAllowed",
                     [] { return Json(ADVERTISEMENT::interstitialAllowed); });
    // Only whether an ad is up goes into the report; the pointer is compared and not followed.
    Report::AddField("adShowing", [] { return Json(ADMOB::Showing() != nullptr); });

    // Every toast, also on screens that do not list their own fields (the play screen adds the
    // same field again).
    Report::AddField("toasts", [] { return Json(engine::ToastWidget::History()); });

    // After the quit (the report is written once the services finished) these are the writes
    // the databases went offline on.
    Report::AddField("pendingWrites",
                     [] { return Json(PendingRequests::Shared()->WritesAtShutdown()); });
    Report::AddField("logFile", [] {
        // An empty path is reported as null, so a reader of the report need not treat "" as a file
        // name.
        const std::string path = engine::Log::FilePath();
        return path.empty() ? Json(nullptr) : Json(path);
    });
}

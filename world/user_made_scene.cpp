/*
 * Backs a player's scene with files in the data directory and a shared record in the cloud. A
 * scene starts from a bare name or from a record whose counters pass through one tolerant number
 * parser, so malformed data yields a usable value and a warning, not a failure. The name ties
 * everything together: it forms the file names, is passed to the sharing calls and keys the
 * device's memory of reports. Transfers, votes and reports are handed to the installed
 * SceneSharing, looked up anew on each call. Without one, a given completion callback still runs,
 * with failure, before the call returns.
 */
#include "world/user_made_scene.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "support/useful.h"
#include "world/scene_sharing.h"

UserMadeScene::UserMadeScene(std::string sceneName) {
    name = std::move(sceneName);
    isUserMade = true;
}

namespace {

// A whole number in [lo, hi], clamped; `valid` false when the value is not a whole number or
// had to be clamped.
std::int64_t ReadWhole(const cloud::Variant& value, std::int64_t lo, std::int64_t hi, bool& valid) {
    valid = true;
    auto clamp = [&](std::int64_t v) {
        if (v < lo) {
            valid = false;
            return lo;
        }
        if (v > hi) {
            valid = false;
            return hi;
        }
        return v;
    };
    if (value.IsInt()) return clamp(value.AsInt());
    if (value.IsDouble()) {
        const double d = value.AsDouble();
        // Infinity equals its own truncation, so the finite test is needed as well. 3.0 passes as
        // 3, while 3.5 and NaN fall through to 0 and invalid.
        if (std::isfinite(d) && std::trunc(d) == d) {
            // Compared as doubles first: the cast is defined only inside the range.
            if (d < static_cast<double>(lo)) {
                valid = false;
                return lo;
            }
            // For the 64-bit maximum, hi rounds up to 2^63 as a double, which no int64 can hold.
            // The >= therefore returns before the cast below, where a plain > would let 2^63 reach
            // it.
            if (d >= static_cast<double>(hi)) {
                valid = d == static_cast<double>(hi);
                return hi;
            }
            return clamp(static_cast<std::int64_t>(d));
        }
        valid = false;
        return 0;
    }
    if (value.IsText()) {
        std::string_view text = value.AsText();
        const bool negative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
        // Tested after the sign is removed, so a lone "-" or "+" counts as no number.
        if (text.empty() || text.size() > 40) {
            valid = false;
            return 0;
        }
        // Accumulates toward the sign so the most negative value parses too; saturates.
        std::int64_t v = 0;
        bool saturated = false;
        for (char c : text) {
            if (c < '0' || c > '9') {
                valid = false;
                return 0;
            }
            const int digit = c - '0';
            // The loop runs on after saturation only to check the remaining characters: a long run
            // of digits ending in a letter must read 0, not the limit.
            if (saturated) continue;
            if (!negative) {
                // Tests before multiplying, since signed overflow is undefined. With v at
                // 922337203685477580, a next digit of 7 gives exactly the maximum and is accepted;
                // an 8 lowers the bound to 922337203685477579 and saturates.
                if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                    v = std::numeric_limits<std::int64_t>::max();
                    saturated = true;
                } else {
                    v = v * 10 + digit;
                }
            } else if (v < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
                v = std::numeric_limits<std::int64_t>::min();
                saturated = true;
            } else {
                v = v * 10 - digit;
            }
        }
        const std::int64_t clamped = clamp(v);
        // A saturated value equals the int64 limit, so for a 64-bit range clamp sees nothing wrong
        // and the flag has to be cleared here.
        if (saturated) valid = false;
        return clamped;
    }
    valid = false;
    return 0;
}

// Reads one counter of a record into T. An absent key gives 0 without a warning; a present but
// unusable value is logged with at most 60 characters of its raw JSON. ReadWhole already limits
// the result to T's range, so the final cast loses nothing.
template <class T>
T ReadField(const cloud::Snapshot& record, const char* key, const std::string& sceneName) {
    const cloud::Snapshot child = record.Child(key);
    if (!child.Exists()) return 0;
    bool valid = true;
    const std::int64_t v = ReadWhole(child.Value(), std::numeric_limits<T>::min(),
                                     std::numeric_limits<T>::max(), valid);
    if (!valid)
        engine::Log::Warning("Shared scene " + sceneName + ": \"" + key + "\" is " +
                             child.GetRawJsonValue().substr(0, 60) + ", read as " +
                             std::to_string(v));
    return static_cast<T>(v);
}

}  // namespace

// Delegates first so that name is set before ReadField uses it in warnings.
UserMadeScene::UserMadeScene(const cloud::Snapshot& record) : UserMadeScene(record.Key()) {
    downloads = ReadField<std::int32_t>(record, "Downloads", name);
    likes = ReadField<std::int32_t>(record, "Likes", name);
    dislikes = ReadField<std::int32_t>(record, "Dislikes", name);
    uploadTime = ReadField<std::int64_t>(record, "uploadTime", name);
    const cloud::Variant best = record.Child("BestDestruction").Value();
    // A value that is not a finite number leaves the optional empty, so "no best yet" stays
    // distinct from a best of 0.
    if (best.IsNumber() && std::isfinite(best.AsDouble())) bestDestruction = best.AsDouble();
}

// Shares ReadWhole with the record constructor, so both read a value alike, but logs nothing: the
// caller learns of a bad value only through valid.
std::int32_t UserMadeScene::ReadCounter32(const cloud::Variant& value, bool* valid) {
    bool ok = true;
    const std::int64_t v = ReadWhole(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), ok);
    if (valid) *valid = ok;
    return static_cast<std::int32_t>(v);
}

std::int64_t UserMadeScene::ReadCounter64(const cloud::Variant& value, bool* valid) {
    bool ok = true;
    const std::int64_t v = ReadWhole(value, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max(), ok);
    if (valid) *valid = ok;
    return v;
}

void UserMadeScene::Load() {
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".txt");
    if (!file) {
        // Failure also goes through LoadText, with empty text, as the read error below does.
        LoadText({}, false);
        engine::Log::Warning("Scene '" + name + "' is not a file name inside the data directory");
        return;
    }
    engine::Result<std::string> text = engine::ReadTextFile(*file);
    if (!text) {
        LoadText({}, false);
        engine::Log::Warning("Scene '" + name + "' not loaded: " + text.ErrorMessage());
        return;
    }
    LoadText(text.Value(), false);
}

// Decodes the picture again on each call and leaves the thumbnail field untouched, so a caller
// that wants to keep the texture must store it.
std::shared_ptr<engine::Texture> UserMadeScene::GetThumbnail() {
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".png");
    if (!file) return nullptr;
    return USEFUL::LoadPNG(file->string());
}

// ---- Sharing

void UserMadeScene::Upload(TRANSFERDONE done, TRANSFERPROGRESS progress) {
    if (SceneSharing* sharing = SceneSharing::Installed()) {
        sharing->Upload(name, std::move(done), std::move(progress));
        return;
    }
    engine::Log::Warning("Upload " + name + ": scenes cannot be shared here");
    if (done) done(false);
}

void UserMadeScene::DownloadData(TRANSFERDONE done, TRANSFERPROGRESS progress) {
    // The wrapper is never empty, even when done is, so done is tested inside it. Every outcome
    // other than ARRIVED becomes false; callers that need to tell them apart use the other
    // overload.
    DownloadData(DOWNLOADDONE([done](DOWNLOAD outcome) {
                     if (done) done(outcome == DOWNLOAD::ARRIVED);
                 }),
                 std::move(progress));
}

void UserMadeScene::DownloadData(DOWNLOADDONE done, TRANSFERPROGRESS progress) {
    if (SceneSharing* sharing = SceneSharing::Installed()) {
        sharing->DownloadData(name, std::move(done), std::move(progress));
        return;
    }
    engine::Log::Warning("Download " + name + ": shared scenes cannot be fetched here");
    if (done) done(DOWNLOAD::FAILED);
}

// Has no callback: without an installed SceneSharing the vote is dropped silently.
void UserMadeScene::Vote(std::int32_t vote) const {
    if (SceneSharing* sharing = SceneSharing::Installed()) sharing->Vote(name, vote);
}

namespace {

// The one place that builds the key, so Report and WasReported agree on it; a scene named Bridge
// uses "reported Bridge".
std::string ReportedKey(const std::string& sceneName) {
    return "reported " + sceneName;
}

}  // namespace

bool UserMadeScene::WasReported(const std::string& sceneName) {
    return USEFUL::LoadIntValue(ReportedKey(sceneName), 0) != 0;
}

void UserMadeScene::Report(const std::string& reason, TRANSFERDONE done) const {
    // The callback captures this copy and not the object, so it stays valid if the scene is
    // destroyed before the answer comes.
    const std::string scene = name;
    // Saved before sending, so that a callback running at once can still clear it; saving
    // afterwards would overwrite that reset.
    USEFUL::SaveValue(ReportedKey(scene), std::int32_t{1});
    // A report that never reached a server is forgotten, so the player can send it again; one
    // the server refused (sent before, or the scene is hidden already) stays remembered.
    auto ended = [scene, done](bool ok, bool reached) {
        // Cleared before done runs, so a done that asks WasReported gets the final state. A
        // refusal arrives as ok false with reached true and keeps the mark.
        if (!reached) USEFUL::SaveValue(ReportedKey(scene), std::int32_t{0});
        if (done) done(ok);
    };
    SceneSharing* sharing = SceneSharing::Installed();
    if (!sharing) {
        engine::Log::Warning("Report of " + scene + ": no scene sharing; nothing is sent");
        ended(false, false);
        return;
    }
    sharing->Report(scene, reason, std::move(ended));
}

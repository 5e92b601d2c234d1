/*
 * Each frame turns falling blocks into landings, landings into groups, and finished groups into
 * rising texts that are then laid out on the screen. Update keeps a fixed order: WatchBlocks adds
 * this frame's landings before Close takes out finished groups, and old pop-ups are aged and
 * removed before PlaceAll positions the rest. The tracks, the open groups and the pop-up list
 * carry the state between frames. The pop-up list stays in order of age, which both the eviction
 * in Show and the stacking in PlaceAll rely on.
 */
#include "views/score_popups.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_rect.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

// Zero inside the rectangle or on its edge. With r spanning x 2 to 5 and p.x = 7, dx is the
// largest of -5, 0 and 2, so 2.
float DistanceToRect(engine::Vec2 p, const engine::Rect& r) {
    const float dx = std::max({r.x - p.x, 0.0f, p.x - (r.x + r.width)});
    const float dy = std::max({r.y - p.y, 0.0f, p.y - (r.y + r.height)});
    return std::sqrt(dx * dx + dy * dy);
}

engine::Rect Include(const engine::Rect& r, engine::Vec2 p) {
    const float x0 = std::min(r.x, p.x), y0 = std::min(r.y, p.y);
    const float x1 = std::max(r.x + r.width, p.x), y1 = std::max(r.y + r.height, p.y);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The part of the life a pop-up has risen: quick at first, settling toward the top.
float Rise(float t) {
    const float left = 1 - std::clamp(t, 0.0f, 1.0f);
    return 1 - left * left;
}

}  // namespace

void FallGroups::Add(const Landing& landing, double now) {
    // The negated test turns away NaN along with zero and negative gains, so the total that Add
    // divides by below is above zero.
    if (!(landing.gain > 0) || !std::isfinite(landing.gain)) return;
    Group* nearest = nullptr;
    float nearestDistance = joinDistance;
    for (Group& g : open) {
        const float d = DistanceToRect(landing.at, g.bounds);
        // With <=, a landing exactly joinDistance away still joins, and between groups at equal
        // distance the one opened later wins.
        if (d <= nearestDistance) {
            nearest = &g;
            nearestDistance = d;
        }
    }
    if (!nearest) {
        open.push_back({{landing.at.x, landing.at.y, 0, 0}, landing.at, landing.gain, now, now});
        return;
    }
    Group& g = *nearest;
    const float total = g.gain + landing.gain;
    // A running weighted mean, which needs the old g.gain and so comes before the total is stored.
    // A group of gain 10 at x = 0 joined by a gain of 30 at x = 4 moves its centre to 3.
    g.centre = (g.centre * g.gain + landing.at * landing.gain) / total;
    g.gain = total;
    g.bounds = Include(g.bounds, landing.at);
    g.lastJoined = now;
}

std::vector<FallGroups::Group> FallGroups::Close(double now) {
    std::vector<Group> closed;
    std::erase_if(open, [&](const Group& g) {
        // Pieces landing every 0.2 s never leave the group quiet for 0.3 s, so the age limit
        // closes it at 1.2 s and the next landing opens a new one.
        const bool done = now - g.lastJoined >= quietSeconds || now - g.opened >= longestSeconds;
        if (done) closed.push_back(g);
        return done;
    });
    return closed;
}

std::string ScorePopups::TextFor(float gain) {
    return "+" + std::to_string(static_cast<long long>(std::llround(std::max(gain, 0.0f))));
}

float ScorePopups::FontPixels(float gain, engine::Vec2 screen) {
    // One notch bigger for every tenfold gain over the least that shows.
    const float tenfolds = std::log10(std::max(gain, popupGain) / popupGain);
    // A gain of 12 gives 1, 120 gives 1.4, and 1200 would give 1.8 but is held at 1.6. Smaller
    // gains are raised to popupGain first, so the logarithm is not negative.
    const float scale = std::min(largestScale, 1 + 0.4f * tenfolds);
    return fontFraction * std::min(screen.x, screen.y) * scale;
}

void ScorePopups::Awake() {
    me = this;
}

void ScorePopups::OnDestroy() {
    // Clears the pointer only if it is still this one, so an instance that woke later keeps its
    // place when the older one goes.
    if (me == this) me = nullptr;
}

std::vector<ScorePopups::Shown> ScorePopups::Live() const {
    std::vector<Shown> live;
    for (const Popup& p : popups)
        if (p.object) live.push_back({TextFor(p.gain), p.screen});
    return live;
}

void ScorePopups::WatchBlocks(double now) {
    // sceneKnown makes the first call take this branch even when the scene number happens to equal
    // the initial 0.
    if (!sceneKnown || scene != GameRules::sceneNumber) {
        // A new scene: its blocks start from their built places, and what fell before is done.
        tracks.clear();
        groups.Clear();
        scene = GameRules::sceneNumber;
        sceneKnown = true;
    }
    // The flags are cleared, set again for each block found, and whatever stays unset is swept out
    // at the end.
    for (auto& [id, track] : tracks) track.seen = false;
    for (Material* block : GameRules::FindBlocks()) {
        if (!block->HasStarted() || block->sceneNumber != scene) continue;
        if (block->object().IsBeingDestroyed()) continue;  // it lands where it was last seen
        const float drop = block->startHeight - block->GetHeight();
        if (!std::isfinite(drop)) continue;
        const auto [at, added] = tracks.try_emplace(block->object().Id());
        Track& track = at->second;
        // A block first seen now is counted from here; what it did before is not news.
        if (added) track.counted = drop;
        track.drop = drop;
        track.at = block->transform().Position().xy();
        track.seen = true;
        const engine::Rigidbody2D* body = block->GetRigidbody();
        // A block without a body, or with a sleeping one, counts as resting. While a block moves
        // its counted drop stays put, so a fall from drop 1 to drop 6 arrives as one landing of 5.
        const bool resting = !body || !body->IsAwake() || body->velocity.Length() < restSpeed;
        if (!resting) continue;
        if (drop - track.counted >= pieceGain) groups.Add({track.at, drop - track.counted}, now);
        // Moves on even when the landing was too small to report, so repeated settling by 0.3 does
        // not add up to a piece. It also follows a block that was raised, so a later fall is
        // measured from the higher place.
        track.counted = drop;
    }
    // Blocks gone from the world (the sea, a tool) land where they were last seen.
    std::erase_if(tracks, [&](const auto& entry) {
        const Track& track = entry.second;
        if (track.seen) return false;
        if (track.drop - track.counted >= pieceGain)
            groups.Add({track.at, track.drop - track.counted}, now);
        return true;
    });
}

void ScorePopups::Show(engine::Vec2 at, float gain) {
    engine::Object* parent = holder.Get();
    if (!parent || !std::isfinite(gain)) return;
    if (static_cast<int>(popups.size()) >= maxShown) {
        if (engine::Object* oldest = popups.front().object.Get()) engine::Destroy(oldest);
        popups.erase(popups.begin());
    }
    engine::Object* object = engine::Runtime::Current().CreateObject("Popup", parent);
    auto* rect = object->AddComponent<engine::UiRect>();
    // Anchoring both corners at the parent's lower left lets Place write screen pixels, divided by
    // the canvas scale, straight into anchoredPosition.
    rect->anchorMin = rect->anchorMax = {0, 0};
    auto* text = object->AddComponent<engine::UiText>();
    text->text = TextFor(gain);
    text->color = color;
    text->bold = bold;
    text->wrap = false;
    text->effect = effect;
    text->effectColor = effectColor;
    text->effectDistance = effectDistance;
    Popup popup{object, text, at, gain, 0, {}};
    if (engine::Camera* camera = engine::Camera::main())
        Place(popup, camera->WorldToScreenPoint(engine::Vec3(at)).xy());
    popups.push_back(popup);
}

void ScorePopups::Place(Popup& p, engine::Vec2 anchor) {
    engine::Object* object = p.object.Get();
    engine::UiText* text = p.text.Get();
    if (!object || !text) return;
    const engine::Vec2 screen = engine::Input::ScreenSize();
    const engine::Canvas* canvas = engine::ui::RootCanvasOf(*object);
    const float scale = canvas ? canvas->ScaleFactor(screen) : 1;
    if (!(scale > 0) || !(screen.x > 0 && screen.y > 0)) return;

    const float t = p.age / lifeSeconds;
    const float font = FontPixels(p.gain, screen);
    const float shortSide = std::min(screen.x, screen.y);
    // Width is estimated from the character count: "+25" at a font of 54 pixels gets 54 * (0.8 +
    // 1.8), about 140.
    const float width = font * (0.8f + 0.6f * static_cast<float>(text->text.size()));
    // It starts just above the pieces, rises and stays whole on the screen.
    engine::Vec2 at =
        anchor + engine::Vec2{0, font * 0.8f + shortSide * (riseFraction * Rise(t) + p.lift)};
    // The inner min and max with half the screen keep the lower bound from passing the upper one,
    // which std::clamp requires. A text wider than the screen ends up centred.
    at.x = std::clamp(at.x, std::min(width / 2, screen.x / 2),
                      std::max(screen.x - width / 2, screen.x / 2));
    at.y = std::clamp(at.y, std::min(font, screen.y / 2), std::max(screen.y - font, screen.y / 2));
    p.screen = at;
    // A tighter estimate than the layout width, used for the overlap test so that texts are not
    // pushed apart by empty margins.
    p.size = {font * (0.2f + 0.62f * static_cast<float>(text->text.size())), font};

    auto* rect = object->GetComponent<engine::UiRect>();
    rect->anchoredPosition = at / scale;
    rect->sizeDelta = engine::Vec2{width, font * 1.5f} / scale;
    text->fontSize = font / scale;
    // The distance is meant for a short side of 1080 pixels; at 540 a value of 3 becomes 1.5
    // pixels before the change to canvas units.
    text->effectDistance = effectDistance * shortSide / 1080 / scale;
    // A short swell as it appears, then a fade over the second half of its life.
    const float swell = 1 + 0.35f * std::max(0.0f, 1 - p.age / 0.15f);
    object->transform().SetLocalScale({swell, swell});
    // Full strength until t = 0.5, then falling evenly: at t = 0.75 the factor is 0.5.
    text->color.a = color.a * std::clamp(2 * (1 - t), 0.0f, 1.0f);
}

void ScorePopups::Update() {
    const double now = engine::Time::time();
    WatchBlocks(now);
    std::vector<FallGroups::Group> closed = groups.Close(now);
    // The biggest first, so when many land at once the few shown are the ones that matter.
    std::stable_sort(closed.begin(), closed.end(),
                     [](const auto& a, const auto& b) { return a.gain > b.gain; });
    int shownNow = 0;
    engine::Camera* camera = engine::Camera::main();
    const engine::Vec2 screen = engine::Input::ScreenSize();
    for (const FallGroups::Group& g : closed) {
        // The list is sorted, so the first group too small ends the loop. Groups left over are
        // dropped, since Close has already taken them out.
        if (g.gain < popupGain || shownNow == maxShown) break;
        // Above the heap, not inside it; a heap out of sight shows nothing.
        const engine::Vec2 at{g.centre.x, g.bounds.y + g.bounds.height};
        if (camera) {
            const engine::Vec2 s = camera->WorldToScreenPoint(engine::Vec3(at)).xy();
            // A group out of sight does not use up one of the maxShown places.
            if (s.x < 0 || s.x > screen.x || s.y < 0 || s.y > screen.y) continue;
        }
        Show(at, g.gain);
        ++shownNow;
    }

    const float dt = static_cast<float>(engine::Time::deltaTime());
    std::erase_if(popups, [&](Popup& p) {
        p.age += dt;
        if (p.age >= lifeSeconds || !p.object) {
            if (engine::Object* object = p.object.Get()) engine::Destroy(object);
            return true;
        }
        return false;
    });
    PlaceAll();
}

void ScorePopups::PlaceAll() {
    engine::Camera* camera = engine::Camera::main();
    const engine::Vec2 screen = engine::Input::ScreenSize();
    const float shortSide = std::min(screen.x, screen.y);
    if (!camera || !(shortSide > 0)) return;
    auto overlap = [](const Popup& a, const Popup& b) {
        return std::fabs(a.screen.x - b.screen.x) < (a.size.x + b.size.x) / 2 &&
               std::fabs(a.screen.y - b.screen.y) < (a.size.y + b.size.y) / 2;
    };
    // Goes from oldest to newest, so the texts a newer one is compared with already have this
    // frame's positions.
    for (std::size_t i = 0; i < popups.size(); ++i) {
        Popup& p = popups[i];
        const engine::Vec2 anchor = camera->WorldToScreenPoint(engine::Vec3(p.world)).xy();
        Place(p, anchor);
        // A newer one climbs over the older ones in its way. Its lift never shrinks, so the
        // texts do not jitter as they rise at their different paces.
        for (std::size_t pass = 0; pass < popups.size(); ++pass) {
            // Climbing over one text can run into another already checked, hence the repeated
            // passes. Near the top the clamp in Place may stop the climb, and the pass limit then
            // ends the loop.
            bool moved = false;
            for (std::size_t k = 0; k < i; ++k) {
                const Popup& older = popups[k];
                if (!overlap(p, older)) continue;
                // From this text's bottom to the older one's top: with heights of 54 and centres
                // at 510 and 500, 527 - 483 = 44 pixels. At least one pixel is added, so rounding
                // cannot stall the climb.
                const float need = older.screen.y + older.size.y / 2 - (p.screen.y - p.size.y / 2);
                p.lift += std::max(need, 1.0f) / shortSide;
                Place(p, anchor);
                moved = true;
            }
            if (!moved) break;
        }
    }
}

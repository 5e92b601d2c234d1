/*
 * Frames a building by waiting for it: an event marks the framing stale, Update measures the
 * blocks each frame until some stand, and Fit turns the bounds into a camera view. Fit widens the
 * bounds to a world rectangle, reduces the HUD to padded screen rectangles and picks the free area
 * between them. The bounds are stored, so a screen change refits from them without measuring
 * blocks that have moved.
 */
#include "views/building_framing.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_rect.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

constexpr float kGroundTop = Material::worldCentre.y + Material::groundRadius;

// Moves each edge out by `by`, so both dimensions gain twice that: {10, 10, 20, 20} by 3 becomes
// {7, 7, 26, 26}.
engine::Rect Grow(const engine::Rect& r, float by) {
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

}  // namespace

void BuildingFraming::Awake() {
    GameRules::RemoveMaterial.Subscribe(this, &BuildingFraming::OnRemoveMaterial);
    subscribed = true;
}

void BuildingFraming::OnDestroy() {
    if (subscribed) GameRules::RemoveMaterial.Unsubscribe(this, &BuildingFraming::OnRemoveMaterial);
    subscribed = false;
}

void BuildingFraming::OnRemoveMaterial() {
    pending = true;
}

void BuildingFraming::Update() {
    const engine::Vec2 screen = engine::Input::ScreenSize();
    // `pending` starts true, so the first building needs no event. A resize meanwhile waits too,
    // since the Fit that ends the wait uses the current size.
    if (pending) {
        // Until the new blocks are there the old framing stays.
        if (std::optional<engine::Rect> bounds = BuildingBounds()) {
            building = bounds;
            pending = false;
            Fit(screen);
        }
        return;
    }
    if (building && !(screen == fittedScreen)) Fit(screen);
}

std::optional<engine::Rect> BuildingFraming::BuildingBounds() {
    std::optional<engine::Vec2> lo, hi;
    for (Material* block : GameRules::FindBlocks()) {
        // Counting blocks on their way out could end the wait with the old building's bounds.
        if (block->object().IsBeingDestroyed()) continue;
        const auto* look = block->object().GetComponent<engine::SpriteRenderer>();
        const engine::Vec2 at = block->transform().Position().xy();
        const engine::Rect r = look ? look->Bounds() : engine::Rect{at.x, at.y, 0, 0};
        lo = lo ? engine::Vec2{std::min(lo->x, r.x), std::min(lo->y, r.y)} : r.Min();
        hi = hi ? engine::Vec2{std::max(hi->x, r.x + r.width), std::max(hi->y, r.y + r.height)}
                : r.Max();
    }
    if (!lo) return std::nullopt;
    return engine::Rect{lo->x, lo->y, hi->x - lo->x, hi->y - lo->y};
}

engine::Rect BuildingFraming::FramedRect(const engine::Rect& b) {
    // The farther side sets both: edges at -2 and 4 give a rectangle from -4.5 to 4.5.
    const float halfWidth = std::max(std::fabs(b.x), std::fabs(b.x + b.width)) + margin;
    const float bottom = std::min(b.y, kGroundTop);
    const float top = b.y + b.height + margin;
    return {-halfWidth, bottom, 2 * halfWidth, top - bottom};
}

// Pairs each bottom (the ground line or an obstacle's top) with each top (the bar or an obstacle's
// underside), then narrows the band about the middle until it clears the obstacles at that height.
// On a 1000 by 500 screen with the bar at 400 and an obstacle {800, 100, 100, 50}, band 60 to 400
// is 600 wide and band 150 to 400 is 1000 wide; a 20 by 5 world scales to 30 and 50, so the second
// wins.
engine::Rect BuildingFraming::FreeArea(engine::Vec2 screen, float barTop,
                                       const std::vector<engine::Rect>& obstacles,
                                       engine::Vec2 world) {
    const float middle = screen.x / 2;
    const float ground = groundFraction * screen.y;
    std::vector<float> bottoms{ground}, tops{barTop};
    for (const engine::Rect& o : obstacles) {
        bottoms.push_back(std::max(ground, o.y + o.height));
        tops.push_back(o.y);
    }
    engine::Rect best;
    float bestScale = -1;
    for (float bottom : bottoms) {
        for (float top : tops) {
            if (!(top > bottom) || top > barTop) continue;
            float halfWidth = middle;
            for (const engine::Rect& o : obstacles) {
                if (!(o.y < top && o.y + o.height > bottom)) continue;  // not at this height
                if (o.x + o.width <= 0 || o.x >= screen.x) continue;    // off the screen
                if (o.x >= middle)
                    halfWidth = std::min(halfWidth, o.x - middle);
                else if (o.x + o.width <= middle)
                    halfWidth = std::min(halfWidth, middle - (o.x + o.width));
                else
                    halfWidth = 0;
            }
            if (!(halfWidth > 0)) continue;
            const float scale = std::min(2 * halfWidth / std::max(world.x, 1e-3f),
                                         (top - bottom) / std::max(world.y, 1e-3f));
            const float size = 2 * halfWidth * (top - bottom);
            // Scales that are nearly equal are decided by the larger pixel area.
            if (scale > bestScale + 1e-6f ||
                (std::fabs(scale - bestScale) <= 1e-6f && size > best.width * best.height)) {
                bestScale = scale;
                best = {middle - halfWidth, bottom, 2 * halfWidth, top - bottom};
            }
        }
    }
    return best;
}

engine::OrthographicView BuildingFraming::ViewFor(const engine::Rect& framed,
                                                  const engine::Rect& area, engine::Vec2 screen) {
    engine::OrthographicView view = engine::Camera::FitView(framed, area, screen);
    const float size = std::clamp(view.size, minimumSize, maximumSize);
    if (size != view.size && screen.y > 0) {
        // Still standing on the area's bottom edge, centred across it.
        const float pixelsPerUnit = screen.y / (2 * size);
        view.size = size;
        // With a screen 600 high and size 6, a unit is 50 pixels; a framed bottom of 0 and an area
        // bottom of 72 put the centre at 4.56, which draws the bottom at pixel 72.
        view.centre = {
            framed.x + framed.width / 2 - (area.x + area.width / 2 - screen.x / 2) / pixelsPerUnit,
            framed.y - (area.y - screen.y / 2) / pixelsPerUnit};
    }
    return view;
}

void BuildingFraming::Fit(engine::Vec2 screen) {
    // Recorded before the early returns, so a fit that cannot be made is not retried every frame
    // at this size.
    fittedScreen = screen;
    auto* camera = object().GetComponent<engine::Camera>();
    if (!camera || !building || !(screen.x > 0 && screen.y > 0)) return;
    const float pad = padFraction * std::min(screen.x, screen.y);
    std::vector<engine::Rect> rects;
    for (const engine::Ref<engine::Object>& o : obstacles)
        if (engine::Object* live = o.Get())
            rects.push_back(Grow(engine::ui::FrameOf(*live, screen).ScreenBounds(), pad));
    const engine::Rect framed = FramedRect(*building);
    area = FreeArea(screen, barFraction * screen.y - pad, rects, {framed.width, framed.height});
    if (!(area.width > 0 && area.height > 0)) return;
    const engine::OrthographicView view = ViewFor(framed, area, screen);
    camera->SetView(view);
    // The camera control copies the zoom back every frame; it must carry the framed one.
    GameRules::cameraZoom = view.size;
}

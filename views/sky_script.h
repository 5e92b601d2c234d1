// Sky_Script: the tiled night sky behind a screen. When its object starts it lays 10 x 8 tiles of
// the `sky` template (each 24 x 12 world units at its scale of 2, randomly mirrored) centred
// around the origin, tints them by the camera's zoom once, and spawns a `star` on a random tile
// every half second. Tiles and stars become children of the sky object and take its world z, so
// a sky placed far back (large z) stays behind everything the screen draws.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace engine {
class Object;
struct Template;
}  // namespace engine

class Sky_Script : public engine::Component {
  public:
    const engine::Template* star = nullptr;
    const engine::Template* sky = nullptr;
    engine::Color color = engine::Color::White();
    std::vector<engine::Ref<engine::Object>> sky_parts;

    void ChangeColor();
    void StarEffekt();

    void Start() override;
};

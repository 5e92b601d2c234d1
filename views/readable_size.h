// ReadableSize keeps a small tool readable on a phone: its picture is never drawn smaller on
// the screen than a share of the screen's short side (as the toasts are sized), however far the
// camera is zoomed out; zoomed in close it is drawn at its true size. Only the pictures grow,
// the object's own and those of its children, whose offsets grow with them (the remote bomb's
// light stays on its case); the body keeps its size, so the physics is the same at every zoom.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace engine {
class SpriteRenderer;
}

class ReadableSize : public engine::Component {
  public:
    // The tool's longer side in world units, the one that has to read.
    float worldSize = 0.6f;
    // Its smallest size on the screen, as a share of the short side.
    float screenShare = 0.045f;

    void Start() override;
    void Update() override;

    // How much the pictures are grown now (1 when the tool is big enough on its own).
    float Scale() const { return applied; }
    // The growth for a tool of `worldSize` seen by a camera of `orthographicSize` on `screen`.
    static float ScaleFor(float worldSize, float screenShare, float orthographicSize,
                          engine::Vec2 screen);

  private:
    struct Part {
        engine::Ref<engine::SpriteRenderer> look;
        engine::Vec2 size;    // world size at scale 1
        engine::Vec2 offset;  // local position (children only)
        bool child = false;
    };
    void Apply(float scale);

    std::vector<Part> parts;
    float applied = 1;
};

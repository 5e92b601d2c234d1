// AUTOALIGN: keeps an object at a point of the screen (a corner offset in pixels, or a percentage
// of the screen), seen through the main camera. Alignment happens only while `test` is set, then
// every frame; the object keeps its z, and its x or y when told to.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/math.h"

class AUTOALIGN : public engine::Component {
  public:
    // How `position` is read; screen pixels have their origin at the lower-left corner.
    enum class UNIT : std::int32_t {
        UNDEFINDED = 0,  // the screen's origin
        PIXELS = 1,      // (x, y)
        PERCENT = 2,     // percent of the width and height
        DL = 3,          // from the lower-left corner
        DR = 4,          // from the lower-right corner
        UL = 5,          // from the upper-left corner
        UR = 6,          // from the upper-right corner
    };

    UNIT unit = UNIT::UNDEFINDED;
    engine::Vec2 position;
    bool ignoreX = false;
    bool ignoreY = false;
    bool test = false;

    // The screen point `unit` and `position` name on a screen of the given size. Values outside
    // the enumeration give the origin.
    static engine::Vec2 ScreenPoint(UNIT unit, engine::Vec2 position, engine::Vec2 screenSize);

    void Align();
    void Update() override;
};

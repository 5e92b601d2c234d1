// The "+N" pop-ups of the play screen. When a block, or a heap of blocks coming down together,
// lands having added a good deal to the destruction, a "+N" rises from where it landed and
// fades. The blocks are watched one by one: each keeps the drop it has already been counted
// for, and when it comes to rest (or leaves the world) the drop since then is a landing. Landings
// close to each other within a short time form one group, and a group that adds at least
// `popupGain` shows. Everything runs on game time, so a headless run shows the same pop-ups at
// the same places under the same seed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/affine.h"
#include "engine/render/ui_graphic.h"

// Gathers the landings of blocks into groups of pieces that came down together: a landing near
// an open group (within `joinDistance` world units of the group's landings) joins it; a group
// closes once nothing has joined it for `quietSeconds`, or `longestSeconds` after it opened, so
// a long collapse still shows as it goes.
class FallGroups {
  public:
    struct Landing {
        engine::Vec2 at;  // world position of the block
        float gain = 0;   // what its drop added to the destruction
    };
    struct Group {
        engine::Rect bounds;  // of the landings' positions
        engine::Vec2 centre;  // the landings' positions weighted by their gains
        float gain = 0;
        double opened = 0;
        double lastJoined = 0;
    };

    static constexpr float joinDistance = 2.5f;
    static constexpr double quietSeconds = 0.3;
    static constexpr double longestSeconds = 1.2;

    void Add(const Landing& landing, double now);
    // Takes out and returns the groups that are complete at `now`, in the order they opened.
    std::vector<Group> Close(double now);
    void Clear() { open.clear(); }
    const std::vector<Group>& Open() const { return open; }

  private:
    std::vector<Group> open;
};

class ScorePopups : public engine::Component {
  public:
    // A pop-up as the report shows it: the text and its screen centre (pixels, origin at the
    // lower-left corner).
    struct Shown {
        std::string text;
        engine::Vec2 screen;
    };

    // A group of landings shows when it adds at least this much.
    static constexpr float popupGain = 12;
    // A block's landing counts toward a group when its drop added at least this much; smaller
    // settling is the building creaking, not a piece falling.
    static constexpr float pieceGain = 0.5f;
    // A block at rest moves slower than this (world units per second).
    static constexpr float restSpeed = 0.6f;
    // Pop-ups on the screen at once; a new one takes the place of the oldest.
    static constexpr int maxShown = 3;
    static constexpr float lifeSeconds = 1.4f;
    // The text's height and how far it rises over its life, as fractions of the screen's short
    // side. A bigger fall gets a bigger text, up to `largestScale` times the size.
    static constexpr float fontFraction = 0.05f;
    static constexpr float riseFraction = 0.1f;
    static constexpr float largestScale = 1.6f;

    // Where the texts go: a UI object stretched over a screen-space canvas.
    engine::Ref<engine::Object> holder;
    // The look of the texts; the play screen sets them from its style.
    engine::Color color{1, 0.84f, 0.3f, 1};
    bool bold = true;
    engine::UiText::Effect effect = engine::UiText::Effect::OUTLINE;
    engine::Color effectColor{0, 0, 0, 0.75f};
    float effectDistance = 3;

    // The live pop-ups of the loaded play screen, or nullptr.
    static ScorePopups* Instance() { return me; }

    // "+N" for a gain, N rounded to the nearest whole number.
    static std::string TextFor(float gain);
    // The text's height in screen pixels for a gain on a screen of this size.
    static float FontPixels(float gain, engine::Vec2 screen);

    // The pop-ups on the screen now, oldest first.
    std::vector<Shown> Live() const;

    // Shows "+N" for `gain` rising from the world point `at`.
    void Show(engine::Vec2 at, float gain);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    struct Track {
        float counted = 0;  // the drop already counted
        float drop = 0;     // the drop when last seen
        engine::Vec2 at;    // where it was last seen
        bool seen = false;
    };
    struct Popup {
        engine::Ref<engine::Object> object;
        engine::Ref<engine::UiText> text;
        engine::Vec2 world;
        float gain = 0;
        float age = 0;
        // Raised this much further (in short sides of the screen) to stay clear of older ones.
        float lift = 0;
        engine::Vec2 screen;  // centre, pixels
        engine::Vec2 size;    // of the digits, pixels
    };

    void WatchBlocks(double now);
    void Place(Popup& popup, engine::Vec2 anchor);
    // Places every live pop-up over its world point, each newer one clear of the older ones.
    void PlaceAll();

    static inline ScorePopups* me = nullptr;
    // By object id: ids only grow, so the order, and with it the groups, repeat run after run.
    std::map<std::uint64_t, Track> tracks;
    std::uint64_t scene = 0;
    bool sceneKnown = false;
    FallGroups groups;
    std::vector<Popup> popups;
};

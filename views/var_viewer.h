// VarViewer: a watch list for a developer. Every frame it copies the game's global values and
// the player's profile figures into its own fields and, when it has a text, shows them there
// one per line. It only lives in a run with the debug overlay: without it the component takes
// its object away before the first frame, so a player's game never pays for the profile reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

class VarViewer : public engine::Component {
  public:
    float cameraZoom = 6.5f;
    bool isZoomAllowed = true;
    bool isEditingAllowed = true;  // mirrors nothing
    std::optional<std::string> userID;
    std::int32_t sessions = 0;
    std::int32_t timesPlayed = 0;
    std::int32_t secondsPlayed = 0;
    std::int32_t interstitialsWatched = 0;
    std::int32_t rewardedVideosWatched = 0;
    std::int64_t firstActivity = 0;
    std::int32_t group = 0;
    std::int64_t bucksCount = 0;
    float friction = 0;
    float simulationSpeed = 0;
    float explosionFactor = 0;

    // Where the lines are shown; none is fine.
    engine::Ref<engine::UiText> text;

    // The live watch list, or nullptr.
    static VarViewer* Instance() { return me; }

    // "name: value", one line per field, in field order.
    std::vector<std::string> Lines() const;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    static inline VarViewer* me = nullptr;
};

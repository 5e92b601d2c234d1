// TitleAnimation_Script: the consent screen's title. When its object starts it writes
// "Smashwick 2" in letters from (-13, 10, 0); the letters then pop in one by one and sway.
// Only each letter's look (its child "Look") turns and scales: the letter objects, and the
// bodies they carry, keep their positions.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace engine {
struct Template;
}

class TitleAnimation_Script : public engine::Component {
  public:
    static constexpr const char* title = "Smashwick 2";
    static constexpr engine::Vec3 titleStart{-13, 10, 0};
    static constexpr float step = 1.1f;
    // The pop of letter i starts popDelay * i after the start and lasts popTime; the sway
    // follows, each letter a little behind the one before it.
    static constexpr double popDelay = 0.08;
    static constexpr double popTime = 0.35;
    static constexpr float swayDegrees = 7;
    static constexpr double swayPeriod = 2.4;

    // Not used: the letters come from the shared letter template.
    const engine::Template* letter = nullptr;

    void Start() override;
    void Update() override;

    // Writes a title with this component's layout (step 1.1, no parent, the template's scale
    // and font size).
    std::vector<engine::Object*> CreateStringInLetters(const std::string& input,
                                                       engine::Vec3 position);

    // The look of letter i at `t` seconds after the start: its scale and turn.
    static float LookScale(int i, double t);
    static float LookTurn(int i, double t);

  private:
    std::vector<engine::Ref<engine::Object>> looks_;
    double startTime_ = 0;
};

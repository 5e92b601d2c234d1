/*
 * Creates the title's letter objects once, then poses them each frame from the time since the
 * start and the letter's index alone, so no error builds up between frames. Start fills the list
 * of looks and Update walks it; a letter's place in that list is the index that delays its pop and
 * sway.
 */
#include "views/title_animation_script.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "views/letter_title.h"

void TitleAnimation_Script::Start() {
    startTime_ = engine::Time::time();
    for (engine::Object* o : CreateStringInLetters(title, titleStart)) {
        engine::Object* look = o->FindChild("Look");
        looks_.emplace_back(look ? look : o);
    }
    // Posed at once, so the letters begin at scale 0 and do not flash at full size first.
    Update();
}

std::vector<engine::Object*> TitleAnimation_Script::CreateStringInLetters(const std::string& input,
                                                                          engine::Vec3 position) {
    LetterTitle writer;
    writer.step = step;
    return writer.Write(input, position);
}

float TitleAnimation_Script::LookScale(int i, double t) {
    const double local = t - popDelay * i;
    if (local <= 0) return 0;
    if (local >= popTime) return 1;
    // Ease out with an overshoot: grows past full size and settles back.
    const double x = local / popTime - 1;
    // At x = -1 the curve gives 1 - 3.2 + 2.2 = 0 and at x = 0 it gives 1, meeting both early
    // returns without a jump.
    constexpr double back = 2.2;
    return static_cast<float>(1 + (back + 1) * x * x * x + back * x * x);
}

float TitleAnimation_Script::LookTurn(int i, double t) {
    const double local = t - popDelay * i - popTime;
    if (local <= 0) return 0;
    // The sway fades in over its first half period, so it starts from rest.
    const double fadeIn = std::min(1.0, local / (swayPeriod / 2));
    const double phase = 2 * engine::kPi * local / swayPeriod;
    return static_cast<float>(swayDegrees * fadeIn * std::sin(phase));
}

void TitleAnimation_Script::Update() {
    const double t = engine::Time::time() - startTime_;
    for (std::size_t i = 0; i < looks_.size(); ++i) {
        engine::Object* look = looks_[i].Get();
        if (!look) continue;
        const float s = LookScale(static_cast<int>(i), t);
        look->transform().SetLocalScale({s, s});
        look->transform().SetLocalRotation(LookTurn(static_cast<int>(i), t));
    }
}

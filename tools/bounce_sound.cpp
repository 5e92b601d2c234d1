/*
 * Scales volume with impact speed: by default 7.5 gives 0.5, and 3 or less gives 0.2.
 */
#include "tools/bounce_sound.h"

#include <algorithm>

void BounceSound::OnContactBegin(const engine::Contact& contact) {
    const float speed = contact.relativeVelocity.Length();
    if (speed <= minimumSpeed) return;
    Sounds::PlaySound(sound, {contact.point, 0}, std::clamp(speed / fullSpeed, 0.2f, 1.0f));
}

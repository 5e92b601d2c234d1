// The game's sounds, synthesised by code: one clip for every Sounds::SOUND member but
// UNDEFINDED, named after the member. Every clip is short (0.1 to 2 s), mono at 44,100 Hz,
// normalised to the same peak below full scale, and the same on every run (seeded noise).
#pragma once

#include <vector>

#include "engine/audio/audio_clip.h"
#include "world/sounds.h"

namespace content {

// Peak level of every clip: loud, with headroom for the mixer.
inline constexpr float kSoundPeak = 0.89f;

// The clip of one member, synthesised once and then shared; nullptr for UNDEFINDED.
engine::AudioClipRef SoundClip(Sounds::SOUND sound);
// Every clip, in member order, ready for Assets.audioClips.
const std::vector<engine::AudioClipRef>& SoundClips();
// Hands the clips to Sounds as its fallback (for screens and tests without Assets) and returns
// them.
const std::vector<engine::AudioClipRef>& RegisterSoundClips();

}  // namespace content

// The game's sounds, synthesised by code: one clip for every Sounds::SOUND member but
// UNDEFINDED, named after the member. Every clip is short (0.1 to 2 s), mono at 44,100 Hz,
// normalised to its own peak below full scale, and the same on every run (seeded noise).
#pragma once

#include <vector>

#include "engine/audio/audio_clip.h"
#include "world/sounds.h"

namespace content {

// Peak level of the loudest clips (the blast, the meteor), with headroom for the mixer.
inline constexpr float kSoundPeak = 0.89f;

// The peak a member's clip is normalised to: the blasts loudest, a block's knock well under
// them (dozens sound at once after a blast), the interface in between; 0 for UNDEFINDED.
float SoundPeak(Sounds::SOUND sound);

// The clip of one member, synthesised once and then shared; nullptr for UNDEFINDED.
engine::AudioClipRef SoundClip(Sounds::SOUND sound);
// Every clip, in member order, ready for Assets.audioClips.
const std::vector<engine::AudioClipRef>& SoundClips();
// Hands the clips to Sounds as its fallback (for screens and tests without Assets) and returns
// them.
const std::vector<engine::AudioClipRef>& RegisterSoundClips();

}  // namespace content

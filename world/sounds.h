// Sounds: every sound of play is its own short-lived scene object made from the sound template
// (an AudioSource and a Sound component, tagged "SoundPrefab"). Game thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"

namespace engine {
class Object;
struct Template;
}  // namespace engine

class Sounds : public engine::Component {
  public:
    // Each member's name is also the name of its clip (matched ignoring letter case).
    enum class SOUND {
        UNDEFINDED = 0,
        ACHIEVEMENT = 1,
        METEOR = 2,
        CONCRETE = 3,
        BOMB_FALLING = 4,
        DYNAMITE_FUSE = 5,
        BOMB = 6,
        ROCK = 7,
        WOODENCRACK = 8,
        WEIGHT = 9,
        THROW = 10,
        BASKETBALL = 11,
        EQUIP = 12,
        CLICK = 13,
        OPTION = 14,
        SERVER = 15,
    };

    using MUTECHANGED = engine::Event<bool>;
    // Raised with true to stop every playing sound.
    static inline MUTECHANGED MuteChanged;

    // The instance of the loaded play screen; nullptr while there is none. The play and stop
    // operations do not need it.
    static inline Sounds* me = nullptr;

    // A sound object at `position` (or the origin) playing the clip named after `sound`, and
    // returned. The volume asked for is replaced when the sound starts by its loudness at the
    // main camera. Nothing is made when the sound template is missing (logged).
    static engine::Object* PlaySound(SOUND sound, float volume);
    static engine::Object* PlaySound(SOUND sound, engine::Vec3 position, float volume);
    static engine::Object* PlaySound(engine::AudioClipRef clip, engine::Vec3 position,
                                     float volume);
    // Destroys every sound object whose clip is named after `sound`, ignoring letter case.
    static void StopSound(SOUND sound);
    // Raises MuteChanged(true), which stops every playing sound.
    static void StopSound();

    // The member's name ("BOMB_FALLING"); "" for a value outside the enumeration.
    static std::string Name(SOUND sound);
    // The member of that name ignoring letter case, if any.
    static std::optional<SOUND> Parse(const std::string& name);
    // Every member in value order, UNDEFINDED included.
    static const std::vector<SOUND>& All();

    // The clip named after `sound`: Assets' when a screen has one, else the clips registered
    // here (content registers its synthesised clips for screens and tests without Assets).
    static engine::AudioClipRef FindClip(SOUND sound);
    static inline std::vector<engine::AudioClipRef> fallbackClips;
    // The sound template: Assets' when there is one, else the template "Sound".
    static const engine::Template* SoundTemplate();

    void Awake() override;
    void OnDestroy() override;
    ~Sounds() override;
};

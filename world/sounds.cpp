/*
 * Turns a sound's enum value into a clip by name and gives that clip to a new object made from the
 * sound template. The PlaySound overloads funnel into the one taking a clip, which only prepares
 * the object; playback begins in Sound::Start. Stopping one sound destroys the tagged objects
 * holding its clip, while stopping all goes through MuteChanged, which started Sound components
 * answer by destroying their objects.
 */
#include "world/sounds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "world/assets.h"

namespace {

// Indexed by the enum's value, so the order must match SOUND: "BOMB_FALLING" sits at index 4
// because its member is 4.
constexpr std::array<const char*, 16> kNames = {
    "UNDEFINDED", "ACHIEVEMENT", "METEOR",      "CONCRETE", "BOMB_FALLING", "DYNAMITE_FUSE",
    "BOMB",       "ROCK",        "WOODENCRACK", "WEIGHT",   "THROW",        "BASKETBALL",
    "EQUIP",      "CLICK",       "OPTION",      "SERVER",
};

// ASCII on purpose, like Assets' clip lookup: a clip must match on every device.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void Sounds::Awake() {
    me = this;
}

void Sounds::OnDestroy() {
    // Another instance may have taken `me` in its own Awake; that pointer must survive this one's
    // end.
    if (me == this) me = nullptr;
}

Sounds::~Sounds() {
    if (me == this) me = nullptr;
}

std::string Sounds::Name(SOUND sound) {
    // A negative value turns into a huge index here, so the single upper bound check covers both
    // ends.
    const auto index = static_cast<std::size_t>(sound);
    return index < kNames.size() ? kNames[index] : "";
}

std::optional<Sounds::SOUND> Sounds::Parse(const std::string& name) {
    const std::string wanted = Lower(name);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (Lower(kNames[i]) == wanted) return static_cast<SOUND>(i);
    }
    return std::nullopt;
}

const std::vector<Sounds::SOUND>& Sounds::All() {
    static const std::vector<SOUND> all = [] {
        std::vector<SOUND> members;
        for (std::size_t i = 0; i < kNames.size(); ++i) members.push_back(static_cast<SOUND>(i));
        return members;
    }();
    return all;
}

engine::AudioClipRef Sounds::FindClip(SOUND sound) {
    const std::string name = Name(sound);
    // When Assets exists its answer is final, even a null one; fallbackClips is not consulted.
    if (Assets::me) return Assets::me->FindAudioClip(name);
    const std::string wanted = Lower(name);
    for (const auto& clip : fallbackClips) {
        if (clip && Lower(clip->name) == wanted) return clip;
    }
    engine::Log::Warning("Can not find: " + name);
    return nullptr;
}

const engine::Template* Sounds::SoundTemplate() {
    if (Assets::me && Assets::me->soundPrefab) return Assets::me->soundPrefab;
    return engine::Templates::Find("Sound");
}

engine::Object* Sounds::PlaySound(SOUND sound, float volume) {
    return PlaySound(sound, engine::Vec3{0, 0, 0}, volume);
}

engine::Object* Sounds::PlaySound(SOUND sound, engine::Vec3 position, float volume) {
    return PlaySound(FindClip(sound), position, volume);
}

engine::Object* Sounds::PlaySound(engine::AudioClipRef clip, engine::Vec3 position, float volume) {
    const engine::Template* prefab = SoundTemplate();
    if (!prefab) {
        engine::Log::Warning("No sound template; the sound is dropped");
        return nullptr;
    }
    engine::Object* made = engine::Instantiate(*prefab);
    if (auto* source = made->GetComponent<engine::AudioSource>()) {
        // Set before Sound::Start reads it to play and to time the end. A null clip still yields
        // an object, which Start then destroys.
        source->clip = std::move(clip);
        source->SetVolume(volume);
    }
    made->transform().SetPosition(position);
    return made;
}

void Sounds::StopSound(SOUND sound) {
    const std::string wanted = Lower(Name(sound));
    // Matching by clip name also catches objects started through the clip overload.
    for (engine::Object* playing : engine::FindObjectsWithTag("SoundPrefab")) {
        auto* source = playing->GetComponent<engine::AudioSource>();
        if (source && source->clip && Lower(source->clip->name) == wanted) engine::Destroy(playing);
    }
}

void Sounds::StopSound() {
    // GameRules::isMuted stays unchanged, so sounds started afterwards can still play.
    MuteChanged.Raise(true);
}

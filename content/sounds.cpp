// Sound synthesis. Each clip is a few lines over a small kit: oscillators with a phase
// accumulator (so pitch sweeps stay smooth), seeded white noise, a state-variable filter that
// stays stable at any cutoff, and envelopes. Noise is always filtered or shaped and tones stay
// well below the Nyquist frequency, which keeps the clips free of harsh aliasing.
#include "content/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace content {
namespace {

constexpr float kRate = static_cast<float>(engine::AudioClip::kSampleRate);
constexpr float kTwoPi = 6.28318530717958647692f;

int Samples(float seconds) {
    return static_cast<int>(seconds * kRate);
}

// Deterministic white noise in -1..1 (xorshift32), one generator per clip.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    float Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

  private:
    std::uint32_t state_;
};

// Topology-preserving state-variable filter: low, band and high outputs of one input.
class Filter {
  public:
    struct Out {
        float low, band, high;
    };
    Out Process(float input, float cutoffHz, float q) {
        const float g = std::tan(3.14159265f * std::clamp(cutoffHz, 10.0f, kRate * 0.45f) / kRate);
        const float k = 1.0f / q;
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float v3 = input - ic2_;
        const float v1 = a1 * ic1_ + g * a1 * v3;
        const float v2 = ic2_ + g * v1;
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        return {v2, v1, input - k * v1 - v2};
    }

  private:
    float ic1_ = 0, ic2_ = 0;
};

class Oscillator {
  public:
    float Sine(float hz) {
        const float out = std::sin(phase_ * kTwoPi);
        Advance(hz);
        return out;
    }
    // A soft triangle-like tone: a sine with a little of its third harmonic.
    float Warm(float hz) {
        const float out = std::sin(phase_ * kTwoPi) + 0.18f * std::sin(3 * phase_ * kTwoPi);
        Advance(hz);
        return out;
    }

  private:
    void Advance(float hz) {
        phase_ += hz / kRate;
        phase_ -= std::floor(phase_);
    }
    float phase_ = 0;
};

float Decay(float t, float seconds) {
    return std::exp(-t / seconds);
}

// Rises over `attack` seconds, then falls exponentially with time constant `decay`.
float Percussive(float t, float attack, float decay) {
    if (t < attack) return t / attack;
    return Decay(t - attack, decay);
}

// 0 → 1 → 0 over the clip, shaped like a smooth bump peaking at `peakAt` (0..1).
float Bump(float t, float length, float peakAt) {
    const float x = std::clamp(t / length, 0.0f, 1.0f);
    const float s = x < peakAt ? x / peakAt : (1 - x) / (1 - peakAt);
    return s * s * (3 - 2 * s);
}

float Lerp(float a, float b, float x) {
    return a + (b - a) * x;
}

// Short fades at both ends so no clip starts or stops with a step, then one gain for the whole
// clip so its peak sits at kSoundPeak (SoundPeak scales it down for the quieter members).
std::vector<float> Finish(std::vector<float> s) {
    const int fade = std::min<int>(Samples(0.004f), static_cast<int>(s.size()) / 4);
    for (int i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / fade;
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (float& v : s) v *= kSoundPeak / peak;
    return s;
}

template <class F>
std::vector<float> Render(float seconds, F sample) {
    std::vector<float> s(Samples(seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = sample(static_cast<float>(i) / kRate);
    return Finish(std::move(s));
}

std::vector<float> Achievement() {
    // A rising C major arpeggio of bell tones, each ringing on under the next.
    const float notes[] = {1046.5f, 1318.5f, 1568.0f, 2093.0f};
    Oscillator osc[4][2];
    return Render(1.4f, [&](float t) {
        float v = 0;
        for (int n = 0; n < 4; ++n) {
            const float start = n * 0.09f;
            if (t < start) continue;
            const float local = t - start;
            const float env = Percussive(local, 0.004f, 0.35f + 0.1f * n);
            v += env * (osc[n][0].Sine(notes[n]) +
                        0.25f * osc[n][1].Sine(notes[n] * 2.76f) * Decay(local, 0.08f));
        }
        return v;
    });
}

std::vector<float> Meteor() {
    // Dark rushing noise that swells as the stone comes in, over a low rumble.
    Noise noise(0x4d455445);
    Filter filter, body;
    Oscillator rumble;
    return Render(1.8f, [&](float t) {
        const float cutoff = Lerp(1800, 300, t / 1.8f);
        const float rush = filter.Process(noise.Next(), cutoff, 0.8f).low;
        const float low = body.Process(rush, 120, 0.7f).low;
        return Bump(t, 1.8f, 0.7f) * (rush + 1.5f * low + 0.3f * rumble.Sine(38));
    });
}

std::vector<float> Concrete() {
    // A heavy dull hit: a low tone dropping in pitch and a muffled burst of grit.
    Noise noise(0x434f4e43);
    Filter filter;
    Oscillator osc;
    return Render(0.4f, [&](float t) {
        const float tone =
            osc.Sine(Lerp(95, 55, std::min(1.0f, t / 0.15f))) * Percussive(t, 0.002f, 0.09f);
        const float grit =
            filter.Process(noise.Next(), 900, 0.7f).low * Percussive(t, 0.001f, 0.04f);
        return tone + 0.8f * grit;
    });
}

std::vector<float> BombFalling() {
    // The classic falling whistle: a pure tone gliding down, growing louder as it nears.
    Oscillator osc;
    Noise noise(0x46414c4c);
    Filter air;
    float vibratoPhase = 0;
    return Render(2.0f, [&](float t) {
        vibratoPhase += 5.5f / kRate;
        const float glide = 1700 * std::pow(450.0f / 1700.0f, t / 2.0f);
        const float hz = glide * (1 + 0.006f * std::sin(vibratoPhase * kTwoPi));
        const float swell = Lerp(0.35f, 1.0f, t / 2.0f) * Bump(t, 2.0f, 0.95f);
        const float breath = air.Process(noise.Next(), glide * 1.5f, 2).band;
        return swell * (osc.Sine(hz) + 0.15f * breath);
    });
}

std::vector<float> DynamiteFuse() {
    // A burning fuse: bright hiss with random little sparks crackling through it.
    Noise noise(0x46555345), sparks(0x53504b53);
    Filter hiss, spark;
    float sparkEnv = 0;
    return Render(1.5f, [&](float t) {
        const float h = hiss.Process(noise.Next(), 5500, 0.7f).high;
        if (sparks.Next() > 0.9992f) sparkEnv = 1;
        sparkEnv *= 0.996f;
        const float s = spark.Process(noise.Next(), 3000, 1.5f).band * sparkEnv;
        const float flicker = 0.8f + 0.2f * std::sin(t * kTwoPi * 7);
        return Bump(t, 1.5f, 0.1f) * (0.45f * h * flicker + 1.2f * s);
    });
}

std::vector<float> Bomb() {
    // A deep boom: a burst of noise whose brightness dies fast, over a sub tone that sags in
    // pitch, all fading out slowly like a blast rolling away.
    Noise noise(0x424f4d42);
    Filter blast, sub;
    Oscillator osc;
    return Render(1.8f, [&](float t) {
        const float cutoff = 150 + 2200 * Decay(t, 0.08f);
        const float n = blast.Process(noise.Next(), cutoff, 0.7f).low;
        const float deep = sub.Process(n, 90, 0.9f).low;
        const float tone = osc.Sine(Lerp(58, 32, std::min(1.0f, t / 0.8f)));
        return Percussive(t, 0.003f, 0.45f) * (n + 2.5f * deep + 0.9f * tone);
    });
}

std::vector<float> Rock() {
    // Stone on stone: a short hollow knock with a dry click at its front.
    Noise noise(0x524f434b);
    Filter click;
    Oscillator a, b;
    return Render(0.25f, [&](float t) {
        const float body = (a.Sine(310) + 0.6f * b.Sine(530)) * Percussive(t, 0.001f, 0.035f);
        const float c = click.Process(noise.Next(), 2500, 1.2f).band * Decay(t, 0.008f);
        return body + 1.5f * c;
    });
}

std::vector<float> WoodenCrack() {
    // Wood giving way: a sharp snap, a few splintering crackles, and the board's hollow ring.
    Noise noise(0x574f4f44), timing(0x43524b53);
    Filter snap, ring;
    Oscillator a, b;
    float crackle = 0;
    return Render(0.45f, [&](float t) {
        if (t > 0.01f && t < 0.2f && timing.Next() > 0.9985f) crackle = 1;
        crackle *= 0.985f;
        const float burst = snap.Process(noise.Next(), 3200, 0.9f).band;
        const float hit = burst * (Decay(t, 0.012f) + 0.7f * crackle);
        const float tone = (a.Sine(190) + 0.5f * b.Sine(430)) * Percussive(t, 0.002f, 0.07f);
        return 1.6f * hit + 0.5f * ring.Process(tone, 600, 0.8f).low;
    });
}

std::vector<float> Weight() {
    // A heavy weight landing: a low soft thump.
    Noise noise(0x57454947);
    Filter filter;
    Oscillator osc;
    return Render(0.45f, [&](float t) {
        const float tone =
            osc.Sine(Lerp(75, 42, std::min(1.0f, t / 0.2f))) * Percussive(t, 0.004f, 0.12f);
        const float dust =
            filter.Process(noise.Next(), 400, 0.7f).low * Percussive(t, 0.002f, 0.05f);
        return tone + 0.6f * dust;
    });
}

std::vector<float> Throw() {
    // Air swept aside: band-passed noise whose centre rises and falls with the arm's swing.
    Noise noise(0x5448524f);
    Filter filter;
    return Render(0.4f, [&](float t) {
        const float swing = Bump(t, 0.4f, 0.45f);
        const float centre = 350 + 1300 * swing;
        return swing * filter.Process(noise.Next(), centre, 1.8f).band;
    });
}

std::vector<float> Basketball() {
    // A ball hitting the floor: a rubbery pong with a quick pitch drop and a slap.
    Noise noise(0x42414c4c);
    Filter slap;
    Oscillator osc, body;
    return Render(0.35f, [&](float t) {
        const float hz = 140 + 90 * Decay(t, 0.02f);
        const float tone =
            (osc.Sine(hz) + 0.3f * body.Sine(hz * 2.3f)) * Percussive(t, 0.002f, 0.08f);
        const float s = slap.Process(noise.Next(), 1500, 1.0f).band * Decay(t, 0.01f);
        return tone + 0.9f * s;
    });
}

// One mechanical click starting at `start`: a tick of noise and a bright ringing partial.
float Click(float t, float start, float pitch, Noise& noise, Filter& filter, Oscillator& osc) {
    if (t < start) return 0;
    const float local = t - start;
    const float tick = filter.Process(noise.Next(), pitch * 1.5f, 1.5f).band * Decay(local, 0.004f);
    return 1.3f * tick + osc.Sine(pitch) * Percussive(local, 0.0005f, 0.012f);
}

std::vector<float> Equip() {
    // Click-clack: two latches snapping, the second a little lower.
    Noise noise(0x45515550);
    Filter f1, f2;
    Oscillator o1, o2;
    return Render(0.25f, [&](float t) {
        return Click(t, 0.0f, 2100, noise, f1, o1) + Click(t, 0.09f, 1400, noise, f2, o2);
    });
}

std::vector<float> ClickSound() {
    Noise noise(0x434c4943);
    Filter filter;
    Oscillator osc;
    return Render(0.1f, [&](float t) { return Click(t, 0, 1800, noise, filter, osc); });
}

std::vector<float> Option() {
    // A friendly two-note blip, up a fifth.
    Oscillator osc;
    return Render(0.18f, [&](float t) {
        const float hz = t < 0.07f ? 660 : 990;
        const float local = t < 0.07f ? t : t - 0.07f;
        return osc.Warm(hz) * Percussive(local, 0.004f, 0.035f);
    });
}

std::vector<float> Server() {
    // A soft round blip, like a message going out.
    Oscillator osc;
    return Render(0.15f, [&](float t) {
        const float hz = Lerp(880, 1175, std::min(1.0f, t / 0.03f));
        return osc.Sine(hz) * Percussive(t, 0.008f, 0.04f);
    });
}

std::vector<float> Synthesise(Sounds::SOUND sound) {
    using S = Sounds::SOUND;
    switch (sound) {
        case S::ACHIEVEMENT:
            return Achievement();
        case S::METEOR:
            return Meteor();
        case S::CONCRETE:
            return Concrete();
        case S::BOMB_FALLING:
            return BombFalling();
        case S::DYNAMITE_FUSE:
            return DynamiteFuse();
        case S::BOMB:
            return Bomb();
        case S::ROCK:
            return Rock();
        case S::WOODENCRACK:
            return WoodenCrack();
        case S::WEIGHT:
            return Weight();
        case S::THROW:
            return Throw();
        case S::BASKETBALL:
            return Basketball();
        case S::EQUIP:
            return Equip();
        case S::CLICK:
            return ClickSound();
        case S::OPTION:
            return Option();
        case S::SERVER:
            return Server();
        case S::UNDEFINDED:
            break;
    }
    return {};
}

}  // namespace

float SoundPeak(Sounds::SOUND sound) {
    using S = Sounds::SOUND;
    switch (sound) {
        case S::BOMB:
        case S::METEOR:
            return kSoundPeak;
        case S::ACHIEVEMENT:
            return 0.7f;
        case S::BOMB_FALLING:  // a pure tone: loud to the ear at a modest peak
            return 0.5f;
        case S::CONCRETE:
        case S::ROCK:
        case S::WOODENCRACK:
        case S::WEIGHT:
        case S::BASKETBALL:
            return 0.5f;
        case S::DYNAMITE_FUSE:
            return 0.45f;
        case S::THROW:
        case S::EQUIP:
        case S::CLICK:
        case S::OPTION:
        case S::SERVER:
            return 0.6f;
        case S::UNDEFINDED:
            break;
    }
    return 0;
}

engine::AudioClipRef SoundClip(Sounds::SOUND sound) {
    static std::map<Sounds::SOUND, engine::AudioClipRef> made;
    if (sound == Sounds::SOUND::UNDEFINDED) return nullptr;
    if (auto it = made.find(sound); it != made.end()) return it->second;
    std::vector<float> samples = Synthesise(sound);
    const float scale = SoundPeak(sound) / kSoundPeak;
    for (float& v : samples) v *= scale;
    return made[sound] = engine::AudioClip::Make(Sounds::Name(sound), std::move(samples));
}

const std::vector<engine::AudioClipRef>& SoundClips() {
    static const std::vector<engine::AudioClipRef> clips = [] {
        std::vector<engine::AudioClipRef> all;
        for (Sounds::SOUND sound : Sounds::All())
            if (auto clip = SoundClip(sound)) all.push_back(clip);
        return all;
    }();
    return clips;
}

const std::vector<engine::AudioClipRef>& RegisterSoundClips() {
    Sounds::fallbackClips = SoundClips();
    return SoundClips();
}

}  // namespace content

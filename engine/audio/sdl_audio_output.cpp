#include <SDL.h>
#if SMASHWICK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <cstdarg>
#include <cstdio>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"
#include "engine/platform/log.h"

namespace engine {
namespace {

#if SMASHWICK_HAVE_ALSA
// ALSA writes its own errors straight to stderr. On a machine without a sound card, SDL trying
// the default device prints a dozen "ALSA lib ... cannot find card '0'" lines before it reports
// the failure, and its device watcher thread can print more later. The engine reports a missing
// device itself in one line, so ALSA's messages go to the debug log instead. The handler may be
// called on SDL's threads; Log is safe to use from any thread.
void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) __attribute__((format(printf, 5, 6)));
void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = "audio: ALSA ";
    message += file ? file : "?";
    message += ":" + std::to_string(line) + " " + (function ? function : "?") + ": " + text;
    if (err != 0) message += std::string(" (") + snd_strerror(err) + ")";
    Log::Debug(message);
}
#endif

class SdlAudioOutput : public AudioOutput {
  public:
    SdlAudioOutput(SDL_AudioDeviceID device, int rate, int channels)
        : device_(device), rate_(rate), channels_(channels) {}
    ~SdlAudioOutput() override {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Lock() override { SDL_LockAudioDevice(device_); }
    void Unlock() override { SDL_UnlockAudioDevice(device_); }
    int SampleRate() const override { return rate_; }

    static void Callback(void* userdata, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlAudioOutput*>(userdata);
        int frames = bytes / static_cast<int>(sizeof(float)) / self->channels_;
        self->mixer_->Mix(reinterpret_cast<float*>(stream), frames, self->channels_);
    }

    SDL_AudioDeviceID device_;
    int rate_, channels_;
    Mixer* mixer_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSdlAudioOutput(Mixer& mixer, std::string& why) {
    // Before SDL loads its ALSA backend, which already probes the cards. The handler stays for
    // the rest of the process: setting it again on a reopen changes nothing.
#if SMASHWICK_HAVE_ALSA
    snd_lib_error_set_handler(&LogAlsaMessage);
#endif
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // The output is made before the device so the callback has somewhere to point; the device
    // starts paused and is unpaused only once the mixer is set. Flags 0: SDL converts to the
    // hardware's format, so the mixer always runs at the clips' own rate.
    auto output = std::make_unique<SdlAudioOutput>(0, AudioClip::kSampleRate, 2);
    SDL_AudioSpec want{}, have{};
    want.freq = AudioClip::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = output.get();
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->device_ = device;
    output->rate_ = have.freq;
    output->channels_ = have.channels;
    output->mixer_ = &mixer;
    SDL_PauseAudioDevice(device, 0);
    return output;
}

}  // namespace engine

/*
 * Drains SDL's event queue once per frame, converts mouse and finger positions to drawable pixels
 * with y up, and passes them to the tracker, which then writes Input's state. The conversion
 * depends on two sizes, the window's and its drawable's, which are measured once a window has
 * focus and again whenever a window changes size.
 */
#include "engine/input/sdl_input_source.h"

#include <SDL.h>

#include "engine/platform/log.h"

namespace engine {

// Until a window is measured both sizes are the same, so mouse coordinates are scaled by 1.
SdlInputSource::SdlInputSource(Vec2 screenSize) : screenSize_(screenSize), windowSize_(screenSize) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        Log::Warning(std::string("input: SDL events unavailable: ") + SDL_GetError());
    tracker_.SetScreenSize(screenSize);
}

SdlInputSource::~SdlInputSource() {
    // Balances the constructor's call; SDL counts the users of a subsystem, so others that started
    // it keep it.
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// `window` must be an SDL_Window.
void SdlInputSource::Measure(void* window) {
    auto* w = static_cast<SDL_Window*>(window);
    int ww, wh, pw, ph;
    SDL_GetWindowSize(w, &ww, &wh);
    // On a high-density display the renderer's output can have more pixels than the window has
    // units. Without a renderer the window's size serves for both.
    if (SDL_Renderer* r = SDL_GetRenderer(w); !r || SDL_GetRendererOutputSize(r, &pw, &ph) != 0) {
        pw = ww;
        ph = wh;
    }
    // An empty size would make the scale useless, so the last good measure stays.
    if (ww <= 0 || wh <= 0 || pw <= 0 || ph <= 0) return;
    windowSize_ = {static_cast<float>(ww), static_cast<float>(wh)};
    screenSize_ = {static_cast<float>(pw), static_cast<float>(ph)};
    tracker_.SetScreenSize(screenSize_);
    measured_ = true;
}

void SdlInputSource::BeginFrame() {
    if (!measured_) {
        // No window is handed in, so the focused one is looked up each frame until a measure
        // succeeds.
        if (SDL_Window* w = SDL_GetKeyboardFocus() ? SDL_GetKeyboardFocus() : SDL_GetMouseFocus())
            Measure(w);
    }

    // Mouse positions come in window coordinates with y down; the game wants drawable pixels
    // with y up.
    auto toScreen = [this](int x, int y) {
        // A 960 x 540 window with 1920 x 1080 pixels has a scale of 2, so the mouse at (100, 40)
        // becomes (200, 1000). The test avoids a division by zero.
        float sx = windowSize_.x > 0 ? screenSize_.x / windowSize_.x : 1;
        float sy = windowSize_.y > 0 ? screenSize_.y / windowSize_.y : 1;
        return Vec2{x * sx, screenSize_.y - y * sy};
    };
    // Finger positions are normalised to the window.
    auto fingerToScreen = [this](float x, float y) {
        // On 1920 x 1080, (0.25, 0.25) becomes (480, 810).
        return Vec2{x * screenSize_.x, (1 - y) * screenSize_.y};
    };

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                quit_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_RESIZED) {
                    // Measuring right here means that positions later in the same queue already
                    // use the new size. The lookup gives null if the window is gone.
                    if (SDL_Window* w = SDL_GetWindowFromID(e.window.windowID)) Measure(w);
                }
                break;
            // SDL also reports touches as a synthetic mouse; the tracker makes the first touch
            // the pointer itself, so those copies are dropped.
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    tracker_.MouseDown(toScreen(e.button.x, e.button.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    tracker_.MouseUp(toScreen(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID)
                    tracker_.MouseMove(toScreen(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                float notches = static_cast<float>(e.wheel.y);
#if SDL_VERSION_ATLEAST(2, 0, 18)
                // Carries the fractions of a notch that smooth wheels and trackpads report and the
                // whole-number field loses.
                notches = e.wheel.preciseY;
#endif
                // A flipped direction means the system has reversed the sign; this turns it back,
                // so positive is still away from the player.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                tracker_.Wheel(notches * 0.1f);
                break;
            }
            case SDL_FINGERDOWN:
                tracker_.TouchDown(e.tfinger.fingerId, fingerToScreen(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERMOTION:
                tracker_.TouchMove(e.tfinger.fingerId, fingerToScreen(e.tfinger.x, e.tfinger.y));
                break;
            case SDL_FINGERUP:
                tracker_.TouchUp(e.tfinger.fingerId, fingerToScreen(e.tfinger.x, e.tfinger.y));
                break;
            default:
                break;
        }
    }
    // Comes after the queue is drained, so this frame's state includes everything SDL had to
    // report.
    tracker_.WriteFrame(Input::MutableState());
}

}  // namespace engine

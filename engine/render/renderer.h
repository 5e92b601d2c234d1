// Draws the frame: the main camera's background colour, the sprites it sees (larger z behind),
// then the UI canvases. Two backends on SDL2: a resizable, high-DPI window with an accelerated
// renderer (software if none) and vsync, or headless, drawing with SDL's software renderer into
// an off-screen surface, which needs no display at all.
//
// The renderer is an engine System: add it to the Runtime after the input source (its
// BeginFrame writes the drawable size into Input::MutableState().screenSize) and its Draw draws
// and, in a window, presents. Exactly one renderer exists at a time.
#pragma once

#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/system.h"
#include "engine/platform/image.h"
#include "engine/platform/result.h"
#include "engine/render/affine.h"

namespace engine {

class Renderer : public System {
  public:
    // A window of width x height points (landscape 1280 x 720 unless told). Fails without a
    // display.
    static Result<std::unique_ptr<Renderer>> CreateWindowed(const std::string& title,
                                                            int width = 1280, int height = 720);
    // An off-screen frame of width x height pixels.
    static Result<std::unique_ptr<Renderer>> CreateHeadless(int width = 1920, int height = 1080);
    // The live renderer, or nullptr.
    static Renderer* Current();

    ~Renderer() override;

    void BeginFrame() override;
    void Draw() override;

    // Whether Draw draws. A headless run that only wants its last frame turns this off and
    // draws once through Capture: the software renderer costs several milliseconds a frame,
    // most of a scripted run's time, for pictures nobody looks at.
    void SetDrawEveryFrame(bool draw) { drawEveryFrame_ = draw; }
    bool DrawsEveryFrame() const { return drawEveryFrame_; }

    // Headless, whether a frame starts from a picture kept from an earlier frame when its
    // beginning (the sky, the ground, a still UI) draws what it drew then, instead of drawing
    // everything again: the pixels are the same either way. On unless turned off; a window
    // always draws everything.
    void SetLayerCaching(bool on);
    bool LayerCaching() const;

    // The scene as it stands, drawn now and read back: rows from the top, like every Image.
    // The editor's thumbnail and --screenshot use it. An empty image if reading fails.
    Image Capture();
    // Part of it; `region` is in screen pixels with the origin at the lower-left corner and is
    // clipped to the screen.
    Image CaptureRegion(Rect region);

    // Drawable size in pixels.
    Vec2 ScreenSize() const;
    bool IsHeadless() const;
    // Drawable pixels per window coordinate (2 on a high-DPI display; 1 headless), for input
    // sources that get mouse positions in window coordinates.
    float PixelsPerPoint() const;
    void SetTitle(const std::string& title);

    struct Stats {
        int spritesDrawn = 0;
        int spritesCulled = 0;
        int uiElementsDrawn = 0;
        int textTexturesCached = 0;
        int texturesUploaded = 0;  // GPU textures currently held
        int particleBatches = 0;   // particle systems drawn, one geometry call each
        int particlesDrawn = 0;
        int drawCalls = 0;     // calls into SDL's renderer the frame consists of
        int drawCallsRun = 0;  // of those, the ones run (the rest came with a kept picture)
    };
    const Stats& LastFrameStats() const;

    struct Impl;

  private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    bool drawEveryFrame_ = true;
};

}  // namespace engine

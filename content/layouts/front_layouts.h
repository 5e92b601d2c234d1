// What the consent, intro and premium screens share: a camera framing their letter title over
// the island under the night sky, a screen canvas laid out for landscape and portrait alike, and
// the places where other parts of the game add their own objects to the consent and intro
// screens (the cross-promotion's invitation, the install registration, ...).
#pragma once

#include <functional>
#include <string>

#include "engine/core/math.h"

namespace engine {
class Camera;
class Object;
}  // namespace engine

namespace content {

inline constexpr const char* kConsentScreen = "Consent";
inline constexpr const char* kIntroScreen = "Intro";
inline constexpr const char* kIAPScreen = "IAP";

// The screen being built, handed to the additions.
struct FrontScreen {
    engine::Object* canvas = nullptr;      // the screen canvas (reference pixels, see CanvasSize)
    engine::Object* controller = nullptr;  // the object of PRIVACY_POLICY or IntroView
    engine::Camera* camera = nullptr;
    engine::Vec2 canvasSize;  // the canvas's size in reference pixels
};
using FrontScreenAddition = std::function<void(const FrontScreen&)>;

// Registers an addition under `name` (a later one of the same name replaces it). Additions run
// in the order of their names at the end of the screen's build, after its own objects.
void AddToConsentScreen(const std::string& name, FrontScreenAddition add);
void AddToIntroScreen(const std::string& name, FrontScreenAddition add);

namespace front {

// Canvases of these screens match width and height evenly: a landscape screen sees about
// 1920 x 1080 reference pixels, a portrait phone about 1080 x 1920.
inline constexpr float kCanvasMatch = 0.5f;

// The size in reference pixels of such a canvas on the current screen.
engine::Vec2 CanvasSize();
bool Portrait();

// A camera that shows the world from x = left to x = right (plus a margin) with the row y at
// `titleAt` of the view's height, at least `minSize` half-height.
engine::Camera* BuildTitleCamera(float left, float right, float y, float minSize,
                                 float titleAt = 0.85f);

// The screen canvas.
engine::Object* BuildCanvas();

// Runs the additions registered for the consent or the intro screen.
void RunConsentAdditions(const FrontScreen& screen);
void RunIntroAdditions(const FrontScreen& screen);

}  // namespace front

// Builds the screens (what loading them runs).
void BuildConsentScreen();
void BuildIntroScreen();
void BuildIAPScreen();

// Adds their fields to the run report: consent, versionText, streakText, title.
void AddFrontScreenReportFields();

}  // namespace content

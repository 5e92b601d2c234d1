/*
 * Drives the fade component with fixed frame times and checks the alpha it writes to a sprite, an
 * image or a text on the same object. A fade is configured after it is added but before its first
 * frame, when it starts from its start value. From then on each frame moves the alpha by a share
 * of the start-to-end distance, without stopping at the end. SetAlpha, AddAlpha and Reset act at
 * once, with no frame needed.
 */
#include "views/fade.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

using Kind = FADE::FADABLECOMPONENT;

// A binary fraction, so that sums of frame times land exactly on the checked moments.
constexpr double kFrame = 0.0625;

class FadeTest : public ::testing::Test {
  protected:
    FADE* Faded(Kind kind, float start, float end, float duration) {
        engine::Object* object = runtime.CreateObject("Faded");
        text = object->AddComponent<engine::UiText>();
        // The alpha of 0.3 differs from the start values used here, so a test can tell whether the
        // fade wrote to the text at all.
        text->color = {0.2f, 0.4f, 0.6f, 0.3f};
        FADE* fade = object->AddComponent<FADE>();
        fade->kind = kind;
        fade->start = start;
        fade->end = end;
        fade->duration = duration;
        return fade;
    }
    void Run(double seconds) {
        // The small margin keeps rounding in the running sum from adding a frame. Run(1.25) makes
        // exactly 20 frames.
        for (double t = 0; t < seconds - 1e-9; t += kFrame) runtime.Frame(kFrame);
    }

    engine::Runtime runtime;
    engine::UiText* text = nullptr;
};

TEST_F(FadeTest, FadesLinearlyPastItsEndUntilReset) {
    Faded(Kind::TEXT, 1, 0, 2.5f);
    struct Step {
        double until;
        float alpha;
    };
    // The alpha drops by 0.4 a second, so at 5 s, twice the duration, it is 1 - 2 = -1. It is
    // neither clamped nor held at the end.
    const Step steps[] = {{1.25, 0.5f}, {2.5, 0}, {5, -1}};
    double now = 0;
    for (const Step& step : steps) {
        Run(step.until - now);
        now = step.until;
        EXPECT_NEAR(text->color.a, step.alpha, 1e-5f) << "at " << step.until << " s";
    }
    text->object().GetComponent<FADE>()->Reset();
    EXPECT_EQ(text->color.a, 1.0f);
}

// The distance is zero, so frames add nothing, even past the duration. The text's own 0.3 still
// gives way to the start value.
TEST_F(FadeTest, EqualStartAndEndHoldTheAlpha) {
    Faded(Kind::TEXT, 0.7f, 0.7f, 3);
    Run(4);
    EXPECT_FLOAT_EQ(text->color.a, 0.7f);
}

TEST_F(FadeTest, ADurationChangeTakesEffectNextFrameWithoutAJump) {
    FADE* fade = Faded(Kind::TEXT, 1, 0, 2.5f);
    Run(1.25);
    ASSERT_NEAR(text->color.a, 0.5f, 1e-5f);
    fade->duration = 5;
    EXPECT_NEAR(text->color.a, 0.5f, 1e-5f);
    runtime.Frame(kFrame);
    // The fade steps on from the current alpha: 0.5 - 0.0625 / 5 = 0.4875. Recomputing it from the
    // elapsed 1.3125 s and the new duration would jump to 0.7375.
    EXPECT_NEAR(text->color.a, 0.5f - kFrame / 5, 1e-5f);
}

TEST_F(FadeTest, OnlyTheAlphaOfTheNamedElementChanges) {
    engine::Object* object = runtime.CreateObject("Everything");
    auto* sprite = object->AddComponent<engine::SpriteRenderer>();
    auto* image = object->AddComponent<engine::UiImage>();
    auto* label = object->AddComponent<engine::UiText>();
    const engine::Color colour{0.2f, 0.4f, 0.6f, 0.9f};
    struct Case {
        Kind kind;
        engine::Color* faded;
    };
    const Case cases[] = {{Kind::SPRITERENDERER, &sprite->color},
                          {Kind::IMAGE, &image->color},
                          {Kind::TEXT, &label->color}};
    for (const Case& c : cases) {
        // Undoes the previous case, so each kind begins with three equal colours and a stray write
        // to another element shows.
        sprite->color = image->color = label->color = colour;
        FADE* attached = object->AddComponent<FADE>();
        attached->kind = c.kind;
        attached->start = 1;
        attached->end = 0;
        attached->duration = 2;
        Run(1);
        for (engine::Color* each : {&sprite->color, &image->color, &label->color}) {
            EXPECT_EQ(each->r, colour.r);
            EXPECT_EQ(each->g, colour.g);
            EXPECT_EQ(each->b, colour.b);
            // Halfway through a two second fade the chosen element is at 0.5, while the other two
            // keep 0.9.
            EXPECT_NEAR(each->a, each == c.faded ? 0.5f : colour.a, 1e-5f);
        }
        // Removes only the fade, since the object is reused. Left in place, it would go on
        // changing its element during the next case.
        runtime.Destroy(attached);
        runtime.Frame(kFrame);
    }
}

// No frame runs here, so the values come from the calls alone: 0.25 - 0.5 = -0.25, then + 2 =
// 1.75.
TEST_F(FadeTest, AddAlphaMayLeaveTheUnitRange) {
    FADE* fade = Faded(Kind::TEXT, 1, 1, 1);
    fade->SetAlpha(0.25f);
    fade->AddAlpha(-0.5f);
    EXPECT_FLOAT_EQ(text->color.a, -0.25f);
    fade->AddAlpha(2);
    EXPECT_FLOAT_EQ(text->color.a, 1.75f);
}

TEST_F(FadeTest, AKindWithoutElementLogsEveryFrameAndChangesNothing) {
    // Covers the undefined kind, a number outside the named kinds, and a valid kind whose element
    // is missing, as the object only has a text.
    for (Kind kind : {Kind::UNDFINED, static_cast<Kind>(7), Kind::IMAGE}) {
        FADE* fade = Faded(kind, 1, 0, 1);
        ::testing::internal::CaptureStderr();
        runtime.Frame(kFrame);
        runtime.Frame(kFrame);
        fade->SetAlpha(0.5f);
        fade->AddAlpha(0.1f);
        std::string log = ::testing::internal::GetCapturedStderr();
        // Start and two frames, then the two direct calls.
        std::size_t lines = 0;
        for (std::size_t at = log.find("ERROR! Not set!"); at != std::string::npos;
             at = log.find("ERROR! Not set!", at + 1))
            ++lines;
        EXPECT_EQ(lines, 5u) << static_cast<int>(kind) << log;
        EXPECT_EQ(text->color, (engine::Color{0.2f, 0.4f, 0.6f, 0.3f}));
        // A fade left alive would log in the next pass too and push its count above five.
        engine::Destroy(&fade->object());
        runtime.Frame(kFrame);
    }
}

}  // namespace

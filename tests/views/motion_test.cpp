// The small motion components screen layouts attach to objects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/sky.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "views/autoalign.h"
#include "views/loading_animation.h"
#include "views/pulse.h"
#include "views/rotate.h"
#include "views/scale.h"
#include "views/sky_script.h"
#include "views/text.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

// A binary fraction, so that due times of scheduled calls land exactly on frames.
constexpr double kFrame = 0.0625;

// Fixture with a bare runtime and no physics world or registered content. Objects made in a test
// stay alive in that runtime until they are destroyed or the test ends, so every Frame updates all
// of them together.
class MotionTest : public ::testing::Test {
  protected:
    engine::Object* Make(const std::string& name) { return runtime.CreateObject(name); }
    // Advances the runtime by equal steps. With the default step, 16 frames make one second, so 4
    // frames are 0.25 s and 8 frames are 0.5 s without rounding error.
    void Run(int frames, double dt = kFrame) {
        for (int i = 0; i < frames; ++i) runtime.Frame(dt);
    }
    engine::Camera* MainCamera(float size) {
        engine::Object* object = Make("Main Camera");
        object->tag = "MainCamera";
        auto* camera = object->AddComponent<engine::Camera>();
        camera->orthographicSize = size;
        return camera;
    }

    engine::Runtime runtime;
};

// --- TEXT

// Types `value` and returns the text after each step that changed it.
std::vector<std::string> TypeOut(engine::Runtime& runtime, const std::string& value,
                                 bool skipSpaces) {
    // The object is left in the runtime after the call, so later calls run beside the finished
    // typewriters of earlier ones. Each call reads its own label, so they don't mix.
    engine::Object* object = runtime.CreateObject("Typed");
    auto* label = object->AddComponent<engine::UiText>();
    // The text has to be on the label before the first frame, since the typewriter takes what it
    // types from the label and empties it.
    label->text = value;
    auto* typewriter = object->AddComponent<widgets::TEXT>();
    typewriter->deltaInSeconds = static_cast<float>(kFrame);
    typewriter->skipSpaces = skipSpaces;
    std::vector<std::string> steps;
    // 40 frames are 2.5 s. The longest case needs eight steps at one per frame, so the typing is
    // long over when the loop ends.
    for (int i = 0; i < 40; ++i) {
        runtime.Frame(kFrame);
        // An empty label before the first character is not a step, which is why the value ""
        // yields an empty list. After that a text is recorded when it differs from the last one,
        // so the idle frames at the end add nothing.
        if (steps.empty() ? !label->text.empty() : label->text != steps.back())
            steps.push_back(label->text);
    }
    // The repeating call must have ended by itself once the text was complete; otherwise it would
    // go on firing for the life of the object.
    EXPECT_FALSE(typewriter->IsInvoking("AddNextChar"));
    return steps;
}

// With skipping on, a space arrives in the same step as the letter before it: the 8 characters of
// "ab cdefg" take 7 steps, and both spaces of "a  b" come with the "a", leaving 2 steps for 4
// characters.
TEST_F(MotionTest, TypewriterStepsWithAndWithoutSkippedSpaces) {
    struct Case {
        std::string value;
        bool skipSpaces;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"ab cdefg", true, {"a", "ab ", "ab c", "ab cd", "ab cde", "ab cdef", "ab cdefg"}},
        {"ab cdefg", false, {"a", "ab", "ab ", "ab c", "ab cd", "ab cde", "ab cdef", "ab cdefg"}},
        {"X", false, {"X"}},
        {"a  b", true, {"a  ", "a  b"}},
        // Whole code points: never half a letter on screen.
        {"\xC3\xA9t\xC3\xA9", false, {"\xC3\xA9", "\xC3\xA9t", "\xC3\xA9t\xC3\xA9"}},
        {"", false, {}},
    };
    // The trace names the failing value and mode, since the comparison inside the loop is the same
    // line for all cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + (c.skipSpaces ? " skipping spaces" : ""));
        EXPECT_EQ(TypeOut(runtime, c.value, c.skipSpaces), c.steps);
    }
}

TEST_F(MotionTest, TypewriterShowsOneCharacterAfterOneDelta) {
    engine::Object* object = Make("Typed");
    auto* label = object->AddComponent<engine::UiText>();
    label->text = "Y";
    object->AddComponent<widgets::TEXT>()->deltaInSeconds = 0.25f;
    // Start runs at the first physics step, time 0, so the character is due at 0.25 s.
    Run(3);
    EXPECT_EQ(label->text, "");
    // The fourth frame brings the time to 4 x 0.0625 = 0.25 s. A call due exactly at that time
    // must run in this frame and not one later.
    Run(1);
    EXPECT_EQ(label->text, "Y");
}

TEST_F(MotionTest, TypewriterResetRestartsFromTheCurrentTextAndDestroyLeavesTheEvent) {
    engine::Object* object = Make("Typed");
    // The label sits on a child here, so the typewriter on the parent has to find it below itself.
    engine::Object* child = runtime.CreateObject("Label", object);
    auto* label = child->AddComponent<engine::UiText>();
    label->text = "hello";
    auto* typewriter = object->AddComponent<widgets::TEXT>();
    typewriter->deltaInSeconds = static_cast<float>(kFrame);
    Run(2);
    ASSERT_EQ(label->text, "he");
    // Something written meanwhile stays in front of the typed characters.
    label->text = "> ";
    // The third frame brings the third letter of "hello". It is appended to whatever the label
    // holds now; the label is not rebuilt from the typed prefix, which would give "hel".
    Run(1);
    EXPECT_EQ(label->text, "> l");

    // The reset takes the text from the label at the moment it is raised, so the new text must be
    // written first. The label is emptied inside Raise, before another frame runs.
    label->text = "new";
    widgets::TEXT::Reset.Raise();
    EXPECT_EQ(label->text, "");
    Run(1);
    EXPECT_EQ(label->text, "n");  // one step per delta: the old step was cancelled
    // Two letters are missing and five frames pass, so extra steps after the end of the text would
    // show up here.
    Run(5);
    EXPECT_EQ(label->text, "new");

    // Reset is static and shared by all typewriters, so a listener left behind by a destroyed one
    // would be called with a dead object. The count must drop back to 0 after the frame that
    // carries out the destruction.
    EXPECT_EQ(widgets::TEXT::Reset.Count(), 1u);
    runtime.Destroy(object);
    Run(1);
    EXPECT_EQ(widgets::TEXT::Reset.Count(), 0u);
}

// --- PULSE, ROTATE, SCALE

TEST_F(MotionTest, PulseStaysBetweenMinAndMinPlusScale) {
    // With min 1 and scale 0.2 the size must swing between 1 and 1.2.
    auto* pulse = Make("Pulsing")->AddComponent<PULSE>();
    pulse->min = 1;
    pulse->scale = 0.2f;
    pulse->speed = 3;
    pulse->asynchron = true;
    // Both start outside the possible range, so the first sample replaces them.
    float low = 10, high = 0;
    // 300 frames at 60 per second cover 5 s, long enough at this speed to pass near both ends of
    // the swing.
    for (int i = 0; i < 300; ++i) {
        runtime.Frame(1.0 / 60);
        engine::Vec2 s = pulse->transform().LocalScale();
        EXPECT_EQ(s.x, s.y);
        low = std::min(low, s.x);
        high = std::max(high, s.x);
    }
    // The first two checks are the hard limits, with a little room for float rounding at the top.
    // The last two demand that the swing comes within 0.02 of either end, so a pulse that stands
    // still fails.
    EXPECT_GE(low, 1.0f);
    EXPECT_LE(high, 1.2f + 1e-6f);
    EXPECT_LT(low, 1.02f);
    EXPECT_GT(high, 1.18f);
}

// Each rate is run for exactly one second, for example 30 frames of 1/30 s. Half a revolution is
// 180 degrees, and clockwise counts as negative, hence -180 at all three rates.
TEST_F(MotionTest, RotateTurnsHalfAClockwiseTurnPerSecondAtAnyFrameRate) {
    for (int framesPerSecond : {30, 60, 16}) {
        auto* rotate = Make("Spinning")->AddComponent<ROTATE>();
        rotate->revolutionsPerSecond = 0.5f;
        Run(framesPerSecond, 1.0 / framesPerSecond);
        EXPECT_NEAR(rotate->transform().LocalRotation(), -180, 1e-3f) << framesPerSecond;
        // Removes the finished object, so that the next rate starts with a new one at rotation 0.
        runtime.Destroy(&rotate->object());
    }
}

// Growing from 0 to 1 in 0.5 s is 2 units per second, or 1/30 per frame. After 15 frames the scale
// is 15/30 = 0.5.
TEST_F(MotionTest, ScaleGrowsOnceAndStops) {
    auto* grow = Make("Growing")->AddComponent<SCALE>();
    grow->start = 0;
    grow->end = 1;
    grow->duration = 0.5f;
    Run(15, 1.0 / 60);
    EXPECT_NEAR(grow->transform().LocalScale().x, 0.5f, 1e-4f);
    // These frames make 31 in all, one more than the 30 the growth needs, so rounding can't leave
    // it just short of the end.
    Run(16, 1.0 / 60);
    float reached = grow->transform().LocalScale().x;
    EXPECT_GE(reached, 1.0f);
    // The last step is not cut to the end value, so the scale may pass it by up to one frame's
    // growth, 2/60.
    EXPECT_LE(reached, 1.0f + 2.0f / 60 + 1e-5f);
    // Another second must not move the scale at all, which is why this compares for equality with
    // the value reached before.
    Run(60, 1.0 / 60);
    EXPECT_EQ(grow->transform().LocalScale().x, reached);
    EXPECT_EQ(grow->transform().LocalScale().y, reached);
}

TEST_F(MotionTest, RelativeScaleStartsFromTheLayoutScale) {
    engine::Object* object = Make("Relative");
    // The layout scale must be set before the first frame, because the relative mode multiplies
    // it: 2 x 0.5 gives a starting scale of 1.
    object->transform().SetLocalScale({2, 2});
    auto* grow = object->AddComponent<SCALE>();
    grow->realtive = true;
    grow->start = 0.5f;
    grow->end = 3;  // a factor of start: growing stops at 1.5
    grow->duration = 1;
    runtime.Frame(kFrame);
    // One frame in, the scale has grown at 0.5 per second for 0.0625 s: 1 + 0.03125.
    EXPECT_NEAR(object->transform().LocalScale().x, 1 + 0.5f * kFrame, 1e-5f);
    // 41 frames are about 2.6 s, well past the end of the growth. The tolerance below is one
    // frame's step, as the last step may overshoot.
    Run(40);
    EXPECT_NEAR(object->transform().LocalScale().x, 1.5f, 0.5f * kFrame + 1e-5f);
}

// A start above the end must hold at the start value 2 and not run down to 1. A duration of 0 must
// give the end value itself, not an infinite or undefined scale from the division.
TEST_F(MotionTest, ScaleNeverShrinksAndAZeroDurationGrowsAtOnce) {
    auto* shrink = Make("Shrink")->AddComponent<SCALE>();
    shrink->start = 2;
    shrink->end = 1;
    auto* instant = Make("Instant")->AddComponent<SCALE>();
    instant->start = 0;
    instant->end = 1;
    instant->duration = 0;
    Run(10);
    EXPECT_EQ(shrink->transform().LocalScale().x, 2);
    EXPECT_EQ(instant->transform().LocalScale().x, 1);
}

// --- AUTOALIGN

TEST(AutoalignScreenPoint, EachUnitReadsThePosition) {
    using U = AUTOALIGN::UNIT;
    // The position is (10, 20) on a 1000 x 500 screen. The letters name the corner it is measured
    // from: UR gives (1000 - 10, 500 - 20) = (990, 480). PERCENT gives 10% of 1000 and 20% of 500,
    // both 100. A value outside the enum falls back to (0, 0) like UNDEFINDED.
    const std::pair<U, engine::Vec2> cases[] = {
        {U::UNDEFINDED, {0, 0}}, {U::PIXELS, {10, 20}},       {U::PERCENT, {100, 100}},
        {U::DL, {10, 20}},       {U::DR, {990, 20}},          {U::UL, {10, 480}},
        {U::UR, {990, 480}},     {static_cast<U>(9), {0, 0}},
    };
    for (auto [unit, expected] : cases)
        EXPECT_EQ(AUTOALIGN::ScreenPoint(unit, {10, 20}, {1000, 500}), expected)
            << static_cast<int>(unit);
}

TEST_F(MotionTest, AutoalignFollowsTheCornerOnlyWhileTesting) {
    engine::Input::MutableState().screenSize = {1080, 1920};
    engine::Camera* camera = MainCamera(10);
    // The camera is off the origin, so an alignment that ignored the camera's position would miss
    // the target.
    camera->transform().SetPosition({3, 4, -10});

    engine::Object* anchored = Make("Anchored");
    anchored->transform().SetPosition({0, 0, 5});
    auto* align = anchored->AddComponent<AUTOALIGN>();
    align->unit = AUTOALIGN::UNIT::UR;
    align->position = {50, 50};
    align->test = true;

    // This one has the same unit and position but leaves test unset, so it must stay where it was
    // put.
    engine::Object* idle = Make("Idle");
    idle->transform().SetPosition({1, 2, 3});
    auto* off = idle->AddComponent<AUTOALIGN>();
    off->unit = AUTOALIGN::UNIT::UR;
    off->position = {50, 50};

    engine::Object* keepX = Make("KeepX");
    keepX->transform().SetPosition({-7, 0, 0});
    auto* partial = keepX->AddComponent<AUTOALIGN>();
    partial->unit = AUTOALIGN::UNIT::UR;
    partial->position = {50, 50};
    // With ignoreX the object keeps its own x of -7 and takes the y of the corner.
    partial->ignoreX = true;
    partial->test = true;

    Run(3);
    // UR with (50, 50) on 1080 x 1920 is the screen point (1030, 1870). Only x and y are taken
    // from it; the anchored object keeps its depth of 5.
    engine::Vec3 target = camera->ScreenToWorldPoint({1030, 1870, 0});
    engine::Vec3 at = anchored->transform().Position();
    EXPECT_NEAR(at.x, target.x, 1e-4f);
    EXPECT_NEAR(at.y, target.y, 1e-4f);
    EXPECT_EQ(at.z, 5);
    EXPECT_EQ(idle->transform().Position(), engine::Vec3(1, 2, 3));
    EXPECT_EQ(keepX->transform().Position().x, -7);
    EXPECT_NEAR(keepX->transform().Position().y, target.y, 1e-4f);
}

// --- LOADINGANIMATION

TEST_F(MotionTest, LoadingIndicatorTurnsPerFrameAndHidesOnToggles) {
    engine::Object* object = Make("Loading");
    auto* image = object->AddComponent<engine::UiImage>();
    object->AddComponent<LOADINGANIMATION>()->speed = 5;

    runtime.Frame(1.0 / 60);
    EXPECT_EQ(image->color.a, 0);  // the very first frame
    float first = object->transform().LocalRotation();
    // The first frame has already added one step of 5 to the random starting angle. Taking it off
    // leaves a whole number from 0 to 9999.
    float randomTurn = first - 5;
    EXPECT_EQ(randomTurn, std::floor(randomTurn));
    EXPECT_GE(randomTurn, 0);
    EXPECT_LE(randomTurn, 9999);

    runtime.Frame(1.0 / 60);
    // The turn is 5 per frame whatever the frame's length, so these two frames add 10 even though
    // the second lasts 0.1 s.
    runtime.Frame(0.1);  // a slow frame turns just as far
    EXPECT_EQ(image->color, engine::Color::White());
    EXPECT_FLOAT_EQ(object->transform().LocalRotation(), first + 10);

    // The frame that notices the change of the flag hides the image, and the next one shows it
    // again. The angle stays at first + 10 through both, so nothing turns while load is false.
    LOADINGANIMATION::load = false;
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(image->color.a, 0);
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(image->color.a, 1);
    EXPECT_FLOAT_EQ(object->transform().LocalRotation(), first + 10);
    // load is static and outlives the test, so it is put back for whichever test runs next.
    LOADINGANIMATION::load = true;
}

// --- Sky_Script

TEST_F(MotionTest, SkyLaysItsGridTintsByZoomAndTwinkles) {
    MainCamera(24);
    engine::Object* sky = content::CreateSky(50);
    auto* script = sky->GetComponent<Sky_Script>();
    runtime.Frame(kFrame);

    ASSERT_EQ(script->sky_parts.size(), 80u);
    // Collects distinct positions: 80 entries for 80 parts mean that no two parts lie on the same
    // spot.
    std::set<std::pair<int, int>> cells;
    for (auto& part : script->sky_parts) {
        engine::Vec3 p = part->transform().Position();
        cells.insert({static_cast<int>(p.x), static_cast<int>(p.y)});
        EXPECT_EQ(p.z, 50);
        EXPECT_EQ(part->transform().Parent(), sky);
        engine::Vec2 s = part->transform().LocalScale();
        // A negative x scale mirrors a part from left to right. Its size stays 2 either way.
        EXPECT_TRUE(s.x == 2 || s.x == -2);
        EXPECT_EQ(s.y, 2);
    }
    EXPECT_EQ(cells.size(), 80u);
    EXPECT_TRUE(cells.count({-114, -36}) && cells.count({102, 48}));

    // The tint follows the camera's size, and at 24 the red channel is 0.5.
    runtime.Frame(kFrame);
    for (auto& part : script->sky_parts)
        EXPECT_NEAR(part->GetComponent<engine::SpriteRenderer>()->color.r, 0.5f, 1e-5f);

    auto stars = [&] {
        int n = 0;
        for (engine::Object* child : sky->transform().Children())
            n += child->name == "Star(Clone)" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(stars(), 1);  // the first star comes at once
    // Two frames have run already, so six more make 8 x 0.0625 = 0.5 s, when the second star is
    // due.
    Run(6);                 // to 0.5 s: the second
    EXPECT_EQ(stars(), 2);
    Run(40);  // stars die after their lifetime, so they do not pile up
    // With one star every 0.5 s, no more than lifetime / 0.5 + 1 can be alive at once, however
    // long the sky runs.
    EXPECT_LE(stars(), static_cast<int>(content::kStarLifetime / 0.5) + 1);
}

TEST_F(MotionTest, SkyWithoutTemplatesLaysNothing) {
    auto* script = Make("Sky")->AddComponent<Sky_Script>();
    // 20 frames are 1.25 s, enough for stars to come due as well, so this covers both the parts
    // and the stars.
    Run(20);
    EXPECT_TRUE(script->sky_parts.empty());
    EXPECT_TRUE(script->object().transform().Children().empty());
}

}  // namespace

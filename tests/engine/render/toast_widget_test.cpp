/*
 * Steps a Runtime in fixed frames and checks how toasts queue, fade, fit the screen and survive a
 * change of screen or runtime. Messages enter through the static ToastWidget::Show, and frames
 * move them on. The tests compare the widget's static state with the "Pill" object found in the
 * scene, so that both the queue and what is displayed are covered.
 */
#include "engine/render/toast_widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace {

using engine::ToastWidget;

// A sixteenth of a second is exact in binary, so sums of it reach 0.125 or 1 without rounding and
// a run ends on the very frame a check is about.
constexpr double kFrame = 0.0625;

class ToastWidgetTest : public ::testing::Test {
  protected:
    void Run(double seconds) {
        // Run(1) makes 16 frames. The small tolerance keeps a rounding error in the argument from
        // adding one more.
        for (double t = 0; t < seconds - 1e-9; t += kFrame) runtime.Frame(kFrame);
    }
    // Searches anew on each call, because the pill cannot be found while no message is shown; the
    // result is null then.
    engine::UiText* Label() const {
        engine::Object* pill = engine::Find("Pill");
        return pill ? pill->GetComponentInChildren<engine::UiText>() : nullptr;
    }

    engine::Runtime runtime;
};

TEST_F(ToastWidgetTest, TwoMessagesShowOneAfterTheOther) {
    ToastWidget::Show("first");
    ToastWidget::Show("second");
    EXPECT_EQ(ToastWidget::History(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(ToastWidget::Current(), "first");
    // The message on show is no longer pending, while the history already holds both.
    EXPECT_EQ(ToastWidget::Pending(), 1u);

    Run(1);
    ASSERT_NE(Label(), nullptr);
    EXPECT_EQ(Label()->text, "first");
    EXPECT_EQ(ToastWidget::Opacity(), 1);
    // This completes 2 s: the first message ends and the second takes over in the same frame,
    // still at age 0 and so at opacity 0.
    Run(1);
    EXPECT_EQ(ToastWidget::Current(), "second");
    EXPECT_EQ(Label()->text, "second");
    EXPECT_EQ(ToastWidget::Opacity(), 0);  // fading in again
    Run(ToastWidget::kDuration);
    EXPECT_EQ(ToastWidget::Current(), "");
    EXPECT_EQ(engine::Find("Pill"), nullptr);  // hidden
    EXPECT_EQ(ToastWidget::History().size(), 2u);
}

TEST_F(ToastWidgetTest, FadesInAndOut) {
    ToastWidget::Show("fading");
    struct Step {
        double at;
        float opacity;
    };
    // Fading in takes 0.2 s, so 0.125 / 0.2 = 0.625. Fading out takes the last 0.3 s of the 2 s:
    // at 1.875 s there are 0.125 s left. The times must ascend, as the loop runs only the
    // difference between them.
    const Step steps[] = {{0.125, 0.625f}, {1.0, 1}, {1.875, 0.125f / 0.3f}};
    double now = 0;
    for (const Step& step : steps) {
        Run(step.at - now);
        now = step.at;
        EXPECT_NEAR(ToastWidget::Opacity(), step.opacity, 1e-4f) << step.at;
        EXPECT_NEAR(Label()->color.a, step.opacity, 1e-4f) << step.at;
    }
}

// A long message on each kind of screen: the pill stays inside the screen with a margin, and the
// text is drawn at least as large as on a desktop window (where 34 reference pixels make 23).
TEST_F(ToastWidgetTest, ALongMessageFitsAndStaysReadableOnEveryScreen) {
    const engine::Vec2 screens[] = {
        {1920, 1080}, {1280, 720}, {720, 1280}, {1080, 2340}, {2400, 1080}};
    const engine::Vec2 before = engine::Input::ScreenSize();
    for (const engine::Vec2 screen : screens) {
        SCOPED_TRACE(std::to_string(screen.x) + "x" + std::to_string(screen.y));
        engine::Input::MutableState().screenSize = screen;
        ToastWidget::Show("Thank you for checking out my apps :-) Every install helps a lot!");
        Run(1);
        engine::Object* pill = engine::Find("Pill");
        ASSERT_NE(pill, nullptr);
        const engine::Rect r = pill->GetComponent<engine::UiRect>()->ScreenRect();
        EXPECT_GE(r.Min().x, 0.02f * screen.x);
        EXPECT_LE(r.Max().x, 0.98f * screen.x);
        const engine::Canvas* canvas = engine::ui::RootCanvasOf(*pill);
        ASSERT_NE(canvas, nullptr);
        // The font size is in canvas units; the scale factor turns it into pixels of this screen.
        EXPECT_GE(Label()->fontSize * canvas->ScaleFactor(screen), 22.0f);
        // Lets the message run out, so that the next screen's one is shown at once and does not
        // wait in the queue.
        Run(ToastWidget::kDuration);
    }
    engine::Input::MutableState().screenSize = before;
}

TEST_F(ToastWidgetTest, AnEmptyTextIsNotShown) {
    ToastWidget::Show("");
    EXPECT_TRUE(ToastWidget::History().empty());
    EXPECT_EQ(ToastWidget::Current(), "");
}

TEST_F(ToastWidgetTest, AToastOutlivesAScreenChange) {
    // The callback creates nothing, so a pill found after the load can only be the toast's.
    engine::Screens::Register("Other", [] {});
    ToastWidget::Show("kept");
    Run(0.5);
    engine::Screens::Load("Other");
    Run(0.5);
    ASSERT_NE(Label(), nullptr);
    EXPECT_EQ(Label()->text, "kept");
    // 2.5 s since Show, past the 2 s of a message: the load did not stop its clock.
    Run(1.5);
    EXPECT_EQ(ToastWidget::Current(), "");
}

TEST(ToastWidgetRuntimes, AWidgetIsMadeAgainForANewRuntime) {
    {
        engine::Runtime first;
        ToastWidget::Show("one");
        // 40 frames of 0.0625 s are 2.5 s, enough for the message to end within the first runtime.
        for (int i = 0; i < 40; ++i) first.Frame(kFrame);
        ASSERT_EQ(ToastWidget::Current(), "");
    }
    // The first runtime is destroyed by now and its objects with it, so the static Show has to
    // build a new pill here and must not rely on the old one.
    engine::Runtime second;
    ToastWidget::Show("two");
    second.Frame(kFrame);
    engine::Object* pill = engine::Find("Pill");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->GetComponentInChildren<engine::UiText>()->text, "two");
}

}  // namespace

// The explanation banner as both screens drive it.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/ui_graphic.h"
#include "views/fade.h"
#include "views/scene_editor_view.h"
#include "views/world_view.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

// A sixteenth of a second is exact in binary, so adding up many frames brings no rounding error
// into the fade times.
constexpr double kFrame = 0.0625;

// Runs the same tests against each view type. The base class depends on the type parameter, which
// is why the test bodies reach its members through this->.
template <class View>
class BannerTest : public ::testing::Test {
  protected:
    // The view is handed only the front layer and has to reach the second one, its child, by
    // itself. Neither layer is a child of the screen object.
    BannerTest() {
        engine::Object* screen = runtime.CreateObject("Screen");
        view = screen->AddComponent<View>();
        banner = Layer("Explanation", nullptr);
        second = Layer("ExplanationBack", &banner->object());
        view->explanationText = banner;
    }
    engine::UiText* Layer(const std::string& name, engine::Object* parent) {
        engine::Object* object = runtime.CreateObject(name, parent);
        auto* text = object->AddComponent<engine::UiText>();
        // A marker text: finding it unchanged later proves that no message was written.
        text->text = "layout text";
        FADE* fade = object->AddComponent<FADE>();
        fade->kind = FADE::FADABLECOMPONENT::TEXT;
        fade->start = 1;
        fade->end = 0;
        return text;
    }
    static FADE& FadeOf(engine::UiText* text) { return *text->object().GetComponent<FADE>(); }

    engine::Runtime runtime;
    View* view = nullptr;
    engine::UiText* banner = nullptr;
    engine::UiText* second = nullptr;
};

using Views = ::testing::Types<WorldView, SceneEditorView>;
TYPED_TEST_SUITE(BannerTest, Views);

TYPED_TEST(BannerTest, ANewMessageRestartsBothLayers) {
    EXPECT_EQ(TypeParam::me, this->view);
    // The view starts first: a greeting it shows when it starts must not decide the fade below.
    this->runtime.Frame(kFrame);
    TypeParam::SetExplanationText("GRAB a TOOL and DESTROY the building!", 10);
    // 40 frames of 0.0625 s are 2.5 s, a quarter of the fade, so alpha has gone from 1 to 0.75.
    for (int i = 0; i < 40; ++i) this->runtime.Frame(kFrame);  // 2.5 s of a 10 s fade
    ASSERT_NEAR(this->banner->color.a, 0.75f, 1e-5f);

    // This message arrives in the middle of a fade. Text, full alpha and the new duration must be
    // in place on both layers before another frame runs.
    TypeParam::SetExplanationText("Sound: off", 2.5f);
    for (engine::UiText* layer : {this->banner, this->second}) {
        EXPECT_EQ(layer->text, "Sound: off");
        EXPECT_EQ(layer->color.a, 1.0f);
        EXPECT_EQ(this->FadeOf(layer).duration, 2.5f);
    }
    this->runtime.Frame(kFrame);
    // One frame into the new fade alpha is 1 - 0.0625 / 2.5 = 0.975. Had the 2.5 s already elapsed
    // been kept, the shorter fade would be over by now.
    for (engine::UiText* layer : {this->banner, this->second})
        EXPECT_NEAR(layer->color.a, 1 - kFrame / 2.5, 1e-5f);
}

TYPED_TEST(BannerTest, NoScreenNoBanner) {
    // Only the screen object goes. The layers stand outside it and live on, so the banner's text
    // can still be read at the end.
    this->runtime.Destroy(&this->view->object());
    this->runtime.Frame(kFrame);
    EXPECT_EQ(TypeParam::me, nullptr);
    TypeParam::SetExplanationText("dropped", 2.5f);
    EXPECT_EQ(this->banner->text, "layout text");
}

TYPED_TEST(BannerTest, ABannerWithoutItsSecondLayerStillShowsTheMessage) {
    this->runtime.Destroy(&this->second->object());
    // Lets the destruction finish, so that the message meets a banner whose child is really gone.
    this->runtime.Frame(kFrame);
    TypeParam::SetExplanationText("Shaking: on", 2.5f);
    EXPECT_EQ(this->banner->text, "Shaking: on");
    EXPECT_EQ(this->banner->color.a, 1.0f);
}

TEST(WorldViewHolders, AreReachedThroughMe) {
    engine::Runtime runtime;
    auto* view = runtime.CreateObject("World")->AddComponent<WorldView>();
    view->toolHolder = runtime.CreateObject("ToolHolder");
    view->particleHolder = runtime.CreateObject("ParticleHolder");
    // An assertion that stops the test, since the next lines dereference me.
    ASSERT_EQ(WorldView::me, view);
    EXPECT_EQ(WorldView::me->toolHolder->name, "ToolHolder");
    EXPECT_EQ(WorldView::me->particleHolder->name, "ParticleHolder");
}

}  // namespace

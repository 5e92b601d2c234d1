// Every screen laid out on phones held upright and sideways and on desktop windows: each button
// and each text with something to say lies wholly on the screen and clear of every other one,
// and a button is big enough for a thumb on a phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "content/game_content.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/slider.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_system.h"
#include "engine/render/ui_tree.h"
#include "testsupport/temp_folder.h"
#include "views/editor_view.h"
#include "views/world_view.h"

namespace {

using engine::Rect;
using engine::Vec2;

// A control on the screen: a button or a slider (its label belongs to it), or a text outside
// them.
struct Control {
    engine::Object* object;
    Rect rect;
};

bool IsAncestor(const engine::Object* maybe, const engine::Object* of) {
    for (const engine::Object* o = of->transform().Parent(); o; o = o->transform().Parent())
        if (o == maybe) return true;
    return false;
}

// Buttons and sliders carry their own labels.
bool IsControl(const engine::Object& o) {
    return o.GetComponent<engine::Button>() || o.GetComponent<engine::Slider>();
}

bool InsideControl(const engine::Object& object) {
    for (const engine::Object* o = object.transform().Parent(); o; o = o->transform().Parent())
        if (IsControl(*o)) return true;
    return false;
}

// How far two rects overlap each way; positive both ways means they overlap.
Vec2 Overlap(const Rect& a, const Rect& b) {
    return {std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x),
            std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y)};
}

std::string Describe(const Control& c) {
    return c.object->name + " [" + std::to_string(int(c.rect.x)) + ", " +
           std::to_string(int(c.rect.y)) + ", " + std::to_string(int(c.rect.width)) + " x " +
           std::to_string(int(c.rect.height)) + "]";
}

struct LayoutCase {
    const char* screen;
    Vec2 size;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.screen << " at " << c.size.x << " x " << c.size.y;
}

class ScreenLayout : public ::testing::TestWithParam<LayoutCase> {
  protected:
    ScreenLayout() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        engine::Input::MutableState().screenSize = GetParam().size;
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(GetParam().screen);
        for (int i = 0; i < 5; ++i) runtime.Frame(1.0 / 60);
        // Controls that show only at times are laid out with the rest, so they are checked
        // with them: the detonator while a remote bomb lies in the world, the power event's
        // button and the factor sliders (both can be up at once), the editor's upload button
        // once there are enough blocks and its vote buttons after a download.
        if (WorldView* view = WorldView::me) {
            for (engine::Object* o :
                 {&view->remoteBombButton->object(), &view->explosionEventButton->object(),
                  &view->explosionFactorSlider->object(), &view->gravityFactorSlider->object()})
                o->SetActive(true);
        }
        if (EditorView* editor = EditorView::me) {
            for (engine::Object* holder :
                 {editor->likeSceneButton.Get(), editor->dislikeSceneButton.Get()})
                if (holder) holder->SetActive(true);
            if (editor->uploadButton) editor->uploadButton->object().SetActive(true);
        }
    }
    ~ScreenLayout() override { runtime.RemoveSystem(&ui); }

    // The controls of the screen-space canvases, as drawn now.
    std::vector<Control> Controls() const {
        std::vector<Control> controls;
        engine::ui::ForEachUiObject(GetParam().size, [&](engine::Object& o,
                                                         const engine::UiFrame& f) {
            if (!f.canvas || f.canvas->renderMode != engine::Canvas::RenderMode::SCREEN_SPACE)
                return;
            const auto* text = o.GetComponent<engine::UiText>();
            const bool shown =
                IsControl(o) || (text && text->enabled && !text->text.empty() && !InsideControl(o));
            if (shown) controls.push_back({&o, f.ScreenBounds()});
        });
        return controls;
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_P(ScreenLayout, ControlsLieOnTheScreenAndClearOfEachOther) {
    const Vec2 screen = GetParam().size;
    const std::vector<Control> controls = Controls();
    ASSERT_GE(controls.size(), 3u);
    for (const Control& c : controls) {
        EXPECT_GE(c.rect.x, -0.5f) << Describe(c);
        EXPECT_GE(c.rect.y, -0.5f) << Describe(c);
        EXPECT_LE(c.rect.x + c.rect.width, screen.x + 0.5f) << Describe(c);
        EXPECT_LE(c.rect.y + c.rect.height, screen.y + 0.5f) << Describe(c);
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const Control &a = controls[i], &b = controls[j];
            if (IsAncestor(a.object, b.object) || IsAncestor(b.object, a.object)) continue;
            const Vec2 overlap = Overlap(a.rect, b.rect);
            EXPECT_FALSE(overlap.x > 0.5f && overlap.y > 0.5f)
                << Describe(a) << " overlaps " << Describe(b);
        }
}

// On a phone, where a finger taps, the smallest button is still about 48 pixels of a 720-wide
// screen across; on the desktop the pointer is precise, so the check is the phones'.
TEST_P(ScreenLayout, ButtonsAreBigEnoughToTap) {
    const Vec2 screen = GetParam().size;
    const float shortSide = std::min(screen.x, screen.y);
    const float least = 48 * shortSide / 720;
    for (const Control& c : Controls()) {
        if (!c.object->GetComponent<engine::Button>()) continue;
        EXPECT_GE(std::min(c.rect.width, c.rect.height), least) << Describe(c);
    }
}

std::vector<LayoutCase> AllCases() {
    const Vec2 sizes[] = {{720, 1280}, {1080, 2340}, {2400, 1080}, {1280, 720}, {1920, 1080}};
    std::vector<LayoutCase> cases;
    for (const char* screen : {"Consent", "Intro", "World", "SceneEditor", "IAP"})
        for (Vec2 size : sizes) cases.push_back({screen, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenLayout, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                             return std::string(info.param.screen) + "_" +
                                    std::to_string(int(info.param.size.x)) + "x" +
                                    std::to_string(int(info.param.size.y));
                         });

}  // namespace

// The scene editor on its real screen: the grid snap, quarter turns, the trash can's reach, the
// upload threshold, clearing, and a building saved by the play button coming back on the world
// screen and in the editor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/game_content.h"
#include "content/layouts/scene_editor_layout.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"
#include "online/online_scene_sharing.h"
#include "testsupport/temp_folder.h"
#include "views/editor_view.h"
#include "views/material_ui.h"
#include "views/scene_editor_view.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"
#include "world/scene_format.h"

namespace {

using engine::Vec2;
using engine::Vec3;

// Runs the real editor screen with its files in a temporary folder, so SelfMadeScene.txt can be
// read back there. The folder is declared first and outlives the runtime. The ui system dies
// before the runtime, so the destructor removes it from there first.
class SceneEditorTest : public ::testing::Test {
  protected:
    SceneEditorTest() {
        // Scene sharing is installed before the editor screen loads, so it is in place when the
        // screen's controllers start.
        SceneSharing::Install(std::make_shared<OnlineSceneSharing>());
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(content::kSceneEditorScreen);
        Frames(2);
    }
    ~SceneEditorTest() override { runtime.RemoveSystem(&ui); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    // Valid only while the editor screen is up. After the play button has switched to the world,
    // this must not be used until the editor is loaded again.
    static EditorView& Editor() { return *EditorView::me; }
    static const engine::Template& Prefab(const std::string& kind) {
        return *engine::Templates::Find(kind);
    }
    static Vec2 ScreenOf(Vec3 world) {
        const Vec3 screen = engine::Camera::main()->WorldToScreenPoint(world);
        return {screen.x, screen.y};
    }
    // The centre of a UI object in screen pixels, the same space as the pointer position, so a
    // drag can start on a palette entry.
    static Vec2 ScreenCentre(const engine::Object& object) {
        const engine::Rect r =
            engine::ui::FrameOf(object, engine::Input::ScreenSize()).ScreenBounds();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // Presses at `from`, drags to `to` over a few frames and lets go there.
    void Drag(Vec2 from, Vec2 to) {
        // A reference to the live input state, so each change below is what the next frame sees.
        engine::Input::State& s = engine::Input::MutableState();
        s.pointerPosition = from;
        // A real press reports down for a single frame and held until the release. The frame
        // between keeps the two apart, so the editor sees one press and not a new one on every
        // frame.
        s.pointerDown = s.pointerHeld = true;
        Frames(1);
        s.pointerDown = false;
        for (int i = 1; i <= 3; ++i) {
            // Moves in thirds of the way with a frame for each, so the block follows the pointer
            // and lies at the target before the release.
            s.pointerPosition = from + (to - from) * (static_cast<float>(i) / 3);
            Frames(1);
        }
        s.pointerHeld = false;
        // The release is also reported for one frame. The extra frame after it lets the editor
        // settle before the test reads the result.
        s.pointerUp = true;
        Frames(1);
        s.pointerUp = false;
        Frames(1);
    }
    // A block placed at `at` the way a drag leaves it.
    engine::Object* Place(const std::string& kind, Vec3 at) {
        // Goes past the pointer, and so past the snap and the overlap check of a release: a test
        // may put blocks anywhere, even inside each other. Clearing the selection keeps the next
        // frame from treating the block as still being dragged.
        engine::Object* block = EditorView::InstantiateMaterial(Prefab(kind), at);
        Editor().materialGO = nullptr;
        Editor().isMaterialSelected = false;
        return block;
    }
    // Destroyed blocks can still be found by their tag until the destruction has gone through, so
    // they are left out here.
    static std::vector<engine::Object*> Blocks() {
        std::vector<engine::Object*> live;
        for (engine::Object* block : engine::FindObjectsWithTag("Material"))
            if (!block->IsBeingDestroyed()) live.push_back(block);
        return live;
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

struct SnapCase {
    Vec3 in;
    Vec3 out;
};

TEST_F(SceneEditorTest, SnapsTowardZeroOnTheQuarterGrid) {
    // The fraction is cut off, not rounded: -2.61 is 10.44 quarters below zero and becomes -10
    // quarters, or -2.5, and -7.99 becomes -7.75 although -8 is nearer. Values already on the grid
    // stay, and z passes through unchanged.
    const SnapCase cases[] = {
        {{1.37f, -2.61f, -1}, {1.25f, -2.5f, -1}}, {{-0.3f, 0.3f, 0}, {-0.25f, 0.25f, 0}},
        {{0.24f, -0.24f, 3}, {0, 0, 3}},           {{2.75f, -4.5f, -1}, {2.75f, -4.5f, -1}},
        {{-7.99f, 9.99f, 0}, {-7.75f, 9.75f, 0}},
    };
    for (const SnapCase& c : cases) {
        const Vec3 got = EditorView::Snap(c.in);
        EXPECT_FLOAT_EQ(got.x, c.out.x) << c.in.x;
        EXPECT_FLOAT_EQ(got.y, c.out.y) << c.in.y;
        EXPECT_FLOAT_EQ(got.z, c.out.z);
    }
}

TEST_F(SceneEditorTest, OpensWithTheGreetingAnEmptyCounterAndGravityOff) {
    ASSERT_NE(SceneEditorView::me, nullptr);
    ASSERT_NE(EditorView::me, nullptr);
    EXPECT_EQ(SceneEditorView::me->explanationText->text, SceneEditorView::greeting);
    EXPECT_EQ(Editor().materialCounterText->text, "0 Bricks used!");
    EXPECT_TRUE(GameRules::isGravityOff);
    EXPECT_FLOAT_EQ(engine::Camera::main()->orthographicSize, 5);
    // Palette entries are found by the name of their kind followed by " MaterialUI", which the
    // drag tests rely on too.
    for (const char* kind : {"Crate", "Log", "Plank", "Rock", "ConcretePillar", "ConcreteBlock"})
        EXPECT_NE(engine::Find(std::string(kind) + " MaterialUI"), nullptr) << kind;
}

TEST_F(SceneEditorTest, APaletteDragLeavesATriggerBlockOnTheGridInFront) {
    engine::Object* entry = engine::Find("Crate MaterialUI");
    ASSERT_NE(entry, nullptr);
    // High in the view the block rides 0.3 x zoom = 1.5 above the pointer.
    Drag(ScreenCentre(*entry), ScreenOf({1.37f, 2.61f - 1.5f, 0}));
    // The pointer is let go at y 1.11 and the block rides 1.5 above it, at 2.61. The snap then
    // takes (1.37, 2.61) to (1.25, 2.5).
    const std::vector<engine::Object*> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const Vec3 at = blocks[0]->transform().Position();
    EXPECT_NEAR(at.x, 1.25f, 1e-4);
    EXPECT_NEAR(at.y, 2.5f, 1e-4);
    EXPECT_FLOAT_EQ(at.z, -1);
    EXPECT_FALSE(Editor().isMaterialSelected);
    // Blocks in the editor are triggers, so they don't push each other about while the building is
    // put together.
    EXPECT_TRUE(blocks[0]->GetComponent<engine::Collider2D>()->isTrigger);
    EXPECT_EQ(Editor().materialCounterText->text, "1 Bricks used!");

    // A placed block is picked up again where it lies.
    Drag(ScreenOf(at), ScreenOf({-2.1f, 1.1f - 1.5f, 0}));
    // Still one block: the second drag moved the first block and didn't make a copy. Its release
    // point (-2.1, 1.1) snaps to (-2, 1).
    EXPECT_EQ(Blocks().size(), 1u);
    EXPECT_NEAR(blocks[0]->transform().Position().x, -2, 1e-4);
    EXPECT_NEAR(blocks[0]->transform().Position().y, 1, 1e-4);
}

// The editor used to place a block inside another, and a building of such blocks loads with
// them refused (or, shared, stalls every player who downloads it).
TEST_F(SceneEditorTest, ABlockReleasedInsideAnotherGoesBackWhereItCameFrom) {
    // The left crate stays at the origin as the obstacle. The right one starts clear of it, so it
    // has a valid place to go back to.
    engine::Object* left = Place("Crate", {0, 0, -1});
    engine::Object* right = Place("Crate", {3, 0, -1});
    // The cases build on each other: the third leaves the right crate at x 1, and the fourth adds
    // a third block on the free side. Targets snap before the check, so 0.6 becomes 0.5 and
    // overlaps, while 1.1 becomes 1 and just touches, which is allowed.
    const struct {
        const char* what;
        engine::Object* block;  // nullptr: a new one from the palette
        Vec3 target;            // where the block would land, before the snap
        std::size_t blocks;
        Vec3 end;  // where `block` ends
    } cases[] = {
        {"a new block into the left one", nullptr, {0.3f, 0.1f, 0}, 2, {}},
        {"the right one into the left one", right, {0.6f, 0.1f, 0}, 2, {3, 0, -1}},
        {"the right one against the left one", right, {1.1f, 0.1f, 0}, 2, {1, 0, -1}},
        {"a new block beside it", nullptr, {-1.1f, 0.1f, 0}, 3, {}},
    };
    for (const auto& c : cases) {
        // Empties the text first, so that a message from the case before can't pass for a refusal
        // in this one.
        SceneEditorView::SetExplanationText("", 1);
        const Vec2 from = c.block ? ScreenOf(c.block->transform().Position())
                                  : ScreenCentre(*engine::Find("Crate MaterialUI"));
        // The pointer aims 1.5 below the target, because the block rides that far above it.
        Drag(from, ScreenOf({c.target.x, c.target.y - 1.5f, 0}));
        // A refused new block has no earlier place to go back to, so it disappears and the count
        // stays at 2.
        EXPECT_EQ(Blocks().size(), c.blocks) << c.what;
        // The crate at the origin blocks a target less than one unit away to either side. This
        // holds for the listed cases, whose targets are all almost level with it.
        const bool refused = c.target.x < 1 && c.target.x > -1;
        EXPECT_EQ(SceneEditorView::me->explanationText->text,
                  refused ? EditorView::overlapText : "")
            << c.what;
        if (c.block) {
            EXPECT_NEAR(c.block->transform().Position().x, c.end.x, 1e-4) << c.what;
            EXPECT_NEAR(c.block->transform().Position().y, c.end.y, 1e-4) << c.what;
        }
        // The block that was already there must not be moved or picked up by any of the drags.
        EXPECT_NEAR(left->transform().Position().x, 0, 1e-4) << c.what;
    }
    // What the editor keeps loads whole.
    const auto saved = engine::ReadTextFile(folder / "SelfMadeScene.txt");
    ASSERT_TRUE(saved);
    // The saved text must pass the check made on shared scenes, so the refused drops have left no
    // overlapping blocks in the file.
    EXPECT_TRUE(SceneFormat::CheckShared(saved.Value())) << saved.Value();
}

TEST_F(SceneEditorTest, RotatePressesTurnNewBlocksByQuarterTurnsWithoutWrapping) {
    // The editor's rotation counts on to 360 after four presses, while the block's own angle is
    // compared modulo 360, where that is 0.
    const struct {
        int presses;
        std::int32_t rotation;
        float blockDegrees;  // modulo 360
    } cases[] = {{1, 90, 90}, {2, 180, 180}, {3, 270, 270}, {4, 360, 0}};
    // Counts presses across the cases, as the editor keeps its rotation between them. Each case
    // therefore clicks only once more.
    int pressed = 0;
    for (const auto& c : cases) {
        while (pressed < c.presses) {
            Editor().rotateButton->Click();
            ++pressed;
        }
        EXPECT_EQ(Editor().rotation, c.rotation);
        engine::Object* block = Place("Plank", {0, 0, 0});
        // fmod keeps the sign of its first argument, so two full turns are added to make a
        // negative angle positive before it is reduced.
        const float degrees = std::fmod(block->transform().Rotation() + 720, 360.0f);
        // An angle meant to be 0 may come out as 359.999. Adding 0.01 before reducing it again
        // turns that into 0.009, close to the expected 0.01, instead of almost a full turn away.
        EXPECT_NEAR(std::fmod(degrees + 0.01f, 360.0f), c.blockDegrees + 0.01f, 0.05f) << c.presses;
    }
}

TEST_F(SceneEditorTest, ABlockDroppedWithinTwoUnitsOfTheTrashCanIsDeleted) {
    // The reach is exclusive: 1.9 units deletes the block and exactly 2 does not.
    const struct {
        float distance;
        bool deleted;
    } cases[] = {{1.9f, true}, {2.0f, false}};
    for (const auto& c : cases) {
        engine::Object* block = Place("Crate", {0, 0, 0});
        const Vec3 can = Editor().trashCan->transform().Position();
        // Moved sideways only, so the distance to the can in the plane is the x difference alone.
        block->transform().SetPosition({can.x - c.distance, can.y, -1});
        // Sets up by hand what a drag would have left, a selected block with the pointer just
        // released, and calls Trash directly. No frame runs, so the snap can't move the block off
        // the distance under test.
        Editor().materialGO = block;
        Editor().isMaterialSelected = true;
        engine::Input::MutableState().pointerUp = true;
        Editor().Trash();
        engine::Input::MutableState().pointerUp = false;
        EXPECT_EQ(block->IsBeingDestroyed(), c.deleted) << c.distance;
        // The selection goes together with the deleted block, so the editor isn't left holding an
        // object about to vanish. A block out of reach stays selected.
        EXPECT_EQ(Editor().isMaterialSelected, !c.deleted) << c.distance;
        Editor().isMaterialSelected = false;
    }
}

TEST_F(SceneEditorTest, TheUploadThresholdIsElevenBlocksUnlessSwitchedOff) {
    // Ten blocks are too few and eleven are enough. The switch wins over any count, even 500.
    const struct {
        int count;
        bool disabled;
        bool shown;
    } cases[] = {{0, false, false},
                 {10, false, false},
                 {11, false, true},
                 {11, true, false},
                 {500, true, false}};
    for (const auto& c : cases)
        EXPECT_EQ(EditorView::ShouldShowUpload(c.count, c.disabled), c.shown)
            << c.count << " " << c.disabled;

    // On the screen: ten blocks keep the button hidden, the eleventh shows it; the vote
    // buttons wait for a downloaded scene.
    for (int i = 0; i < 10; ++i) Place("Crate", {i * 1.0f, 0, 0});
    // The button's visibility is worked out during a frame, so one has to pass after blocks are
    // added.
    Frames(1);
    EXPECT_FALSE(Editor().uploadButton->object().ActiveSelf());
    Place("Crate", {10.0f, 0, 0});
    Frames(1);
    EXPECT_EQ(EditorView::GetMaterialCount(), 11);
    EXPECT_TRUE(Editor().uploadButton->object().ActiveSelf());
    EXPECT_FALSE(Editor().likeSceneButton->ActiveSelf());
}

// The builder and the controllers read one table each: every row's button is built under its
// name, listens to its controller and starts hidden when it shows only while it applies; a vote
// button sits in the holder the editor shows and hides.
TEST_F(SceneEditorTest, EveryButtonIsBuiltAndWiredFromItsRow) {
    ASSERT_NE(SceneEditorView::me, nullptr);
    // Each row carries a pointer to the controller's member, so the test reads the very field the
    // controller uses. A new row is covered without a change here.
    for (const SceneEditorView::Control& c : SceneEditorView::Controls()) {
        engine::Button* button = (SceneEditorView::me->*c.field).Get();
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->object().name, c.name);
        // Exactly one listener: with none the button does nothing, and with two a click would run
        // the action twice.
        EXPECT_EQ(button->onClick.ListenerCount(), 1u) << c.name;
    }
    for (const EditorView::Control& c : EditorView::Controls()) {
        SCOPED_TRACE(c.name);
        engine::Button* button = (Editor().*c.field).Get();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->object().name, c.name);
        EXPECT_EQ(button->onClick.ListenerCount(), 1u);
        // The object that is shown and hidden is the button itself, unless the row names a holder.
        // Then it is the holder, which must be the button's direct parent, so that hiding it hides
        // the button as well.
        engine::Object* shown = &button->object();
        if (c.holder) {
            shown = (Editor().*c.holderField).Get();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->name, c.holder);
            EXPECT_EQ(button->object().transform().Parent(), shown);
        }
        // A situational control starts hidden until its condition holds; the others are visible
        // from the start.
        EXPECT_EQ(shown->ActiveSelf(), !c.situational);
    }
}

TEST_F(SceneEditorTest, ClearRemovesEveryBlockAndKeepsTheEmptyBuilding) {
    for (int i = 0; i < 4; ++i) Place("Rock", {i * 1.5f, 0, 0});
    Frames(1);
    EXPECT_EQ(Editor().materialCounterText->text, "4 Bricks used!");
    Editor().clearButton->Click();
    // Gives the destroyed blocks time to leave and the counter time to catch up.
    Frames(2);
    EXPECT_EQ(EditorView::GetMaterialCount(), 0);
    EXPECT_EQ(Editor().materialCounterText->text, "0 Bricks used!");
    const auto saved = engine::ReadTextFile(folder / "SelfMadeScene.txt");
    // The file has to exist and be empty. A missing file would not show that the cleared building
    // was saved.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.Value(), "");
}

TEST_F(SceneEditorTest, PlaySavesTheBuildingAndTheWorldAndTheEditorLoadItBack) {
    // All positions lie on the quarter grid and don't overlap, so saving and loading have no
    // reason to move or refuse a block.
    Place("Crate", {-1.25f, -4.5f, -1});
    // Pressed after the crate is placed, so the file holds one unturned block and two turned by 90
    // degrees.
    Editor().rotateButton->Click();
    Place("Log", {0.5f, -4, -1});
    Place("ConcreteBlock", {2, -3.5f, -1});
    // The blocks are encoded before the play button is pressed, because the switch of screens
    // takes them away. These lines are the reference for the saved file and for both reloads.
    std::vector<std::string> lines;
    for (engine::Object* block : Blocks())
        lines.push_back(DestructionScene::EncodeMaterial(*block));

    SceneEditorView::me->playButton->Click();
    Frames(1);
    ASSERT_EQ(engine::Screens::Current(), "World");
    ASSERT_NE(GameRules::currentScene, nullptr);
    EXPECT_EQ(GameRules::currentScene->name, "SelfMadeScene");
    EXPECT_TRUE(GameRules::currentScene->isUserMade);
    // The switch is done, but the world needs a further frame to build the blocks of its current
    // scene.
    Frames(1);
    const std::vector<engine::Object*> world = Blocks();
    ASSERT_EQ(world.size(), lines.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        // Compares by index, so the order must survive too. A line starts with the block's kind up
        // to the first space, and an instance made from a template carries that name with
        // "(Clone)" added: "Crate" becomes "Crate(Clone)".
        EXPECT_EQ(world[i]->name, lines[i].substr(0, lines[i].find(' ')) + "(Clone)");
    }
    const auto saved = engine::ReadTextFile(folder / "SelfMadeScene.txt");
    ASSERT_TRUE(saved);
    // The file holds the encoded lines in the order of the blocks, each one ended by a newline,
    // the last included.
    std::string expected;
    for (const std::string& line : lines) expected += line + "\n";
    EXPECT_EQ(saved.Value(), expected);

    // Loading the editor anew must bring the same building back from the file. Comparing encoded
    // lines covers the kind, place and turn of each block at once.
    engine::Screens::Load(content::kSceneEditorScreen);
    Frames(2);
    std::vector<std::string> again;
    for (engine::Object* block : Blocks())
        again.push_back(DestructionScene::EncodeMaterial(*block));
    EXPECT_EQ(again, lines);
    // The editor must turn the loaded blocks into triggers again, just like those dragged in from
    // the palette.
    for (engine::Object* block : Blocks())
        EXPECT_TRUE(block->GetComponent<engine::Collider2D>()->isTrigger);
}

}  // namespace

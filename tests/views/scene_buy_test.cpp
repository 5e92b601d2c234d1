// The purchase dialog on the play screen: the rising price, the cost line, Buy only while the
// bucks cover the price, what a purchase keeps, and the offer made from the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/toast_widget.h"
#include "engine/render/ui_system.h"
#include "testsupport/temp_folder.h"
#include "views/scene_buy_ui.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"

namespace {

// Each price is the one before plus a quarter, with the fraction dropped: 125 gives 156.25, so
// 156, and 195 gives 243.75, so 243. The next price builds on the truncated one, so the fractions
// don't carry over.
TEST(SceneBuyPrice, RisesByAQuarterTruncated) {
    const std::int64_t prices[] = {100, 125, 156, 195, 243, 303, 378, 472, 590};
    std::int64_t price = SceneBuyUI::firstCost;
    for (std::int64_t expected : prices) {
        EXPECT_EQ(price, expected);
        price = SceneBuyUI::NextCost(price);
    }
    // A quarter more than this would pass the largest 64-bit value, and a wrapped price would be
    // negative and so affordable to anyone.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(SceneBuyUI::NextCost(top - 1), top) << "saturates instead of wrapping";
}

struct CostCase {
    std::int64_t price;
    std::int64_t bucks;
    const char* text;
    bool canBuy;
};

TEST(SceneBuyPrice, CostLineAndWhetherTheBucksCoverIt) {
    // A balance equal to the price is enough, and one buck less is not. A negative balance is
    // printed with its sign and covers nothing.
    const CostCase cases[] = {
        {125, 340, "125/340", true}, {100, 100, "100/100", true},  {156, 155, "156/155", false},
        {100, 0, "100/0", false},    {100, -20, "100/-20", false},
    };
    for (const CostCase& c : cases) {
        EXPECT_EQ(SceneBuyUI::CostText(c.price, c.bucks), c.text);
        EXPECT_EQ(SceneBuyUI::CanBuy(c.price, c.bucks), c.canBuy) << c.text;
    }
}

// Runs the real play screen with settings in a temporary folder. The folder is declared first and
// so destroyed last, after the runtime that may still use it. The ui system is declared after the
// runtime and dies before it, so the destructor must take it out of the runtime first.
class SceneBuyTest : public ::testing::Test {
  protected:
    SceneBuyTest() {
        // The data directory and the settings file are set before the content is registered and
        // the screen loaded, so that nothing is read from or written to the player's own files.
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        // Input state is global, so a press left over from another test is cleared here.
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(content::kWorldScreen);
        // The loaded screen needs frames to be built and started before a dialog can open on it.
        Frames(2);
    }
    ~SceneBuyTest() override { runtime.RemoveSystem(&ui); }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    static std::shared_ptr<DestructionScene> Scene(const std::string& name) {
        return Assets::FindScene(name);
    }
    // Opens the dialog and gives it one frame, after which its texts, picture and button state can
    // be read.
    SceneBuyUI* OpenFor(const std::string& name) {
        SceneBuyUI* dialog = SceneBuyUI::Open(Scene(name));
        Frames(1);
        return dialog;
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_F(SceneBuyTest, DialogShowsThePriceAgainstTheBucksAndTheScenesPicture) {
    // Both values are static, so they are set before the dialog opens and reads them.
    GameRules::bucksCount = 340;
    SceneBuyUI::cost = 125;
    SceneBuyUI* dialog = OpenFor("Castle");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->costText->text, "125/340");
    ASSERT_TRUE(dialog->sceneThumbnail->sprite);
    EXPECT_EQ(dialog->sceneThumbnail->sprite->texture->Width(), 360);
    EXPECT_EQ(dialog->sceneThumbnail->sprite->texture->Height(), 220);
    EXPECT_TRUE(dialog->buyButton->interactable);
}

TEST_F(SceneBuyTest, ThreePurchasesCost100Then125Then156) {
    GameRules::bucksCount = 1000;
    const char* scenes[] = {"Castle", "Arch", "Bridge"};
    std::int64_t bucks = 1000;
    for (std::int64_t price : {100, 125, 156}) {
        // Pairs each price with a different scene, so the price rises across purchases and not
        // through buying one scene again.
        SceneBuyUI* dialog = OpenFor(scenes[price == 100 ? 0 : price == 125 ? 1 : 2]);
        ASSERT_TRUE(dialog);
        dialog->buyButton->Click();
        bucks -= price;
        // Read straight after the click, before a frame runs: the bucks are taken within the
        // click, going from 1000 to 900, 775 and 619.
        EXPECT_EQ(GameRules::bucksCount, bucks);
        // Closing takes effect with the next frame, and the next dialog is opened after that.
        Frames(1);
        EXPECT_FALSE(SceneBuyUI::me) << "the dialog closes";
    }
    // The price left for a fourth purchase is 156 raised by a quarter.
    EXPECT_EQ(SceneBuyUI::cost, 195);
    EXPECT_EQ(SceneBuyUI::lastState, SceneBuyUI::STATE::BOUGHT);
}

TEST_F(SceneBuyTest, BuyIsRefusedWhileTheBucksFallShort) {
    // One buck short of the first price of 100.
    GameRules::bucksCount = 99;
    SceneBuyUI* dialog = OpenFor("Castle");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->buyButton->interactable);
    // Calls the handler directly, past the disabled button. The handler must check the bucks
    // itself, and a refusal may change neither the balance, the price nor the dialog.
    dialog->OnBuy();
    EXPECT_EQ(GameRules::bucksCount, 99);
    EXPECT_EQ(SceneBuyUI::cost, 100);
    EXPECT_EQ(SceneBuyUI::me, dialog) << "the dialog stays open";
    dialog->cancelButton->Click();
    Frames(1);
    EXPECT_FALSE(SceneBuyUI::me);
    EXPECT_EQ(SceneBuyUI::lastState, SceneBuyUI::STATE::CANCELLED);
}

// A purchase used to take the bucks in memory only (the next start gave them back), and built
// the scene over the one in play without removing its tools or easing its blocks in.
TEST_F(SceneBuyTest, PurchaseIsSavedAndPlayedThroughTheSceneManager) {
    GameRules::bucksCount = 500;
    const std::shared_ptr<DestructionScene> castle = Scene("Castle");
    ASSERT_TRUE(castle);
    // Starts from an unpaid scene, so that the paid mark below can only come from this purchase.
    castle->isPaid(false);
    SceneBuyUI* dialog = OpenFor("Castle");
    ASSERT_TRUE(dialog);
    dialog->buyButton->Click();
    EXPECT_EQ(GameRules::currentScene, castle);
    EXPECT_TRUE(castle->isPaid());
    EXPECT_FLOAT_EQ(GameRules::friction, 5) << "the new blocks ease in";
    EXPECT_EQ(engine::ToastWidget::History().back(), SceneBuyUI::boughtToast);

    // The value in memory is wiped first, so the 400 below (500 less the price of 100) must come
    // from what the purchase saved.
    GameRules::bucksCount = 0;
    GameRules::Load();
    EXPECT_EQ(GameRules::bucksCount, 400) << "the purchase outlives the process";
}

TEST_F(SceneBuyTest, OfferOpensOnThePlayScreen) {
    // The name is given in lower case and still has to find "Log Cabin". The offer opens by itself
    // during the following frames, with no call to Open from here.
    SceneBuyUI::OfferScene("log cabin");
    Frames(3);
    ASSERT_TRUE(SceneBuyUI::me);
    ASSERT_TRUE(SceneBuyUI::me->scene);
    EXPECT_EQ(SceneBuyUI::me->scene->name, "Log Cabin");
    EXPECT_EQ(SceneBuyUI::me->titleText->text, "Log Cabin");
}

}  // namespace

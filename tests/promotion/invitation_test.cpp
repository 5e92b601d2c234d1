/*
 * Drives the invitation and the supporter button frame by frame and reads from LinkOpener which
 * links were opened or refused. The invitation tests set a session count, add the invitation to
 * the stage's camera and press at screen points; it is the published feature registry that turns
 * the waiting sprite visible. The supporter button tests run one body over a table of feature
 * values. The registry, the session count and the opener's lists are reached through static calls,
 * so they are shared state and not members of the fixture.
 */
#include <gtest/gtest.h>

#include "content/promotion.h"
#include "engine/platform/open_link.h"
#include "engine/render/sprite_renderer.h"
#include "online/user.h"
#include "promotion/fezzit_invitation.h"
#include "promotion/patreon.h"
#include "tests/promotion/promotion_test_support.h"
#include "world/features.h"

namespace {

constexpr const char* kFezzitLink = "https://apps.example.org/details?id=org.example.fezzit";

// Publishing an empty list still gives the game a registry, which is not the same as publishing
// nothing.
void PublishFeatures(std::vector<FeatureRegistry::FEATURE> features) {
    FeatureRegistry::SetFeatures(
        std::make_shared<const FeatureRegistry::FeatureList>(std::move(features)));
}

class InvitationTest : public promotion_test::Stage {
  protected:
    // Looks the object up by name on each call and keeps no pointer, because a dismissal removes
    // the object; null then means it is gone.
    engine::Object* Invitation() { return runtime.Find("FEZZIT_INVITATION"); }
    engine::SpriteRenderer* Sprite() {
        engine::Object* o = Invitation();
        return o ? o->GetComponent<engine::SpriteRenderer>() : nullptr;
    }
    // The screen point of the invitation's centre.
    engine::Vec2 OnIt() {
        // The invitation must still exist here. Only its position is read, so this works while the
        // sprite is disabled too.
        const engine::Vec3 at = camera->WorldToScreenPoint(Invitation()->transform().Position());
        return {at.x, at.y};
    }
    // The session count is set before the invitation is added. The three frames let its script
    // run, so a removal on the first start has already happened when this returns.
    void Make(int sessions) {
        USER::sessions(sessions);
        content::AddInvitation(*camera);
        Frames(3);
    }
};

TEST_F(InvitationTest, WaitsHiddenWhileTheFeaturesAreMissing) {
    Make(5);
    // Sixty frames are one second, so the waiting state is seen to last.
    Frames(60);
    ASSERT_NE(Invitation(), nullptr);
    EXPECT_FALSE(Sprite()->enabled);
    EXPECT_EQ(FEZZIT_INVITATION::StateText(), "waiting");
    PublishFeatures({});
    Frames(2);
    EXPECT_TRUE(Sprite()->enabled) << "an empty registry is a registry";
    EXPECT_EQ(FEZZIT_INVITATION::StateText(), "shown");
}

TEST_F(InvitationTest, FirstStartRemovesItAsSoonAsTheFeaturesArePresent) {
    PublishFeatures({});
    Make(1);
    EXPECT_EQ(Invitation(), nullptr);
    EXPECT_EQ(FEZZIT_INVITATION::StateText(), "gone");
    EXPECT_TRUE(engine::LinkOpener::Opened().empty());
}

TEST_F(InvitationTest, PressOnTheShownInvitationOpensFezzitAndDismissesIt) {
    PublishFeatures({});
    Make(2);
    ASSERT_TRUE(Sprite()->enabled);
    Press(OnIt());
    EXPECT_EQ(Invitation(), nullptr);
    ASSERT_EQ(engine::LinkOpener::Opened().size(), 1u);
    EXPECT_EQ(engine::LinkOpener::Opened()[0], kFezzitLink);
}

TEST_F(InvitationTest, PressElsewhereOnlyDismissesIt) {
    PublishFeatures({});
    Make(2);
    Press({5, 5});
    EXPECT_EQ(Invitation(), nullptr);
    EXPECT_TRUE(engine::LinkOpener::Opened().empty());
}

// Nothing the player cannot see opens a page: a press where the hidden invitation waits only
// dismisses it.
TEST_F(InvitationTest, PressOnTheHiddenInvitationOpensNothing) {
    Make(2);
    Press(OnIt());
    EXPECT_EQ(Invitation(), nullptr);
    EXPECT_TRUE(engine::LinkOpener::Opened().empty());
}

struct PatreonCase {
    const char* name;
    std::optional<cloud::Variant> feature;  // none: the registry lacks it
    // The two flags are not opposites: both are false when there is no link to judge, as for an
    // empty string, a number or a lacking feature.
    bool opened;
    bool refused;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const PatreonCase& c, std::ostream* os) {
    *os << c.name;
}

class PatreonTest : public promotion_test::Stage,
                    public ::testing::WithParamInterface<PatreonCase> {};

TEST_P(PatreonTest, OpensOnlyAWebLinkGivenByTheFeature) {
    const PatreonCase& c = GetParam();
    std::vector<FeatureRegistry::FEATURE> features;
    // An empty optional adds no entry, which keeps a lacking feature apart from one that holds an
    // empty string.
    if (c.feature)
        features.emplace_back("PatreonLink", *c.feature,
                              FeatureRegistry::FEATURE::SEVERITY::NOT_CRITICAL);
    PublishFeatures(features);
    engine::Object* canvas = runtime.CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::Object* buttonObject = runtime.CreateObject("patreonButton", canvas);
    auto* button = buttonObject->AddComponent<engine::Button>();
    content::AddPatreon(*button);
    Frames(1);
    button->Click();
    EXPECT_EQ(engine::LinkOpener::Opened().size(), c.opened ? 1u : 0u);
    EXPECT_EQ(engine::LinkOpener::Refused().size(), c.refused ? 1u : 0u);
}

// The generator at the end makes the case name part of the test name, so names must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Links, PatreonTest,
    ::testing::Values(
        PatreonCase{"WebLink", cloud::Variant(std::string("https://support.example.org/maker")),
                    true, false},
        PatreonCase{"FileLink", cloud::Variant(std::string("file:/etc/passwd")), false, true},
        PatreonCase{"Script", cloud::Variant(std::string("javascript:alert(1)")), false, true},
        PatreonCase{"Option", cloud::Variant(std::string("-x")), false, true},
        PatreonCase{"Empty", cloud::Variant(std::string()), false, false},
        PatreonCase{"Number", cloud::Variant(std::int64_t{3}), false, false},
        PatreonCase{"Missing", std::nullopt, false, false}),
    [](const ::testing::TestParamInfo<PatreonCase>& info) { return info.param.name; });

}  // namespace

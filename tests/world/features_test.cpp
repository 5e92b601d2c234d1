/*
 * Checks the remote feature registry and what depends on it. A list of features is published
 * whole, and a lookup returns the value of the first entry with that name, typed by its text, or
 * the caller's default when there is no such entry. An override publishes a changed copy, so lists
 * already handed out stay as they were. Later tests follow values into the explosion factor and
 * into a component that deactivates its object. The registry is shared by the process, and tests
 * that begin without publishing count on it being unset.
 */
#include "world/features.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/snapshot.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "world/feature_enable.h"
#include "world/game_rules.h"

namespace {

using cloud::Variant;
using FEATURE = FeatureRegistry::FEATURE;

// Replaces the whole list, so entries from an earlier call do not remain. The list is moved into a
// shared const object that readers can hold on to.
void Publish(std::vector<FEATURE> list) {
    FeatureRegistry::SetFeatures(
        std::make_shared<const FeatureRegistry::FeatureList>(std::move(list)));
}

FEATURE Feature(const std::string& name, Variant value) {
    return FEATURE(name, std::move(value), FEATURE::SEVERITY::CRITICAL);
}

TEST(FeatureRegistry, BeforeAnyAcquisitionEveryLookupIsItsDefault) {
    EXPECT_FALSE(FeatureRegistry::HasFeatures());
    EXPECT_EQ(FeatureRegistry::features(), nullptr);
    // Defaults are expected back as the caller gave them; a lookup without one falls back to
    // false.
    EXPECT_EQ(FeatureRegistry::GetFeature("ExplosionFactor", 1.0), Variant(1.0));
    EXPECT_EQ(FeatureRegistry::GetFeature("SceneEditorDisabled"), Variant(false));
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);
    // A live change before the registry exists has nothing to change.
    FeatureRegistry::OverrideFeature("ExplosionFactor", Variant(2));
    EXPECT_FALSE(FeatureRegistry::HasFeatures());
}

// An empty list differs from none at all: the registry counts as present, yet every name is still
// missing.
TEST(FeatureRegistry, AnEmptyRegistryExistsAndStillGivesDefaults) {
    Publish({});
    EXPECT_TRUE(FeatureRegistry::HasFeatures());
    EXPECT_EQ(FeatureRegistry::GetFeature("ExplosionFactor", 1.0), Variant(1.0));
    EXPECT_EQ(FeatureRegistry::GetFeature("PatreonLink", ""), Variant(""));
    EXPECT_EQ(FeatureRegistry::GetFeature("DisableSceneUpload"), Variant(false));
}

// Blanks around a value and the case of true and false do not matter. Commas after the first digit
// are dropped, so "1,000.5" reads as 1000.5 and "2,5" as 25. Text that is not a complete number or
// boolean comes back unchanged, as do maps, lists and none.
TEST(FeatureRegistry, ValuesAreTypedByTheirTextForm) {
    struct Case {
        const char* what;
        Variant stored;
        Variant typed;
    };
    const Variant::Map map{{"a", Variant(1)}};
    const Case cases[] = {
        {"integer", Variant(30), Variant(30.0f)},
        {"double", Variant(0.1), Variant(0.1f)},
        {"negative with exponent", Variant("-1.5e2"), Variant(-150.0f)},
        {"capital TRUE", Variant("TRUE"), Variant(true)},
        {"false with blanks", Variant("  fAlSe\t"), Variant(false)},
        {"boolean false", Variant(false), Variant(false)},
        {"boolean true", Variant(true), Variant(true)},
        {"number with blanks", Variant(" 2.5 "), Variant(2.5f)},
        {"group separators", Variant("1,000.5"), Variant(1000.5f)},
        {"leading point", Variant(".5"), Variant(0.5f)},
        {"decimal comma is not a point", Variant("2,5"), Variant(25.0f)},
        {"plain text", Variant("hello"), Variant("hello")},
        {"link", Variant("https://example.org/x"), Variant("https://example.org/x")},
        {"empty text", Variant(""), Variant("")},
        {"sign alone", Variant("-"), Variant("-")},
        {"exponent without digits", Variant("1e"), Variant("1e")},
        {"leading comma", Variant(",5"), Variant(",5")},
        {"huge number saturates", Variant("1e60"), Variant(static_cast<float>(1e60))},
        {"none", Variant(), Variant()},
        {"map", Variant(map), Variant(map)},
        {"list", Variant(Variant::List{Variant(1)}), Variant(Variant::List{Variant(1)})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Feature("F", c.stored).GetValue(), c.typed) << c.what;
    }
}

TEST(FeatureRegistry, NumbersReadWithAPointWhateverTheProcessLocale) {
    // A decimal-comma locale must not change how "2.5" reads; skipped where none is installed.
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    bool switched = false;
    // Stops at the first locale that can be set. A failed setlocale returns null and changes
    // nothing, so the skip below has nothing to restore.
    for (const char* name : locales) switched = switched || std::setlocale(LC_ALL, name);
    if (!switched) GTEST_SKIP() << "no decimal-comma locale installed";
    EXPECT_EQ(Feature("F", Variant("2.5")).GetValue(), Variant(2.5f));
    // A stored number goes through its text form as well, so writing it must also use a point:
    // "2,5" would be read back as 25.
    EXPECT_EQ(Feature("F", Variant(2.5)).GetValue(), Variant(2.5f));
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, "C");
}

TEST(FeatureRegistry, LookupTakesTheFirstExactNameEvenWhenItHoldsNone) {
    Publish({Feature("ExplosionFactor", Variant(1.5)), Feature("ExplosionFactor", Variant(9)),
             FEATURE("Empty")});
    EXPECT_EQ(FeatureRegistry::GetFeature("ExplosionFactor", 1.0), Variant(1.5f));
    EXPECT_EQ(FeatureRegistry::GetFeature("explosionfactor", 1.0), Variant(1.0));
    // An entry that holds none is still a match, so the caller's default is not used.
    EXPECT_EQ(FeatureRegistry::GetFeature("Empty", "default"), Variant());
}

TEST(FeatureRegistry, ASnapshotWithoutValueMakesANoneEntry) {
    const auto node = cloud::Snapshot::FromJson(
        "Features", nlohmann::json::parse(R"({"Flag": {"Value": "True", "Note": "x"},
                                              "Bare": {"Note": "no value"}})"));
    std::vector<FEATURE> list;
    // The children arrive sorted by key, which is why "Bare" comes first although the JSON lists
    // "Flag" first.
    for (const cloud::Snapshot& child : node.Children()) list.emplace_back(child);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Bare");
    EXPECT_TRUE(list[0].value.IsNone());
    EXPECT_EQ(list[1].name, "Flag");
    // The entry keeps the raw text; it becomes a boolean only when looked up, as the last check
    // shows.
    EXPECT_EQ(list[1].value, Variant("True"));
    EXPECT_EQ(list[1].severity, FEATURE::SEVERITY::CRITICAL);
    Publish(list);
    EXPECT_EQ(FeatureRegistry::GetFeature("Bare", true), Variant());
    EXPECT_EQ(FeatureRegistry::GetFeature("Flag"), Variant(true));
}

TEST(FeatureRegistry, ExplosionFactorFollowsTheRegistryAndIgnoresAssignment) {
    // This overload looks like a setter, but the factor is taken from the registry alone, both
    // before and after a list is published.
    GameRules::explosionFactor(3.0f);
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);
    Publish({Feature("ExplosionFactor", Variant("1.5"))});
    EXPECT_EQ(GameRules::explosionFactor(), 1.5f);
    GameRules::explosionFactor(3.0f);
    EXPECT_EQ(GameRules::explosionFactor(), 1.5f);
    // A factor that is no number leaves explosions at their normal strength.
    Publish({Feature("ExplosionFactor", Variant("strong"))});
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);
}

TEST(FeatureRegistry, OverrideReplacesAKnownEntryAndIgnoresANewName) {
    Publish({Feature("A", Variant(1)), Feature("ExplosionFactor", Variant(1)),
             Feature("ExplosionFactor", Variant(7))});
    // Holding the old list lets the test prove that an override works on a copy.
    const auto before = FeatureRegistry::features();

    FeatureRegistry::OverrideFeature("ExplosionFactor", Variant(2));
    EXPECT_EQ(FeatureRegistry::GetFeature("ExplosionFactor", 0), Variant(2.0f));
    const auto after = FeatureRegistry::features();
    ASSERT_EQ(after->size(), 3u);
    EXPECT_EQ((*after)[2].value, Variant(7));  // only the first of the name
    // A reader holding the list from before keeps an unchanged one.
    EXPECT_EQ((*before)[1].value, Variant(1));

    FeatureRegistry::OverrideFeature("Added", Variant(true));
    // Compares the pointers: an unknown name must not even cause an equal copy to be published.
    EXPECT_EQ(FeatureRegistry::features(), after);
    EXPECT_EQ(FeatureRegistry::GetFeature("Added"), Variant(false));

    const auto changed =
        cloud::Snapshot::FromJson("A", nlohmann::json::parse(R"({"Value": "false"})"));
    FeatureRegistry::OverrideFeature(changed.Key(), changed);
    // The default is true here, so the false can only come from the overridden entry.
    EXPECT_EQ(FeatureRegistry::GetFeature("A", true), Variant(false));
}

class FeatureEnableTest : public ::testing::Test {
  protected:
    // The name is set before any frame runs, so the component has it by its first check.
    engine::Object* Switched(const std::string& feature) {
        engine::Object* o = runtime.CreateObject("Button");
        o->AddComponent<FEATUREENABLE>()->featureName = feature;
        return o;
    }
    // Counts frames of 1/60 s, and a part of a frame becomes a whole one: Run(0.1) runs 6 frames,
    // Run(2.5) runs 150.
    void Run(double seconds) {
        for (int i = 0; i < seconds * 60; ++i) runtime.Frame(1.0 / 60);
    }
    engine::Runtime runtime;
};

TEST_F(FeatureEnableTest, HidesOnTrueAndShowsOnAbsentOrFalse) {
    Publish({Feature("HideMe", Variant("True")), Feature("KeepMe", Variant(false))});
    engine::Object* hidden = Switched("HideMe");
    engine::Object* kept = Switched("KeepMe");
    engine::Object* absent = Switched("NotThere");
    // A tenth of a second is shorter than the retry interval, so the decision has to fall on the
    // first check.
    Run(0.1);
    EXPECT_FALSE(hidden->ActiveSelf());
    EXPECT_TRUE(kept->ActiveSelf());
    EXPECT_TRUE(absent->ActiveSelf());
}

TEST_F(FeatureEnableTest, RetriesEverySecondUntilTheRegistryArrives) {
    engine::Object* o = Switched("HideMe");
    // Long enough for more than one retry without a registry; none of them may hide the object or
    // end the waiting.
    Run(2.5);
    EXPECT_TRUE(o->ActiveSelf());
    Publish({Feature("HideMe", Variant(true))});
    // Slightly over one second, so at least one retry falls after the list was published.
    Run(1.1);
    EXPECT_FALSE(o->ActiveSelf());
    // Applied once: later changes do not reach the object.
    FeatureRegistry::OverrideFeature("HideMe", Variant(false));
    Run(2);
    EXPECT_FALSE(o->ActiveSelf());
}

}  // namespace

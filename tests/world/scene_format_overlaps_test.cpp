#include "world/scene_format_overlaps.h"

#include <gtest/gtest.h>

#include <string>

#include "content/blocks.h"
#include "content/scenes/built_in_scenes.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "world/assets.h"
#include "world/scene_format.h"

namespace {

SceneLine Line(const char* text) {
    engine::Result<SceneLine> line = SceneFormat::ParseLine(text);
    EXPECT_TRUE(line) << text << ": " << line.ErrorMessage();
    return line ? line.Value() : SceneLine{};
}

// The second block against the first: refused exactly when it lies deeper inside it than the
// tolerance. Quarter turns are written as the editor writes them (w = z = 0.7071068).
TEST(SceneOverlapsTest, ABlockDeeperInsideAnEarlierOneThanTheToleranceIsRefused) {
    const struct {
        const char* what;
        const char* first;
        const char* second;
        bool refused;
    } cases[] = {
        {"the same point", "Crate|1|0|1|1|0|0", "Crate|1|0|1|1|0|0", true},
        {"side by side, touching", "Crate|1|0|1|1|0|0", "Crate|1|0|1|1|1|0", false},
        {"stacked, touching", "Crate|1|0|1|1|0|0", "ConcreteBlock|1|0|1|1|0|1", false},
        {"settled a little into each other", "Crate|1|0|1|1|0|0", "Crate|1|0|1|1|0|0.97", false},
        {"one grid step into each other", "Crate|1|0|1|1|0|0", "Crate|1|0|1|1|0.75|0", true},
        {"corner to corner", "Crate|1|0|1|1|0|0", "Crate|1|0|1|1|0.9|0.9", true},
        {"apart", "Crate|1|0|1|1|0|0", "Rock|1|0|1|1|3|0", false},
        {"a small block inside a big one", "ConcreteBlock|1|0|6|6|0|0", "Crate|1|0|1|1|1|1", true},
        {"a plank across two crates", "Crate|1|0|1|1|0|0", "Plank|1|0|1|1|0.5|0.625", false},
        {"a plank through a crate", "Crate|1|0|1|1|0|0", "Plank|1|0|1|1|0.5|0.25", true},
        {"a standing plank beside a crate", "Crate|1|0|1|1|0|0",
         "Plank|0.7071068|0.7071068|1|1|0.625|0", false},
        {"a turned crate whose corner reaches in", "Crate|1|0|1|1|0|0",
         "Crate|0.9238795|0.3826834|1|1|1.1|0", true},
        {"a turned crate whose corner stays out", "Crate|1|0|1|1|0|0",
         "Crate|0.9238795|0.3826834|1|1|1.22|0", false},
        {"rocks whose boxes overlap but outlines do not", "Rock|1|0|1|1|0|0",
         "Rock|1|0|1|1|0.72|0.72", false},
        {"a log's cut corner beside a rock", "Log|1|0|1|1|0|0", "Rock|1|0|1|1|1.38|0.38", false},
        {"mirrored by a negative scale", "Crate|1|0|-2|1|0|0", "Crate|1|0|1|1|0.5|0", true},
        {"far from the centre", "Crate|1|0|1|1|-700|-700", "Crate|1|0|1|1|-699.5|-700", true},
        {"a huge block kept aside", "ConcreteBlock|1|0|100|1|0|-10", "Crate|1|0|1|1|45|-10", true},
        {"beside a huge block", "ConcreteBlock|1|0|100|1|0|-10", "Crate|1|0|1|1|45|-9", false},
    };
    for (const auto& c : cases) {
        SceneOverlaps overlaps;
        EXPECT_FALSE(overlaps.Add(Line(c.first), 1)) << c.what;
        const std::optional<SceneOverlaps::Overlap> overlap = overlaps.Add(Line(c.second), 2);
        EXPECT_EQ(overlap.has_value(), c.refused) << c.what;
        if (overlap) {
            EXPECT_EQ(overlap->tag, 1u) << c.what;
            EXPECT_GT(overlap->depth, SceneOverlaps::tolerance) << c.what;
        }
        EXPECT_EQ(overlaps.Size(), c.refused ? 1u : 2u) << c.what;
    }
}

// A refused block is not kept: the next one is checked against the blocks that were made.
TEST(SceneOverlapsTest, ARefusedBlockIsNotKeptAndAnUnknownNameOverlapsNothing) {
    SceneOverlaps overlaps;
    EXPECT_FALSE(overlaps.Add(Line("Crate|1|0|1|1|0|0"), 1));
    EXPECT_TRUE(overlaps.Add(Line("Crate|1|0|4|1|2|0"), 2));  // reaches back into line 1
    EXPECT_FALSE(overlaps.Add(Line("Crate|1|0|1|1|2|0"), 3));
    EXPECT_FALSE(overlaps.Add(Line("Tank|1|0|1|1|0|0"), 4));
    EXPECT_EQ(overlaps.Size(), 2u);
    const auto overlap = overlaps.Find(Line("Crate|1|0|1|1|2.5|0"));
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->tag, 3u);
    EXPECT_FLOAT_EQ(overlap->depth, 0.5f);
}

// The blocks that used to freeze the players who downloaded them: everything after the first
// block at one point, and a tower of blocks each half inside the one below.
TEST(SceneOverlapsTest, PilesOfBlocksCannotBeShared) {
    struct Pile {
        const char* what;
        float step;  // how far each block sits above the one before
        const char* error;
    };
    for (const Pile& pile :
         {Pile{"at one point", 0, "line 2: overlaps the block of line 1 by 1"},
          Pile{"half inside each other", 0.5f, "line 2: overlaps the block of line 1 by 0.5"}}) {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += SceneFormat::EncodeLine({"Crate", 1, 0, 1, 1, 0, i * pile.step}) + "\n";
        engine::Status status = SceneFormat::CheckShared(text);
        ASSERT_FALSE(status) << pile.what;
        EXPECT_EQ(status.ErrorMessage(), pile.error) << pile.what;
    }
}

TEST(SceneOverlapsTest, EveryBuiltInSceneMayBeSharedWhole) {
    for (const auto& text : BuiltInSceneTexts()) {
        engine::Status status = SceneFormat::CheckShared(text->text);
        EXPECT_TRUE(status) << text->name << ": " << status.ErrorMessage();
    }
}

// The outlines the check uses are the colliders the block templates build; a template that
// changes shape without them would let its blocks sink into each other, or refuse good scenes.
TEST(SceneOverlapsTest, OutlinesAreTheBlockTemplatesColliders) {
    // Other tests register stand-ins under the same names; these are the game's own.
    engine::Templates::Clear();
    engine::Runtime runtime;
    for (const engine::Template* prefab : content::RegisterBlockTemplates()) {
        const std::span<const engine::Vec2> outline = SceneOverlaps::Outline(prefab->name);
        ASSERT_FALSE(outline.empty()) << prefab->name;
        engine::Object* block = runtime.Instantiate(*prefab, {0, 0, 0}, 0);
        std::vector<engine::Vec2> collider;
        if (auto* box = block->GetComponent<engine::BoxCollider2D>()) {
            EXPECT_EQ(box->offset, engine::Vec2{}) << prefab->name;
            const engine::Vec2 h = box->size * 0.5f;
            collider = {{h.x, h.y}, {-h.x, h.y}, {-h.x, -h.y}, {h.x, -h.y}};
        } else if (auto* polygon = block->GetComponent<engine::PolygonCollider2D>()) {
            EXPECT_EQ(polygon->offset, engine::Vec2{}) << prefab->name;
            collider = polygon->points;
        }
        ASSERT_EQ(collider.size(), outline.size()) << prefab->name;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            EXPECT_NEAR(collider[i].x, outline[i].x, 1e-6f) << prefab->name << " point " << i;
            EXPECT_NEAR(collider[i].y, outline[i].y, 1e-6f) << prefab->name << " point " << i;
        }
        engine::Destroy(block);
    }
    engine::Templates::Clear();
}

}  // namespace

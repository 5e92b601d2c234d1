// How the landings of falling blocks are gathered into the groups a "+N" pop-up is shown for,
// and how big the text is drawn.
#include "views/score_popups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using engine::Vec2;

struct Timed {
    double at;
    FallGroups::Landing landing;
};
struct GroupCase {
    const char* name;
    std::vector<Timed> landings;
    double closeAt;
    std::vector<float> gains;  // of the groups that close then, in the order they opened
};
void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

class FallGroupsTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(FallGroupsTest, LandingsGroupByPlaceAndTime) {
    FallGroups groups;
    for (const Timed& t : GetParam().landings) groups.Add(t.landing, t.at);
    std::vector<float> gains;
    for (const FallGroups::Group& g : groups.Close(GetParam().closeAt)) gains.push_back(g.gain);
    ASSERT_EQ(gains.size(), GetParam().gains.size());
    for (std::size_t i = 0; i < gains.size(); ++i) EXPECT_FLOAT_EQ(gains[i], GetParam().gains[i]);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    ScorePopups, FallGroupsTest,
    ::testing::Values(
        GroupCase{"NeighboursMakeOneGroup", {{0, {{0, 0}, 5}}, {0.1, {{2, 0}, 7}}}, 0.5, {12}},
        // Each joins the one before; the chain reaches further than one step.
        GroupCase{"AChainOfNeighbours",
                  {{0, {{0, 0}, 1}}, {0, {{2, 0}, 1}}, {0, {{4, 0}, 1}}, {0, {{6, 0}, 1}}},
                  0.5,
                  {4}},
        GroupCase{"FarApartMakeTwo", {{0, {{-5, 0}, 5}}, {0, {{5, 0}, 7}}}, 0.5, {5, 7}},
        GroupCase{
            "StillOpenWhilePiecesKeepComing", {{0, {{0, 0}, 5}}, {0.2, {{0, 1}, 5}}}, 0.4, {}},
        // A long collapse still shows as it goes.
        GroupCase{"ALongCollapseClosesAnyway",
                  {{0, {{0, 0}, 1}},
                   {0.25, {{0, 0}, 1}},
                   {0.5, {{0, 0}, 1}},
                   {0.75, {{0, 0}, 1}},
                   {1.0, {{0, 0}, 1}}},
                  FallGroups::longestSeconds,
                  {5}},
        GroupCase{"NothingAndNoNumberAddNothing",
                  {{0, {{0, 0}, 0}}, {0, {{0, 0}, -3}}, {0, {{0, 0}, kNaN}}},
                  1,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScorePopups, TheGroupStandsWhereMostOfItFell) {
    FallGroups groups;
    groups.Add({{0, 0}, 1}, 0);
    groups.Add({{2, 1}, 3}, 0);
    const std::vector<FallGroups::Group> closed = groups.Close(1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_FLOAT_EQ(closed[0].centre.x, 1.5f);
    EXPECT_FLOAT_EQ(closed[0].bounds.y + closed[0].bounds.height, 1);
}

TEST(ScorePopups, TextFollowsTheShortSideAndGrowsWithTheFall) {
    EXPECT_EQ(ScorePopups::TextFor(12.4f), "+12");
    EXPECT_EQ(ScorePopups::TextFor(12.6f), "+13");
    const float gain = ScorePopups::popupGain;
    // Turning the screen keeps the size; a bigger screen draws it bigger.
    EXPECT_FLOAT_EQ(ScorePopups::FontPixels(gain, {720, 1280}),
                    ScorePopups::FontPixels(gain, {1280, 720}));
    EXPECT_FLOAT_EQ(ScorePopups::FontPixels(gain, {1920, 1080}),
                    1.5f * ScorePopups::FontPixels(gain, {1280, 720}));
    EXPECT_GT(ScorePopups::FontPixels(10 * gain, {1920, 1080}),
              ScorePopups::FontPixels(gain, {1920, 1080}));
    EXPECT_LE(ScorePopups::FontPixels(1e9f, {1920, 1080}),
              ScorePopups::largestScale * ScorePopups::FontPixels(gain, {1920, 1080}));
}

}  // namespace

/*
 * Checks the parser that turns a text script of timed input commands into a list of events. One
 * test feeds it a script with every command and reads the events back in frame order; the
 * parameterised test feeds it faulty scripts and compares the whole error message, including the
 * line number.
 */
#include "engine/input/input_script.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

// The script is deliberately out of order, and holds a comment, a blank line and a trailing
// comment. Its eleven lines give nine events, sorted by frame.
TEST(InputScript, ParsesEveryCommandAndSortsByFrame) {
    auto parsed = ParseInputScript(
        "# a comment line\n"
        "\n"
        "10 press 100 200   # trailing comment\n"
        "3 tap Play Button\n"
        "12 move 110.5 -3\n"
        "13 release\n"
        "3 wheel -0.1\n"
        "20 pinch 900 540 1000 540 800 540 1100 540 30\n"
        "21 wait Scene 7 Download\n"
        "22 waitgone LoadingAnimation\n"
        "23 end\n");
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    const auto& e = parsed.Value();
    ASSERT_EQ(e.size(), 9u);
    // Frame 3 holds two lines, kept in the order written.
    EXPECT_EQ(e[0].kind, ScriptEvent::Kind::TAP);
    EXPECT_EQ(e[0].target, "Play Button");
    EXPECT_EQ(e[0].line, 4);
    EXPECT_EQ(e[1].kind, ScriptEvent::Kind::WHEEL);
    EXPECT_FLOAT_EQ(e[1].wheel, -0.1f);
    EXPECT_EQ(e[2].kind, ScriptEvent::Kind::PRESS);
    EXPECT_EQ(e[2].position, (Vec2{100, 200}));
    // Coordinates may be fractional and negative.
    EXPECT_EQ(e[3].position, (Vec2{110.5f, -3}));
    EXPECT_EQ(e[4].kind, ScriptEvent::Kind::RELEASE);
    EXPECT_EQ(e[5].kind, ScriptEvent::Kind::PINCH);
    // A pinch lists both fingers' starting points, then both end points, then its length in
    // frames. Here the fingers go from 100 apart to 300 apart.
    EXPECT_EQ(e[5].from[1], (Vec2{1000, 540}));
    EXPECT_EQ(e[5].to[0], (Vec2{800, 540}));
    EXPECT_EQ(e[5].frames, 30);
    EXPECT_EQ(e[6].kind, ScriptEvent::Kind::WAIT);
    // The rest of the line is the target, so spaces and digits belong to the name.
    EXPECT_EQ(e[6].target, "Scene 7 Download");
    EXPECT_EQ(e[7].kind, ScriptEvent::Kind::WAIT_GONE);
    EXPECT_EQ(e[7].target, "LoadingAnimation");
    EXPECT_EQ(e[8].kind, ScriptEvent::Kind::END);
}

struct BadScript {
    const char* text;
    const char* message;  // the whole error, line number first
};
// The script in quotes, its line breaks escaped so the case stays on one line.
void PrintTo(const BadScript& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.text);
}

class BadScripts : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, ReportTheLineAndTheReason) {
    auto parsed = ParseInputScript(GetParam().text);
    // Must stop the test on failure, since there is an error message to read only when parsing
    // failed.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.ErrorMessage(), GetParam().message);
}

// The first case has a valid line before the bad one, to show that the right line is named.
// Surplus arguments are refused just like missing ones, and "nan" is refused although common
// number parsers accept it. A comment is removed before arguments are checked, so a tap followed
// by nothing else has no target.
INSTANTIATE_TEST_SUITE_P(
    Input, BadScripts,
    ::testing::Values(
        BadScript{"1 press 1 2\n2 jump 3 4\n",
                  "line 2: unknown command 'jump' (expected press, move, release, tap, wheel, "
                  "pinch, wait, waitgone or end)"},
        BadScript{"1 wait", "line 1: expected <frame> wait <objectName>"},
        BadScript{"1 end now", "line 1: expected <frame> end"},
        BadScript{"# header\n\n0 release\n",
                  "line 3: the frame number must be a whole number from 1, not '0'"},
        BadScript{"x press 1 2", "line 1: the frame number must be a whole number from 1, not 'x'"},
        BadScript{"1 press 1", "line 1: expected <frame> press <x> <y>"},
        BadScript{"1 press 1 2 3", "line 1: expected <frame> press <x> <y>"},
        BadScript{"1 move 1 abc", "line 1: 'abc' is not a number"},
        BadScript{"1 move 1 nan", "line 1: 'nan' is not a number"},
        BadScript{"1 release now", "line 1: expected <frame> release"},
        BadScript{"1 tap", "line 1: expected <frame> tap <objectName>"},
        BadScript{"1 tap   # only a comment", "line 1: expected <frame> tap <objectName>"},
        BadScript{"4", "line 1: a command must follow the frame number"},
        BadScript{"1 pinch 0 0 1 1 2 2 3 3 0",
                  "line 1: the pinch's frame count must be a whole number from 1, not '0'"},
        BadScript{"1 pinch 0 0 1 1 2 2 3 3",
                  "line 1: expected <frame> pinch <x0> <y0> <x1> <y1> <x0'> <y0'> <x1'> <y1'> "
                  "<frames>"}));

}  // namespace
}  // namespace engine

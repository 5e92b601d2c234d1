/*
 * Checks how ParseOptions turns an argument list into Options, and the exact message it gives when
 * it refuses one. Every call parses its own list from scratch, so flags from one call do not carry
 * over to the next, even where a test reuses the same variable. Accepted lines are checked field
 * by field, while refused lines sit in a table that feeds one parameterized test. The help text is
 * checked against a handwritten list of flags.
 */
#include "app/smashwick/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace smashwick {
namespace {

TEST(Options, EveryFlagWithSpaceOrEqualsValues) {
    // A value may be the next argument or follow an equals sign; both forms are mixed here in one
    // line.
    auto parsed = ParseOptions({"--headless", "--frames", "90", "--data-dir=/tmp/d", "--script",
                                "s.txt", "--screenshot", "a.png", "--report=r.json"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    const Options& o = parsed.Value();
    EXPECT_TRUE(o.headless);
    EXPECT_FALSE(o.realtime);
    EXPECT_EQ(o.frames, 90);
    EXPECT_TRUE(o.framesGiven);
    EXPECT_EQ(o.dataDir->string(), "/tmp/d");
    EXPECT_EQ(o.script->string(), "s.txt");
    EXPECT_EQ(o.screenshot->string(), "a.png");
    EXPECT_EQ(o.report->string(), "r.json");
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.screen);
    EXPECT_FALSE(o.scene);

    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);

    // "Log Cabin" is a single argument, as a shell passes a quoted name, so its space must
    // survive. The size splits at the x into 720 and 1280.
    parsed = ParseOptions({"--screen", "Demo", "--scene=Log Cabin", "--size", "720x1280"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_EQ(parsed.Value().screen, "Demo");
    EXPECT_EQ(parsed.Value().scene, "Log Cabin");
    EXPECT_EQ(parsed.Value().width, 720);
    EXPECT_EQ(parsed.Value().height, 1280);

    // The trailing slash is dropped from the stored origin.
    parsed = ParseOptions({"--server", "http://127.0.0.1:8787/"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_EQ(parsed.Value().server, "http://127.0.0.1:8787");
    EXPECT_EQ(parsed.Value().seed, 1u);
    parsed = ParseOptions({"--seed", "42"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_EQ(parsed.Value().seed, 42u);
    parsed = ParseOptions({"--buy-scene=Log Cabin"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_EQ(parsed.Value().buyScene, "Log Cabin");
    parsed = ParseOptions({"--headless", "--realtime"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_TRUE(parsed.Value().realtime);
}

TEST(Options, DefaultsWithoutFlags) {
    auto parsed = ParseOptions({});
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed.Value().headless);
    // framesGiven tells this default apart from the same number typed with --frames.
    EXPECT_EQ(parsed.Value().frames, kDefaultFrames);
    EXPECT_FALSE(parsed.Value().framesGiven);
}

struct BadLine {
    std::vector<std::string> args;
    std::string message;
};
// The command line, as it would be typed.
void PrintTo(const BadLine& c, std::ostream* out) {
    // A space goes before each argument but the first. GoogleTest calls this to show the parameter
    // of a failing case.
    for (std::size_t i = 0; i < c.args.size(); ++i) *out << (i ? " " : "") << c.args[i];
}

class BadOptions : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadOptions, AreRefusedWithAClearMessage) {
    auto parsed = ParseOptions(GetParam().args);
    ASSERT_FALSE(parsed);
    // The whole text is compared, so rewording a message in the parser means changing the table
    // below too.
    EXPECT_EQ(parsed.ErrorMessage(), GetParam().message);
}

// The long --frames value, about 1e20, is beyond even an unsigned 64-bit integer (about 1.8e19),
// so it must be refused rather than wrapped or clamped. In 720x12800 only the height breaks the
// 8192 limit, which shows that both sides are checked.
INSTANTIATE_TEST_SUITE_P(
    App, BadOptions,
    ::testing::Values(
        BadLine{{"--fast"}, "unknown flag '--fast' (see --help)"},
        BadLine{{"level1"}, "unexpected argument 'level1' (see --help)"},
        BadLine{{"--frames"}, "--frames needs a value: --frames N"},
        BadLine{{"--frames", "0"}, "--frames needs a whole number from 1, not '0'"},
        BadLine{{"--frames", "12x"}, "--frames needs a whole number from 1, not '12x'"},
        BadLine{{"--frames", "99999999999999999999"},
                "--frames needs a whole number from 1, not '99999999999999999999'"},
        BadLine{{"--report="}, "--report needs a non-empty FILE"},
        BadLine{{"--headless=yes"}, "--headless takes no value"},
        BadLine{{"--realtime=1"}, "--realtime takes no value"},
        BadLine{{"--size", "720"},
                "--size needs WIDTHxHEIGHT in pixels, each 64 to 8192, not '720'"},
        BadLine{{"--size", "720x12800"},
                "--size needs WIDTHxHEIGHT in pixels, each 64 to 8192, not '720x12800'"},
        BadLine{{"--size", "720x1280px"},
                "--size needs WIDTHxHEIGHT in pixels, each 64 to 8192, not '720x1280px'"},
        BadLine{{"--seed", "-1"}, "--seed needs a whole number from 0, not '-1'"},
        BadLine{{"--server", "127.0.0.1:8787"},
                "--server needs an origin such as http://127.0.0.1:8787, not '127.0.0.1:8787'"},
        BadLine{
            {"--server", "http://h:1/?ns=game"},
            "--server needs an origin such as http://127.0.0.1:8787, not 'http://h:1/?ns=game'"}));

TEST(Options, HelpNamesEveryFlag) {
    std::string help = HelpText();
    // The two leading spaces match an indented entry, so "--scene" is not satisfied by the tail of
    // "--buy-scene".
    for (const char* flag : {"--headless", "--realtime", "--frames", "--data-dir", "--script",
                             "--screenshot", "--report", "--size", "--screen", "--scene",
                             "--buy-scene", "--server", "--seed", "--help"})
        EXPECT_NE(help.find(std::string("  ") + flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace smashwick

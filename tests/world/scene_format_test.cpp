/*
 * Pins down the text form of a scene, in which each line is one block of seven fields separated by
 * bars. Writing goes from NameField and FormatNumber to EncodeLine; reading goes from SplitLines
 * to ParseLine and ParseNumber, which refuse bad input with a reason instead of repairing it.
 * CheckShared judges a whole text and adds rules that one line cannot show: known templates, no
 * overlaps and a limit on blocks. The functions are called without any set-up, and error texts are
 * compared literally, so rewording a message breaks tests.
 */
#include "world/scene_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

TEST(SceneFormatTest, NumbersAreWrittenInTheGeneralFormatWithSevenDigits) {
    // Seven significant digits are kept, so 12345678 is rounded to 1.234568E+07 while 1234567
    // still fits plainly. Small values switch to an exponent between 0.0001 and 0.00001, the
    // exponent has a sign and at least two digits, and negative zero loses its sign.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.00001f, "1E-05"},   {0.0001f, "0.0001"},      {1234567.0f, "1234567"},
        {12345678.0f, "1.234568E+07"}, {-3.5f, "-3.5"},  {0.5f, "0.5"},
        {2.25f, "2.25"},       {1e15f, "1E+15"},         {0.0f, "0"},
        {-0.0f, "0"},          {1.0f, "1"},              {0.1f, "0.1"},
        {-4.246f, "-4.246"},   {0.70710678f, "0.7071068"}, {1e-30f, "1E-30"},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneFormat::FormatNumber(c.value), c.text) << c.text;
}

TEST(SceneFormatTest, TheReaderTakesWhatTheFloatParserTakes) {
    // Commas may group digits before the decimal point, and surrounding white space is ignored,
    // including the carriage return left by CR LF line ends.
    const struct {
        const char* text;
        float value;
    } accepted[] = {
        {"2.25", 2.25f}, {"  -3.5\t", -3.5f}, {"+4", 4}, {"1E-05", 0.00001f}, {"1e+15", 1e15f},
        {"1,234.5", 1234.5f}, {"1,000,000", 1e6f}, {".5", 0.5f}, {"7.", 7}, {"-0", 0},
        {"0.7071068\r", 0.7071068f},
    };
    for (const auto& c : accepted) {
        std::optional<float> value = SceneFormat::ParseNumber(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_FLOAT_EQ(*value, c.value) << c.text;
    }
    // Words for infinity and not-a-number are refused, and so is 1e99, which is too large for a
    // float. A comma after the point or before the first digit is refused as well.
    for (const char* refused : {"", "  ", "abc", "nan", "NaN", "inf", "-Infinity", "1e99", "0x10",
                                "1 2", "1.5,0", ",5", "--1", "+-1", "1.2.3", "1e", "2,25;", "-",
                                "1e5e5"}) {
        EXPECT_FALSE(SceneFormat::ParseNumber(refused)) << '"' << refused << '"';
    }
}

TEST(SceneFormatTest, TheExampleBlockIsWrittenAsTheFormatShowsIt) {
    // Fields in order: name, rotation w and z, scale x and y, position x and y. The clone suffix
    // becomes the space after Rock, which reading drops again.
    SceneLine line{SceneFormat::NameField("Rock(Clone)"), 1, 0, 2, 0.5f, -3.5f, 2.25f};
    EXPECT_EQ(SceneFormat::EncodeLine(line), "Rock |1|0|2|0.5|-3.5|2.25");

    engine::Result<SceneLine> read = SceneFormat::ParseLine("Rock |1|0|2|0.5|-3.5|2.25");
    ASSERT_TRUE(read) << read.ErrorMessage();
    EXPECT_EQ(read.Value().templateName, "Rock");
    EXPECT_EQ(read.Value().scaleX, 2);
    EXPECT_EQ(read.Value().scaleY, 0.5f);
    EXPECT_EQ(read.Value().positionX, -3.5f);
    EXPECT_EQ(read.Value().positionY, 2.25f);
}

TEST(SceneFormatTest, EveryCloneSuffixBecomesOneSpace) {
    EXPECT_EQ(SceneFormat::NameField("Plank(Clone)(Clone)"), "Plank  ");
    EXPECT_EQ(SceneFormat::NameField("Crate"), "Crate");
    engine::Result<SceneLine> read = SceneFormat::ParseLine("Plank  |1|0|1|1|0|0");
    ASSERT_TRUE(read);
    EXPECT_EQ(read.Value().templateName, "Plank");
}

TEST(SceneFormatTest, LinesThatHoldNoSensibleBlockAreRefusedWithTheReason) {
    // A leading space counts as a missing name, whereas trailing ones are dropped. Scales may be
    // negative but not 0, and their size may reach 100. Both refused positions lie 1001 from (0,
    // -250); the accepted (0, 750) below lies exactly 1000 from it.
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Rock|1|0|1|1|0", "6 fields instead of 7"},
        {"Rock|1|0|1|1|0|0|0", "8 fields instead of 7"},
        {"Rock", "1 fields instead of 7"},
        {"|1|0|1|1|0|0", "no template name"},
        {" Rock|1|0|1|1|0|0", "no template name"},
        {"Rock|1|0|x|1|0|0", "scale x \"x\" is not a number"},
        {"Rock|1|0|1|1|0|", "position y \"\" is not a number"},
        {"Rock|nan|0|1|1|0|0", "rotation w \"nan\" is not a number"},
        {"Rock|1|0|0|1|0|0", "scale 0 is outside"},
        {"Rock|1|0|1|-101|0|0", "scale -101 is outside"},
        {"Rock|1|0|1|1|0|751", "position (0, 751) is outside the world"},
        {"Rock|1|0|1|1|-1001|-250", "outside the world"},
    };
    for (const auto& c : cases) {
        engine::Result<SceneLine> read = SceneFormat::ParseLine(c.line);
        ASSERT_FALSE(read) << c.line;
        EXPECT_NE(read.ErrorMessage().find(c.reason), std::string::npos)
            << c.line << " -> " << read.ErrorMessage();
    }
    // The edges themselves are still a world.
    EXPECT_TRUE(SceneFormat::ParseLine("Rock|1|0|-100|100|0|750"));
}

TEST(SceneFormatTest, SplittingKeepsLineNumbers) {
    auto lines = SceneFormat::SplitLines("a\n\nb\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines[3], "");
}

}  // namespace

// What the server lets players share: exactly what the game would load, line by line.
TEST(SceneFormatTest, OnlyScenesTheGameLoadsWholeMayBeShared) {
    const std::string crate = "Crate|1|0|1|1|0|2";
    struct Case {
        const char* name;
        std::string text;
        const char* errorFragment;  // nullptr: accepted
    };
    const Case cases[] = {
        {"one block", crate, nullptr},
        {"blank lines and CR line ends", crate + "\r\n\n" + crate + "\n", "line 3: overlaps"},
        {"blocks that touch", crate + "\nCrate|1|0|1|1|1|2\r\n\nCrate|1|0|1|1|0|3\n", nullptr},
        {"clone suffix spaces", "Log  |1|0|1|1|0|3", nullptr},
        {"no blocks", "\n\n", "no blocks"},
        {"unknown template", crate + "\nTank|1|0|1|1|0|2", "line 2: no block template"},
        {"six fields", "Crate|1|0|1|1|0", "line 1: 6 fields"},
        {"a scale of zero", "Rock|1|0|0|1|0|2", "scale"},
        {"outside the world", "Plank|1|0|1|1|5000|2", "outside the world"},
        {"not a number", "Crate|1|0|1|1|nan|2", "not a number"},
    };
    for (const Case& c : cases) {
        engine::Status status = SceneFormat::CheckShared(c.text);
        if (!c.errorFragment) {
            EXPECT_TRUE(status) << c.name << ": " << status.ErrorMessage();
        } else {
            ASSERT_FALSE(status) << c.name;
            EXPECT_NE(status.ErrorMessage().find(c.errorFragment), std::string::npos)
                << c.name << ": " << status.ErrorMessage();
        }
    }
    std::string tooMany;
    // The <= makes one line more than allowed. Crates fill rows of 100 at whole coordinates (i =
    // 5000 lands on (0, 50)), so they touch without overlapping and their number is the only
    // reason to refuse them.
    for (std::size_t i = 0; i <= SceneFormat::maximumLines; ++i)
        tooMany += SceneFormat::EncodeLine({"Crate", 1, 0, 1, 1, float(i % 100), float(i / 100)}) + "\n";
    engine::Status status = SceneFormat::CheckShared(tooMany);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.ErrorMessage(), "more than 5000 blocks");
}
// clang-format on

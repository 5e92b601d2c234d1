// The developer tools' flags.
#include <gtest/gtest.h>

#include "app/smashwick/options.h"

namespace {

using smashwick::ParseOptions;

TEST(DeveloperToolsOptions, FlagsAreOffUnlessGiven) {
    // A parsed result converts to bool, and Value() is read only after that check has passed. The
    // workTime field is checked for presence, not for its text: without the flag it holds no name.
    auto plain = ParseOptions({"--headless"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain.Value().trackWorkTime);
    EXPECT_FALSE(plain.Value().workTime);
    EXPECT_FALSE(plain.Value().debugOverlay);
}

TEST(DeveloperToolsOptions, TheThreeFlags) {
    // The braces and the space in the name belong to one argument and must come through unchanged.
    auto parsed = ParseOptions({"--track-work-time", "--work-time", "{ZOR 2}", "--debug-overlay"});
    ASSERT_TRUE(parsed) << parsed.ErrorMessage();
    EXPECT_TRUE(parsed.Value().trackWorkTime);
    EXPECT_EQ(parsed.Value().workTime, "{ZOR 2}");
    EXPECT_TRUE(parsed.Value().debugOverlay);
    EXPECT_EQ(ParseOptions({"--work-time=Other"}).Value().workTime, "Other");
}

TEST(DeveloperToolsOptions, WorkTimeNeedsAProjectAndSwitchesTakeNoValue) {
    // A flag that takes a name is refused both when the line ends after it and when nothing
    // follows the equals sign.
    EXPECT_FALSE(ParseOptions({"--work-time"}));
    EXPECT_FALSE(ParseOptions({"--work-time="}));
    EXPECT_FALSE(ParseOptions({"--debug-overlay=yes"}));
    EXPECT_FALSE(ParseOptions({"--track-work-time=1"}));
}

TEST(DeveloperToolsOptions, TheHelpListsThem) {
    const std::string help = smashwick::HelpText();
    // Searching for "--work-time NAME" with its placeholder also checks that the help shows the
    // flag takes a value.
    for (const char* flag : {"--track-work-time", "--work-time NAME", "--debug-overlay"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
}

}  // namespace

// One headless game per tool: the real program on the "World" screen with a built-in building,
// a script that chooses the tool in the bar and uses it, and the run's report. Every explosive
// (and the meteor, which smashes by its mass) must leave destruction behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "testsupport/temp_folder.h"

namespace {

struct Game {
    const char* script;  // tests/data/scripts/<script>.txt
    int frames;
    bool destroys;  // whether the tool must leave destruction behind
};
void PrintTo(const Game& game, std::ostream* out) {
    *out << game.script;
}

const Game kGames[] = {
    {"bomb", 480, true},     {"proximity_bomb", 420, true}, {"remote_bomb", 600, true},
    {"dynamite", 480, true}, {"mega_dynamite", 480, true},  {"nuke", 480, true},
    {"meteor", 720, true},   {"ufo", 660, false},           {"basketball", 420, false},
};

class ScriptedGameTest : public ::testing::TestWithParam<Game> {};

TEST_P(ScriptedGameTest, TheToolDoesItsWorkOnABuilding) {
    const Game& game = GetParam();
    const std::filesystem::path binary = SMASHWICK_BINARY_DIR "/app/smashwick/smashwick";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "the game program is not built";
    testsupport::TempFolder folder;
    const std::filesystem::path report = folder / "report.json";
    const std::string command =
        "'" + binary.string() + "' --headless --screen World --scene Pyramid --frames " +
        std::to_string(game.frames) + " --data-dir '" + folder.Path().string() + "' --script '" +
        SMASHWICK_SOURCE_DIR "/tests/data/scripts/" + game.script + ".txt' --report '" +
        report.string() + "' > '" + (folder / "out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream out(folder / "out.txt");
    const std::string printed((std::istreambuf_iterator<char>(out)), {});
    ASSERT_EQ(status, 0) << printed;
    std::ifstream in(report);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "no report";
    ASSERT_TRUE(json.contains("destruction")) << json.dump();
    const double destruction =
        json["destruction"].is_number() ? json["destruction"].get<double>() : 0;
    std::printf("%s: destruction %.1f\n", game.script, destruction);
    RecordProperty("destruction", std::to_string(destruction));
    if (game.destroys) {
        EXPECT_GT(destruction, 0) << json.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ScriptedGameTest, ::testing::ValuesIn(kGames),
                         [](const ::testing::TestParamInfo<Game>& info) {
                             return std::string(info.param.script);
                         });

}  // namespace

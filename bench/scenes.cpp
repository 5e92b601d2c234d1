// Loading a big scene in one frame: 2,000 blocks read from text and instantiated with the real
// block templates (bodies and colliders included), as the scene manager does on a scene change.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "world/assets.h"
#include "world/scene_format.h"
#include "world/scene_format_overlaps.h"
#include "world/tobrack_made_scene.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

// A wall of 40 x 50 blocks, every kind of the palette in turn.
std::string BigSceneText() {
    const char* kinds[] = {"Crate", "ConcreteBlock", "Crate", "Rock"};
    std::string text;
    for (int row = 0; row < 50; ++row) {
        for (int column = 0; column < 40; ++column) {
            SceneLine line{kinds[(row + column) % 4], 1, 0, 1, 1, -20.0f + column * 1.002f,
                           -4.498f + row * 1.002f};
            text += SceneFormat::EncodeLine(line) + "\n";
        }
    }
    return text;
}

// A runtime with physics and the block templates, where scenes load their blocks.
struct BlockStage {
    BlockStage() {
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        assets->materialPrefabs = content::RegisterBlockTemplates();
        runtime.EndBuild();
        runtime.CreateObject("MaterialHolder");
    }
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
};

void BM_LoadScene2000Blocks(benchmark::State& state) {
    BlockStage stage;
    engine::Runtime& runtime = stage.runtime;
    TobrackMadeScene scene(std::make_shared<const TextAsset>(TextAsset{"Big", BigSceneText()}));

    for (auto _ : state) {
        scene.Load();
        state.PauseTiming();
        for (engine::Object* block : engine::FindObjectsWithTag("Material")) engine::Destroy(block);
        runtime.Frame(1.0 / 60);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LoadScene2000Blocks)->Unit(benchmark::kMillisecond);

// The shared scene that froze its players: 5,000 crates at one point. The loader now makes the
// first and refuses (and logs) the rest; this is the load, the frame that follows and the log.
void BM_LoadScene5000AtOnePoint(benchmark::State& state) {
    BlockStage stage;
    engine::Runtime& runtime = stage.runtime;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "Crate |1|0|1|1|0|0\n";
    TobrackMadeScene scene(std::make_shared<const TextAsset>(TextAsset{"Pile", text}));
    for (auto _ : state) {
        scene.Load();
        runtime.Frame(1.0 / 60);
        state.PauseTiming();
        for (engine::Object* block : engine::FindObjectsWithTag("Material")) engine::Destroy(block);
        runtime.Frame(1.0 / 60);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadScene5000AtOnePoint)->Unit(benchmark::kMillisecond);

void BM_ParseLines2000(benchmark::State& state) {
    const std::string text = BigSceneText();
    for (auto _ : state) {
        std::size_t good = 0;
        for (std::string_view line : SceneFormat::SplitLines(text))
            if (!line.empty() && SceneFormat::ParseLine(line)) ++good;
        benchmark::DoNotOptimize(good);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ParseLines2000)->Unit(benchmark::kMicrosecond);

// The floor the parser is measured against: the same text read with nothing but from_chars,
// straight from the text, no checks, no copies.
void BM_FromCharsFloor2000(benchmark::State& state) {
    const std::string text = BigSceneText();
    for (auto _ : state) {
        float sum = 0;
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        while (at < end) {
            while (at < end && *at != '|') ++at;  // the template name
            for (int field = 0; field < 6 && at < end; ++field) {
                float value = 0;
                at = std::from_chars(at + 1, end, value).ptr;
                sum += value;
            }
            while (at < end && *at != '\n') ++at;
            ++at;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FromCharsFloor2000)->Unit(benchmark::kMicrosecond);

// The overlap check at the line limit, on the blocks already read: a wall of 5,000 blocks a hair
// apart (all kept), 5,000 at one point (all but the first refused), a tower of 5,000 each half
// inside the one below (every other one refused), and 5,000 long thin planks side by side at 45 degrees, whose bounding
// boxes all overlap while the planks do not (all kept, each checked against every earlier one:
// the check's worst case).
std::vector<SceneLine> Pile(int kind) {
    std::vector<SceneLine> lines;
    for (int i = 0; i < 5000; ++i) {
        switch (kind) {
            case 0: lines.push_back({"Crate", 1, 0, 1, 1, -50 + (i % 100) * 1.002f, (i / 100) * 1.002f}); break;
            case 1: lines.push_back({"Crate", 1, 0, 1, 1, 0, 0}); break;
            case 2: lines.push_back({"Crate", 1, 0, 1, 1, 0, i * 0.5f}); break;
            default:
                lines.push_back({"Plank", 0.9238795f, 0.3826834f, 5, 0.04f, i * 0.02f, -i * 0.02f});
        }
    }
    return lines;
}

void BM_Overlaps5000(benchmark::State& state) {
    const std::vector<SceneLine> lines = Pile(static_cast<int>(state.range(0)));
    std::size_t kept = 0;
    for (auto _ : state) {
        SceneOverlaps overlaps;
        for (std::size_t i = 0; i < lines.size(); ++i) overlaps.Add(lines[i], i + 1);
        kept = overlaps.Size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_Overlaps5000)
    ->ArgName("wall_point_tower_slivers")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond);

// The server's whole upload check of the 5,000-block wall: reading, templates and overlaps.
void BM_CheckShared5000(benchmark::State& state) {
    std::string text;
    for (const SceneLine& line : Pile(0)) text += SceneFormat::EncodeLine(line) + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(SceneFormat::CheckShared(text));
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CheckShared5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
// clang-format on

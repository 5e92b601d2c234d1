// The side-by-side blast: the same program natively (bench_blast_frames) and as wasm in node
// (make web builds build/web-build/bench/blast_frames.js; node 18 and later need
// --no-experimental-fetch to let it read its .wasm from the disk), so the two numbers come from one
// run of one machine. On the largest built-in scene (Wall): the frames of the 3 s after a mega
// dynamite at its foot and a second of settled frames before it, game and physics without the
// picture, five fresh worlds. Prints one JSON line; no Google Benchmark, which has no wasm build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "bench/play_world.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    constexpr int kWorlds = 5;
    std::vector<double> settledMeans, blastMeans, blastWorst;
    std::vector<double> all;
    std::string scene;
    for (int w = 0; w < kWorlds; ++w) {
        bench::PlayWorld world;
        const auto largest = bench::LargestBuiltInScene();
        scene = largest->name;
        DestructionSceneManager::LoadScene(largest);
        world.Run(4);  // the drag steps are over and the building has come to rest
        auto time = [&](int frames) {
            std::vector<double> ms;
            for (int f = 0; f < frames; ++f) {
                const auto start = std::chrono::steady_clock::now();
                world.runtime.Frame(1.0 / 60);
                ms.push_back(std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
            }
            return ms;
        };
        const std::vector<double> settled = time(60);
        bench::SetOffMegaDynamite();
        const std::vector<double> blast = time(180);
        settledMeans.push_back(std::accumulate(settled.begin(), settled.end(), 0.0) /
                               settled.size());
        blastMeans.push_back(std::accumulate(blast.begin(), blast.end(), 0.0) / blast.size());
        blastWorst.push_back(*std::max_element(blast.begin(), blast.end()));
        all.insert(all.end(), blast.begin(), blast.end());
    }
    std::sort(all.begin(), all.end());
    std::printf(
        "{\"scene\": \"%s\", \"settled_mean_ms\": %.4f, \"blast_mean_ms\": %.4f, "
        "\"blast_p99_ms\": %.4f, \"blast_max_ms\": %.4f}\n",
        scene.c_str(), Median(settledMeans), Median(blastMeans),
        all[std::min(all.size() - 1, all.size() * 99 / 100)], Median(blastWorst));
    return 0;
}

// smashwick-bake: settles the built-in buildings under the game's own physics and renders their
// thumbnails. scripts/make-scenes.py stacks the blocks with small gaps; loaded as they are, the
// stacks sink into their contacts (Box2D keeps a linear slop per contact) and the player would
// start every scene with destruction on the counter. Baking loads each scene into the real world,
// lets it come to rest and writes the resting poses back, so a baked scene starts where it stays.
//
//   smashwick-bake settle FILE.txt...            rewrites each scene with its settled poses
//   smashwick-bake check FILE.txt...             loads each scene and reports how still it stands
//   smashwick-bake thumbnail FILE.txt OUT.png [W H]   one picture of the building (400 x 260)
//   smashwick-bake thumbnails DIR OUTDIR         a thumbnail for every DIR/*.txt, named alike
//   smashwick-bake screenshot FILE.txt OUT.png [SECONDS]   the building on the island at
//                                                1920 x 1080, SECONDS after its load (3)
//
// Exit codes: 0 done, 1 a scene failed (blocks lost, a file not written), 2 bad arguments.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "content/sky.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "testsupport/temp_folder.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/material.h"
#include "world/tobrack_made_scene.h"

namespace {

namespace fs = std::filesystem;
using engine::Vec2;

constexpr double kFrame = 1.0 / 60;
// The drag steps of a load end here; from then on the building stands on its own.
constexpr double kDragSeconds = 2.5;
// Settling runs until every block sleeps, at least this long after the drag steps, at most
// kSettleLimit in all.
constexpr double kSettleMinimum = 3;
constexpr double kSettleLimit = 40;
constexpr double kCheckSeconds = 15;

constexpr int kThumbnailWidth = 400;
constexpr int kThumbnailHeight = 260;
// Thumbnails are drawn this many times larger and averaged down, which smooths the block edges
// that the software renderer draws with point sampling.
constexpr int kSupersample = 3;

// One headless play world: the island, the block templates, a scene manager, and a renderer
// when pictures are wanted. The data directory is a scratch folder, so the player's settings
// are never touched.
class Stage {
  public:
    explicit Stage(Vec2 pictureSize = {}) {
        engine::DataDirectory::Set(scratch_.Path());
        engine::Settings::Open(scratch_ / "settings.txt");
        engine::Device::Seed(7);
        // Settling contacts are gentle; a thumbnail must not show debris either way.
        MaterialFeedback::playSound = [](const std::string&, float) {};
        MaterialFeedback::summonParticle = [](Vec2, float, float) -> engine::Object* {
            return nullptr;
        };
        GameRules::Init();
        // A stage made before this one leaves its scene current; the new manager must not load
        // it again (its drag steps would run beside the next load's).
        GameRules::currentScene = nullptr;
        if (pictureSize.x > 0) {
            auto renderer = engine::Renderer::CreateHeadless(static_cast<int>(pictureSize.x),
                                                             static_cast<int>(pictureSize.y));
            if (!renderer) {
                std::fprintf(stderr, "No headless renderer: %s\n", renderer.ErrorMessage().c_str());
                std::exit(1);
            }
            // The renderer joins the frame only for the picture: drawing every settling frame in
            // software would take most of the run.
            renderer_ = std::move(renderer.Value());
            engine::Object* cameraObject = runtime_.CreateObject("Main Camera");
            cameraObject->tag = "MainCamera";
            cameraObject->transform().SetPosition({0, 2, -10});
            camera_ = cameraObject->AddComponent<engine::Camera>();
            content::CreateSky();
        }
        content::BuildWorld();
        engine::Object* object = runtime_.CreateObject("Assets");
        runtime_.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        assets->materialPrefabs = content::RegisterBlockTemplates();
        runtime_.EndBuild();
        runtime_.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
        Frames(1);
    }

    ~Stage() {
        if (drawing_) runtime_.RemoveSystem(renderer_.get());
    }

    // Loads the scene file as the play screen loads a built-in scene; false when it has no
    // block or a line was refused.
    bool Load(const fs::path& file) {
        auto scene = DestructionSceneManager::SceneFromArgument(file.string());
        if (!scene) {
            std::fprintf(stderr, "%s: %s\n", file.string().c_str(), scene.ErrorMessage().c_str());
            return false;
        }
        DestructionSceneManager::LoadScene(scene.Value());
        loadedAt_ = engine::Time::time();
        Frames(1);  // the blocks start and take their start heights
        blocks_.clear();
        for (Material* block : GameRules::FindBlocks()) blocks_.emplace_back(block);
        const std::string& text = static_cast<TobrackMadeScene&>(*scene.Value()).Text().text;
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (blocks_.empty() || blocks_.size() != lines) {
            std::fprintf(stderr, "%s: %zu lines but %zu blocks\n", file.string().c_str(), lines,
                         blocks_.size());
            return false;
        }
        return true;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime_.Frame(kFrame);
    }
    // Runs frames until `seconds` have passed since the load.
    void RunUntil(double seconds) {
        while (SinceLoad() < seconds - 1e-9) Frames(1);
    }
    double SinceLoad() const { return engine::Time::time() - loadedAt_; }

    // The blocks in the order of the scene's lines; null for a block that is gone.
    const std::vector<engine::Ref<Material>>& Blocks() const { return blocks_; }
    std::size_t Lost() const {
        return static_cast<std::size_t>(
            std::count_if(blocks_.begin(), blocks_.end(),
                          [](const auto& b) { return !b || b->object().IsBeingDestroyed(); }));
    }
    bool AllAsleep() const {
        for (const auto& block : blocks_)
            if (block && block->GetRigidbody() && block->GetRigidbody()->IsAwake()) return false;
        return true;
    }

    // Frames the camera on the building with the island's top showing below it, and starts
    // drawing.
    void FrameBuilding() {
        if (!drawing_) runtime_.AddSystem(renderer_.get());
        drawing_ = true;
        Frames(1);  // the renderer tells the camera the picture's size
        float left = std::numeric_limits<float>::max(), right = -left, top = -left;
        for (const auto& block : blocks_) {
            if (!block) continue;
            const engine::Transform& t = block->transform();
            const Vec2 p = t.Position().xy();
            // The nominal size turned by the block's rotation bounds what is drawn.
            Vec2 half{0.5f, 0.5f};
            for (const content::BlockKind& kind : content::BlockKinds())
                if (block->object().name.rfind(kind.name, 0) == 0) half = kind.size * 0.5f;
            half = {half.x * std::fabs(t.LocalScale().x), half.y * std::fabs(t.LocalScale().y)};
            const float a = t.Rotation() * engine::kDeg2Rad;
            const Vec2 extent{std::fabs(std::cos(a)) * half.x + std::fabs(std::sin(a)) * half.y,
                              std::fabs(std::sin(a)) * half.x + std::fabs(std::cos(a)) * half.y};
            left = std::min(left, p.x - extent.x);
            right = std::max(right, p.x + extent.x);
            top = std::max(top, p.y + extent.y);
        }
        const float ground = Material::worldCentre.y + Material::groundRadius;
        // A margin around the building, more of it below so the grass and the earth show.
        const float width = right - left, height = top - ground;
        const float margin = 0.08f * std::max(width, height) + 0.5f;
        const float bottom = ground - std::max(1.2f, 0.16f * std::max(width, height));
        const float aspect = camera_->Aspect();
        const float halfHeight =
            std::max((top + margin - bottom) * 0.5f, (width * 0.5f + margin) / aspect);
        // Centred across; the view's lower edge stays where the ground margin put it.
        camera_->orthographicSize = halfHeight;
        camera_->transform().SetPosition({(left + right) * 0.5f, bottom + halfHeight, -10});
        GameRules::cameraZoom = halfHeight;
    }

    engine::Image Capture() { return renderer_->Capture(); }

  private:
    testsupport::TempFolder scratch_{"smashwick-bake"};  // outlives everything that writes to it
    engine::Runtime runtime_;
    engine::PhysicsWorld physics_{runtime_};
    std::unique_ptr<engine::Renderer> renderer_;
    engine::Camera* camera_ = nullptr;
    bool drawing_ = false;
    double loadedAt_ = 0;
    std::vector<engine::Ref<Material>> blocks_;
};

// Averages each factor x factor square of pixels into one.
engine::Image Downsample(const engine::Image& big, int factor) {
    engine::Image out(big.width / factor, big.height / factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const std::uint8_t* p = big.Pixel(x * factor + i, y * factor + j);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            std::uint8_t* q = out.Pixel(x, y);
            for (int c = 0; c < 4; ++c)
                q[c] =
                    static_cast<std::uint8_t>((sum[c] + factor * factor / 2) / (factor * factor));
        }
    return out;
}

int Settle(const fs::path& file) {
    Stage stage;
    if (!stage.Load(file)) return 1;
    stage.RunUntil(kDragSeconds + kSettleMinimum);
    while (!stage.AllAsleep() && stage.SinceLoad() < kSettleLimit) stage.Frames(1);
    if (std::size_t lost = stage.Lost()) {
        std::fprintf(stderr, "%s: %zu blocks fell into the sea; the building needs fixing\n",
                     file.string().c_str(), lost);
        return 1;
    }
    float sunk = 0;
    std::string text;
    for (const auto& block : stage.Blocks()) {
        sunk = std::max(sunk, std::fabs(block->GetHeight() - block->startHeight));
        text += DestructionScene::EncodeMaterial(block->object());
        text += '\n';
    }
    engine::Status written = engine::WriteFileAtomic(file, text);
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", file.string().c_str(), written.ErrorMessage().c_str());
        return 1;
    }
    std::printf("%-24s %3zu blocks, moved at most %.4f, %s after %.1f s\n",
                file.stem().string().c_str(), stage.Blocks().size(), sunk,
                stage.AllAsleep() ? "asleep" : "STILL AWAKE", stage.SinceLoad());
    return 0;
}

// The standard a built-in scene is held to (tests/world/scene_buildings_test.cpp checks the
// same): after the drag steps no block moves more than 0.1 and the destruction stays below 1 up
// to 15 s. The first moments after a load are reported apart: the solver starts without the
// contact impulses of the settled building, so tall stacks dip briefly before they stand.
int Check(const fs::path& file) {
    Stage stage;
    if (!stage.Load(file)) return 1;
    float loadPeak = 0, peak = 0, moved = 0;
    double asleepAt = -1, calmAt = 0;
    std::vector<Vec2> settled;
    while (stage.SinceLoad() < kCheckSeconds - 1e-9) {
        stage.Frames(1);
        const bool dragging = stage.SinceLoad() < kDragSeconds - 1e-9;
        float& worst = dragging ? loadPeak : peak;
        worst = std::max(worst, GameRules::GetDestruction());
        if (GameRules::GetDestruction() >= 1) calmAt = stage.SinceLoad();
        if (asleepAt < 0 && stage.AllAsleep()) asleepAt = stage.SinceLoad();
        if (dragging) continue;
        if (settled.empty())
            for (const auto& block : stage.Blocks())
                settled.push_back(block ? block->transform().Position().xy() : Vec2{});
        for (std::size_t i = 0; i < settled.size(); ++i)
            if (const auto& block = stage.Blocks()[i])
                moved = std::max(moved, (block->transform().Position().xy() - settled[i]).Length());
    }
    char asleep[32] = "never";
    if (asleepAt >= 0) std::snprintf(asleep, sizeof asleep, "%.2f s", asleepAt);
    std::printf(
        "%-24s %3zu blocks, moved %.4f after the drag, destruction %.3f at 15 s (peak "
        "%.3f after the drag, %.3f during it, below 1 from %.2f s), asleep at %s, %zu lost\n",
        file.stem().string().c_str(), stage.Blocks().size(), moved, GameRules::GetDestruction(),
        peak, loadPeak, calmAt, asleep, stage.Lost());
    return stage.Lost() == 0 && moved <= 0.1f && peak < 1 ? 0 : 1;
}

int Picture(const fs::path& file, const fs::path& out, int width, int height, int supersample,
            double seconds = kDragSeconds + 0.5) {
    Stage stage(
        Vec2{static_cast<float>(width * supersample), static_cast<float>(height * supersample)});
    if (!stage.Load(file)) return 1;
    // The baked building is at rest from the start; the sky's tint and first stars need a moment.
    stage.RunUntil(seconds);
    stage.FrameBuilding();
    stage.Frames(2);
    engine::Image image = stage.Capture();
    if (image.Empty()) {
        std::fprintf(stderr, "%s: nothing captured\n", file.string().c_str());
        return 1;
    }
    if (supersample > 1) image = Downsample(image, supersample);
    engine::Status saved = engine::SavePngFile(image, out);
    if (!saved) {
        std::fprintf(stderr, "%s: %s\n", out.string().c_str(), saved.ErrorMessage().c_str());
        return 1;
    }
    std::printf("%s: %d x %d\n", out.string().c_str(), image.width, image.height);
    return 0;
}

std::vector<fs::path> SceneFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: smashwick-bake settle FILE.txt...\n"
                 "       smashwick-bake check FILE.txt...\n"
                 "       smashwick-bake thumbnail FILE.txt OUT.png [WIDTH HEIGHT]\n"
                 "       smashwick-bake thumbnails SCENE_DIR OUT_DIR\n"
                 "       smashwick-bake screenshot FILE.txt OUT.png [SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return Usage();
    const std::string& command = args[0];
    int failures = 0;
    if (command == "settle" || command == "check") {
        for (std::size_t i = 1; i < args.size(); ++i)
            failures += command == "settle" ? Settle(args[i]) : Check(args[i]);
    } else if (command == "thumbnail" && (args.size() == 3 || args.size() == 5)) {
        int width = kThumbnailWidth, height = kThumbnailHeight;
        if (args.size() == 5) {
            width = std::atoi(args[3].c_str());
            height = std::atoi(args[4].c_str());
            if (width < 16 || height < 16 || width > 4096 || height > 4096) return Usage();
        }
        failures += Picture(args[1], args[2], width, height, kSupersample);
    } else if (command == "thumbnails" && args.size() == 3) {
        const std::vector<fs::path> files = SceneFiles(args[1]);
        if (files.empty()) {
            std::fprintf(stderr, "%s holds no scene files\n", args[1].c_str());
            return 1;
        }
        fs::create_directories(args[2]);
        for (const fs::path& file : files)
            failures += Picture(file, fs::path(args[2]) / (file.stem().string() + ".png"),
                                kThumbnailWidth, kThumbnailHeight, kSupersample);
    } else if (command == "screenshot" && (args.size() == 3 || args.size() == 4)) {
        const double seconds = args.size() == 4 ? std::atof(args[3].c_str()) : kDragSeconds + 0.5;
        if (!(seconds >= 0 && seconds <= 600)) return Usage();
        failures += Picture(args[1], args[2], 1920, 1080, 1, seconds);
    } else {
        return Usage();
    }
    return failures == 0 ? 0 : 1;
}

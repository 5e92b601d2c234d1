/*
 * Turns the blocks in play into lines of text and such text back into blocks. SaveCurrent encodes
 * each object tagged "Material" as one line and writes them to a file in the data directory. On
 * the way back LoadText splits and checks the text, and MakeMaterial instantiates each block from
 * the template that Assets finds for its name. A line that fails costs only its own block: the
 * error travels up as a Result and the rest still loads. Both directions reach the world through
 * engine::Runtime, and without one there are no blocks to save or make.
 */
#include "world/destruction_scene.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "world/assets.h"
#include "world/scene_format.h"
#include "world/user_made_scene.h"

namespace {

constexpr const char* kHolderName = "MaterialHolder";

// A null result is a valid answer: MakeMaterial then skips the parenting step.
engine::Object* FindHolder() {
    engine::Object* holder = engine::Find(kHolderName);
    if (!holder) {
        engine::Log::Warning(std::string("No object named ") + kHolderName +
                             " in the screen; blocks stay at the root");
    }
    return holder;
}

}  // namespace

// Only the exact text "True" counts as paid. The bare scene name is the settings key, so scenes of
// the same name share one flag.
bool DestructionScene::isPaid() const {
    return engine::Settings::Instance().GetString(name) == "True";
}

void DestructionScene::isPaid(bool paid) {
    engine::Settings::Instance().SetString(name, paid ? "True" : "False");
}

// Blocks turn about z alone, so w and z are enough to describe the rotation: a quarter turn gives
// about 0.7071 for both. MakeMaterial fills x and y with 0 again.
std::string DestructionScene::EncodeMaterial(const engine::Object& block) {
    const engine::Transform& transform = block.transform();
    const engine::Quat rotation = transform.RotationQuaternion();
    const engine::Vec3 position = transform.Position();
    SceneLine line;
    line.templateName = SceneFormat::NameField(block.name);
    line.rotationW = rotation.w;
    line.rotationZ = rotation.z;
    line.scaleX = transform.LocalScale().x;
    line.scaleY = transform.LocalScale().y;
    line.positionX = position.x;
    line.positionY = position.y;
    return SceneFormat::EncodeLine(line);
}

engine::Result<std::shared_ptr<UserMadeScene>> DestructionScene::SaveCurrent(
    const std::string& name) {
    // A name that does not resolve ends the save here, before any block is encoded or any file
    // touched.
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".txt");
    if (!file) {
        engine::Log::Warning("Refused to save a scene under the name \"" + name + "\"");
        return engine::Error{"not a file name inside the data directory: " + name};
    }
    std::string text;
    // With no runtime or no tagged block the text stays empty, and an empty file is still written.
    if (engine::Runtime::Exists()) {
        for (engine::Object* block : engine::FindObjectsWithTag("Material")) {
            text += EncodeMaterial(*block);
            text += '\n';
        }
    }
    engine::Status written = engine::WriteFileAtomic(*file, text);
    if (!written) {
        engine::Log::Error("Scene '" + name + "' not saved: " + written.ErrorMessage());
        return engine::Error{written.ErrorMessage()};
    }
    return std::make_shared<UserMadeScene>(name);
}

engine::Result<engine::Object*> DestructionScene::ParseMaterial(std::string_view line) {
    return ParseMaterial(line, FindHolder());
}

// Taking the holder as an argument lets a caller look it up once for many blocks.
engine::Result<engine::Object*> DestructionScene::ParseMaterial(std::string_view text,
                                                                engine::Object* holder) {
    engine::Result<SceneLine> line = SceneFormat::ParseLine(text);
    if (!line) return engine::Error{line.ErrorMessage()};
    return MakeMaterial(line.Value(), holder);
}

engine::Result<engine::Object*> DestructionScene::MakeMaterial(const SceneLine& block,
                                                               engine::Object* holder) {
    const engine::Template* prefab =
        Assets::me ? Assets::me->FindMaterial(block.templateName) : nullptr;
    // This returns before BeginBuild, so a failed lookup leaves no build scope open.
    if (!prefab) {
        return engine::Error{Assets::me ? "no block template named \"" + block.templateName + "\""
                                        : std::string("no Assets in the screen to find \"") +
                                              block.templateName + "\""};
    }
    const engine::Quat rotation{0, 0, block.rotationZ, block.rotationW};
    engine::Runtime& runtime = engine::Runtime::Current();
    // One build scope around the whole placement, so the block's components wake with their
    // final scale and parent (its collider is made once, at the right size).
    runtime.BeginBuild();
    engine::Object* object =
        runtime.Instantiate(*prefab, {block.positionX, block.positionY, 0}, rotation.ZDegrees());
    object->transform().SetLocalScale({block.scaleX, block.scaleY});
    if (holder) object->transform().SetParent(holder, true);
    runtime.EndBuild();
    return object;
}

// Returns the number of blocks made. The play is counted first, so it counts even when no runtime
// exists or no line yields a block.
std::size_t DestructionScene::LoadText(std::string_view text, bool removeSemicolons) {
    engine::Log::Info("Load Scene: '" + name + "'");
    ++playCount;
    if (!engine::Runtime::Exists()) return 0;
    // Looked up once per load, so a missing holder is warned about once and not for every block.
    engine::Object* holder = FindHolder();
    std::size_t made = 0;
    std::size_t read = 0;
    // Declared outside the loop because `line` becomes a view into it; its content must stay
    // unchanged until the pass ends.
    std::string cleaned;
    // Blocks deep inside earlier ones are skipped like malformed lines: the physics could not
    // part them, and a file of blocks at one point would stall the game for minutes.
    SceneOverlaps overlaps;
    const std::vector<std::string_view> lines = SceneFormat::SplitLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        if (line.empty()) continue;
        if (read == SceneFormat::maximumLines) {
            engine::Log::Warning("Scene '" + name + "': only the first " +
                                 std::to_string(SceneFormat::maximumLines) +
                                 " lines are read; the rest from line " +
                                 std::to_string(index + 1) + " is cut");
            break;
        }
        // Counted before semicolons are removed, so a line of nothing but semicolons uses up one
        // of the allowed lines although it is then dropped without a warning.
        ++read;
        if (removeSemicolons) {
            cleaned.assign(line);
            cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), ';'), cleaned.end());
            if (cleaned.empty()) continue;
            line = cleaned;
        }
        engine::Result<SceneLine> parsed = SceneFormat::ParseLine(line);
        // Starts as an error only to have a value; each branch below replaces it.
        engine::Result<engine::Object*> block = engine::Error{};
        if (!parsed) {
            block = engine::Error{parsed.ErrorMessage()};
        } else if (auto overlap = overlaps.Find(parsed.Value())) {
            block = engine::Error{SceneFormat::OverlapMessage(*overlap)};
        } else {
            block = MakeMaterial(parsed.Value(), holder);
            // Only blocks really made are recorded, so a line with an unknown template cannot
            // cause a later one to be skipped as overlapping.
            if (block) overlaps.Insert(parsed.Value(), index + 1);
        }
        if (block) {
            ++made;
            // A block without a Rigidbody2D is left as it is and still counts as made.
            if (blocksStartAsleep_) {
                if (auto* body = block.Value()->GetComponent<engine::Rigidbody2D>())
                    body->startAsleep = true;
            }
        } else {
            engine::Log::Warning("Scene '" + name + "' line " + std::to_string(index + 1) +
                                 " skipped: " + block.ErrorMessage());
        }
    }
    return made;
}

// The scene record: a named building that can be built in the world. Built-in scenes
// (TobrackMadeScene) come from text resources, players' scenes (UserMadeScene) from files in the
// data directory; both hold their blocks in the scene line format (world/scene_format.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/result.h"

namespace engine {
class Object;
class Texture;
}  // namespace engine
class UserMadeScene;
struct SceneLine;

class DestructionScene {
  public:
    std::string name;
    std::int32_t playCount = 0;
    bool isUserMade = false;

    virtual ~DestructionScene() = default;

    // Builds the scene's blocks in the world, below the object named "MaterialHolder".
    virtual void Load() = 0;
    // The scene's picture, or nullptr when it has none.
    virtual std::shared_ptr<engine::Texture> GetThumbnail() = 0;

    // Same scene: same name, exactly. Records are rebuilt with every Assets object, so a scene
    // kept from before is recognised by its name only.
    bool Equals(const DestructionScene& comparer) const { return comparer.name == name; }

    // Whether the player owns the scene, kept in the settings store under the raw name.
    bool isPaid() const;
    void isPaid(bool paid);

    // Writes every block now in the world to name + ".txt" in the data directory, replacing the
    // file atomically (a crash mid-save leaves the old file whole), and returns the player's
    // scene of that name. A name that would leave the data directory, or a failed write, is
    // logged and returned as an error; the old file is then untouched.
    static engine::Result<std::shared_ptr<UserMadeScene>> SaveCurrent(const std::string& name);

    // The line of one block object.
    static std::string EncodeMaterial(const engine::Object& block);
    // Instantiates the block of one line below "MaterialHolder" (or at the root when the screen
    // has none), or says why the line holds no block. Nothing is created for a refused line.
    static engine::Result<engine::Object*> ParseMaterial(std::string_view line);

  protected:
    // The shared loader: "Load Scene: '<name>'" to the log, one more play, then every non-empty
    // line of `text` read as a block. A refused line is logged with the scene's name, its line
    // number and why, and the rest still loads. `removeSemicolons` is for built-in texts, whose
    // lines may end in ";". A block that overlaps an earlier one (SceneOverlaps) is refused the
    // same way. Returns the number of blocks made.
    std::size_t LoadText(std::string_view text, bool removeSemicolons);
    // Built-in buildings are stored at rest: their blocks start asleep, so loading one moves
    // nothing until the player does.
    bool blocksStartAsleep_ = false;

    static engine::Result<engine::Object*> ParseMaterial(std::string_view line,
                                                         engine::Object* holder);
    static engine::Result<engine::Object*> MakeMaterial(const SceneLine& line,
                                                        engine::Object* holder);
};

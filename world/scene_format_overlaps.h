// Blocks of a scene that lie inside one another. Deeply overlapping blocks hand the physics a
// knot it cannot undo: 5,000 blocks at one point (a file well inside every size limit) took most
// of a minute and gigabytes for one second of play, for every player who downloaded it. So the
// loader, the editor and the upload check all refuse a block that overlaps an earlier one by more
// than `tolerance`. Blocks may touch, and the slight overlaps of blocks saved at rest pass.
//
// Blocks are the convex outlines of their colliders (content/blocks.cpp builds the same ones),
// scaled, turned and placed as a scene line says. Earlier blocks are kept in a grid of unit
// cells, so a check looks at the blocks near the new one only; a block too large for a few cells
// is kept aside and checked against every block, and every block against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"

struct SceneLine;

class SceneOverlaps {
  public:
    // How deep two blocks may overlap, in world units along the direction that parts them
    // soonest: a twentieth of a crate, well above what rounding and resting contacts leave and
    // well below the editor's grid of a quarter unit.
    static constexpr float tolerance = 0.05f;

    // The collider outline of a block template at scale 1, centred, in order around it; empty
    // for a name that is no block template (SceneFormat::blockTemplates).
    static std::span<const engine::Vec2> Outline(std::string_view templateName);

    struct Overlap {
        std::size_t tag;  // the earlier block's, as it was inserted
        float depth;      // world units
    };

    // An earlier block that `line` overlaps by more than `tolerance`, or none. A line naming no
    // block template overlaps nothing. Single-threaded: the search keeps marks in the object.
    std::optional<Overlap> Find(const SceneLine& line) const;
    // Keeps `line` as an earlier block for the checks that follow, under `tag`, without checking.
    void Insert(const SceneLine& line, std::size_t tag);
    // Find, and when nothing overlaps, Insert.
    std::optional<Overlap> Add(const SceneLine& line, std::size_t tag);

    std::size_t Size() const { return shapes_.size(); }

  private:
    struct Shape {
        engine::Vec2 min, max;  // bounding box
        std::uint32_t first = 0, count = 0;
        std::size_t tag = 0;
    };
    // The line's outline in the world, or false for a line naming no block template.
    static bool Place(const SceneLine& line, std::vector<engine::Vec2>& points,
                      std::vector<engine::Vec2>& normals, Shape& shape);
    std::optional<Overlap> FindPlaced(const Shape& shape, const engine::Vec2* points,
                                      const engine::Vec2* normals) const;
    std::optional<Overlap> Test(std::uint32_t index, const Shape& shape, const engine::Vec2* points,
                                const engine::Vec2* normals) const;
    bool IsLarge(const Shape& shape) const;

    std::vector<Shape> shapes_;
    std::vector<engine::Vec2> points_;
    std::vector<engine::Vec2> normals_;  // one per edge, parallel to points_
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> large_;
    // Which query last looked at each shape, so a shape in several cells is tested once.
    mutable std::vector<std::uint32_t> seen_;
    mutable std::uint32_t query_ = 0;
    // Scratch for the block being checked.
    mutable std::vector<engine::Vec2> queryPoints_;
    mutable std::vector<engine::Vec2> queryNormals_;
};

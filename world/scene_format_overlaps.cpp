/*
 * Tells whether a new block lies inside an earlier one by comparing their placed convex outlines.
 * Place turns a scene line into world corners, edge normals and a bounding box; Find puts these in
 * scratch vectors, while Insert appends them to the stored ones and files the shape's index in the
 * grid or the large list. A search picks candidates by cell, Test drops repeats and boxes that
 * stay apart, and Depth measures the rest. Add runs Find before Insert, so it leaves a refused
 * block out.
 */
#include "world/scene_format_overlaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "world/scene_format.h"

namespace {

using engine::Vec2;

// Grid cells are one unit square, the size of most blocks; a block whose bounding box spans more
// than this many cells along either axis is kept aside instead.
constexpr float kCell = 1;
constexpr int kMaxCellsAcross = 8;

// Corners run counter-clockwise from the upper right. Place joins neighbours into edges, so an
// order that crossed the box would yield wrong normals.
constexpr std::array<Vec2, 4> Box(float width, float height) {
    return {{{width / 2, height / 2},
             {-width / 2, height / 2},
             {-width / 2, -height / 2},
             {width / 2, -height / 2}}};
}

constexpr std::array<Vec2, 4> kCrate = Box(1, 1);
constexpr std::array<Vec2, 4> kPlank = Box(2, 0.25f);
constexpr std::array<Vec2, 4> kPillar = Box(0.5f, 2);
constexpr std::array<Vec2, 4> kConcreteBlock = Box(1, 1);
constexpr std::array<Vec2, 8> kLog{{{-1, -0.13f},
                                    {-0.92f, -0.25f},
                                    {0.92f, -0.25f},
                                    {1, -0.13f},
                                    {1, 0.13f},
                                    {0.92f, 0.25f},
                                    {-0.92f, 0.25f},
                                    {-1, 0.13f}}};

// The static keeps the corners alive for the spans Outline hands out, and the rising angles keep
// them in order around the centre.
const std::array<Vec2, 9>& Rock() {
    static const std::array<Vec2, 9> outline = [] {
        const float degrees[] = {8, 47, 88, 126, 166, 205, 246, 288, 327};
        const float radii[] = {0.47f, 0.5f, 0.46f, 0.49f, 0.44f, 0.48f, 0.45f, 0.5f, 0.46f};
        std::array<Vec2, 9> points;
        for (int i = 0; i < 9; ++i) {
            const float a = degrees[i] * engine::kDeg2Rad;
            points[i] = {std::cos(a) * radii[i], std::sin(a) * radii[i]};
        }
        return points;
    }();
    return outline;
}

// Floor, not truncation, keeps cells equally wide across zero: -0.5 falls in cell -1 and 0.5 in
// cell 0.
std::int64_t CellOf(float coordinate) {
    return static_cast<std::int64_t>(std::floor(coordinate / kCell));
}

// Packs x into the high half and y into the low half. The casts to 32 bits stop a negative y from
// spreading its sign into x's half: (2, -1) gives 0x00000002FFFFFFFF.
std::uint64_t CellKey(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
           static_cast<std::uint32_t>(y);
}

// Needs at least one point, since the first one seeds both ends of the shadow.
void Project(const Vec2* points, std::uint32_t count, Vec2 axis, float& low, float& high) {
    low = high = points[0].x * axis.x + points[0].y * axis.y;
    for (std::uint32_t i = 1; i < count; ++i) {
        const float p = points[i].x * axis.x + points[i].y * axis.y;
        low = std::min(low, p);
        high = std::max(high, p);
    }
}

// How deep two convex outlines overlap: the least overlap of their shadows on the normals of
// either's edges (0 or less when some normal parts them). Stops as soon as one normal shows no
// more than the tolerance, since the depth can only be smaller.
float Depth(const Vec2* a, const Vec2* aNormals, std::uint32_t aCount, const Vec2* b,
            const Vec2* bNormals, std::uint32_t bCount) {
    // The normals must have unit length for the result to be in world units. Two unturned crates
    // 0.75 apart along x share 0.25 on the x normals and 1 on the y normals, so the depth is 0.25.
    float depth = std::numeric_limits<float>::max();
    for (int side = 0; side < 2; ++side) {
        const Vec2* normals = side == 0 ? aNormals : bNormals;
        const std::uint32_t count = side == 0 ? aCount : bCount;
        for (std::uint32_t i = 0; i < count; ++i) {
            float aLow, aHigh, bLow, bHigh;
            Project(a, aCount, normals[i], aLow, aHigh);
            Project(b, bCount, normals[i], bLow, bHigh);
            depth = std::min(depth, std::min(aHigh, bHigh) - std::max(aLow, bLow));
            if (depth <= SceneOverlaps::tolerance) return depth;
        }
    }
    return depth;
}

}  // namespace

std::span<const Vec2> SceneOverlaps::Outline(std::string_view templateName) {
    if (templateName == "Crate") return kCrate;
    if (templateName == "Log") return kLog;
    if (templateName == "Plank") return kPlank;
    if (templateName == "Rock") return Rock();
    if (templateName == "ConcretePillar") return kPillar;
    if (templateName == "ConcreteBlock") return kConcreteBlock;
    return {};
}

// Appends to both vectors one entry per corner, so that one `first` and `count` address points and
// normals alike. An unknown template returns before anything is appended.
bool SceneOverlaps::Place(const SceneLine& line, std::vector<Vec2>& points,
                          std::vector<Vec2>& normals, Shape& shape) {
    const std::span<const Vec2> outline = Outline(line.templateName);
    if (outline.empty()) return false;
    // As the loader builds the block: scaled, then turned by the rotation's angle about z, then
    // moved to its position.
    const float angle = 2 * std::atan2(line.rotationZ, line.rotationW);
    // Only the ratio of the two rotation parts matters, so they need not be normalised. With both
    // at 0.7071 the angle is 90 degrees, and a crate's corner (0.5, 0.5) turns to (-0.5, 0.5).
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    shape.first = static_cast<std::uint32_t>(points.size());
    shape.count = static_cast<std::uint32_t>(outline.size());
    shape.min = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    shape.max = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (const Vec2 corner : outline) {
        const Vec2 scaled{corner.x * line.scaleX, corner.y * line.scaleY};
        const Vec2 p{line.positionX + c * scaled.x - s * scaled.y,
                     line.positionY + s * scaled.x + c * scaled.y};
        points.push_back(p);
        shape.min = {std::min(shape.min.x, p.x), std::min(shape.min.y, p.y)};
        shape.max = {std::max(shape.max.x, p.x), std::max(shape.max.y, p.y)};
    }
    // The modulo closes the outline by joining the last corner to the first. Which side a normal
    // points to does not matter, because Depth compares shadows on its axis.
    for (std::uint32_t i = 0; i < shape.count; ++i) {
        const Vec2 from = points[shape.first + i];
        const Vec2 to = points[shape.first + (i + 1) % shape.count];
        const Vec2 edge = to - from;
        const float length = edge.Length();
        // A vanishing edge (a scale near the minimum) parts nothing; any unit vector will do.
        normals.push_back(length > 0 ? Vec2{-edge.y / length, edge.x / length} : Vec2{1, 0});
    }
    return true;
}

// Counts cell steps, not length: a box from cell 0 to 7 still goes in the grid, one from 0 to 8 is
// large. A gridded shape thus fills at most 64 cells.
bool SceneOverlaps::IsLarge(const Shape& shape) const {
    return CellOf(shape.max.x) - CellOf(shape.min.x) >= kMaxCellsAcross ||
           CellOf(shape.max.y) - CellOf(shape.min.y) >= kMaxCellsAcross;
}

std::optional<SceneOverlaps::Overlap> SceneOverlaps::Test(std::uint32_t index, const Shape& shape,
                                                          const Vec2* points,
                                                          const Vec2* normals) const {
    // Marked before the box check, so a shape rejected there is not looked at again from another
    // cell.
    if (seen_[index] == query_) return std::nullopt;
    seen_[index] = query_;
    const Shape& other = shapes_[index];
    // Bounding boxes that do not overlap by more than the tolerance cannot hold outlines that do.
    if (std::min(shape.max.x, other.max.x) - std::max(shape.min.x, other.min.x) <= tolerance ||
        std::min(shape.max.y, other.max.y) - std::max(shape.min.y, other.min.y) <= tolerance)
        return std::nullopt;
    const float depth = Depth(points, normals, shape.count, &points_[other.first],
                              &normals_[other.first], other.count);
    if (depth <= tolerance) return std::nullopt;
    return Overlap{other.tag, depth};
}

std::optional<SceneOverlaps::Overlap> SceneOverlaps::FindPlaced(const Shape& shape,
                                                                const Vec2* points,
                                                                const Vec2* normals) const {
    if (shapes_.empty()) return std::nullopt;
    // Number 0 is reserved for shapes no query has looked at, as Insert marks them; a query
    // numbered 0 would skip them all.
    if (++query_ == 0) {
        // After four billion queries the marks start again from a clean slate.
        std::fill(seen_.begin(), seen_.end(), 0);
        query_ = 1;
    }
    if (IsLarge(shape)) {
        // A large block would visit more cells than there are blocks nearby.
        for (std::uint32_t i = 0; i < shapes_.size(); ++i)
            if (auto overlap = Test(i, shape, points, normals)) return overlap;
        return std::nullopt;
    }
    // Two boxes that overlap have a point in common, and both cover its cell, so no gridded
    // neighbour is missed. The first hit is returned, which need not be the deepest.
    for (std::int64_t x = CellOf(shape.min.x); x <= CellOf(shape.max.x); ++x) {
        for (std::int64_t y = CellOf(shape.min.y); y <= CellOf(shape.max.y); ++y) {
            const auto cell = cells_.find(CellKey(x, y));
            if (cell == cells_.end()) continue;
            for (std::uint32_t index : cell->second)
                if (auto overlap = Test(index, shape, points, normals)) return overlap;
        }
    }
    for (std::uint32_t index : large_)
        if (auto overlap = Test(index, shape, points, normals)) return overlap;
    return std::nullopt;
}

std::optional<SceneOverlaps::Overlap> SceneOverlaps::Find(const SceneLine& line) const {
    queryPoints_.clear();
    queryNormals_.clear();
    Shape shape;
    if (!Place(line, queryPoints_, queryNormals_, shape)) return std::nullopt;
    shape.first = 0;
    return FindPlaced(shape, queryPoints_.data(), queryNormals_.data());
}

void SceneOverlaps::Insert(const SceneLine& line, std::size_t tag) {
    Shape shape;
    if (!Place(line, points_, normals_, shape)) return;
    shape.tag = tag;
    // The index is taken before the push, and `shapes_` and `seen_` grow together, so it fits
    // both.
    const auto index = static_cast<std::uint32_t>(shapes_.size());
    shapes_.push_back(shape);
    seen_.push_back(0);
    if (IsLarge(shape)) {
        large_.push_back(index);
        return;
    }
    for (std::int64_t x = CellOf(shape.min.x); x <= CellOf(shape.max.x); ++x)
        for (std::int64_t y = CellOf(shape.min.y); y <= CellOf(shape.max.y); ++y)
            cells_[CellKey(x, y)].push_back(index);
}

std::optional<SceneOverlaps::Overlap> SceneOverlaps::Add(const SceneLine& line, std::size_t tag) {
    std::optional<Overlap> overlap = Find(line);
    if (!overlap) Insert(line, tag);
    return overlap;
}

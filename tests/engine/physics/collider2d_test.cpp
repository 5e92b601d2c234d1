/*
 * Feeds outlines to ConvexPieces with a limit of 8 vertices and checks the number of pieces, their
 * shape and their summed area. An outline that cannot be split is expected to give an empty
 * result.
 */
#include "engine/physics/collider2d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

// Shoelace formula; the result is signed, positive for counter-clockwise outlines and negative for
// clockwise ones.
float Area(const std::vector<Vec2>& p) {
    float a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        Vec2 u = p[i], v = p[(i + 1) % p.size()];
        a += u.x * v.y - u.y * v.x;
    }
    return a * 0.5f;
}

std::vector<Vec2> RegularPolygon(int n) {
    std::vector<Vec2> p;
    for (int i = 0; i < n; ++i) p.push_back(Vec2{1, 0}.Rotated(360.0f * i / n));
    return p;
}

TEST(ConvexPieces, SplitsIntoConvexPiecesOfTheSameArea) {
    struct Case {
        const char* name;
        std::vector<Vec2> outline;
        std::size_t pieces;  // 0 = rejected
    } cases[] = {
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
        {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1},
        {"square with a repeated and a collinear point",
         {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},
         1},
        {"convex 8-gon", RegularPolygon(8), 1},
        {"convex 20-gon", RegularPolygon(20), 3},
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 4},
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 0},
        {"line", {{0, 0}, {1, 0}, {2, 0}}, 0},
        {"two points", {{0, 0}, {1, 0}}, 0},
    };
    for (const Case& c : cases) {
        // Each cut adds two vertices, so the 20-gon needs two cuts: 20 + 2·2 = 24 = 3·8.
        auto pieces = ConvexPieces(c.outline, 8);
        EXPECT_EQ(pieces.size(), c.pieces) << c.name;
        if (pieces.empty()) continue;
        float total = 0;
        for (const auto& piece : pieces) {
            EXPECT_LE(piece.size(), 8u) << c.name;
            for (std::size_t i = 0; i < piece.size(); ++i) {
                Vec2 a = piece[i], b = piece[(i + 1) % piece.size()],
                     d = piece[(i + 2) % piece.size()];
                // The cross product of two successive edges is positive only for a left turn, so a
                // leftover collinear or repeated point fails too.
                EXPECT_GT((b - a).x * (d - b).y - (b - a).y * (d - b).x, 0)
                    << c.name << " convex, ccw";
            }
            total += Area(piece);
        }
        // The clockwise square has area -1 while its piece has +1, hence the absolute value.
        EXPECT_NEAR(total, std::fabs(Area(c.outline)), 1e-4f) << c.name;
    }
}

}  // namespace
}  // namespace engine

/*
 * Turns collider components into Box2D fixtures on a body the caller passes in. Boxes and circles
 * make one fixture each, while a polygon's outline is scaled and cut by ConvexPieces, because a
 * Box2D polygon must be convex and has a vertex limit. CreateFixtures returns how many fixtures it
 * made, and logs a warning when that is 0. Awake and OnDestroy report the component to the current
 * PhysicsWorld, if there is one.
 */
#include "engine/physics/collider2d.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/object.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/log.h"

namespace engine {

namespace {

b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 Scaled(Vec2 v, Vec2 s) {
    return {v.x * s.x, v.y * s.y};
}
float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, zero when the three are in line.
float Cross(Vec2 o, Vec2 a, Vec2 b) {
    return Cross(a - o, b - o);
}

// Positive for counter-clockwise outlines. The rectangle (0,0), (2,0), (2,1), (0,1) sums to 4 and
// gives 2.
float SignedArea(const std::vector<Vec2>& p) {
    float a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) a += Cross(p[i], p[(i + 1) % p.size()]);
    return a * 0.5f;
}

// Box2D welds points closer than half its linear slop and asserts on a hull of fewer than three
// points, so every piece is checked against that before it is handed over.
bool FitsBox2D(const std::vector<Vec2>& piece) {
    if (piece.size() < 3 || piece.size() > static_cast<std::size_t>(b2_maxPolygonVertices))
        return false;
    for (std::size_t i = 0; i < piece.size(); ++i)
        for (std::size_t j = i + 1; j < piece.size(); ++j)
            if ((piece[i] - piece[j]).SqrLength() < b2_linearSlop * b2_linearSlop) return false;
    // Catches thin pieces whose points are far enough apart but almost in line.
    return std::fabs(SignedArea(piece)) > b2_linearSlop * b2_linearSlop;
}

// Only a true crossing counts. If an end of one segment lies on the other's line, one of the four
// values is 0 and the result is false.
bool SegmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    float d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
           d4 != 0;
}

// Needs a counter-clockwise triangle. Points on an edge count as inside.
bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

std::string Where(const Component& c) {
    return "\"" + c.object().name + "\"";
}

}  // namespace

// Returns counter-clockwise pieces, or none if the outline is degenerate, crosses itself or cannot
// be cut. A convex outline is split only when it exceeds maxVertices, which must be at least 3;
// any other outline becomes triangles.
std::vector<std::vector<Vec2>> ConvexPieces(const std::vector<Vec2>& outline, int maxVertices) {
    // Drop repeated and collinear points: they add nothing and upset the convexity tests.
    std::vector<Vec2> p;
    for (Vec2 v : outline)
        if (p.empty() || (v - p.back()).SqrLength() > 1e-12f) p.push_back(v);
    while (p.size() > 1 && (p.front() - p.back()).SqrLength() <= 1e-12f) p.pop_back();
    // Starts over after each removal, because the neighbours of the removed point now form
    // different corners.
    for (bool removed = true; removed && p.size() >= 3;) {
        removed = false;
        for (std::size_t i = 0; i < p.size(); ++i) {
            Vec2 a = p[(i + p.size() - 1) % p.size()], b = p[i], c = p[(i + 1) % p.size()];
            // The tolerance grows with the squared distance from a to c, so large outlines are not
            // held to a finer measure than float can give.
            if (std::fabs(Cross(a, b, c)) <= 1e-9f * std::max(1.0f, (c - a).SqrLength())) {
                p.erase(p.begin() + static_cast<long>(i));
                removed = true;
                break;
            }
        }
    }
    const std::size_t n = p.size();
    if (n < 3 || SignedArea(p) == 0) return {};
    // The convexity and ear tests below read a positive cross product as a left turn, which holds
    // only for counter-clockwise order.
    if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours through the closing edge
            if (SegmentsCross(p[i], p[i + 1], p[j], p[(j + 1) % n])) return {};
        }

    bool convex = true;
    // A star drawn in one stroke also turns left at every corner, so this test relies on the
    // crossing check above having returned already.
    for (std::size_t i = 0; i < n && convex; ++i)
        convex = Cross(p[i], p[(i + 1) % n], p[(i + 2) % n]) > 0;

    std::vector<std::vector<Vec2>> pieces;
    if (convex) {
        if (n <= static_cast<std::size_t>(maxVertices)) return {p};
        // A fan from the first point: each piece shares an edge with the next.
        for (std::size_t s = 1; s + 1 < n;) {
            // With 10 points and a limit of 8, the first piece is point 0 with 1 to 7 and the
            // second is point 0 with 7 to 9.
            std::size_t e = std::min(s + static_cast<std::size_t>(maxVertices) - 2, n - 1);
            std::vector<Vec2> piece{p[0]};
            piece.insert(piece.end(), p.begin() + static_cast<long>(s),
                         p.begin() + static_cast<long>(e) + 1);
            pieces.push_back(std::move(piece));
            s = e;
        }
        return pieces;
    }
    // Ear clipping: every simple polygon has an ear, so a pass without one means bad input.
    std::vector<Vec2> rest = p;
    while (rest.size() > 3) {
        bool found = false;
        for (std::size_t i = 0; i < rest.size() && !found; ++i) {
            std::size_t m = rest.size();
            Vec2 a = rest[(i + m - 1) % m], b = rest[i], c = rest[(i + 1) % m];
            // A corner that turns right or runs straight cannot be an ear.
            if (Cross(a, b, c) <= 0) continue;
            bool empty = true;
            for (std::size_t k = 0; k < m && empty; ++k) {
                if (k == i || k == (i + 1) % m || k == (i + m - 1) % m) continue;
                // A point lying on the triangle's edge also blocks the ear, since InTriangle
                // includes edges.
                empty = !InTriangle(rest[k], a, b, c);
            }
            if (!empty) continue;
            // Cutting the ear removes only its tip b, so 6 points give three ears here and a last
            // triangle after the loop.
            pieces.push_back({a, b, c});
            rest.erase(rest.begin() + static_cast<long>(i));
            found = true;
        }
        // Gives up the triangles found so far too: the caller gets the whole shape or nothing.
        if (!found) return {};
    }
    pieces.push_back(rest);
    return pieces;
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
    return object().GetComponent<Rigidbody2D>();
}

void Collider2D::Awake() {
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->ComponentAdded(object());
}

void Collider2D::OnDestroy() {
    // The world is told before removed_ is set; the flag is set even when there is no world.
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->ComponentRemoved(*this);
    removed_ = true;
}

int BoxCollider2D::CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const {
    float hx = std::fabs(size.x * scale.x) * 0.5f, hy = std::fabs(size.y * scale.y) * 0.5f;
    // Written as a negated test so that a NaN size is refused as well.
    if (!(hx >= b2_linearSlop && hy >= b2_linearSlop)) {
        Log::Warning("BoxCollider2D on " + Where(*this) + ": size too small, no collider made");
        return 0;
    }
    b2PolygonShape shape;
    // SetAsBox takes half extents. The offset keeps the sign of the scale, so a mirrored object
    // has its box on the mirrored side.
    shape.SetAsBox(hx, hy, ToB2(Scaled(offset, scale)), 0);
    def.shape = &shape;
    // Box2D copies the shape in CreateFixture, so a local one is enough.
    body.CreateFixture(&def);
    return 1;
}

int CircleCollider2D::CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const {
    // A circle cannot become an ellipse, so the larger scale wins: radius 0.5 at scale (2, -3)
    // gives 1.5.
    float r = radius * std::max(std::fabs(scale.x), std::fabs(scale.y));
    if (!(r > 0)) {
        Log::Warning("CircleCollider2D on " + Where(*this) + ": radius not positive, no collider");
        return 0;
    }
    b2CircleShape shape;
    shape.m_radius = r;
    shape.m_p = ToB2(Scaled(offset, scale));
    def.shape = &shape;
    body.CreateFixture(&def);
    return 1;
}

int PolygonCollider2D::CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const {
    std::vector<Vec2> outline;
    outline.reserve(points.size());
    // The offset is scaled along with the point: (1, 0) with offset (1, 0) at scale (2, 1) becomes
    // (4, 0). Mirroring one axis reverses the winding, which ConvexPieces puts right.
    for (Vec2 v : points) outline.push_back(Scaled(v + offset, scale));
    auto pieces = ConvexPieces(outline, b2_maxPolygonVertices);
    if (pieces.empty()) {
        Log::Warning("PolygonCollider2D on " + Where(*this) + ": outline of " +
                     std::to_string(points.size()) +
                     " points is degenerate or crosses itself, no collider made");
        return 0;
    }
    int made = 0;
    for (const auto& piece : pieces) {
        if (!FitsBox2D(piece)) continue;  // a sliver of a triangle adds nothing
        b2Vec2 v[b2_maxPolygonVertices];
        // FitsBox2D has limited the piece to b2_maxPolygonVertices points, so it fits the array.
        for (std::size_t i = 0; i < piece.size(); ++i) v[i] = ToB2(piece[i]);
        b2PolygonShape shape;
        shape.Set(v, static_cast<int>(piece.size()));
        def.shape = &shape;
        body.CreateFixture(&def);
        ++made;
    }
    // Reached when the outline could be cut but every piece was too small for Box2D.
    if (made == 0)
        Log::Warning("PolygonCollider2D on " + Where(*this) + ": outline too small, no collider");
    return made;
}

}  // namespace engine

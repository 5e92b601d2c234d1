/*
 * Checks how a child's local pose and its parent's pose combine into a world pose, and that world
 * setters, point conversions and reparenting undo that combination correctly. The fixture gives
 * each test a fresh parent with one child. Further tests cover the hierarchy itself: refusing
 * cycles, version numbers that reveal a moved ancestor, and active state passed down from parents.
 */
#include "engine/core/transform.h"

#include <gtest/gtest.h>

#include "engine/core/runtime.h"

namespace {

using engine::Object;
using engine::Runtime;
using engine::Vec2;
using engine::Vec3;

// The tolerance is absolute and applies to each axis, which leaves room for float rounding after
// rotations.
void ExpectNear(Vec2 a, Vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
}

class TransformTest : public ::testing::Test {
  protected:
    // Members are initialised in the order declared, so the runtime must stay above the objects it
    // creates, and parent above child.
    Runtime runtime;
    Object* parent = runtime.CreateObject("parent");
    Object* child = runtime.CreateObject("child", parent);
};

TEST_F(TransformTest, ChildPoseComposesThroughTheParent) {
    parent->transform().SetLocalPosition({10, 0, 1});
    parent->transform().SetLocalRotation(90);
    parent->transform().SetLocalScale({2, 2});
    child->transform().SetLocalPosition({1, 0, 0.5f});
    child->transform().SetLocalRotation(30);

    Vec3 p = child->transform().Position();
    ExpectNear(p.xy(), {10, 2});  // (1, 0) scaled by 2, turned a quarter, moved by (10, 0)
    // Depth is simply added, 1 + 0.5; the parent's two-dimensional scale does not touch it.
    EXPECT_FLOAT_EQ(p.z, 1.5f);
    // Rotations add up along the chain: 90 + 30.
    EXPECT_FLOAT_EQ(child->transform().Rotation(), 120);
    EXPECT_NEAR(child->transform().RotationQuaternion().ZDegrees(), 120, 1e-3);
    ExpectNear(child->transform().LossyScale(), {2, 2});
}

struct PoseCase {
    Vec3 parentPosition;
    float parentRotation;
    Vec2 parentScale;
    // Serves both as the child's world position and as the world point converted to the parent's
    // space and back.
    Vec2 point;
};
void PrintTo(const PoseCase& c, std::ostream* out) {
    const Vec3& p = c.parentPosition;
    *out << "parent at (" << p.x << ", " << p.y << ", " << p.z << ") turned " << c.parentRotation
         << " scaled (" << c.parentScale.x << ", " << c.parentScale.y << "), point (" << c.point.x
         << ", " << c.point.y << ")";
}

// Combines the parent and child fixture with parameters, so that TEST_P can be used on it.
class TransformRoundTrip : public TransformTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(TransformRoundTrip, WorldSettersAndPointsRoundTrip) {
    const PoseCase& pc = GetParam();
    parent->transform().SetLocalPosition(pc.parentPosition);
    parent->transform().SetLocalRotation(pc.parentRotation);
    parent->transform().SetLocalScale(pc.parentScale);

    Vec3 world{pc.point, 2};
    // The setter takes a world position and has to undo the parent's move, turn and scale to find
    // the local one; reading it back applies them again.
    child->transform().SetPosition(world);
    ExpectNear(child->transform().Position().xy(), world.xy());
    EXPECT_NEAR(child->transform().Position().z, 2, 1e-5f);
    // With the parent turned by 37 degrees, the local angle has to become -82 for the world angle
    // to be -45.
    child->transform().SetRotation(-45);
    EXPECT_NEAR(child->transform().Rotation(), -45, 1e-4f);

    Vec2 local = parent->transform().InverseTransformPoint(pc.point);
    ExpectNear(parent->transform().TransformPoint(local), pc.point);

    // Reparenting to the root and back keeps the world pose.
    Vec3 before = child->transform().Position();
    Vec2 scaleBefore = child->transform().LossyScale();
    // By default SetParent keeps the world pose, so the local values must be recomputed on the way
    // out and again on the way back.
    child->transform().SetParent(nullptr);
    ExpectNear(child->transform().Position().xy(), before.xy());
    EXPECT_NEAR(child->transform().Rotation(), -45, 1e-4f);
    child->transform().SetParent(parent);
    ExpectNear(child->transform().Position().xy(), before.xy());
    EXPECT_NEAR(child->transform().Rotation(), -45, 1e-4f);
    ExpectNear(child->transform().LossyScale(), scaleBefore);
}

// Runs from a parent that changes nothing, through a quarter turn, to uneven scales with odd
// angles, where applying the steps in the wrong order would show.
INSTANTIATE_TEST_SUITE_P(Poses, TransformRoundTrip,
                         ::testing::Values(PoseCase{{0, 0, 0}, 0, {1, 1}, {3, 4}},
                                           PoseCase{{5, -2, 1}, 90, {1, 1}, {-1, 7}},
                                           PoseCase{{-3.5f, 2.25f, 0}, 37, {2, 0.5f}, {0.25f, -9}},
                                           PoseCase{{0, -250, 0}, -170, {0.5f, 3}, {12, 40}}));

// With false as the second argument the local values stay put and the object moves in the world:
// local (1, 2) under a parent at (4, 4) ends up at (5, 6).
TEST_F(TransformTest, SetParentWithoutKeepingPoseKeepsLocalValues) {
    parent->transform().SetLocalPosition({4, 4, 0});
    Object* other = runtime.CreateObject("other");
    other->transform().SetLocalPosition({1, 2, 0});
    other->transform().SetParent(parent, false);
    ExpectNear(other->transform().LocalPosition().xy(), {1, 2});
    ExpectNear(other->transform().Position().xy(), {5, 6});
    EXPECT_EQ(parent->transform().Children().size(), 2u);
    EXPECT_EQ(parent->FindChild("other"), other);
}

// Making the parent a child of its own child would close a loop. The call leaves both links as
// they were.
TEST_F(TransformTest, CycleIsRefused) {
    parent->transform().SetParent(child);
    EXPECT_EQ(parent->transform().Parent(), nullptr);
    EXPECT_EQ(child->transform().Parent(), parent);
}

// The version lets a reader notice a changed pose without comparing poses. It must change when the
// parent moves, two levels up, although nothing was set on the grandchild itself; the tests ask
// just for a different number, not a particular one.
TEST_F(TransformTest, VersionChangesWhenAnyAncestorMoves) {
    Object* grandchild = runtime.CreateObject("grandchild", child);
    auto v0 = grandchild->transform().Version();
    parent->transform().SetLocalPosition({1, 0, 0});
    auto v1 = grandchild->transform().Version();
    EXPECT_NE(v1, v0);
    child->transform().SetLocalRotation(10);
    auto v2 = grandchild->transform().Version();
    EXPECT_NE(v2, v1);
    EXPECT_EQ(grandchild->transform().Version(), v2);  // reading does not bump
    // Counts as a change even though the world pose is kept.
    grandchild->transform().SetParent(nullptr);
    EXPECT_NE(grandchild->transform().Version(), v2);
}

TEST_F(TransformTest, ActiveInHierarchyFollowsParents) {
    EXPECT_TRUE(child->ActiveInHierarchy());
    parent->SetActive(false);
    // The object's own flag is untouched by the parent, so the child becomes active again with the
    // parent without being set itself.
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    parent->SetActive(true);
    EXPECT_TRUE(child->ActiveInHierarchy());
}

}  // namespace

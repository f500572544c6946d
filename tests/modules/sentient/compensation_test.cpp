// The corrections' arithmetic: the mean push of a box out of what it
// penetrates, its length limit and ramp, the downhill slope correction of
// root motion and the alignment test.
#include "modules/sentient/sentient_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "physkit/base.h"
#include "physkit/collector.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"

namespace {

using namespace TULM::Modules::Compensation;

constexpr float kPi = 3.14159265f;
const ZwV3d kCentroid{0.0f, 1.0f, 0.0f};

TEST(BoxCompensation, TheMeanOfTheCountedContactsPushesHorizontally) {
  struct Case {
    const char* name;
    std::vector<BoxContact> contacts;
    ZwV3d want;
  };
  const Case cases[] = {
      {"two walls of depth 0.1",
       {{{-1, 1, 0}, {1, 0, 0}, -0.1f, true}, {{0, 1, -1}, {0, 0, 1}, -0.1f, true}},
       {0.05f, 0.0f, 0.05f}},
      {"a normal pointing away is turned towards the centroid",
       {{{-1, 1, 0}, {-1, 0, 0}, -0.1f, true}},
       {0.1f, 0.0f, 0.0f}},
      {"the floor never pushes", {{{0, 0, 0}, {0, 1, 0}, -0.3f, true}}, {0.0f, 0.0f, 0.0f}},
      {"a floor beside a wall does not thin the mean",
       {{{0, 0, 0}, {0, 1, 0}, -0.3f, true}, {{-1, 1, 0}, {1, 0, 0}, -0.1f, true}},
       {0.1f, 0.0f, 0.0f}},
      {"a steep face of normal y 0.25 counts",
       {{{-1, 0.5f, 0}, {0.9682458f, 0.25f, 0}, -0.2f, true}},
       {0.1936492f, 0.0f, 0.0f}},
      {"an edge or corner point does not count", {{{-1, 1, 0}, {1, 0, 0}, -0.1f, false}}, {0.0f, 0.0f, 0.0f}},
      {"a point only near, not inside, does not count", {{{-1, 1, 0}, {1, 0, 0}, 0.02f, true}}, {0.0f, 0.0f, 0.0f}},
      {"no contacts", {}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const ZwV3d push = MeanPush(c.contacts.data(), static_cast<int>(c.contacts.size()), kCentroid, false);
    EXPECT_NEAR(push.x, c.want.x, 1e-5f) << c.name;
    EXPECT_EQ(push.y, 0.0f) << c.name;
    EXPECT_NEAR(push.z, c.want.z, 1e-5f) << c.name;
  }
  // In an execution on an allowing surface, up-facing slopes push instead.
  const BoxContact slope{{-1, 0, 0}, {0.6f, 0.8f, 0}, -0.1f, true};
  EXPECT_NEAR(MeanPush(&slope, 1, kCentroid, true).x, 0.06f, 1e-6f);
  EXPECT_EQ(MeanPush(&slope, 1, kCentroid, false).x, 0.0f);
}

// Contacts on a mesh count only on a triangle's face, never on its edges
// and corners nor on a degenerate triangle; the face normal is turned by the
// body's rotation; contacts on other shapes always count.
TEST(BoxCompensation, ContactPointsOnMeshTrianglesCountOnlyOnTheirFaces) {
  // Triangle 0 faces +y in the mesh, triangle 1 has two equal corners, and
  // triangle 2 names a vertex the mesh does not have.
  const hkVector4 v[] = {hkVector4(0, 0, 0), hkVector4(0, 0, 1), hkVector4(1, 0, 0), hkVector4(2, 0, 0)};
  const hkSimpleMeshShape::Triangle t[] = {{0, 1, 2}, {2, 3, 3}, {0, 1, 9}};
  auto* mesh = new hkSimpleMeshShape(v, 4, t, 3);
  auto* tree = new hkMoppBvTreeShape(mesh);
  auto* box = new hkBoxShape(hkVector4(1, 1, 1), 0.0f);
  // The body stands on its side: the mesh's +y becomes the world's -x.
  hkRigidBodyCinfo info;
  info.m_shape = tree;
  info.m_motionType = hkMotion::MOTION_FIXED;
  const float half = 0.5f * 1.5707963f;
  info.m_rotation = hkQuaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
  auto* wall = new hkRigidBody(info);
  info.m_shape = mesh;
  auto* bare = new hkRigidBody(info);
  info.m_shape = box;
  auto* crate = new hkRigidBody(info);
  struct Case {
    const char* name;
    const hkRigidBody* body;
    hkShapeKey key;
    hkVector4 normal;
    bool valid;
  };
  const Case cases[] = {
      {"on the face, through the tree", wall, 0, hkVector4(-1, 0, 0), true},
      {"on the face, seen from behind", wall, 0, hkVector4(1, 0, 0), true},
      {"on a mesh without a tree", bare, 0, hkVector4(-1, 0, 0), true},
      {"the mesh's own up is not the face any more", wall, 0, hkVector4(0, 1, 0), false},
      {"on an edge", wall, 0, hkVector4(-0.7071f, 0.7071f, 0), false},
      {"a degenerate triangle", wall, 1, hkVector4(-1, 0, 0), false},
      {"a triangle of a vertex the mesh lacks", wall, 2, hkVector4(-1, 0, 0), false},
      {"a key beyond the triangles is no triangle", wall, 7, hkVector4(0, 1, 0), true},
      {"a box", crate, 0, hkVector4(0.7071f, 0.7071f, 0), true},
  };
  for (const Case& c : cases) {
    hkRootCdPoint point{};
    point.m_contact.m_separatingNormal = c.normal;
    point.m_rootCollidableB = c.body->getCollidable();
    point.m_shapeKeyB = c.key;
    EXPECT_EQ(ValidContactPoint(point), c.valid) << c.name;
  }
  hkRootCdPoint nothing{};
  EXPECT_TRUE(ValidContactPoint(nothing)) << "no collidable";
  for (hkReferencedObject* o : std::initializer_list<hkReferencedObject*>{wall, bare, crate, tree, mesh, box})
    o->removeReference();
}

TEST(BoxCompensation, LimitedToTwentyCentimetresAndRampedFromLastFrame) {
  float x = 0.3f, z = 0.4f;
  LimitLength(x, z, kMaxCompensation);
  EXPECT_NEAR(std::sqrt(x * x + z * z), 0.2f, 1e-6f);
  EXPECT_NEAR(x / z, 0.75f, 1e-6f);
  float shortX = 0.1f, shortZ = 0.0f;
  LimitLength(shortX, shortZ, kMaxCompensation);
  EXPECT_EQ(shortX, 0.1f);

  // Rising to a push of 0.2 at 0.05 a frame, then ramping down to nothing
  // once the contacts are gone.
  float previous = 0.0f;
  const float want[] = {0.05f, 0.1f, 0.15f, 0.2f, 0.2f, 0.15f, 0.1f, 0.05f, 0.0f, 0.0f};
  for (int frame = 0; frame < 10; ++frame) {
    float value = frame < 5 ? 0.2f : 0.0f;
    Ramp(value, previous, 0.05f);
    EXPECT_NEAR(value, want[frame], 1e-6f) << frame;
    EXPECT_EQ(previous, value);
  }
}

TEST(SlopeCorrection, DownhillRootMotionIsPressedOntoTheSlope) {
  const float c45 = std::sqrt(0.5f);
  struct Case {
    const char* name;
    ZwV3d normal;
    ZwV3d motion;
    float wantY;
  };
  const Case cases[] = {
      {"45 degrees downhill", {c45, c45, 0}, {1, 0, 0}, -1.0f},
      {"45 degrees uphill keeps the motion", {c45, c45, 0}, {-1, 0, 0}, 0.0f},
      {"10 degrees downhill", {std::sin(0.17453292f), std::cos(0.17453292f), 0}, {0, 0, 0}, 0.0f},
      {"too little motion", {c45, c45, 0}, {0.005f, 0, 0.005f}, 0.0f},
      {"across the slope", {c45, c45, 0}, {0, 0, 1}, 0.0f},
      {"a wall-like normal gives no slope", {1, 0, 0}, {1, 0, 0}, 0.0f},
      {"a vertical part of the motion is kept", {c45, c45, 0}, {0, 0.5f, 0}, 0.5f},
  };
  for (const Case& c : cases) {
    ZwV3d out = c.motion;
    ExtractSlopeComponent(c.normal, c.motion, out);
    EXPECT_NEAR(out.y, c.wantY, 1e-5f) << c.name;
    EXPECT_EQ(out.x, c.motion.x) << c.name;
    EXPECT_EQ(out.z, c.motion.z) << c.name;
  }
  ZwV3d out{std::cos(0.3f), 0, std::sin(0.3f)};
  const ZwV3d tenDegrees{std::sin(0.17453292f), std::cos(0.17453292f), 0};
  ExtractSlopeComponent(tenDegrees, ZwV3d{1, 0, 0}, out);
  EXPECT_NEAR(out.y, -std::tan(0.17453292f), 1e-5f);
}

TEST(Alignment, WithinTheAngleAheadOrBehind) {
  const ZwV3d origin{0, 0, 0};
  const ZwV3d heading{0, 0, 1};
  struct Case {
    ZwV3d target;
    float maxAngle;
    bool want;
  };
  const Case cases[] = {
      {{0, 0, 5}, 0.1f, true},    {{0, 0, -5}, 0.1f, false},  {{5, 0, 5}, 0.7f, false}, {{5, 0, 5}, 0.8f, true},
      {{0, 0, -5}, -0.5f, true},  {{0, 0, 5}, -0.5f, false},  {{-1, 0, -5}, -0.5f, true},
      {{-5, 0, -1}, -0.5f, false},
      // Across the wrap at pi: a target just behind on either side.
      {{0.1f, 0, -5}, -0.05f, true}, {{-0.1f, 0, -5}, -0.05f, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckAlignment(c.target, origin, heading, c.maxAngle), c.want)
        << c.target.x << " " << c.target.z << " " << c.maxAngle;
  EXPECT_NEAR(Alignment(ZwV3d{0, 0, -5}, origin, heading), kPi, 1e-5f);
}

}  // namespace

// Physics descriptions through the writer and the game's resource reader:
// what a description says (materials, bodies by name hash with their motion,
// mass, placement, surface, filter word and properties, each kind of shape,
// bone bindings) is what the loaded system holds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/kz_storage_mesh_shape.h"
#include "physics/physics_system.h"
#include "physkit/shape.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Havok::HavokResource;
using TULM::Havok::HavokResourceHeader;

// Order matters here, as the test looks things up by index: asphalt is material 0 and steel 1, and
// the bodies are ground 0, crate 1, ball 2 and rail 3. What is left out is tested too: the second
// triangle and the ball name no material.
constexpr const char* kYard = R"(type HKA
name "round_trip"
material "asphalt" type 1 flags 0x0 friction 0.8 restitution 0.05
material "steel" type 4 flags 0x20 friction 0.5 restitution 0.3 filter 0x80001234

body "ground" fixed material "asphalt"
  mesh radius 0.01
    vertex -10 0 -10
    vertex 10 0 -10
    vertex 10 0 10
    vertex -10 0 10
    triangle 0 2 1 material "steel"
    triangle 0 3 2
  end
end
body "crate" dynamic mass 10 position 1 2 3 rotation 0 1 0 90 material "steel" binding 7 filter 0x02340004
  property 0x2004 1
  box 0.25 0.5 0.75 radius 0.02
end
body "ball" sphere_inertia mass 2 position 0 5 0 bone "Bip01 Head"
  sphere 0.3
end
body "rail" keyframed culling
  list
    transform 1 0 0 rotation 1 0 0 180
      capsule -1 0 0 1 0 0 0.04
    end
    convex
      vertex 0 0 0
      vertex 1 0 0
      vertex 0 1 0
      vertex 0 0 1
    end
  end
end
)";

struct HeaderDeleter {
  void operator()(HavokResourceHeader* h) const { delete h; }
};
using Header = std::unique_ptr<HavokResourceHeader, HeaderDeleter>;

// Parses the text, writes it as a resource and reads that back. The bytes are gone when this
// returns, while the header is used long after. A parse error is recorded but does not stop the
// run, so the caller has to check for null.
Header Load(const std::string& text) {
  W::PhysicsResourceDesc desc;
  std::string error;
  EXPECT_TRUE(W::ParsePhysicsDescription(text, &desc, &error)) << error;
  const std::vector<std::uint8_t> bytes = W::WritePhysicsResource(desc);
  return Header(HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// Bodies are found by the hash of their name. The pointer belongs to the header and lives no
// longer than it does.
hkRigidBody* Body(const HavokResourceHeader& header, const char* name) {
  return header.GetOriginalObject(TULM::Common::HashString_SDBM(name));
}

// A missing property is recorded as a failure, with its key in hex as in the description, but the
// value is still read.
hkUint64 Property(const hkRigidBody& body, hkUint32 key) {
  EXPECT_TRUE(body.hasProperty(key)) << std::hex << key;
  return body.getProperty(key).getInt();
}

void ExpectVec(const hkVector4& v, float x, float y, float z) {
  EXPECT_NEAR(v.m_x, x, 1e-5f);
  EXPECT_NEAR(v.m_y, y, 1e-5f);
  EXPECT_NEAR(v.m_z, z, 1e-5f);
}

// Pointers are asserted before they are used, and a shape's type before the static cast that
// relies on it, so a wrong load ends the test instead of reading the wrong kind of object.
TEST(PhysicsDescriptionRoundTrip, TheLoadedSystemHoldsWhatTheDescriptionSays) {
  const Header header = Load(kYard);
  ASSERT_NE(nullptr, header);
  const KZPhysicsSystem& system = *header->GetPhysicsSystem();
  EXPECT_STREQ("round_trip", system.getName());
  ASSERT_EQ(2u, system.m_materials.size());
  const KZMaterial& steel = *system.m_materials[1];
  EXPECT_EQ(4, steel.m_materialType);
  EXPECT_EQ(0x20, steel.m_materialFlags);
  EXPECT_EQ(0x80001234u, steel.m_collisionFilterInfo);
  EXPECT_FLOAT_EQ(0.5f, steel.m_friction);
  EXPECT_FLOAT_EQ(0.3f, steel.m_restitution);
  EXPECT_FLOAT_EQ(0.8f, system.m_materials[0]->m_friction);
  // There are four bodies but only two bindings below: the list ends at the last body that has
  // one.
  ASSERT_EQ(4, system.getNumRigidBodies());
  // The binding of the crate (body 1); the ground before it gets 0.
  EXPECT_EQ((std::vector<std::uint32_t>{0, 7}), system.m_boneBindings);

  hkRigidBody* ground = Body(*header, "ground");
  ASSERT_NE(nullptr, ground);
  EXPECT_EQ(hkMotion::MOTION_FIXED, ground->getMotionType());
  // Property 0x802 holds the index of the body's material: 0 for the ground's asphalt and 1 for
  // the crate's steel. The ball names none and has no such property.
  EXPECT_EQ(0u, Property(*ground, 0x802));
  const hkShape* groundShape = ground->getCollidable()->getShape();
  ASSERT_NE(nullptr, groundShape);
  // A mesh is loaded inside a MOPP tree, so the triangles have to be fetched from the tree's shape
  // collection.
  ASSERT_EQ(HK_SHAPE_MOPP, groundShape->getType());
  const auto* mesh = static_cast<const hkSimpleMeshShape*>(
      static_cast<const hkMoppBvTreeShape*>(groundShape)->getShapeCollection());
  ASSERT_EQ(HK_SHAPE_TRIANGLE_COLLECTION, mesh->getType());
  EXPECT_EQ(4, mesh->getNumVertices());
  ASSERT_EQ(2, mesh->getNumTriangles());
  // The second triangle is 0 3 2, so its middle vertex is 3. This would catch a changed winding.
  EXPECT_EQ(3, mesh->getTriangle(1).m_b);
  EXPECT_FLOAT_EQ(0.01f, mesh->getRadius());
  // Each triangle names its own material; the second names none.
  const auto* storage = dynamic_cast<const KZStorageMeshShape*>(mesh);
  ASSERT_NE(nullptr, storage);
  EXPECT_EQ(system.m_materials[1], storage->GetMaterial(0));
  // Null, and not the asphalt of the body around it: the body's material is not copied into the
  // triangle.
  EXPECT_EQ(nullptr, storage->GetMaterial(1));

  hkRigidBody* crate = Body(*header, "crate");
  ASSERT_NE(nullptr, crate);
  hkRigidBodyCinfo info;
  crate->getCinfo(info);
  EXPECT_EQ(hkMotion::MOTION_DYNAMIC, info.m_motionType);
  EXPECT_FLOAT_EQ(10.0f, info.m_mass);
  ExpectVec(info.m_position, 1, 2, 3);
  // A turn of 90 degrees about y has a half angle of 45, so y and w are both the sine and cosine
  // of 45 degrees, the root of 0.5.
  EXPECT_NEAR(std::sqrt(0.5f), info.m_rotation.m_vec.m_y, 1e-5f);
  EXPECT_NEAR(std::sqrt(0.5f), info.m_rotation.m_vec.m_w, 1e-5f);
  EXPECT_FLOAT_EQ(0.5f, info.m_friction);  // the steel's
  EXPECT_FLOAT_EQ(0.3f, info.m_restitution);
  EXPECT_EQ(0x02340004u, info.m_collisionFilterInfo);
  EXPECT_EQ(1u, Property(*crate, 0x802));
  EXPECT_EQ(1u, Property(*crate, 0x2004));
  ASSERT_NE(nullptr, info.m_shape);
  ASSERT_EQ(HK_SHAPE_BOX, info.m_shape->getType());
  ExpectVec(static_cast<const hkBoxShape*>(info.m_shape)->getHalfExtents(), 0.25f, 0.5f, 0.75f);
  EXPECT_FLOAT_EQ(0.02f, static_cast<const hkBoxShape*>(info.m_shape)->getRadius());

  hkRigidBody* ball = Body(*header, "ball");
  ASSERT_NE(nullptr, ball);
  EXPECT_EQ(hkMotion::MOTION_SPHERE_INERTIA, ball->getMotionType());
  // The bone is kept as the hash of its name, not as text.
  EXPECT_EQ(TULM::Common::HashString_SDBM("Bip01 Head"), Property(*ball, 0x801));
  EXPECT_FALSE(ball->hasProperty(0x802));
  const hkShape* sphere = ball->getCollidable()->getShape();
  ASSERT_EQ(HK_SHAPE_SPHERE, sphere->getType());
  EXPECT_FLOAT_EQ(0.3f, static_cast<const hkConvexShape*>(sphere)->getRadius());

  hkRigidBody* rail = Body(*header, "rail");
  ASSERT_NE(nullptr, rail);
  EXPECT_EQ(hkMotion::MOTION_KEYFRAMED, rail->getMotionType());
  // The word "culling" in the description becomes property 0x800 with the value 1.
  EXPECT_EQ(1u, Property(*rail, 0x800));
  const hkShape* listShape = rail->getCollidable()->getShape();
  ASSERT_EQ(HK_SHAPE_LIST, listShape->getType());
  const auto* list = static_cast<const hkListShape*>(listShape);
  // The children keep the order of the description: the transform first, then the convex shape.
  ASSERT_EQ(2, list->getNumChildShapes());
  ASSERT_EQ(HK_SHAPE_TRANSFORM, list->getChildShape(0)->getType());
  const auto* moved = static_cast<const hkTransformShape*>(list->getChildShape(0));
  ExpectVec(moved->getTransform().getTranslation(), 1, 0, 0);
  hkQuaternion q;
  // The shape stores its rotation as a matrix, so it is turned back into a quaternion to compare.
  // Half a turn about x can come out with x as 1 or -1, both the same rotation, hence the absolute
  // value below.
  q.set(moved->getTransform().getRotation());
  EXPECT_NEAR(1.0f, std::fabs(q.m_vec.m_x), 1e-5f);  // half a turn about x
  ASSERT_EQ(HK_SHAPE_CAPSULE, moved->getChildShape()->getType());
  const auto* capsule = static_cast<const hkCapsuleShape*>(moved->getChildShape());
  // The ends are in the capsule's own space. The transform around it has not been worked into
  // them, or they would be at x = 2 and x = 0.
  ExpectVec(capsule->getVertex(0), -1, 0, 0);
  ExpectVec(capsule->getVertex(1), 1, 0, 0);
  EXPECT_FLOAT_EQ(0.04f, capsule->getRadius());
  ASSERT_EQ(HK_SHAPE_CONVEX_VERTICES, list->getChildShape(1)->getType());
  // The four points form a tetrahedron with each at a corner, so none can be left out as an inner
  // point.
  EXPECT_EQ(4, static_cast<const hkConvexVerticesShape*>(list->getChildShape(1))->getNumVertices());
}

}  // namespace

#include "physics/world_ray_cast_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"

namespace {

using namespace TULM::Havok;

TULM::Framework::Entity* FakeEntity(std::uintptr_t address) {
  return reinterpret_cast<TULM::Framework::Entity*>(address);
}

// A filtered ray names the entity and surface it stops on: a crate (its
// material in its shape's user data) on a ground slab (its material in its
// word), and a marker on layer 0 beside them.
class FilteredRays : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = HavokManager_Open(false);
    ASSERT_NE(nullptr, manager);
    ground = Add(hkVector4(10, 0.5f, 10), hkVector4(0, -0.5f, 0), AsFilterInfo(&stone), FakeEntity(0x1000));
    crateShape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    crateShape->setUserData(reinterpret_cast<hkUlong>(&wood));
    crate = Add(crateShape, hkVector4(0, 0.5f, 0), CalcFilterInfo(LAYER_OBJECT, 0, kCrateId), FakeEntity(0x2000));
    marker = Add(hkVector4(0.5f, 0.5f, 0.5f), hkVector4(5, 0.5f, 0), CalcFilterInfo(LAYER_ALL, 31, 0x30),
                 FakeEntity(0x3000));
    crateShape->removeReference();
  }
  void TearDown() override {
    HavokManager_Close();
    EXPECT_EQ(0, physkit::LiveObjectCount());
  }
  hkRigidBody* Add(const hkVector4& half, const hkVector4& at, unsigned int word, TULM::Framework::Entity* entity) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBody* body = Add(shape, at, word, entity);
    shape->removeReference();
    return body;
  }
  hkRigidBody* Add(hkShape* shape, const hkVector4& at, unsigned int word, TULM::Framework::Entity* entity) {
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = word;
    hkRigidBody* body = new hkRigidBody(info);
    SetEntity(*body, entity);
    manager->mp_World->addEntity(body);
    body->removeReference();
    return body;
  }

  static constexpr unsigned int kCrateId = 0x21;
  KZMaterial stone{4, 0x1};
  KZMaterial wood{7, 0x2};
  HavokManager* manager = nullptr;
  hkRigidBody* ground = nullptr;
  hkShape* crateShape = nullptr;
  hkRigidBody* crate = nullptr;
  hkRigidBody* marker = nullptr;
};

TEST_F(FilteredRays, HitNamesTheEntityAndTheMaterial) {
  const unsigned int worldAndObjects = 1u << LAYER_WORLD | 1u << LAYER_OBJECT;
  unsigned int excludeCrate[] = {kCrateId};
  struct Case {
    const char* what;
    float x;
    unsigned int layerMask, materialFlagMask;
    unsigned int* excludes;
    unsigned int count;
    TULM::Framework::Entity* entity;
    KZMaterial* material;
    float fraction;
  };
  const Case cases[] = {
      {"onto the crate", 0, worldAndObjects, 0xFFFFFFFFu, nullptr, 0, FakeEntity(0x2000), &wood, 0.4f},
      {"through the excluded crate", 0, worldAndObjects, 0xFFFFFFFFu, excludeCrate, 1, FakeEntity(0x1000), &stone,
       0.5f},
      {"through objects, onto the ground", 0, 1u << LAYER_WORLD, 0xFFFFFFFFu, nullptr, 0, FakeEntity(0x1000), &stone,
       0.5f},
      {"stone only: no hit", 0, 1u << LAYER_WORLD, 0x4u, nullptr, 0, nullptr, nullptr, 1.0f},
      // A material word has layer 0, which every mask accepts.
      {"layer mask 0: through the crate onto the ground", 0, 0, 0xFFFFFFFFu, nullptr, 0, FakeEntity(0x1000), &stone,
       0.5f},
      {"layer mask 0 still hits layer 0", 5, 0, 0xFFFFFFFFu, nullptr, 0, FakeEntity(0x3000), nullptr, 0.4f},
  };
  for (const Case& c : cases) {
    const ZwV3d from{c.x, 5, 0}, to{c.x, -5, 0};
    const FilteredWorldRayCastInput ray(from, to, c.layerMask, c.materialFlagMask, c.excludes, c.count);
    hkWorldRayCastOutput out;
    manager->mp_World->castRay(ray, out);
    ASSERT_EQ(c.entity != nullptr, out.hasHit()) << c.what;
    if (!out.hasHit()) continue;
    EXPECT_NEAR(c.fraction, out.m_hitFraction, 1e-3f) << c.what;
    EXPECT_EQ(c.entity, GetEntity(out.m_rootCollidable)) << c.what;
    EXPECT_EQ(c.material, GetMaterialHitByRaycast(out)) << c.what;
  }
}

// Triangles that name their materials by word, as the resources' storage
// meshes do.
class MaterialMesh : public hkSimpleMeshShape {
 public:
  MaterialMesh(const hkVector4* v, int nv, const Triangle* t, int nt, std::vector<const KZMaterial*> materials)
      : hkSimpleMeshShape(v, nv, t, nt), m_materials(std::move(materials)) {}
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override {
    return key < m_materials.size() ? AsFilterInfo(m_materials[key]) : 0;
  }
  std::vector<const KZMaterial*> m_materials;
};

TEST_F(FilteredRays, HitsOnMeshTrianglesAndListChildrenNameTheirMaterials) {
  // A terrain of two triangles at x 20..30 (grass at z < 0 side, mud at
  // z > 0) under a MOPP tree; a list of a plain child, a child with a
  // material word and a child in a transform shape with the material in
  // its user data, at x 40.
  KZMaterial grass(1, 0x1), mud(2, 0x2), tin(3, 0x4), felt(5, 0x8);
  const hkVector4 v[] = {hkVector4(20, 0, -5), hkVector4(30, 0, -5), hkVector4(30, 0, 5), hkVector4(20, 0, 5)};
  const hkSimpleMeshShape::Triangle t[] = {{0, 2, 1}, {0, 3, 2}};
  auto* mesh = new MaterialMesh(v, 4, t, 2, {&grass, &mud});
  auto* tree = new hkMoppBvTreeShape(mesh);
  mesh->removeReference();
  tree->setUserData(reinterpret_cast<hkUlong>(&stone));
  Add(tree, hkVector4(0, 0, 0), CalcFilterInfo(LAYER_WORLD, 0, 0), FakeEntity(0x4000));
  tree->removeReference();

  hkBoxShape* box = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  hkBoxShape* feltBox = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  feltBox->setUserData(reinterpret_cast<hkUlong>(&felt));
  hkTransform across;
  across.setIdentity();
  across.setTranslation(hkVector4(0, 0, 4));
  auto* placed = new hkTransformShape(feltBox, across);
  feltBox->removeReference();
  const hkShape* children[] = {box, box, placed};
  auto* list = new hkListShape(children, 3);
  box->removeReference();
  placed->removeReference();
  list->setCollisionFilterInfo(1, AsFilterInfo(&tin));
  hkTransform apart;
  apart.setIdentity();
  Add(list, hkVector4(40, 0.5f, 0), CalcFilterInfo(LAYER_OBJECT, 0, 0), FakeEntity(0x5000));
  list->removeReference();

  struct Case {
    const char* what;
    float x, z;
    unsigned int materialFlagMask;
    TULM::Framework::Entity* entity;
    KZMaterial* material;
  };
  // The list's children 0 and 1 overlap: the ray meets one of them first.
  const Case cases[] = {
      {"the grass triangle", 28, -3, 0xFFFFFFFFu, FakeEntity(0x4000), &grass},
      {"the mud triangle", 22, 3, 0xFFFFFFFFu, FakeEntity(0x4000), &mud},
      {"a mud-only ray passes through the grass", 28, -3, 0x2u, nullptr, nullptr},
      {"a mud-only ray meets the mud", 22, 3, 0x2u, FakeEntity(0x4000), &mud},
      {"a list child in a transform: its child's user data", 40, 4, 0xFFFFFFFFu, FakeEntity(0x5000), &felt},
  };
  for (const Case& c : cases) {
    const ZwV3d from{c.x, 5, c.z}, to{c.x, -5, c.z};
    const FilteredWorldRayCastInput ray(from, to, 0xFFFFFFFFu, c.materialFlagMask, nullptr, 0);
    hkWorldRayCastOutput out;
    manager->mp_World->castRay(ray, out);
    ASSERT_EQ(c.entity != nullptr, out.hasHit()) << c.what;
    if (!out.hasHit()) continue;
    EXPECT_EQ(c.entity, GetEntity(out.m_rootCollidable)) << c.what;
    EXPECT_EQ(c.material, GetMaterialHitByRaycast(out)) << c.what;
  }
  // Child by child: the plain child has no material, the tin child its word's.
  const ZwV3d from{40, 5, 0}, to{40, -5, 0};
  const FilteredWorldRayCastInput ray(from, to, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, 0);
  hkAllRayHitCollector all;
  manager->mp_World->castRay(ray, all);
  std::vector<KZMaterial*> met;
  for (int i = 0; i < all.getNumHits(); ++i)
    if (GetEntity(all.getHit(i).m_rootCollidable) == FakeEntity(0x5000)) met.push_back(GetMaterialHitByRaycast(all.getHit(i)));
  EXPECT_EQ(2u, met.size());
  EXPECT_NE(std::find(met.begin(), met.end(), nullptr), met.end());
  EXPECT_NE(std::find(met.begin(), met.end(), &tin), met.end());
}

// A ray built in a loop takes and frees a record handle each time; the
// words of earlier rays do not come back to life.
TEST_F(FilteredRays, RaysInALoopLeaveNoLiveWords) {
  unsigned int first = 0;
  for (int i = 0; i < 20000; ++i) {
    const FilteredWorldRayCastInput ray(hkVector4(0, 5, 0), hkVector4(0, -5, 0), 1u << LAYER_OBJECT, 0xFFFFFFFFu,
                                        nullptr, 0);
    if (i == 0) first = ray.m_filterInfo;
    if (i > 0) {
      EXPECT_NE(first, ray.m_filterInfo);
    }
    hkWorldRayCastOutput out;
    manager->mp_World->castRay(ray, out);
    ASSERT_TRUE(out.hasHit());
  }
  EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(first));
}

}  // namespace

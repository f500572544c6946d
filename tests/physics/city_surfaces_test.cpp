// The city's solid surfaces as the sample disc describes them (the street,
// its building fronts, the alley, the walkway, the shop room, the car-door
// wall, the low wall, the crates, the range's props and the title level's
// ground), built with the project's writers: every body stops the rays game
// code casts at the world with a plain filter word (a car put on the road, a
// door's reach to its seat), the line-of-sight rays of the lock and the
// characters, and a gun's shots; the rooms' floors (the shop's, the
// safehouse's) are interiors.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "modules/weapons/bullet_attack.h"
#include "framework/core/resource_manager.h"
#include "physics/collidable_info.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/physics_system.h"
#include "physics/world_ray_cast_input.h"
#include "prop_test_support.h"

namespace {

using namespace proptest;
using TULM::Havok::HavokResourceHeader;

const guid128_t kSurfaceId(0xC17E04E0u, 0, 0, 1);

// A plain word on the player's layer, subsystem 0: the ground ray of a car
// being put on the road and the door-to-seat reach of a car's entry.
constexpr unsigned int kPlainPlayerWord = 2;
// The line-of-sight ray: world, vehicle body, object and large object, with
// the material flags that stop sight.
constexpr unsigned int kSightLayers = 0x40122;
constexpr unsigned int kSightMaterials = 0x01000001;
using TULM::WeaponUtils::BulletAttack;

struct Surface {
  const char* file;  // under data/sample/streams/
  const char* type;  // the resource type its stream gives
  // The layer an ordinary resource's entity puts its bodies on; the world
  // resources' own bodies go on the world layer as they load.
  TULM::Havok::CollisionLayer layer;
};

void PrintTo(const Surface& s, std::ostream* os) { *os << s.file; }

std::string SurfaceName(const ::testing::TestParamInfo<Surface>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

std::string SampleText(const std::string& file) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CitySurfaces : public PropWorld, public ::testing::WithParamInterface<Surface> {
 protected:
  void TearDown() override {
    for (TULM::Havok::CollidableInfo* r : records) delete r;  // takes each body out of the world
    records.clear();
    PropWorld::TearDown();
  }
  // The surface's resource loaded; an ordinary resource's bodies put into
  // the world as its entity's binding puts them (a world resource's go in
  // as it loads). Null when it does not load.
  const KZPhysicsSystem* Load(const Surface& s) {
    Dispatch(restest::Section(
        {restest::Full(restest::Asset("surface", kSurfaceId, s.type, Resource(SampleText(s.file))))}));
    PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&kSurfaceId);
    auto* header = resource != nullptr ? static_cast<HavokResourceHeader*>(resource->m_pResData) : nullptr;
    const KZPhysicsSystem* system = header != nullptr ? header->GetPhysicsSystem() : nullptr;
    if (system == nullptr || system->GetNumRigidBodies() == 0) return nullptr;
    if (std::string(s.type) == "HKO") {
      for (std::uint32_t hash : system->m_hashValues) {
        hkRigidBody* body = header->GetCloneOfObject(hash);
        if (body == nullptr) return nullptr;
        auto* record = new TULM::Havok::CollidableInfo;
        record->SetupRigidBodyFromResource(body, header->GetOriginalObject(hash), header, nullptr, s.layer,
                                           0xFFFFFFFFu);
        record->SetMaterialFromResource(header->GetOriginalObject(hash), header);  // as its entity's binding does
        body->removeReference();
        world->addEntity(body);
        records.push_back(record);
      }
    }
    return system;
  }
  // A ray from high above the body's middle down through it.
  static void DownThrough(const hkRigidBody& body, hkVector4& from, hkVector4& to) {
    hkTransform t;
    body.getTransform(t);
    hkAabb box;
    body.getCollidable()->getShape()->getAabb(t, 0.0f, box);
    const float x = 0.5f * (box.m_min.m_x + box.m_max.m_x), z = 0.5f * (box.m_min.m_z + box.m_max.m_z);
    from = hkVector4(x, box.m_max.m_y + 30.0f, z);
    to = hkVector4(x, box.m_min.m_y - 1.0f, z);
  }
  std::vector<TULM::Havok::CollidableInfo*> records;
};

// From high above each body's middle down through it: both rays meet it.
// A world resource's boxes carry no material of their own (nothing but the
// layers decides for them); its meshes' triangles and an entity's bodies
// are read by their material's flags.
TEST_P(CitySurfaces, EveryBodyStopsPlainWorldRaysSightAndShots) {
  const Surface& s = GetParam();
  const KZPhysicsSystem* system = Load(s);
  ASSERT_NE(nullptr, system);
  for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
    hkVector4 from, to;
    DownThrough(*system->GetRigidBody(i), from, to);
    SCOPED_TRACE(testing::Message() << s.file << " body " << i);
    TULM::Havok::WorldRayCastInput plain(from, to, kPlainPlayerWord);
    TULM::Havok::FilteredWorldRayCastInput sight(from, to, kSightLayers, kSightMaterials, nullptr, 0);
    TULM::Havok::FilteredWorldRayCastInput shot(from, to, BulletAttack::kLayerMask, BulletAttack::kMaterialFlagMask,
                                                nullptr, 0);
    const struct {
      const hkWorldRayCastInput* ray;
      const char* name;
    } rays[] = {{&plain, "plain word"}, {&sight, "sight"}, {&shot, "shot"}};
    for (const auto& r : rays) {
      hkWorldRayCastOutput out;
      world->castRay(*r.ray, out);
      EXPECT_TRUE(out.hasHit()) << r.name;
    }
  }
}

// The rooms' floors: whoever stands on one is inside, as the down ray that
// asks for the interior material flag finds.
class RoomFloors : public CitySurfaces {};

TEST_P(RoomFloors, AreInteriors) {
  constexpr unsigned int kInteriorMaterial = 0x800;
  const KZPhysicsSystem* system = Load(GetParam());
  ASSERT_NE(nullptr, system);
  hkVector4 from, to;
  DownThrough(*system->GetRigidBody(0), from, to);
  TULM::Havok::FilteredWorldRayCastInput down(from, to, 1u << TULM::Havok::LAYER_WORLD, kInteriorMaterial, nullptr,
                                              0);
  hkWorldRayCastOutput out;
  world->castRay(down, out);
  EXPECT_TRUE(out.hasHit());
}

INSTANTIATE_TEST_SUITE_P(
    Sample, CitySurfaces,
    ::testing::Values(Surface{"city/street/ground.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/car_doors/wall.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/walkers/walkers.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/walkway/walkway.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/indoors/room.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/context/low_wall.physics", "HKA", TULM::Havok::LAYER_WORLD},
                      Surface{"city/cover/crate_body.physics", "HKO", TULM::Havok::LAYER_LARGE_OBJECT},
                      Surface{"city/range_props/crate_body.physics", "HKO", TULM::Havok::LAYER_LARGE_OBJECT},
                      Surface{"city/range_props/barrel_body.physics", "HKO", TULM::Havok::LAYER_LARGE_OBJECT},
                      Surface{"city/range_props/safe_body.physics", "HKO", TULM::Havok::LAYER_LARGE_OBJECT},
                      Surface{"city/range_props/bottle_body.physics", "HKO", TULM::Havok::LAYER_LARGE_OBJECT},
                      Surface{"quillmoor_v4/level/ground.physics", "HKA", TULM::Havok::LAYER_WORLD}),
    SurfaceName);

INSTANTIATE_TEST_SUITE_P(Sample, RoomFloors,
                         ::testing::Values(Surface{"city/indoors/floor.physics", "HKO", TULM::Havok::LAYER_WORLD},
                                           Surface{"city/missions_phone/floor.physics", "HKO",
                                                   TULM::Havok::LAYER_WORLD}),
                         SurfaceName);

}  // namespace

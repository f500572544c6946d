#pragma once
// A player among fixed boxes: the player world with the environment cache
// reading the test's own frame count, and helpers that place boxes and run
// the cache's frames.
#include <vector>

#include "modules/envcollisioncache/env_collision_cache.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "player_test_support.h"

namespace playertest {

inline std::uint32_t g_cacheFrame = 100;
inline std::uint32_t CacheTestFrame() { return g_cacheFrame; }

class PlayerAmongWalls : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    g_cacheFrame = 100;
    TULM::Modules::EnvCollisionCache::SetFrameCountFn(&CacheTestFrame);
  }
  void TearDown() override {
    TULM::Modules::EnvCollisionCache::SetFrameCountFn(nullptr);
    for (hkRigidBody* body : bodies) world->removeEntity(body);
    bodies.clear();
    PlayerWorld::TearDown();
  }
  // A fixed box from lo to hi with the given filter word.
  hkRigidBody* Box(const hkVector4& lo, const hkVector4& hi, unsigned int filter) {
    hkVector4 half, centre;
    half.setSub4(hi, lo);
    half.setMul4(0.5f, half);
    centre.setAdd4(lo, half);
    auto* shape = new hkBoxShape(half, 0.0f);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position = centre;
    auto* body = new hkRigidBody(info);
    shape->removeReference();
    body->getCollidableRw()->setCollisionFilterInfo(filter);
    world->addEntity(body);
    body->removeReference();
    bodies.push_back(body);
    return body;
  }
  // A piece of the world (layer 1) whose shape names its material, as the
  // level's meshes do: rays that leave out the world's layer pass it.
  hkRigidBody* WorldBox(const hkVector4& lo, const hkVector4& hi, const KZMaterial& material) {
    hkRigidBody* body = Box(lo, hi, WorldWord());
    const_cast<hkShape*>(body->getCollidable()->getShape())
        ->setUserData(reinterpret_cast<hkUlong>(const_cast<KZMaterial*>(&material)));
    return body;
  }
  static unsigned int WorldWord() { return TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0); }
  // The cache's frames: the test's frame count, then its slot of tests.
  void CacheFrame(Player& p) {
    ++g_cacheFrame;
    p.m_envCollisionCache.PerformTests();
  }

  std::vector<hkRigidBody*> bodies;
};

}  // namespace playertest

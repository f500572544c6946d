#include "modules/utils/collision_layers.h"

#include <gtest/gtest.h>

#include "physics/havok_manager.h"

namespace {

using namespace TULM::Havok;

// The level's table, word for word: the world's pairs, then layer 21
// against the world and cameras and obstacle detection let through.
TEST(SetupCollisionLayers, LevelTableWordForWord) {
  SetupCollisionLayers();  // no manager: nothing to change, nothing breaks
  ASSERT_NE(nullptr, HavokManager_Open(true));
  SetupCollisionLayers();
  const unsigned int expected[32] = {
      0xFFFFFFFF, 0x0026F3B5, 0x00068F3F, 0x00000075, 0x00068B3F, 0x0006BB3F, 0x00000009, 0x00020103,
      0x00069BB7, 0x0006B337, 0x00008005, 0x00040135, 0x00040323, 0x00040223, 0x00004003, 0x00040737,
      0x00000001, 0x000403B7, 0x0006BB37, 0x00000001, 0x00000001, 0x00000003, 0x00000001, 0x00000001,
      0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001, 0x00000001,
  };
  const CollisionFilter& filter = *HavokManager::GetSingletonPtr()->mp_CollisionFilter;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(expected[i], filter.m_collisionLookupTable[i]) << "layer " << i;
  // Set up twice, the same table.
  SetupCollisionLayers();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(expected[i], filter.m_collisionLookupTable[i]) << "layer " << i;
  HavokManager_Close();
}

}  // namespace

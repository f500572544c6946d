// The off-graph bumper: its box in the mover's frame, how it follows and
// leans towards the direction of travel, whether a wall blocks it, and its
// filter record and phantom going with it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modules/npc/npc_off_graph_bumper.h"
#include "physics/filter_record_registry.h"

#include "../player/player_walls_support.h"

namespace {

using TULM::Modules::NPCOffGraphBumper;

class Bumper : public playertest::PlayerAmongWalls {
 protected:
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    if (HasFatalFailure()) return;
    mover = MakePlayer();
    ASSERT_NE(mover, nullptr);
  }
  // On a character's layer, seeing the world's layer and every material.
  TULM::Havok::DetailedFilterInfo Filter(unsigned int* excludes = nullptr, unsigned int count = 0) {
    return TULM::Havok::DetailedFilterInfo(4, 0, 1u << TULM::Havok::LAYER_WORLD, 0xFFFFFFFFu, excludes, count);
  }
  playertest::Player* mover = nullptr;
};

TEST_F(Bumper, TheBoxIsBuiltInTheMoversFrameAboveARaisedBase) {
  NPCOffGraphBumper b;
  b.SetOffsetBoundingBox(ZwV3d{0.0f, 0.1f, 0.3f}, 0.25f, 0.5f, 1.5f);
  EXPECT_FLOAT_EQ(b.m_offset.y, 0.35f);
  EXPECT_EQ(b.m_length, 0.5f);
  const float expected[8][3] = {{-0.25f, 0.35f, -0.25f}, {-0.25f, 1.85f, -0.25f}, {0.25f, 1.85f, -0.25f},
                                {0.25f, 0.35f, -0.25f},  {-0.25f, 0.35f, 0.25f},  {-0.25f, 1.85f, 0.25f},
                                {0.25f, 1.85f, 0.25f},   {0.25f, 0.35f, 0.25f}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(b.m_phantomBox[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(b.m_phantomBox[i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(b.m_phantomBox[i].z, expected[i][2]) << i;
  }
  ZwV3d out{9.0f, 9.0f, 9.0f};
  NPCOffGraphBumper::CalcOffset(out, mover, ZwV3d{1.0f, 2.0f, 3.0f}, 40.0f);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.z, 3.0f);
}

// Before Init nothing moves and nothing blocks; a standing mover only
// shortens the displacement to 0.525 m of its direction.
TEST_F(Bumper, AStandingMoverKeepsTheDirectionAndOnlyShortensIt) {
  NPCOffGraphBumper idle;
  idle.Update();
  EXPECT_FALSE(idle.HasCollision());
  NPCOffGraphBumper b;
  auto filter = Filter();
  b.Init(mover, ZwV3d{0.0f, 0.0f, 1.0f}, 0.25f, 0.5f, 1.5f, filter);
  ASSERT_NE(b.m_pLookaheadPhantom, nullptr);
  EXPECT_EQ(b.m_pLookaheadPhantom->getWorld(), world);
  b.Update();
  const float length = std::sqrt(b.m_offset.x * b.m_offset.x + b.m_offset.y * b.m_offset.y + b.m_offset.z * b.m_offset.z);
  EXPECT_NEAR(length, 0.525f, 1e-5f);
  EXPECT_GT(b.m_offset.z, 0.0f) << "never flipped";
  EXPECT_GT(b.m_offset.y, 0.0f);
}

// The probe ahead of the mover meets a wall there and not one behind; with
// nothing overlapping no ray is needed.
TEST_F(Bumper, AWallInTheBoxBlocksItAndNothingElseDoes) {
  NPCOffGraphBumper b;
  auto filter = Filter();
  b.Init(mover, ZwV3d{0.0f, 0.0f, 1.0f}, 0.25f, 0.5f, 1.5f, filter);
  b.Update();
  Step();
  EXPECT_FALSE(b.HasCollision()) << "open ground";
  hkRigidBody* behind = Box(hkVector4(-2, 0, -3), hkVector4(2, 3, -2.5f), WorldWord());
  Step();
  EXPECT_FALSE(b.HasCollision()) << "a wall behind the mover";
  world->removeEntity(behind);
  bodies.clear();
  Box(hkVector4(-2, 0, 0.55f), hkVector4(2, 3, 0.6f), WorldWord());
  Step();
  b.Update();
  Step();
  EXPECT_TRUE(b.HasCollision()) << "a wall through the box ahead";
}

// The bumper keeps its own copy of at most three excluded ids; its filter
// record and phantom go with it, however many are made.
TEST_F(Bumper, ExclusionsAreCopiedAndTheRecordsAndPhantomsGoWithIt) {
  unsigned int ids[4] = {11, 22, 33, 44};
  {
    NPCOffGraphBumper b;
    auto filter = Filter(ids, 4);
    b.Init(mover, ZwV3d{0.0f, 0.0f, 0.0f}, 0.2f, 0.4f, 1.5f, filter);
    ids[0] = 99;
    EXPECT_EQ(b.m_collisionFilter.m_numExcludeEntities, 3u) << "the fourth refused";
    EXPECT_EQ(b.m_collisionFilter.m_excludeEntities, b.m_excludes);
    EXPECT_EQ(b.m_excludes[0], 11u);
    EXPECT_EQ(b.m_excludes[2], 33u);
  }
  const unsigned int records = TULM::Havok::FilterRecordRegistry::Get().Size();
  const int phantoms = world->getNumPhantoms();
  const int objects = physkit::LiveObjectCount();
  for (int i = 0; i < 10000; ++i) {
    auto b = std::make_unique<NPCOffGraphBumper>();
    auto filter = Filter();
    b->Init(mover, ZwV3d{0.0f, 0.0f, 0.0f}, 0.25f, 0.5f, 1.5f, filter);
  }
  EXPECT_EQ(TULM::Havok::FilterRecordRegistry::Get().Size(), records);
  EXPECT_EQ(world->getNumPhantoms(), phantoms);
  EXPECT_EQ(physkit::LiveObjectCount(), objects);
}

}  // namespace

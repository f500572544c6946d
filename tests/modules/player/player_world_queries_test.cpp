// Whether a wall stands between the player and a character: the cache's
// closest hit in the character's direction, nearer than the character.
#include <gtest/gtest.h>

#include <memory>

#include "modules/npc/npc.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"

namespace {

using playertest::Player;
using playertest::PlayerAmongWalls;
using TULM::Modules::NPC;
namespace W = quillmoor::writers;

class WorldQueries : public PlayerAmongWalls {
 protected:
  std::unique_ptr<NPC> At(float x, float z) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto npc = std::make_unique<NPC>(packet);
    npc->HandleAttributes(packet);
    return npc;
  }
};

TEST_F(WorldQueries, AWallBlocksOnlyACharacterBeyondItInItsDirection) {
  static KZMaterial brick(7, 0x10000);
  // A wall 1.0 ahead (+z).
  Box(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 2.0f), TULM::Havok::AsFilterInfo(&brick));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  const std::unique_ptr<NPC> beyond = At(0.0f, 2.5f);
  const std::unique_ptr<NPC> before = At(0.0f, 0.7f);
  const std::unique_ptr<NPC> behind = At(0.0f, -2.5f);
  EXPECT_TRUE(p->IsCollisionBlockingTarget(beyond.get(), 3.0f, 0.0f, 0x30000));
  EXPECT_FALSE(p->IsCollisionBlockingTarget(before.get(), 3.0f, 0.0f, 0x30000)) << "nearer than the wall";
  EXPECT_FALSE(p->IsCollisionBlockingTarget(behind.get(), 3.0f, 0.0f, 0x30000))
      << "the backward probe is clear";
  EXPECT_FALSE(p->IsCollisionBlockingTarget(beyond.get(), 3.0f, 0.0f, 0x100)) << "another material";
  EXPECT_FALSE(p->IsCollisionBlockingTarget(nullptr, 3.0f, 0.0f, 0x30000));
}

}  // namespace

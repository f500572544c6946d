// A character proxy that takes its up direction from its owner's frame.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/frame.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_resource.h"
#include "prop_test_support.h"

namespace {

using namespace TULM::Havok;
using proptest::PropWorld;

TEST_F(PropWorld, UpDirectionFollowsTheOwnersFrameOnlyWhenAsked) {
  proptest::W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto owner = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  ASSERT_NE(nullptr, owner->GetMatrix());

  for (const bool fromOwner : {false, true}) {
    SCOPED_TRACE(fromOwner);
    ZwMatrixTag start;
    start.right = {1, 0, 0};
    start.up = {0, 1, 0};
    start.at = {0, 0, 1};
    start.pos = {0, 5, 0};
    CharacterProxy proxy;
    ASSERT_TRUE(proxy.Init(owner.get(), 1.8f, 1.0f, 0.35f, 0.35f, start, CalcFilterInfo(LAYER_NPC, 0, 0)));
    if (fromOwner) proxy.m_flags |= CharacterProxy::kFlagUpFromOwner;
    // The owner lies on its side, its frame scaled by 2.
    ZwMatrixTag lying = start;
    lying.right = {0, 2, 0};
    lying.up = {-2, 0, 0};
    owner->SetMatrix(lying);
    proxy.Update(1.0f / 60.0f);
    if (fromOwner) {
      EXPECT_NEAR(-1.0f, proxy.m_vUp.m_x, 1e-6f);
      EXPECT_NEAR(0.0f, proxy.m_vUp.m_y, 1e-6f);
    } else {
      EXPECT_FLOAT_EQ(1.0f, proxy.m_vUp.m_y);
    }
    owner->SetMatrix(start);
  }
}

}  // namespace

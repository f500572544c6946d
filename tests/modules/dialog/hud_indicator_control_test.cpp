// The placed switch of an NPC's overhead indicator: its packet, showing and
// removing the indicator when its message arrives, and a message that comes
// before the character exists taking effect on the first running frame in
// which it does, once.
#include "modules/dialog/hud_indicator_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Framework::SimManager;

constexpr TULM::Common::guid128_t kShopkeeper{0x5E, 0, 0, 1};

class HudIndicator : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    // The tick ids are registered before anything links them: closing them
    // under a live link would leave it behind under an id a later test reuses.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    sim = std::make_unique<SimManager>(64, 64, &alloc, 2000, 4000);
  }
  void TearDown() override {
    controls_.clear();
    npc.reset();
    sim.reset();
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }
  HudIndicatorControl& Control(bool show, std::uint32_t kind) {
    W::ChunkedPacketWriter w("HudIndicatorControl");
    w.InstanceId({0x1C, 0, 0, static_cast<std::uint32_t>(controls_.size())});
    w.Section("HudIndicatorControl")
        .Text(HudIndicatorControl::kTargetName, trigger.name().c_str())
        .Guid(HudIndicatorControl::kTargetNPC, kShopkeeper)
        .Word(HudIndicatorControl::kEnableIcon, show ? 5 : 0)
        .Word(HudIndicatorControl::kIndicatorType, kind);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    controls_.emplace_back(static_cast<HudIndicatorControl*>(HudIndicatorControl::MakeNew(packet)));
    controls_.back()->HandleAttributes(packet);
    return *controls_.back();
  }
  void Spawn() {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(kShopkeeper);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;  // found by its id
    npc = std::make_unique<NPC>(Bind(bytes));
  }
  static void Tick() { PXD::SendMsg(PXD::iMsgRunningTick); }

  msgtest::ScopedMsg trigger{"mark_shopkeeper"};
  std::unique_ptr<SimManager> sim;
  std::unique_ptr<NPC> npc;
  std::vector<std::unique_ptr<HudIndicatorControl>> controls_;
};

TEST_F(HudIndicator, ItsMessageShowsOrRemovesTheIndicator) {
  HudIndicatorControl& show = Control(true, 3);
  EXPECT_EQ(show.m_enableIconState, 1);
  EXPECT_EQ(show.m_hudIndicatorType, 3u);
  EXPECT_EQ(show.m_targetNPC, kShopkeeper);
  Spawn();
  PXD::SendMsg(trigger.id());
  EXPECT_EQ(npc->m_hudIndicatorActive, 1);
  EXPECT_EQ(npc->m_hudIndicatorType, 3u);
  controls_.clear();
  Control(false, 0);
  PXD::SendMsg(trigger.id());
  EXPECT_EQ(npc->m_hudIndicatorActive, 0);
}

TEST_F(HudIndicator, AMessageBeforeTheCharacterWaitsForIt) {
  Control(true, 2);
  PXD::SendMsg(trigger.id());
  Tick();
  Tick();
  Spawn();
  EXPECT_EQ(npc->m_hudIndicatorActive, 0) << "nothing until a running frame";
  Tick();
  EXPECT_EQ(npc->m_hudIndicatorActive, 1);
  npc->m_hudIndicatorActive = 0;
  Tick();
  EXPECT_EQ(npc->m_hudIndicatorActive, 0) << "the frames stop once it took effect";
}

TEST_F(HudIndicator, AControlDeletedWhileWaitingLeavesTheFrames) {
  Control(true, 2);
  PXD::SendMsg(trigger.id());
  controls_.clear();
  Spawn();
  Tick();
  EXPECT_EQ(npc->m_hudIndicatorActive, 0);
}

}  // namespace

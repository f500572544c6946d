// The placed changes of a character's speech: ChangeChatter replaces the
// chatter asset of the channel it names; ChangeDialog gives an NPC its
// tree stream, category bit, outcome messages and flags, forgets it as the
// player's actionable target and in the recently-met lists, and skips an NPC
// in a face-to-face conversation.
#include "modules/dialog/change_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/sentient/mru_manager.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Framework::SimManager;

constexpr TULM::Common::guid128_t kShopkeeper{0x5E, 0, 0, 2};
constexpr TULM::Common::guid128_t kAsset{0xCA, 0, 0, 7};

// Holds a player, one NPC known by the id kShopkeeper, the manager of the recently-met lists and
// the placed change objects. A test places a change with Place, sends the trigger and reads the
// NPC's fields.
class SpeechChanges : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    // The tick ids are registered before anything links them: closing them
    // under a live link would leave it behind under an id a later test reuses.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    // A failed ASSERT in the base's SetUp does not stop this one by itself, and MakePlayer needs
    // the world to be up.
    if (HasFatalFailure()) return;
    // The player comes before the simulation manager, which would delete it
    // as one of its entities.
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    sim = std::make_unique<SimManager>(64, 64, &alloc, 2000, 4000);
    mru = std::make_unique<MRUManager>(1u);
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(kShopkeeper);
    npcPacket = w.Finish();
    // Written straight into the finished bytes, after the writer is done with them; Place does the
    // same for the objects it makes.
    npcPacket[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    npc = std::make_unique<NPC>(Bind(npcPacket));
  }
  void TearDown() override {
    // The placed objects go first, while the NPC, the lists and the simulation manager they act on
    // still exist. The logic's messages are closed last, once nothing is linked to the tick ids
    // any more.
    objects.clear();
    npc.reset();
    mru.reset();
    sim.reset();
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }
  // Makes a T the way a level would: a packet with the class's own section, MakeNew, then the
  // attributes. The object starts listening for its trigger and stays owned by objects, so the
  // reference ends with objects.clear().
  template <typename T>
  T& Place(const char* className, const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w(className);
    // Numbered by position in the list. Numbers begin again at 0 after a clear, which is harmless
    // because the earlier holder has been destroyed.
    w.InstanceId({0xC4, 0, 0, static_cast<std::uint32_t>(objects.size())});
    w.Section(className);
    fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    objects.emplace_back(static_cast<T*>(T::MakeNew(packet)));
    static_cast<T*>(objects.back().get())->HandleAttributes(packet);
    return *static_cast<T*>(objects.back().get());
  }

  msgtest::ScopedMsg trigger{"change_speech"};
  std::unique_ptr<SimManager> sim;
  std::unique_ptr<MRUManager> mru;
  // Borrowed from the player world, which outlasts this fixture's own members in TearDown.
  Player* player = nullptr;
  std::vector<std::uint8_t> npcPacket;
  std::unique_ptr<NPC> npc;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
};

TEST_F(SpeechChanges, ChangeChatterReplacesTheAssetOfItsChannel) {
  for (const std::uint32_t channel : {1u, 0u}) {
    // Without this the first round's object would still hear the trigger in the second round and
    // change its own channel again.
    objects.clear();
    Place<ChangeChatter>("ChangeChatter", [&](W::ChunkedPacketWriter& w) {
      w.Text(ChangeChatter::kTargetEvent, trigger.name().c_str())
          .Guid(ChangeChatter::kTargetCharacter, kShopkeeper)
          .Word(ChangeChatter::kAssetNumber, channel)
          .Guid(ChangeChatter::kChatterGuid, kAsset);
    });
    PXD::SendMsg(trigger.id());
    // Channel 0 is kept in m_chatter1 and channel 1 in m_chatter2, so the field's number is one
    // above the channel's.
    EXPECT_EQ((channel == 0 ? npc->m_chatter1 : npc->m_chatter2).m_chatGUID, kAsset) << channel;
  }
}

TEST_F(SpeechChanges, ChangeDialogGivesTheNPCItsTreeCategoryAndOutcomes) {
  // Put on the list beforehand, so that its absence afterwards shows a removal.
  mru->AddNPCToList(npc.get(), MRULIST_BrokenByPlayer);
  auto* sm = static_cast<PlayerActionableTargetSM*>(
      player->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  // The state machine is looked up in the player's tree and may be absent; the target checks then
  // drop out and the remaining ones still run.
  if (sm != nullptr) {
    // On the near list, and shown on the passive meter.
    npc->SetHealth(100.0f);
    sm->HandleNPC(*npc);
    sm->SetTemporaryPassivePressureMeter(npc.get(), 30.0f);
  }
  Place<ChangeDialog>("ChangeDialog", [&](W::ChunkedPacketWriter& w) {
    w.Text(ChangeDialog::kTargetName, trigger.name().c_str())
        .Guid(ChangeDialog::kTargetNPC, kShopkeeper)
        .Word(ChangeDialog::kCategory, 5)
        .Text(ChangeDialog::kDialogTreeStream, "trees/shop.str")
        .Text(ChangeDialog::kSuccess, "shop_won")
        .Text(ChangeDialog::kFailureNegotiated, "shop_lost")
        .Text(ChangeDialog::kInitiated, "")
        .Text(ChangeDialog::kComplete, "shop_over")
        .Word(ChangeDialog::kChangeFlags, ChangeDialog::kChangeFlag2);
  });
  PXD::SendMsg(trigger.id());
  EXPECT_EQ(npc->m_dialogTreeStreamName, String("trees/shop.str"));
  EXPECT_EQ(npc->m_properties[0], 1u << 4) << "category 5 is bit 4";
  EXPECT_EQ(npc->m_faceToFaceSuccessTarget.GetHash(), TULM::Common::HashString_SDBM("shop_won"));
  EXPECT_EQ(npc->m_faceToFaceFailureNegotiatedTarget.GetHash(), TULM::Common::HashString_SDBM("shop_lost"));
  EXPECT_EQ(npc->m_faceToFaceCompleteTarget.GetHash(), TULM::Common::HashString_SDBM("shop_over"));
  EXPECT_FALSE(npc->m_faceToFaceInitiatedTarget.IsValid()) << "an empty initiated name";
  EXPECT_FALSE(npc->m_faceToFaceFailureIntimidatedTarget.IsValid());
  EXPECT_FALSE(mru->IsNPCInList(npc.get(), MRULIST_BrokenByPlayer));
  // Masked with both bits, so the test also fails if flag 1 were set when flag 2 alone was asked
  // for.
  EXPECT_EQ(npc->m_PXDflags.mFlags & (ChangeDialog::kNPCFlag1 | ChangeDialog::kNPCFlag2), ChangeDialog::kNPCFlag2);
  if (sm != nullptr) {
    EXPECT_EQ(sm->GetPassivePressureMeterNPC(), nullptr) << "no longer the player's actionable target";
    EXPECT_TRUE(sm->GetNPCs().empty());
  }
}

TEST_F(SpeechChanges, ChangeDialogSkipsAnNPCInAConversation) {
  // The bit is set by hand, so the NPC counts as being in a conversation without one having been
  // started.
  npc->m_behaviorFlags[1] |= ChangeDialog::kBehaviorInF2F;
  // A value that category 2 could not produce: its bit would be 1 << 1 = 2. An overwritten or
  // cleared field is therefore told apart from one left alone.
  npc->m_properties[0] = 0x40;
  Place<ChangeDialog>("ChangeDialog", [&](W::ChunkedPacketWriter& w) {
    w.Text(ChangeDialog::kTargetName, trigger.name().c_str())
        .Guid(ChangeDialog::kTargetNPC, kShopkeeper)
        .Word(ChangeDialog::kCategory, 2)
        .Text(ChangeDialog::kDialogTreeStream, "trees/other.str");
  });
  PXD::SendMsg(trigger.id());
  EXPECT_EQ(npc->m_properties[0], 0x40u);
  EXPECT_TRUE(npc->m_dialogTreeStreamName.empty());
}

}  // namespace

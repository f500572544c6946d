// The placed combat notification and the player's notifications that feed
// it: which move fires it, for which character, when it listens, when it
// removes itself, and that the player speaks only while someone listens.
#include "modules/player/combat/grey_glove_notify.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "player_test_support.h"
#include "system/ui/ui_tutorial_pip.h"
#include "writers/grey_glove_notify_writer.h"

namespace playertest {
namespace {

using TULM::Common::guid128_t;
using TULM::Framework::SimManager;
using TULM::Modules::GreyGloveNotify;
using TULM::Modules::NPC;
using W::GreyGloveNotifyDesc;

const guid128_t kTargetId(0x6A6, 1, 2, 3);
const guid128_t kNoTarget(0, 0, 0, 0);

// The fixture owns what the tests make. MakeNPC and MakeNotify return raw pointers into npcs and
// notifies, valid until that vector is cleared, while the packet bytes and bound packets stay for
// the whole test. The usual path is a player call, the notify's handler, the output message, then
// the listener's entry in log, which Fired counts.
class Notify : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so without this
    // check the code below would run on a half-built world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    // Made after the player, it finds only the characters made here.
    sim = std::make_unique<SimManager>(1024, 1024, &alloc, 64, 64);
    output = std::make_unique<msgtest::ScopedMsg>("output");
    listener = std::make_unique<msgtest::RecordingHandler>("listener", &log);
    listener->Link(output->id());
  }
  // The order matters. The listener goes while the output message it is linked to is still
  // registered, and the notifies, NPCs and sim go before the base tears down the world they were
  // built on.
  void TearDown() override {
    listener.reset();
    notifies.clear();
    npcs.clear();
    output.reset();
    sim.reset();
    PlayerWorld::TearDown();
  }

  // An NPC findable by its instance id.
  NPC* MakeNPC(const guid128_t& id) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(id);
    Keep(w.Finish());
    npcs.push_back(std::make_unique<NPC>(BindKept()));
    return npcs.back().get();
  }
  // Runs the spawn steps by hand: construct from the packet, handle its attributes, then send the
  // post-spawn message. Passing false for postSpawn stops after the second step, to show what the
  // attributes alone have set.
  GreyGloveNotify* MakeNotify(GreyGloveNotifyDesc desc, bool postSpawn = true) {
    // Replaces whatever the caller gave, which is why the tests can leave the fourth field of the
    // descriptor empty.
    desc.outputEvent = output->name();
    // The last word of the id is the current count of notifies, so those alive together get
    // different ids; after a clear the numbering starts at 0 again.
    Keep(W::GreyGloveNotifyPacket(desc, guid128_t(0x6A7, 0, 0, static_cast<std::uint32_t>(notifies.size()))));
    const PXD::CAttributePacket& packet = BindKept();
    notifies.emplace_back(static_cast<GreyGloveNotify*>(GreyGloveNotify::MakeNew(packet)));
    notifies.back()->HandleAttributes(packet);
    if (postSpawn) PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, notifies.back().get(), nullptr);
    return notifies.back().get();
  }
  // Stores the bytes and sets the flag in them before anything binds to them. BindKept reads only
  // the newest entry, so a Keep has to come directly before its BindKept.
  void Keep(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  }
  const PXD::CAttributePacket& BindKept() {
    // Held by pointer so that the returned reference stays good when the vector grows.
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }
  // How often the output was sent since the last call.
  int Fired() {
    const int n = static_cast<int>(log.size());
    log.clear();
    return n;
  }

  std::unique_ptr<SimManager> sim;
  Player* player = nullptr;
  std::unique_ptr<msgtest::ScopedMsg> output;
  std::vector<msgtest::Call> log;
  std::unique_ptr<msgtest::RecordingHandler> listener;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<GreyGloveNotify>> notifies;
};

// Post-spawn is left out, so the events are resolved but nothing is linked yet. Move 17 is one
// that needs no target, so m_requiresTarget is 0 even though the section names one.
TEST_F(Notify, TheSectionsCommandsSetItUp) {
  const GreyGloveNotify& n = *MakeNotify({"iMsgTest_Act", "iMsgTest_Deact", kTargetId, "", 0, 17}, false);
  EXPECT_EQ(17u, n.m_moveType);
  EXPECT_EQ(0, n.m_requiresTarget);
  EXPECT_EQ(kTargetId, n.m_targetNPCGuid);
  EXPECT_TRUE(n.m_activateEvent.IsValid());
  EXPECT_TRUE(n.m_deactivateEvent.IsValid());
  EXPECT_TRUE(n.m_outputEvent == output->id().pEventId);
  EXPECT_FALSE(n.IsLinked(n.m_moveEvents[0]));
  // The moves needing no target.
  for (std::uint32_t move = 1; move <= 20; ++move) {
    const bool none = move == 4 || move == 5 || move == 6 || move == 17 || move == 18 || move == 19;
    EXPECT_EQ(!none, GreyGloveNotify::MoveNeedsTarget(move)) << move;
  }
}

// Both notifies stay alive and send the same output, so a row's count is the sum of the two. A
// crouch gives 1 from the move 5 notify, whoever the target is; a grab from the front gives 1 from
// the move 1 notify, and only when the player's target is its own NPC.
TEST_F(Notify, ACrouchFiresForAnyTargetAndAGrabOnlyForItsOwn) {
  NPC* mine = MakeNPC(kTargetId);
  NPC* other = MakeNPC(guid128_t(0x6A6, 9, 9, 9));
  MakeNotify({"", "", kTargetId, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 5});
  GreyGloveNotify* grab = MakeNotify({"", "", kTargetId, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 1});
  EXPECT_EQ(mine, grab->m_pTargetNPC.Get());
  struct Case {
    const char* name;
    NPC* target;
    int type;
    int fired;
  };
  const Case cases[] = {
      {"crouch, no target", nullptr, TULM::Modules::TUTORIALMSGTYPE_CROUCHED, 1},
      {"crouch, another target", other, TULM::Modules::TUTORIALMSGTYPE_CROUCHED, 1},
      {"grab of another", other, TULM::Modules::TUTORIALMSGTYPE_GRABBED_NPC_FRONT, 0},
      {"grab of its own", mine, TULM::Modules::TUTORIALMSGTYPE_GRABBED_NPC_FRONT, 1},
      {"a move nobody watches", mine, TULM::Modules::TUTORIALMSGTYPE_GRABBED_NPC_BACK, 0},
  };
  for (const Case& c : cases) {
    player->m_EOITarget = c.target;
    player->SendTutorialMsgCallback(c.type, 0);
    EXPECT_EQ(c.fired, Fired()) << c.name;
  }
  // TearDown deletes the NPCs before the base cleans up, so the player must not be left pointing
  // at one.
  player->m_EOITarget = nullptr;
}

TEST_F(Notify, ItListensFromActivationToDeactivationAndLinksOnce) {
  msgtest::ScopedMsg activate("activate"), deactivate("deactivate");
  // With flags 0 it starts out not listening, so the first punch below must give nothing.
  GreyGloveNotify* n = MakeNotify({activate.name(), deactivate.name(), kNoTarget, "", 0, 4});
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_BLOCKED_PUNCH, 0);
  EXPECT_EQ(0, Fired());
  PXD::SendMsg(activate.id());
  // If the second activation linked the move again, the next punch would reach the output twice
  // and Fired would return 2.
  PXD::SendMsg(activate.id());
  // Moves count from 1 and m_moveEvents from 0, so move 4 is found at index 3.
  EXPECT_TRUE(n->IsLinked(n->m_moveEvents[3]));
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_BLOCKED_PUNCH, 0);
  EXPECT_EQ(1, Fired());
  PXD::SendMsg(deactivate.id());
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_BLOCKED_PUNCH, 0);
  EXPECT_EQ(0, Fired());
  // Deactivation only stops the listening; the same object can be activated again.
  PXD::SendMsg(activate.id());
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_BLOCKED_PUNCH, 0);
  EXPECT_EQ(1, Fired());
}

TEST_F(Notify, MoveTypesOutsideTheTableNeverFire) {
  // The table holds moves 1 to 20, so these are the values just below it, just above it, and the
  // largest the type can hold.
  for (std::uint32_t move : {0u, 21u, 0xFFFFFFFFu}) {
    MakeNotify({"", "", kNoTarget, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, move});
    for (int type = 0; type <= TULM::Modules::TUTORIALMSGTYPE_MELEE_ATTACK_ANY; ++type)
      player->SendTutorialMsgCallback(type, 2);
    EXPECT_EQ(0, Fired()) << move;
    // Cleared so that the next move value is tried alone.
    notifies.clear();
  }
}

// Removal here shows as IsActive turning false. The object itself still belongs to notifies, so
// its pointer can be asked afterwards.
TEST_F(Notify, ANotifyWithoutItsTargetRemovesItself) {
  // No id at all: at post-spawn.
  GreyGloveNotify* noId = MakeNotify({"", "", kNoTarget, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 3});
  EXPECT_FALSE(noId->IsActive());
  // An id that names nothing: it waits, and goes at its first combat move.
  GreyGloveNotify* missing =
      MakeNotify({"", "", guid128_t(0x6A6, 7, 7, 7), "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 3});
  EXPECT_TRUE(missing->IsActive());
  // A crouch is not the move this notify watches, yet it is enough to make it find its target
  // missing.
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_CROUCHED, 0);
  EXPECT_FALSE(missing->IsActive());
  EXPECT_EQ(0, Fired());
  // A target that is deleted: the same.
  NPC* target = MakeNPC(kTargetId);
  GreyGloveNotify* orphan = MakeNotify({"", "", kTargetId, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 3});
  EXPECT_EQ(target, orphan->m_pTargetNPC.Get());
  // Deletes the NPC while the notify still refers to it; the loss must be noticed at the next
  // move, without firing.
  npcs.clear();
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_QUICK_ATTACK_COMBO, 0);
  EXPECT_FALSE(orphan->IsActive());
  EXPECT_EQ(0, Fired());
}

TEST_F(Notify, APayloadThatNamesNoEntityChangesNothing) {
  NPC* target = MakeNPC(kTargetId);
  GreyGloveNotify* n = MakeNotify({"", "", kTargetId, "", TULM::Modules::GREYGLOVENOTIFY_FLAG_ISACTIVE, 3});
  TULM::Framework::BasePtrMsgData nobody(nullptr);
  // Sent straight to the handler, past the player, to give it payloads the player's own call would
  // not: first data holding a null entity, then no data at all. Neither may be taken for a lost
  // target, which would remove the notify.
  PXD::CEventHandler::SendMsgToEventHandler(n->m_moveEvents[2], n, &nobody);
  PXD::CEventHandler::SendMsgToEventHandler(n->m_moveEvents[2], n, nullptr);
  EXPECT_TRUE(n->IsActive());
  EXPECT_EQ(0, Fired());
  // The NPC itself as the subject counts.
  TULM::Framework::BasePtrMsgData about(target);
  PXD::CEventHandler::SendMsgToEventHandler(n->m_moveEvents[2], n, &about);
  EXPECT_EQ(1, Fired());
}

TEST_F(Notify, TheLiveCountFollowsTheObjects) {
  // The count is shared by the whole class, so the test compares against its starting value and
  // not against 0.
  const int before = GreyGloveNotify::GetNumActiveNotifies();
  MakeNotify({"", "", kNoTarget, "", 0, 5});
  MakeNotify({"", "", kNoTarget, "", 0, 5});
  EXPECT_EQ(before + 2, GreyGloveNotify::GetNumActiveNotifies());
  notifies.clear();
  EXPECT_EQ(before, GreyGloveNotify::GetNumActiveNotifies());
}

// The player's notifications go out only while someone listens: a combat
// notification object or the tutorial picture-in-picture.
TEST_F(Notify, ThePlayerNotifiesOnlyWhileSomeoneListens) {
  // The ids outlive the handler, which looks at them when it goes.
  PXD::CEventId id, shot;
  std::vector<msgtest::Call> heard;
  msgtest::RecordingHandler ear("ear", &heard);
  const TULM::Framework::Base* about = nullptr;
  // Reads the payload without a null check, so it relies on both linked messages carrying a
  // BasePtrMsgData.
  ear.onMsg = [&about](msgtest::RecordingHandler&, PXD::CMsg& msg) {
    about = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData)->GetBase();
  };
  PXD::CEventHandler::RegisterMsg(id, "iMsgCrouched");
  ear.Link(id);
  PXD::CEventHandler::RegisterMsg(shot, "iMsgPressureShotRArm");
  ear.Link(shot);
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_CROUCHED, 0);
  EXPECT_TRUE(heard.empty());
  // This notify has flags 0 and is never activated; that it exists is enough to make the player
  // speak.
  MakeNotify({"", "", kNoTarget, "", 0, 5});
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_CROUCHED, 0);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(static_cast<TULM::Framework::Base*>(player), about);
  // The pressure-point shot picks its message by the body part; part 1
  // and part 6 send nothing.
  heard.clear();
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_PRESSURE_POINT_SHOT, 1);
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_PRESSURE_POINT_SHOT, 6);
  player->SendTutorialMsgCallback(38, 0);
  EXPECT_TRUE(heard.empty());
  // Part 3 is the one whose message is iMsgPressureShotRArm, the second message the ear is linked
  // to.
  player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_PRESSURE_POINT_SHOT, 3);
  EXPECT_EQ(1u, heard.size());
  // Unlinked first, while both ids are still registered.
  ear.UnLinkMsg(id);
  ear.UnLinkMsg(shot);
  PXD::CEventHandler::UnRegisterMsg(id);
  PXD::CEventHandler::UnRegisterMsg(shot);
}

}  // namespace
}  // namespace playertest

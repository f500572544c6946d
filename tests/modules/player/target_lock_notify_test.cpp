// The placed target-lock notification: its section, when it listens, which
// locks and unlocks it reports, and when it removes itself.
#include "modules/player/target_lock_notify.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "player_test_support.h"
#include "writers/target_lock_notify_writer.h"

namespace playertest {
namespace {

using TULM::Common::guid128_t;
using TULM::Framework::SimManager;
using TULM::Modules::NPC;
using TULM::Modules::TargetLockNotify;
using W::TargetLockNotifyDesc;

const guid128_t kTargetId(0x7A6, 1, 2, 3);
const guid128_t kNoTarget(0, 0, 0, 0);
constexpr std::uint32_t kActive = TULM::Modules::TARGETLOCKNOTIFY_FLAG_ISACTIVE;

class LockNotify : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    sim = std::make_unique<SimManager>(1024, 1024, &alloc, 64, 64);
    locked = std::make_unique<msgtest::ScopedMsg>("locked");
    unlocked = std::make_unique<msgtest::ScopedMsg>("unlocked");
    listener = std::make_unique<msgtest::RecordingHandler>("listener", &log);
    listener->Link(locked->id());
    listener->Link(unlocked->id());
  }
  void TearDown() override {
    player->m_EOITarget = nullptr;
    listener.reset();
    notifies.clear();
    npcs.clear();
    unlocked.reset();
    locked.reset();
    sim.reset();
    PlayerWorld::TearDown();
  }
  NPC* MakeNPC(const guid128_t& id, float z) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(id);
    Keep(w.Finish());
    npcs.push_back(std::make_unique<NPC>(BindKept()));
    npcs.back()->SetPosition(ZwV3d{0.0f, 0.0f, z});
    return npcs.back().get();
  }
  TargetLockNotify* MakeNotify(TargetLockNotifyDesc desc, bool postSpawn = true) {
    desc.lockedEvent = locked->name();
    desc.unlockedEvent = unlocked->name();
    Keep(W::TargetLockNotifyPacket(desc, guid128_t(0x7A7, 0, 0, static_cast<std::uint32_t>(notifies.size()))));
    const PXD::CAttributePacket& packet = BindKept();
    notifies.emplace_back(static_cast<TargetLockNotify*>(TargetLockNotify::MakeNew(packet)));
    notifies.back()->HandleAttributes(packet);
    if (postSpawn) PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, notifies.back().get(), nullptr);
    return notifies.back().get();
  }
  void Keep(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  }
  const PXD::CAttributePacket& BindKept() {
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }
  // The player's lock and unlock reports as his tutorial callback sends
  // them.
  void LockOn(NPC* target) {
    player->m_EOITarget = target;
    player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_TARGET_LOCKED, 0);
  }
  void Unlock() {
    player->SendTutorialMsgCallback(TULM::Modules::TUTORIALMSGTYPE_TARGET_UNLOCKED, 0);
    player->m_EOITarget = nullptr;
  }
  // "L" for a lock message, "U" for an unlock, since the last call.
  std::string Heard() {
    std::string s;
    for (const msgtest::Call& c : log) s += c.msg == locked->id().pEventId ? "L" : "U";
    log.clear();
    return s;
  }

  std::unique_ptr<SimManager> sim;
  Player* player = nullptr;
  std::unique_ptr<msgtest::ScopedMsg> locked, unlocked;
  std::vector<msgtest::Call> log;
  std::unique_ptr<msgtest::RecordingHandler> listener;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<TargetLockNotify>> notifies;
};

TEST_F(LockNotify, TheSectionsCommandsSetItUp) {
  const TargetLockNotify& n =
      *MakeNotify({"iMsgTest_Act", "iMsgTest_Deact", kTargetId, 25.0f, "", "", kActive}, false);
  EXPECT_EQ(kTargetId, n.m_targetNPCGuid);
  EXPECT_EQ(25.0f, n.m_rangeSq);
  EXPECT_EQ(kActive, n.m_flags);
  EXPECT_TRUE(n.m_activateEvent.IsValid());
  EXPECT_TRUE(n.m_deactivateEvent.IsValid());
  EXPECT_TRUE(n.m_lockedEvent == locked->id().pEventId);
  EXPECT_TRUE(n.m_unlockedEvent == unlocked->id().pEventId);
  EXPECT_TRUE(n.IsLinked(n.m_targetLockedEvent));
  const TargetLockNotify& defaults = *MakeNotify({"", "", kTargetId, -1.0f, "", "", 0}, false);
  EXPECT_EQ(TargetLockNotify::kDefaultRangeSq, defaults.m_rangeSq);
  EXPECT_FALSE(defaults.IsLinked(defaults.m_targetLockedEvent));
}

// A lock on its own target within range sends the lock message; the unlock
// after it the unlock message; a lock on another character or beyond the
// range sends nothing, nor does the unlock after it.
TEST_F(LockNotify, ItReportsOnlyLocksOnItsTargetInRange) {
  NPC* mine = MakeNPC(kTargetId, 4.0f);
  NPC* other = MakeNPC(guid128_t(0x7A6, 9, 9, 9), 2.0f);
  TargetLockNotify* n = MakeNotify({"", "", kTargetId, 25.0f, "", "", kActive});
  EXPECT_EQ(mine, n->m_pTargetNPC.Get());
  LockOn(mine);
  EXPECT_EQ("L", Heard());
  Unlock();
  EXPECT_EQ("U", Heard());
  LockOn(other);
  Unlock();
  EXPECT_EQ("", Heard()) << "another character";
  mine->SetPosition(ZwV3d{0.0f, 0.0f, 6.0f});
  LockOn(mine);
  EXPECT_EQ("", Heard()) << "beyond the range";
  Unlock();
  EXPECT_EQ("U", Heard()) << "the lock was still its target's";
  Unlock();
  EXPECT_EQ("", Heard()) << "no lock before";
}

// Listening starts with the activate message, which also reports the
// current lock state at once, and ends with the deactivate message.
TEST_F(LockNotify, ActivationReportsTheStateAndDeactivationStops) {
  msgtest::ScopedMsg activate("activate"), deactivate("deactivate");
  NPC* mine = MakeNPC(kTargetId, 4.0f);
  TargetLockNotify* n = MakeNotify({activate.name(), deactivate.name(), kTargetId, -1.0f, "", "", 0});
  LockOn(mine);
  EXPECT_EQ("", Heard()) << "not listening yet";
  PXD::SendMsg(activate.id());
  EXPECT_EQ("L", Heard()) << "already locked on its target";
  EXPECT_EQ(static_cast<TULM::Framework::Base*>(mine), n->m_pLastLockedEntity.Get());
  PXD::SendMsg(activate.id());
  EXPECT_EQ("L", Heard()) << "linked once";
  Unlock();
  EXPECT_EQ("U", Heard());
  PXD::SendMsg(activate.id());
  EXPECT_EQ("U", Heard()) << "not locked";
  PXD::SendMsg(deactivate.id());
  LockOn(mine);
  EXPECT_EQ("", Heard());
}

// A report wired back to its own activate message (a loop in the level's
// wiring) is sent once and not handled again while it is out.
TEST_F(LockNotify, AReportWiredToItsOwnInputEndsAfterOneRound) {
  NPC* mine = MakeNPC(kTargetId, 4.0f);
  MakeNotify({unlocked->name(), "", kTargetId, -1.0f, "", "", 0});
  PXD::SendMsg(unlocked->id());
  EXPECT_EQ("UU", Heard()) << "the listener hears the outside send and the one report";
  LockOn(mine);
  EXPECT_EQ("L", Heard());
}

// Without an id it removes itself at post-spawn; with an id that names
// nothing it waits and removes itself at the first lock report; reports
// from anything but a player are ignored.
TEST_F(LockNotify, WithoutItsTargetItRemovesItself) {
  TargetLockNotify* noId = MakeNotify({"", "", kNoTarget, -1.0f, "", "", kActive});
  EXPECT_FALSE(noId->IsActive());
  TargetLockNotify* missing = MakeNotify({"", "", guid128_t(0x7A6, 7, 7, 7), -1.0f, "", "", kActive});
  EXPECT_TRUE(missing->IsActive());
  NPC* someone = MakeNPC(guid128_t(0x7A6, 8, 8, 8), 1.0f);
  TULM::Framework::BasePtrMsgData notPlayer(someone);
  PXD::CEventHandler::SendMsgToEventHandler(missing->m_targetLockedEvent, missing, &notPlayer);
  PXD::CEventHandler::SendMsgToEventHandler(missing->m_targetLockedEvent, missing, nullptr);
  EXPECT_TRUE(missing->IsActive()) << "not a player's report";
  LockOn(someone);
  EXPECT_FALSE(missing->IsActive());
  EXPECT_EQ("", Heard());
}

// The live count follows the objects, and while one lives the player's
// lock reports go out.
TEST_F(LockNotify, TheLiveCountFollowsTheObjects) {
  const int before = TargetLockNotify::GetNumActiveNotifies();
  MakeNotify({"", "", kTargetId, -1.0f, "", "", 0}, false);
  MakeNotify({"", "", kTargetId, -1.0f, "", "", 0}, false);
  EXPECT_EQ(before + 2, TargetLockNotify::GetNumActiveNotifies());
  notifies.clear();
  EXPECT_EQ(before, TargetLockNotify::GetNumActiveNotifies());
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// Commands the section does not know are skipped and those around them
// still read; a packet cut short inside a command is refused by the packet
// reader, so no notify is made from it.
TEST_F(LockNotify, UnknownCommandsAreSkippedAndATruncatedSectionIsRefused) {
  W::ChunkedPacketWriter w("TargetLockNotify");
  w.InstanceId(guid128_t(0x7A8, 0, 0, 1)).Section("TargetLockNotify");
  w.Float(TargetLockNotify::kCmdRangeSq, 9.0f).Word(40, 7).Text(41, "noise");
  w.Guid(TargetLockNotify::kCmdTargetNPC, kTargetId);
  Keep(w.Finish());
  const PXD::CAttributePacket& packet = BindKept();
  std::unique_ptr<TargetLockNotify> n(static_cast<TargetLockNotify*>(TargetLockNotify::MakeNew(packet)));
  ASSERT_NE(n, nullptr);
  n->HandleAttributes(packet);
  EXPECT_EQ(9.0f, n->m_rangeSq);
  EXPECT_EQ(kTargetId, n->m_targetNPCGuid) << "read after the unknown commands";

  std::vector<std::uint8_t> cut = *kept.back();
  cut.resize(cut.size() - 6);
  PXD::CAttributePacket truncated;
  EXPECT_FALSE(truncated.Bind(cut.data(), cut.size()));
}

}  // namespace
}  // namespace playertest

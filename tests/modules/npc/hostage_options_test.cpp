// The hostage options: their defaults and end table, the seconds commands
// (whole seconds, the zero-hold rule, values out of range), the back-away
// distance against the far distance, the start and release messages acting
// once, commands it does not know, the participants looked up by world id
// and the start message it sends; and the action request's data.
#include "modules/npc/hostage_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../../framework/core/message_test_support.h"
#include "modules/npc/npc_action_request.h"
#include "npc_world_support.h"
#include "writers/hostage_options_writer.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Modules::HostageOptions;
using TULM::Modules::NPC;
namespace W = quillmoor::writers;

// The fixture turns written bytes into a packet, builds the options from it and keeps ownership,
// so a test works with a plain pointer that stays good until options.clear() or TearDown.
class HostageOptionsWorld : public npctest::NPCWorld {
 protected:
  void TearDown() override {
    // The options go before the base class's teardown. Left to the member destructors, they would
    // be destroyed only after NPCWorld::TearDown had run.
    options.clear();
    NPCWorld::TearDown();
  }
  HostageOptions* Make(const W::HostageOptionsDesc& desc) {
    // The last word of the instance id is the number of options made so far, so the first object
    // gets 0, the second 1, and two objects in one test do not share an id.
    return Make(W::HostageOptionsPacket(desc, guid128_t(0x405, 0, 0, static_cast<std::uint32_t>(options.size()))));
  }
  HostageOptions* Make(std::vector<std::uint8_t> bytes) {
    const PXD::CAttributePacket& packet = Bind(bytes);
    // Ownership passes to the vector before the attributes are handled, so the object is deleted
    // with the fixture whatever a test does with the returned pointer.
    options.emplace_back(static_cast<HostageOptions*>(HostageOptions::MakeNew(packet)));
    options.back()->HandleAttributes(packet);
    return options.back().get();
  }
  // Growing the vector moves the unique_ptrs and not the objects, so a pointer returned by an
  // earlier Make stays valid after a later one.
  std::vector<std::unique_ptr<HostageOptions>> options;
};

TEST_F(HostageOptionsWorld, DefaultsAndTheEndTable) {
  HostageOptions* o = Make(W::HostageOptionsDesc{});
  // The times are held in milliseconds, as the seconds test shows (2.9 gives 2000), so 30000, 5000
  // and 3000 below are 30, 5 and 3 seconds.
  EXPECT_EQ(o->m_uiMaxHostageHoldTime, 30000u);
  EXPECT_EQ(o->m_fLoseShieldProb, 0.0f);
  EXPECT_EQ(o->m_fFarTargetDist, 17.0f);
  EXPECT_EQ(o->m_fNearTargetDist, 8.0f);
  EXPECT_EQ(o->m_uiHostageFarTime, 5000u);
  EXPECT_EQ(o->m_shotTime, 3000u);
  // 15 lies inside the default far distance of 17, so the limit that command 13 applies would not
  // change it.
  EXPECT_EQ(o->m_backawayDistance, 15.0f);
  EXPECT_FALSE(o->m_forceStart);
  EXPECT_TRUE(o->m_releaseEnabled);
  const std::uint32_t ends[] = {0, 2, 2, 2, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o->m_hostageEndActions[i], ends[i]) << i;
  // A clear id makes InitHostageParticipants leave its pointer as it was, so the difference
  // between a clear and an invalid id shows in behaviour.
  EXPECT_FALSE(o->m_shieldTarget.IsClear()) << "invalid, not clear";
  EXPECT_FALSE(o->m_targetTarget.IsClear());
  // Starting from null, out can equal o only if the query itself wrote it.
  void* out = nullptr;
  EXPECT_TRUE(o->QueryInterface(0xAE6E90A7, out));
  EXPECT_EQ(out, o);
}

TEST_F(HostageOptionsWorld, SecondsCommandsKeepWholeSecondsAndSaturate) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float seconds;
    std::uint32_t hold;   // command 7
    std::uint32_t other;  // commands 11 and 12
  };
  // The fraction is dropped before the step to milliseconds: 2.9 becomes 2, then 2000. Anything
  // without one whole second, negatives and NaN included, gives 0, which the hold time replaces by
  // 800000. 4294967 s is 4294967000 ms and still fits in 32 bits (the largest value is
  // 4294967295), while 4294968 s does not and stops at the maximum.
  const Case cases[] = {{2.9f, 2000, 2000},        {0.5f, 800000, 0},   {0.0f, 800000, 0}, {-3.0f, 800000, 0},
                        {nan, 800000, 0},           {1e10f, kMax, kMax}, {4294967.0f, 4294967000u, 4294967000u},
                        {4294968.0f, kMax, kMax}};
  for (const Case& c : cases) {
    W::HostageOptionsDesc d;
    d.holdSeconds = c.seconds;
    d.farSeconds = c.seconds;
    d.shotSeconds = c.seconds;
    const HostageOptions* o = Make(d);
    EXPECT_EQ(o->m_uiMaxHostageHoldTime, c.hold) << c.seconds;
    EXPECT_EQ(o->m_uiHostageFarTime, c.other) << c.seconds;
    EXPECT_EQ(o->m_shotTime, c.other) << c.seconds;
  }
}

TEST_F(HostageOptionsWorld, TheBackAwayDistanceStaysInsideTheFarDistanceSetSoFar) {
  struct Case {
    // A list of pairs and not a map, because the order in which commands 9 and 13 arrive decides
    // the result and must be kept.
    std::vector<std::pair<std::uint32_t, float>> commands;
    float far;
    float backaway;
  };
  // Asking for 20 with a far distance of 17 gives 17 - 1 = 16. In the second case the limit is
  // taken when command 13 arrives, so raising the far distance to 25 afterwards does not raise the
  // 16. The last case shows that a value equal to the far distance is kept: 10 stays 10 and does
  // not become 9.
  const Case cases[] = {
      {{{9, 17.0f}, {13, 20.0f}}, 17.0f, 16.0f},
      {{{13, 20.0f}, {9, 25.0f}}, 25.0f, 16.0f},  // before the far distance: the default 17
      {{{13, 12.0f}}, 17.0f, 12.0f},
      {{{9, 10.0f}, {13, 10.0f}}, 10.0f, 10.0f},
  };
  for (const Case& c : cases) {
    // The packet is written by hand here so that the test, and not the description's writer, sets
    // the order of the commands.
    W::ChunkedPacketWriter w("HostageOptions");
    w.Section("HostageOptions");
    for (const auto& [id, value] : c.commands) w.Float(id, value);
    const HostageOptions* o = Make(w.Finish());
    EXPECT_EQ(o->m_fFarTargetDist, c.far);
    EXPECT_EQ(o->m_backawayDistance, c.backaway);
  }
}

TEST_F(HostageOptionsWorld, UnknownCommandsAreIgnored) {
  W::ChunkedPacketWriter w("HostageOptions");
  w.Section("HostageOptions");
  // Command 40 carries a word and 14 a float. The known command 8 comes last, to show that reading
  // goes on behind the ones that were skipped.
  w.Float(14, 99.0f).Word(40, 7).Float(8, 0.25f);
  const HostageOptions* o = Make(w.Finish());
  EXPECT_EQ(o->m_fLoseShieldProb, 0.25f);
  EXPECT_EQ(o->m_uiMaxHostageHoldTime, 30000u);
  EXPECT_EQ(o->m_backawayDistance, 15.0f);
}

TEST_F(HostageOptionsWorld, StartAndReleaseMessagesActOnce) {
  W::HostageOptionsDesc d;
  d.targetName = "iMsgHostageTest_Start";
  d.releaseHostageName = "iMsgHostageTest_Release";
  HostageOptions* o = Make(d);
  EXPECT_FALSE(o->m_releaseEnabled) << "a release message turns release off until it arrives";
  // The test registers the same names for itself, so that it has ids to send with and reaches the
  // options by name alone.
  PXD::CEventId start, release;
  PXD::CEventHandler::RegisterMsg(start, "iMsgHostageTest_Start");
  PXD::CEventHandler::RegisterMsg(release, "iMsgHostageTest_Release");
  PXD::SendMsg(start);
  EXPECT_TRUE(o->m_forceStart);
  EXPECT_FALSE(o->m_targetName.IsValid()) << "no longer linked";
  // The flag is put back by hand, because a second start that still acted would otherwise go
  // unnoticed.
  o->m_forceStart = false;
  PXD::SendMsg(start);
  EXPECT_FALSE(o->m_forceStart) << "the second start does nothing";
  PXD::SendMsg(release);
  EXPECT_TRUE(o->m_releaseEnabled);
  EXPECT_FALSE(o->m_releaseHostageName.IsValid());
  PXD::CEventHandler::UnRegisterMsg(start);
  PXD::CEventHandler::UnRegisterMsg(release);
}

// A release message named and then replaced by none in the same data
// leaves release enabled: nothing could ever enable it again.
TEST_F(HostageOptionsWorld, AReleaseNameReplacedByNoneLeavesReleaseEnabled) {
  W::ChunkedPacketWriter w("HostageOptions");
  w.Section("HostageOptions");
  // The same command appears twice in one packet. They are applied in order, so the second has to
  // undo what the first did to m_releaseEnabled as well as to the name.
  w.Text(HostageOptions::kCmdReleaseHostageName, "iMsgHostageTest_Release").Text(HostageOptions::kCmdReleaseHostageName, "");
  const HostageOptions* o = Make(w.Finish());
  EXPECT_FALSE(o->m_releaseHostageName.IsValid());
  EXPECT_TRUE(o->m_releaseEnabled);
}

TEST_F(HostageOptionsWorld, ParticipantsAreFoundByWorldId) {
  NPC* hostage = MakeNPC({1.0f, 0.0f, 0.0f});
  W::HostageOptionsDesc d;
  d.shield = hostage->GetInstanceId();
  // An id that no entity in this world has, so the lookup of the target has to end in null.
  d.target = guid128_t(0xDEAD, 0, 0, 1);  // nobody
  HostageOptions* o = Make(d);
  o->InitHostageParticipants();
  EXPECT_EQ(o->m_pShield.Get(), hostage);
  EXPECT_EQ(o->m_pTarget.Get(), nullptr);
  // A clear id leaves the pointer as it was.
  o->m_shieldTarget = guid128_t(0, 0, 0, 0);
  // The new id has no effect on m_pShield until the lookup is run again, which is why the call is
  // repeated.
  o->InitHostageParticipants();
  EXPECT_EQ(o->m_pShield.Get(), hostage);
  // Gone: the safe pointer reads null.
  delete hostage;
  // The test deleted the NPC itself, so its entry, the last one made, must leave npcs too, or a
  // dangling pointer would stay in the list.
  npcs.pop_back();
  EXPECT_EQ(o->m_pShield.Get(), nullptr);
}

TEST_F(HostageOptionsWorld, TheStartMessageGoesOutAtOnce) {
  msgtest::ScopedMsg started("hostageStarted");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(started.id());
  W::HostageOptionsDesc d;
  d.startMsg = started.name();
  HostageOptions* o = Make(d);
  o->SendEventStart();
  // Nothing advances a frame between the send and this check, so the listener must have been
  // called during SendEventStart.
  EXPECT_EQ(log.size(), 1u);
  options.clear();
  // Destroying the options has to lower the count again. The one registration left is not theirs.
  EXPECT_EQ(started.id().m_registered_count, 1) << "the options let their registration go";
}

TEST_F(HostageOptionsWorld, TheRequestDataHoldsItsTargetSafely) {
  NPC* npc = MakeNPC({0.0f, 0.0f, 0.0f});
  TULM::Modules::NPCActionRequestData data(TULM::Modules::eNPCActionMessages_TAKEHOSTAGE, npc, -1.0f);
  EXPECT_EQ(data.m_eAction, TULM::Modules::eNPCActionMessages_TAKEHOSTAGE);
  EXPECT_EQ(data.m_fTimer, -1.0f);
  EXPECT_EQ(data.m_spTarget.Get(), npc);
  delete npc;
  // As above, the entry of the deleted NPC is taken out of the list, so the fixture does not meet
  // it again.
  npcs.pop_back();
  EXPECT_EQ(data.m_spTarget.Get(), nullptr);
}

}  // namespace

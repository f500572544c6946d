// What NPCs notice, driven through their message handler with writer-built
// characters in a physics world: the fight sighting test (height, squared
// distance, the cone, the eye ray last), gunshots heard or seen as a fight
// and the decision that follows, footsteps by family, cars, the first
// sighting of the player, danger, pressure, fire, deaths seen, the
// look-ahead phantom's candidates, and sources deleted before or after
// their news.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/random.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/door/door.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/hear_car_event.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/npc/npc_senses_log.h"
#include "modules/dialog/chatter_event.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/rackets/racket_globals.h"
#include "modules/utils/ai_sound.h"
#include "support/channel_reports.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/targeting_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/phantom.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/vfx_sequence_writer.h"
#include "../player/player_test_support.h"
#include "bribed_streets.h"

namespace {

using namespace TULM::Modules;
using TULM::Framework::SimManager;
using DM = NPCDecisionMaking::NPCDM_DataManager;
using S = NPCDecisionMaking::Stimulus;
namespace W = quillmoor::writers;
namespace ND = TULM::Modules::NPCDecisionMaking;
using guid128_t = TULM::Common::guid128_t;

// Counts a designer message and keeps the base it carried.
class Listener : public PXD::CEventHandler {
 public:
  // The id is registered under the same name a test writes into an NPC's section, so the message
  // the NPC sends arrives here. Registration comes before linking because linking needs the
  // finished id; the destructor undoes both in the opposite order.
  explicit Listener(const char* name) {
    PXD::CEventHandler::RegisterMsg(watched, name);
    LinkMsg(watched);
  }
  ~Listener() override {
    UnLinkMsg(watched);
    PXD::CEventHandler::UnRegisterMsg(watched);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(watched)) return;
    ++count;
    // The data travels as a void pointer made from an IMsgData pointer, so it has to be cast back
    // to that type first and only then down to BasePtrMsgData. A message without data still counts
    // but leaves last as it was.
    if (auto* data = static_cast<TULM::Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData)))
      last = data->GetBase();
  }
  PXD::CEventId watched;
  int count = 0;
  TULM::Framework::Base* last = nullptr;
};

// A car whose velocity a test sets.
class MovingCar : public TULM::Vehicles::WhiteboxCar {
 public:
  using WhiteboxCar::WhiteboxCar;
  // Returning a plain field lets a test choose the speed and direction without simulating the car,
  // which itself stays where SetPosition puts it.
  void GetVelocity(ZwV3d& out) const override { out = velocity; }
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
};

class NPCSenses : public playertest::PlayerWorld {
 protected:
  // A look's glance times are drawn from the engine's generator.
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  // The main loop's logic is closed and opened again before anything else, so no state of an
  // earlier test is carried over. The managers follow before any NPC is made, and the stimulus
  // table is bound, read and registered last. A fatal failure in the base set-up stops here, which
  // is why TearDown tests data before using it.
  void SetUp() override {
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    RegisterNPCEvents();
    sim = std::make_unique<SimManager>(256, 256, &alloc, 2000, 4000);
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 4);
    TULM::Framework::Group::RegisterDefaultGroups();
    targeting = std::make_unique<TargetingManager>();
    NPCManager::Open();
    data = std::make_unique<DM>();
    W::ChunkedPacketWriter st("NPCDM_StimulusInfo");
    st.Section("NPCDM_StimulusInfo").Float(0, 5.0f);
    const PXD::CAttributePacket& stimuli = Bind(st.Finish());
    table = std::make_unique<ND::NPCDM_StimulusInfo>(stimuli);
    table->HandleAttributes(stimuli);
    data->RegisterStimulusInfo(table.get());
    // Both clocks start at 100 seconds, one in milliseconds and one in seconds. A test can then
    // place an event a few seconds back, such as 100000 - 6000 = 94000, without going below zero.
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Time::g_elapsedTimeInSec = 100.0f;
  }
  // The NPCs go first, while the managers they were made under still exist. A test may already
  // have deleted some of them; their SafePtr then reads null and the delete does nothing. The
  // stimulus table is taken out of the data manager before it is freed, so the manager is never
  // left with a dangling pointer, and the rest goes roughly in the reverse order of SetUp.
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs) delete n.Get();
    npcs.clear();
    records.clear();
    cars.clear();
    guns.clear();
    if (data) data->RegisterStimulusInfo(nullptr);
    table.reset();
    data.reset();
    NPCManager::Close();
    targeting.reset();
    TULM::Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    sim.reset();
    TULM::Time::g_simTimeElapsedMSec = 0;
    TULM::Time::g_elapsedTimeInSec = 0.0f;
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }

  // An NPC of `family` at `at` facing +z; `fill` writes more of its NPC
  // section.
  NPC* Make(ZwV3d at, int family = FAMILY_TYPE_INNOCENT, const std::function<void(W::ChunkedPacketWriter&)>& fill = {},
            const char* kind = "NPC") {
    W::ChunkedPacketWriter w(kind);
    // The counter gives each NPC of a test its own id, so two of them can't be confused by it.
    w.InstanceId(guid128_t(0x5E45, 0, 0, next++));
    w.Section("CSystemCommands");
    // The sixteen floats are a matrix, row by row: right, up, facing and position. The identity
    // rotation makes +z the facing direction, on which the positions in the sight tests rest.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    if (fill) fill(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    // The flag is set in the finished bytes, before they are bound, so that creation and
    // HandleAttributes both read a packet that carries it.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    NPC* npc = kind == std::string("CombatNPC") ? static_cast<NPC*>(CombatNPC::MakeNew(packet))
                                                : static_cast<NPC*>(NPC::MakeNew(packet));
    npc->HandleAttributes(packet);
    // Family and health are set after HandleAttributes, so nothing read from the packet can
    // replace them. The health matters: a dead NPC answers a touch differently and takes no
    // stimulus from it.
    npc->m_familyType = static_cast<FamilyType>(family);
    npc->SetHealth(100.0f);
    npcs.emplace_back(npc);
    return npc;
  }
  // The gun belongs to the fixture, and whoever carries it holds only a plain pointer in
  // m_pActiveItem. TearDown frees the guns after the NPCs. Setting the owner is what lets a
  // gunshot be traced from the gun back to its shooter.
  Gun* MakeGun(Sentient* owner) {
    guns.push_back(std::make_unique<Gun>(Bind(W::ChunkedPacketWriter("Gun").Finish())));
    guns.back()->SetOwner(owner);
    return guns.back().get();
  }
  MovingCar* MakeCar(ZwV3d at) {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    cars.push_back(std::make_unique<MovingCar>(Bind(w.Finish()), 0x4000));
    return cars.back().get();
  }
  // The family given here decides friend and enemy throughout: an NPC of the Vantorre family takes
  // the player for a friend, one of another gangster family for an enemy. The result may be null,
  // so tests assert on it before use.
  Player* PlayerAt(ZwV3d at) {
    Player* p = MakePlayer({at.x, at.y, at.z}, [](W::ChunkedPacketWriter&) {});
    if (p != nullptr) p->m_familyType = FAMILY_TYPE_VANTORRE;
    return p;
  }
  // A fixed world box of half extents `half` at `at`.
  void Wall(hkVector4 half, hkVector4 at) {
    // The body takes its own reference to the shape, and the world takes one to the body. Dropping
    // the creator's reference after each hand-over leaves the world as the only owner, so a wall
    // stands until the world itself goes and no test has to remove it.
    auto* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    auto* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }
  template <typename T>
  static void Send(const PXD::CEventId& id, NPC* npc, T& payload) {
    // This passes the address of the payload as it is, for messages whose handler casts the
    // pointer straight back to the payload's own type. A payload received as IMsgData has to go
    // through SendData instead.
    PXD::CEventHandler::SendMsgToEventHandler(id, npc, static_cast<void*>(&payload));
  }
  template <typename T>
  static void SendData(const PXD::CEventId& id, NPC* npc, T& payload) {
    // The payload is converted to its IMsgData base before it becomes a void pointer. The handler
    // casts back to IMsgData, and without this step the address would be wrong for a type whose
    // base does not lie at its start.
    PXD::CEventHandler::SendMsgToEventHandler(id, npc, static_cast<void*>(static_cast<PXD::IMsgData*>(&payload)));
  }
  static void SeeFighting(NPC* npc, TULM::Framework::Entity* fighter) {
    ND::Stimulus_SeeFighting_MsgData d;
    d.m_spSource = fighter;
    Send(DM::iMsgSendStimulusSeeFighting, npc, d);
  }
  static void Hear(NPC* npc, TULM::Framework::Base* source, std::uint32_t type) {
    TULM::AISound::AISoundData d;
    d.m_source = source;
    d.m_type = type;
    SendData(npc->iMsgAISound, npc, d);
  }
  // The stimuli the NPC holds, in its list's order.
  static std::vector<int> Stimuli(const NPC* npc) {
    std::vector<int> out;
    for (int i = 0; i < npc->m_decisionMaking.m_stimulusListSize; ++i)
      out.push_back(npc->m_decisionMaking.m_stimulusList[i].stimulusID);
    return out;
  }
  // Returns null when the stimulus has no live source, which is also how a test sees that a source
  // was deleted after its stimulus was taken.
  static const TULM::Framework::Base* SourceOf(const NPC* npc, int i) {
    return npc->m_decisionMaking.m_stimulusList[i].EOITarget.GetBasePtr();
  }
  // Removes the first entry until none is left, so the next check sees only what came after.
  // Without it, stimuli of an earlier row would stay in the list and break the comparison with a
  // whole vector.
  static void Clear(NPC* npc) {
    while (npc->m_decisionMaking.m_stimulusListSize > 0) npc->m_decisionMaking.DeleteStimulus(0);
  }
  static void Place(TULM::Framework::Entity* e, ZwV3d at) { e->SetPosition(at); }

  std::unique_ptr<SimManager> sim;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::unique_ptr<TargetingManager> targeting;
  std::unique_ptr<DM> data;
  std::unique_ptr<ND::NPCDM_StimulusInfo> table;
  std::vector<SafePtr<NPC>> npcs;
  std::vector<std::unique_ptr<TULM::Framework::Base>> records;
  std::vector<std::unique_ptr<MovingCar>> cars;
  std::vector<std::unique_ptr<Gun>> guns;
  std::uint32_t next = 1;
};

// ---------------------------------------------------------------------------
// Sight

TEST_F(NPCSenses, AFightIsSeenWithinFourMetresAnywhereAndFartherOnlyInTheNarrowingCone) {
  NPC* npc = Make({0, 0, 0});
  NPC* fighter = Make({0, 0, 5});
  const float deg = 0.017453292f;
  // Each row fails or passes on one limit. Behind, 3.9 m passes and 4.1 m does not: 15.21 and
  // 16.81 against a squared 16. The row above is only about 2.24 m away, so height alone refuses
  // it. At 15 m the cone lets 14 degrees through, but not 16. The ray column is true just for the
  // two rows that pass height, distance and cone from beyond the near range.
  const struct {
    const char* name;
    ZwV3d at;
    bool seen;
    bool ray;
  } cases[] = {
      {"3.9 m behind", {0, 0, -3.9f}, true, false},
      {"4.1 m behind", {0, 0, -4.1f}, false, false},
      {"beside at 3 m", {3, 0, 0}, true, false},
      {"2 m above", {0, 2.0f, 1.0f}, false, false},
      {"ahead at 1.4 m", {0, 0, 1.4f}, true, false},
      {"ahead at 15 m", {0, 0, 15.0f}, true, true},
      {"15.1 m ahead", {0, 0, 15.1f}, false, false},
      {"14 degrees off at 15 m", {15.0f * std::sin(14 * deg), 0, 15.0f * std::cos(14 * deg)}, true, true},
      {"16 degrees off at 15 m", {15.0f * std::sin(16 * deg), 0, 15.0f * std::cos(16 * deg)}, false, false},
      {"60 degrees off at 8 m", {8.0f * std::sin(60 * deg), 0, 8.0f * std::cos(60 * deg)}, false, false},
  };
  for (const auto& c : cases) {
    Clear(npc);
    Place(fighter, c.at);
    // The counter is static and shared by all NPCs, so only its growth over this one call says
    // whether a ray was cast.
    const std::uint64_t rays = NPC::s_numSightRays;
    SeeFighting(npc, fighter);
    EXPECT_EQ(Stimuli(npc) == std::vector<int>{S::STIMULUS__SEE_FIGHTING}, c.seen) << c.name;
    EXPECT_EQ(NPC::s_numSightRays - rays, c.ray ? 1u : 0u) << c.name << ": rays only after every cheaper test";
    if (c.seen) {
      EXPECT_EQ(SourceOf(npc, 0), fighter) << c.name;
    }
  }
}

TEST_F(NPCSenses, AWallBetweenHidesAFarFightButNotANearOne) {
  NPC* npc = Make({0, 0, 0});
  NPC* fighter = Make({0, 0, 10});
  Wall(hkVector4(3.0f, 3.0f, 0.2f), hkVector4(0.0f, 0.0f, 5.0f));
  SeeFighting(npc, fighter);
  EXPECT_TRUE(Stimuli(npc).empty()) << "the eye ray hits the wall";
  // The second wall stands at z 0.55 to 0.65, between the watcher and a fighter at 1.2 m. A ray
  // would hit it, so the stimulus proves that none was asked for at this range.
  Place(fighter, {0, 0, 1.2f});
  Wall(hkVector4(3.0f, 3.0f, 0.05f), hkVector4(0.0f, 0.0f, 0.6f));
  SeeFighting(npc, fighter);
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_FIGHTING}) << "within 1.5 m no ray is cast";
  Clear(npc);
  SeeFighting(npc, nullptr);
  EXPECT_TRUE(Stimuli(npc).empty()) << "a missing fighter is ignored";
}

TEST_F(NPCSenses, TheFirstSightingOfThePlayerIsToldOnceAndTheFamilyDecidesFriendOrEnemy) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  Listener first("npc_saw_player_first");
  // Field 70 of the NPC section names the message for the first sighting of the player. It has to
  // match the Listener's name, or the count would stay 0 whatever the NPC does.
  NPC* npc = Make({0, 0, 0}, FAMILY_TYPE_MALDESSI, [](W::ChunkedPacketWriter& w) { w.Text(70, "npc_saw_player_first"); });
  npc->HandleSentientSighting(player);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(first.last, npc);
  EXPECT_NE(npc->m_flags & NPC::kFlagSeenPlayer, 0u);
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_ENEMY_PLAYER});
  npc->HandleSentientSighting(player);
  EXPECT_EQ(first.count, 1) << "a second sighting sends nothing";
  NPC* friendly = Make({1, 0, 0}, FAMILY_TYPE_VANTORRE);
  friendly->HandleSentientSighting(player);
  EXPECT_EQ(Stimuli(friendly), std::vector<int>{S::STIMULUS__SEE_FRIENDLY_PLAYER});
  // A gun shown: seen as a weapon, once aimed at the NPC also as a threat.
  Gun* gun = MakeGun(player);
  player->m_pActiveItem = gun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  // The player's target is what tells a gun merely shown from one aimed. With it set, the threat
  // is added between the sighting and the weapon, and the comparison checks that order too.
  player->m_EOITarget = npc;
  Clear(npc);
  npc->HandleSentientSighting(player);
  const std::vector<int> got = Stimuli(npc);
  EXPECT_EQ(got, (std::vector<int>{S::STIMULUS__SEE_ENEMY_PLAYER, S::STIMULUS__TARGETED_BY_WEAPON, S::STIMULUS__SEE_WEAPON}));
  EXPECT_NE(npc->m_flags2 & NPC::kFlags2SeenGunFirstTime, 0u);
  Clear(friendly);
  friendly->HandleSentientSighting(player);
  EXPECT_EQ(Stimuli(friendly), std::vector<int>{S::STIMULUS__SEE_FRIENDLY_PLAYER}) << "the player's family sees no threat";
  // The target and the item are plain test settings on an object about to be destroyed. Clearing
  // them first lets the player go without an item that the fixture still owns.
  player->m_EOITarget = nullptr;
  player->m_pActiveItem = nullptr;
  Destroy(player);
}

TEST_F(NPCSenses, EverySightingOfThePlayerCountsTheWatchersFamilyAsAwareOfHim) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  // This local hides the fixture's member of the same name, which is a different type. It has to
  // exist before the sightings, because they are counted in it as they happen.
  TULM::Modules::PlayerTargetingTracking targeting;
  NPC* gangster = Make({0, 0, 0}, FAMILY_TYPE_MALDESSI);
  NPC* civilian = Make({1, 0, 0}, FAMILY_TYPE_INNOCENT);
  NPC* other = Make({2, 0, 0}, FAMILY_TYPE_OSTARRO);
  gangster->HandleSentientSighting(player);
  gangster->HandleSentientSighting(player);
  civilian->HandleSentientSighting(player);
  other->HandleSentientSighting(gangster);
  // The counts become rates over the half second given: two sightings by the gangster make 2 / 0.5
  // = 4, one by the civilian makes 2, and the total is 6. A gangster seen by another NPC adds
  // nothing to any of them.
  targeting.Update(0.5f);
  EXPECT_FLOAT_EQ(*targeting.GetNPCsAwareOfPlayer(FAMILY_TYPE_MALDESSI), 4.0f) << "each sighting, not only the first";
  EXPECT_FLOAT_EQ(*targeting.GetInnocentsAwareOfPlayer(), 2.0f);
  EXPECT_FLOAT_EQ(*targeting.GetNPCsAwareOfPlayer(FAMILY_TYPE_OSTARRO), 0.0f) << "another character seen is no awareness";
  EXPECT_FLOAT_EQ(*targeting.GetTotalNPCsAwareOfPlayer(), 6.0f);
  Destroy(player);
}

TEST_F(NPCSenses, DeathsAreSeenNearAnywhereAndFartherInTheConeWithAClearRay) {
  NPC* npc = Make({0, 0, 0});
  NPC* dead = Make({0, 0, -3.5f});
  npc->HandleSeeDeathEvent(dead);
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_DEATH}) << "within 4 m, behind";
  Clear(npc);
  Place(dead, {0, 0, -6});
  npc->HandleSeeDeathEvent(dead);
  EXPECT_TRUE(Stimuli(npc).empty()) << "behind beyond 4 m";
  // The same distance rule as for a position behind would refuse 12 m, so this one passes only by
  // the cone and the clear ray.
  Place(dead, {0, 0, 12});
  SeeDeathEventData d;
  d.m_deadNPC = dead;
  SendData(NPC::iMsgSeeDeathEvent, npc, d);
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_DEATH}) << "ahead, through the message";
  Clear(npc);
  npc->HandleSeeDeathEvent(npc);
  npc->HandleSeeDeathEvent(nullptr);
  EXPECT_TRUE(Stimuli(npc).empty()) << "its own death and none are ignored";
}

// ---------------------------------------------------------------------------
// Hearing

TEST_F(NPCSenses, AGunshotIsHeardOrForAGangsterNearItsFamilySeenAsAFightAndThenDecided) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  Gun* gun = MakeGun(player);
  const guid128_t decisions(0xDD, 0, 0, 9);
  W::ChunkedPacketWriter dw("NPCDM_DecisionInfo");
  dw.InstanceId(decisions);
  // The gunshot's first row: the pedestrian's action (stored one up; a
  // civilian without a combat profile is refused combat), raising motive 0.
  dw.Section("NPCDM_DecisionInfo").Word(19, ND::ACTION__PEDESTRIAN + 1).Float(21, 50.0f);
  std::vector<std::uint8_t> bytes = dw.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& dp = Bind(bytes);
  // The fixture's list owns the record. It has to outlive the decision made further down, because
  // the NPC knows it only by the id written into field 54.
  records.emplace_back(static_cast<TULM::Framework::Base*>(ND::NPCDM_DecisionInfo::MakeNew(dp)));
  records.back()->HandleAttributes(dp);
  Listener react("npc_heard_gunfire");
  NPC* civilian = Make({0, 0, 0}, FAMILY_TYPE_INNOCENT, [&](W::ChunkedPacketWriter& w) {
    w.Guid(54, decisions).Text(65, "npc_heard_gunfire").Float(55, 20.0f).Float(60, 1.0f);
  });
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, civilian, nullptr);
  qmtest::ChannelReports log(TULM::Modules::NPCSensesLog::ReportChannel());
  // The log is switched on for a single sound. The text collected must therefore be exactly these
  // three lines, and the same comparison after the gangsters' shots shows that nothing is written
  // while it is off.
  TULM::Modules::NPCSensesLog::Enable();
  Hear(civilian, gun, TULM::AISound::AISOUNDTYPE_GUNSHOT);
  TULM::Modules::NPCSensesLog::Disable();
  EXPECT_EQ(Stimuli(civilian), std::vector<int>{S::STIMULUS__HEAR_GUNSHOT});
  char line[192];
  // The expected text is built from the NPC's own id and the hash of the message name, so it does
  // not depend on what number the NPC happened to get.
  std::snprintf(line, sizeof line, "NPC %08x: hears a gunshot\nNPC %08x: stimulus HEAR_GUNSHOT taken\n"
                "NPC %08x: sends message 0x%08X\n", civilian->GetUID(), civilian->GetUID(), civilian->GetUID(),
                TULM::Common::HashString_SDBM("npc_heard_gunfire"));
  EXPECT_EQ(log.text, line) << "the senses log, while it is enabled";
  EXPECT_EQ(SourceOf(civilian, 0), player) << "the shooter is the source";
  EXPECT_EQ(react.count, 1);
  ND::EntityOrInterestingObject target;
  float limit = 0.0f;
  S why = S::STIMULUS__UNDEFINED;
  // Decide also fills in its reference arguments: the target, the time limit and the stimulus that
  // won. The stimulus stays in the list after the sound is handled, which is what makes a decision
  // possible here.
  EXPECT_EQ(civilian->m_decisionMaking.Decide(civilian, target, limit, why, true), ND::ACTION__PEDESTRIAN);
  EXPECT_EQ(why, S::STIMULUS__HEAR_GUNSHOT);
  EXPECT_EQ(target.GetBasePtr(), player);

  // A gangster of family 2: the shooter's target is one of its own.
  NPC* brother = Make({1, 0, 0}, FAMILY_TYPE_MALDESSI);
  // The shooter stands at z 3 and aims at the brother. A gangster takes the shot for a fight when
  // the target is of its family and either of the two is near. In the second row the brother is 1
  // m away and the shooter about 30 m; in the third they are 60 m and 30 m away, so only the sound
  // is left. The police row keeps the near positions, so there the family alone decides.
  const struct {
    const char* name;
    int family;
    ZwV3d gangster, brother;
    int expected;
  } cases[] = {
      {"own family's target within 5 m", FAMILY_TYPE_MALDESSI, {0, 0, 0}, {1, 0, 0}, S::STIMULUS__SEE_FIGHTING},
      {"the target near it, the shooter far", FAMILY_TYPE_MALDESSI, {30, 0, 0}, {31, 0, 0}, S::STIMULUS__SEE_FIGHTING},
      {"own family's target, everyone far", FAMILY_TYPE_MALDESSI, {30, 0, 0}, {-30, 0, 0}, S::STIMULUS__HEAR_GUNSHOT},
      {"another family", FAMILY_TYPE_OSTARRO, {0, 0, 0}, {1, 0, 0}, S::STIMULUS__HEAR_GUNSHOT},
      {"police", FAMILY_TYPE_LAW, {0, 0, 0}, {1, 0, 0}, S::STIMULUS__HEAR_GUNSHOT},
  };
  player->m_EOITarget = brother;
  for (const auto& c : cases) {
    NPC* gangster = Make(c.gangster, c.family);
    Place(brother, c.brother);
    Hear(gangster, gun, TULM::AISound::AISOUNDTYPE_GUNSHOT);
    EXPECT_EQ(Stimuli(gangster), std::vector<int>{c.expected}) << c.name;
  }
  player->m_EOITarget = nullptr;
  EXPECT_EQ(log.text, line) << "nothing more once disabled";

  // Its own gun, a sound without a source, another type and no payload.
  NPC* shooter = Make({0, 0, 0});
  // Four sounds in a row must leave the list empty: the NPC's own gun, no source, a type that is
  // not handled here and a message without data. The last two would show up as a wrong stimulus or
  // a read through null.
  Gun* own = MakeGun(shooter);
  Hear(shooter, own, TULM::AISound::AISOUNDTYPE_GUNSHOT);
  Hear(shooter, nullptr, TULM::AISound::AISOUNDTYPE_GUNSHOT);
  Hear(shooter, gun, TULM::AISound::AISOUNDTYPE_ALERT);
  PXD::CEventHandler::SendMsgToEventHandler(shooter->iMsgAISound, shooter, nullptr);
  EXPECT_TRUE(Stimuli(shooter).empty());
  Destroy(player);
}

TEST_F(NPCSenses, FootstepsAreHeardOnlyByThePoliceAndTheRivalFamilies) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  const struct {
    int family;
    bool hears;
  } cases[] = {{FAMILY_TYPE_NONE, false},     {FAMILY_TYPE_VANTORRE, false}, {FAMILY_TYPE_MALDESSI, true},
               {FAMILY_TYPE_CRIMINAL, true},  {FAMILY_TYPE_INNOCENT, false}, {FAMILY_TYPE_LAW, true},
               {FAMILY_TYPE_WORKER, false}};
  // Each family gets a new NPC at the same spot, 3 m from the player, so the family is the only
  // thing that differs between the rows.
  for (const auto& c : cases) {
    NPC* npc = Make({0, 0, 0}, c.family);
    Hear(npc, player, TULM::AISound::AISOUNDTYPE_MOVEMENT);
    EXPECT_EQ(Stimuli(npc) == std::vector<int>{S::STIMULUS__HEAR_FOOTSTEPS}, c.hears) << c.family;
  }
  // The police do hear footsteps, and at about 3.9 m this officer is not far off. Only the 2.5 m
  // difference in height can refuse the sound.
  NPC* below = Make({0, -2.5f, 0}, FAMILY_TYPE_LAW);
  Hear(below, player, TULM::AISound::AISOUNDTYPE_MOVEMENT);
  EXPECT_TRUE(Stimuli(below).empty()) << "a floor apart";
  Destroy(player);
}

TEST_F(NPCSenses, AParkedCarIsHeardWithinFortyMetresAndAMovingOneOnlyComingCloser) {
  NPC* npc = Make({0, 0, 0});
  MovingCar* car = MakeCar({0, 0, 30});
  HearCarEventData d;
  d.pCar = car;
  // The parked rows test range and height: 30 m passes, 41 m is beyond 40, and 2 m up is refused
  // even at 10 m. The moving rows keep the car at 30 m and change only the velocity. Moving
  // towards the NPC passes; moving away, or straight across so that the distance isn't closing,
  // does not.
  const struct {
    const char* name;
    ZwV3d at;
    ZwV3d velocity;
    bool moving;
    bool heard;
  } cases[] = {
      {"parked at 30 m", {0, 0, 30}, {0, 0, 0}, false, true},
      {"parked at 41 m", {0, 0, 41}, {0, 0, 0}, false, false},
      {"parked 2 m up", {0, 2, 10}, {0, 0, 0}, false, false},
      {"coming closer", {0, 0, 30}, {0, 0, -10}, true, true},
      {"driving away", {0, 0, 30}, {0, 0, 10}, true, false},
      {"passing across", {0, 0, 30}, {10, 0, 0}, true, false},
  };
  for (const auto& c : cases) {
    Clear(npc);
    car->SetPosition(c.at);
    car->velocity = c.velocity;
    // The flag in the event asks for the direction test. With it off, the velocity plays no part,
    // which is why a parked car with zero velocity can be heard at all.
    d.bLimitAngle = c.moving;
    Send(NPC::iMsgHearCarEvent, npc, d);
    EXPECT_EQ(Stimuli(npc) == std::vector<int>{S::STIMULUS__HEAR_CAR}, c.heard) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Danger, pressure, fire

TEST_F(NPCSenses, DangerHeardIsReportedUnlessTheNPCCausedIt) {
  NPC* npc = Make({0, 0, 0});
  NPC* other = Make({2, 0, 0});
  ND::Stimulus_HearDanger_MsgData danger;
  // m_spTarget names the one the danger comes from, so an NPC finding itself there drops the news.
  // A danger from another arrives as the HEAR_DAMAGE stimulus; there is no separate one for it in
  // these checks.
  danger.m_spTarget = npc;
  Send(DM::iMsgSendStimulusHearDanger, npc, danger);
  EXPECT_TRUE(Stimuli(npc).empty()) << "a danger of its own making";
  danger.m_spTarget = other;
  Send(DM::iMsgSendStimulusHearDanger, npc, danger);
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__HEAR_DAMAGE});
  // A message without data must leave the list as it was, so the one stimulus from before is still
  // the only one.
  PXD::CEventHandler::SendMsgToEventHandler(DM::iMsgSendStimulusHearDamage, npc, nullptr);
  EXPECT_EQ(Stimuli(npc).size(), 1u) << "no payload";
}

TEST_F(NPCSenses, PressureIsHeardByAGangsterOnlyAboutItsOwnFamilyAndItsWorkers) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  NPC* gangster = Make({0, 0, 0}, FAMILY_TYPE_MALDESSI);
  NPC* civilian = Make({0, 0, 1}, FAMILY_TYPE_INNOCENT);
  // The rows change only the family of the one under pressure. The worker has no building set, so
  // no family can claim it and the gangster stays silent. The civilian takes the news each time,
  // whoever it is about.
  const struct {
    const char* name;
    int family;
    bool gangsterHears;
  } cases[] = {{"own member", FAMILY_TYPE_MALDESSI, true},
               {"another family's member", FAMILY_TYPE_PELIZZO, false},
               {"a worker of no building of its family", FAMILY_TYPE_WORKER, false}};
  for (const auto& c : cases) {
    Clear(gangster);
    Clear(civilian);
    NPC* pressured = Make({3, 0, 0}, c.family);
    Stimulus_HearPressure_MsgData d;
    d.m_pNPC = pressured;
    SendData(NPC::iMsgSendStimulusHearPressure, gangster, d);
    SendData(NPC::iMsgSendStimulusHearPressure, civilian, d);
    EXPECT_EQ(Stimuli(gangster) == std::vector<int>{S::STIMULUS__HEAR_PRESSURE}, c.gangsterHears) << c.name;
    EXPECT_EQ(Stimuli(civilian), std::vector<int>{S::STIMULUS__HEAR_PRESSURE}) << c.name << ": others always";
    if (c.gangsterHears) {
      // The stimulus points to the player, not to the NPC under pressure that the message carried.
      // A reaction would therefore be aimed at him.
      EXPECT_EQ(SourceOf(gangster, 0), player);
    }
  }
  Destroy(player);
}

TEST_F(NPCSenses, OnFireTheStimulusComesAtMostOnceASecond) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  namespace F = TULM::Fulgor;
  // The effects system is started inside the test, since the fixture doesn't do it. The registry
  // is emptied first so the modules can register afresh, and the sequence can only be loaded after
  // they have.
  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const guid128_t kFire{0xF1AE, 0, 0, 7};
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence fx_fire\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n",
                                             &desc, &error))
      << error;
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  F::TSFXSequencerInit* fire = F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &kFire);
  ASSERT_NE(nullptr, fire);
  NPC* npc = Make({0, 0, 0});
  npc->SendPeriodicOnFireStimulus();
  EXPECT_TRUE(Stimuli(npc).empty()) << "not burning";
  // The burn effect is what makes the NPC count as burning: the same call a few lines above did
  // nothing while the handle was empty. The effect is created from the id under which the sequence
  // was loaded, so loading has to come first.
  npc->m_burnVFXHandle = F::Create_ByGuid(F::VFXGUID(kFire), *npc->GetMatrix(), 0, 0, npc, 0, nullptr);
  ASSERT_FALSE(npc->m_burnVFXHandle.IsEmpty());
  int reports = 0;
  // 90 steps of 1/30 s cover three seconds. The first call reports at once and the next two come
  // about one second apart, which makes 3. A report is recognised by the changed time stamp,
  // because the list can't show it: repeats of the stimulus leave a single entry.
  for (int frame = 0; frame < 90; ++frame) {
    const float before = npc->m_lastOnFireStimulusSent;
    npc->SendPeriodicOnFireStimulus();
    if (npc->m_lastOnFireStimulusSent != before) ++reports;
    TULM::Time::g_elapsedTimeInSec += 1.0f / 30.0f;
  }
  EXPECT_EQ(reports, 3) << "three seconds of burning";
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__ON_FIRE});
  // The order of the clean-up matters: the effect is stopped, then all sequences are killed, and
  // only then is the data they were made from unloaded. The registry goes last, so the next test
  // finds it empty.
  npc->m_burnVFXHandle.Kill();
  Destroy(player);
  F::TFXSequencer::KillAll();
  F::TEffectType::CleanupEffectFreeLists();
  F::VFXManager::UnloadInit(fire);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

// ---------------------------------------------------------------------------
// Sources that go away

TEST_F(NPCSenses, ASourceDeletedBeforeItsNewsIsIgnoredAndOneDeletedAfterTakesItsStimulusAlong) {
  NPC* npc = Make({0, 0, 0});
  NPC* hurt = Make({2, 0, 0});
  HearDamageEventData d;
  d.m_pSource = hurt;
  SendData(NPC::iMsgHearDamageEvent, npc, d);
  ASSERT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__HEAR_DAMAGE});
  // Deleting the NPC clears three things at once: the pointer in the payload, the source of the
  // stimulus already taken, and the fixture's own entry, so that TearDown does not delete it
  // again.
  delete hurt;
  EXPECT_EQ(d.m_pSource.Get(), nullptr) << "the payload's pointer is cleared";
  EXPECT_EQ(SourceOf(npc, 0), nullptr) << "the stimulus keeps only where it was";
  Clear(npc);
  SendData(NPC::iMsgHearDamageEvent, npc, d);
  EXPECT_TRUE(Stimuli(npc).empty()) << "news of a source already gone brings no stimulus";
  // A fighter or a dying NPC gone before its news arrives.
  NPC* fighter = Make({0, 0, 2});
  // Both payloads are filled while the fighter is alive and sent after it is deleted. Each handler
  // must find the pointer null and drop the news, as it does for a message that never had a
  // source.
  ND::Stimulus_SeeFighting_MsgData fight;
  fight.m_spSource = fighter;
  SeeDeathEventData death;
  death.m_deadNPC = fighter;
  delete fighter;
  Send(DM::iMsgSendStimulusSeeFighting, npc, fight);
  SendData(NPC::iMsgSeeDeathEvent, npc, death);
  EXPECT_TRUE(Stimuli(npc).empty());
}

TEST_F(NPCSenses, MessagesOfTheOwnerRowsNeverReachTheSentientAndReachTheirHandlers) {
  NPC* npc = Make({0, 0, 0});
  ApplyPlayerInViewPressureData view;
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, view);
  EXPECT_TRUE(npc->m_pressureChanges.empty()) << "no pressure settings";
  AvoidStreetEventData avoid;
  // The event gives a place to stay away from. The NPC keeps a flag and the time in simulation
  // milliseconds, so the time has to equal the clock set by the fixture.
  avoid.m_position = ZwV3d{10, 0, 0};
  SendData(NPC::iMsgAvoidStreetEvent, npc, avoid);
  EXPECT_NE(npc->m_flags & NPC::kFlagAvoidStreet, 0u);
  EXPECT_EQ(npc->m_lastAvoidStreetTime, TULM::Time::g_simTimeElapsedMSec);
  npc->SetPosture(4);
  // The size is set by hand, without a real stimulus behind it, just to give the reset something
  // to clear. The posture is changed for the same reason: both must be back at zero afterwards.
  npc->m_decisionMaking.m_stimulusListSize = 1;
  PXD::CEventHandler::SendMsgToEventHandler(npc->iMsgPlayerReset, npc, nullptr);
  EXPECT_EQ(npc->m_senseCalls.reset, 1);
  EXPECT_EQ(npc->m_posture, 0) << "the player's reset stands it up";
  EXPECT_EQ(npc->m_decisionMaking.m_stimulusListSize, 0) << "and forgets its stimuli";
  EXPECT_EQ(npc->m_smTree.GetRoot(), nullptr);
}

// ---------------------------------------------------------------------------
// Fights, touches and what the decision making hands back

TEST_F(NPCSenses, AGangsterTakesTheSideOfItsFamilyInAFightAndOthersReportTheFighter) {
  // The source column says whom the stimulus must name. A gangster names the one opposing its own
  // member: b when a is its own, a when b is. With neither of its family it takes nothing. A
  // civilian or an officer does not choose a side and names the first party, a, whatever the
  // families are.
  const struct {
    const char* name;
    int watcher, a, b;
    int source;  // 0 none, 1 a, 2 b
  } cases[] = {
      {"its own attacks: it sides with him against b", FAMILY_TYPE_MALDESSI, FAMILY_TYPE_MALDESSI, FAMILY_TYPE_OSTARRO, 2},
      {"its own is attacked: a is the source", FAMILY_TYPE_MALDESSI, FAMILY_TYPE_OSTARRO, FAMILY_TYPE_MALDESSI, 1},
      {"two other families", FAMILY_TYPE_MALDESSI, FAMILY_TYPE_OSTARRO, FAMILY_TYPE_PELIZZO, 0},
      {"a civilian reports the fighter", FAMILY_TYPE_INNOCENT, FAMILY_TYPE_OSTARRO, FAMILY_TYPE_PELIZZO, 1},
      {"the police report the fighter", FAMILY_TYPE_LAW, FAMILY_TYPE_OSTARRO, FAMILY_TYPE_MALDESSI, 1},
  };
  for (const auto& c : cases) {
    NPC* watcher = Make({0, 0, 0}, c.watcher);
    NPC* a = Make({0, 0, 3}, c.a);
    NPC* b = Make({1, 0, 3}, c.b);
    // a and b stand about 3 m and 3.2 m away, inside the near range, so neither the cone nor a ray
    // can decide any row.
    watcher->HandleSeeFight(a, b);
    const TULM::Framework::Base* expected = c.source == 1 ? a : c.source == 2 ? b : nullptr;
    if (expected == nullptr) {
      EXPECT_TRUE(Stimuli(watcher).empty()) << c.name;
    } else {
      ASSERT_EQ(Stimuli(watcher), std::vector<int>{S::STIMULUS__SEE_FIGHTING}) << c.name;
      EXPECT_EQ(SourceOf(watcher, 0), expected) << c.name;
    }
  }
  // Without an opponent a gangster reports nothing; an NPC fighting a
  // itself ignores the fight.
  NPC* gangster = Make({0, 0, 0}, FAMILY_TYPE_MALDESSI);
  NPC* lone = Make({0, 0, 2}, FAMILY_TYPE_MALDESSI);
  gangster->HandleSeeFight(lone, nullptr);
  EXPECT_TRUE(Stimuli(gangster).empty());
  NPC* civilian = Make({0, 0, 0});
  // The civilian would normally report a fighter. Being in combat with that same one as its target
  // makes the fight its own, so there is no news in it.
  civilian->SetBehaviorFlag(Sentient::kBehaviorInCombat, true);
  civilian->m_EOITarget = lone;
  civilian->HandleSeeFight(lone, nullptr);
  EXPECT_TRUE(Stimuli(civilian).empty()) << "already fighting him";
  civilian->HandleSeeFight(nullptr, lone);
  EXPECT_TRUE(Stimuli(civilian).empty()) << "no fighter";
  civilian->m_EOITarget = nullptr;
}

TEST_F(NPCSenses, TouchesReportThePlayerByFamilyAndMarkTheTargetTouched) {
  Player* player = PlayerAt({0, 0, 1});
  ASSERT_NE(player, nullptr);
  const hkRootCdPoint contact{};
  const hkRootCdPoint* point = &contact;
  NPC* enemy = Make({0, 0, 0}, FAMILY_TYPE_OSTARRO);
  NPC* friendly = Make({1, 0, 0}, FAMILY_TYPE_VANTORRE);
  // Touch returns false for a living NPC whether or not a stimulus was taken, so the result says
  // nothing about friend or enemy; the lists checked next do.
  EXPECT_FALSE(enemy->Touch(player, 0, *point));
  EXPECT_FALSE(friendly->Touch(player, 0, *point));
  EXPECT_EQ(Stimuli(enemy), std::vector<int>{S::STIMULUS__COLLISION_WITH_ENEMY});
  EXPECT_EQ(Stimuli(friendly), std::vector<int>{S::STIMULUS__COLLISION_WITH_FRIEND});
  EXPECT_NE(enemy->m_flags & NPC::kFlagTouched, 0u);
  // There are two flags. Being touched at all sets the first, while the second also needs the one
  // touching to be the NPC's current target.
  EXPECT_EQ(enemy->m_flags & NPC::kFlagTouchedThisFrame, 0u) << "the player is not its target";
  enemy->m_EOITarget = friendly;
  EXPECT_FALSE(enemy->Touch(friendly, 0, *point));
  EXPECT_NE(enemy->m_flags & NPC::kFlagTouchedThisFrame, 0u);
  EXPECT_FALSE(enemy->Touch(nullptr, 0, *point));
  EXPECT_FALSE(enemy->Touch(enemy, 0, *point));
  // A target deleted while it is the target (a wreck the cars clear away)
  // leaves no target behind, and the next touch reads none.
  enemy->m_flags &= ~NPC::kFlagTouchedThisFrame;
  delete friendly;
  EXPECT_EQ(enemy->m_EOITarget.Get(), nullptr);
  EXPECT_FALSE(enemy->Touch(player, 0, *point));
  EXPECT_EQ(enemy->m_flags & NPC::kFlagTouchedThisFrame, 0u);
  // With no health left, Touch returns true before it looks at who is touching, so the enemy
  // player leaves no stimulus this time.
  enemy->SetHealth(0.0f);
  Clear(enemy);
  EXPECT_TRUE(enemy->Touch(player, 0, *point)) << "the dead answer at once";
  EXPECT_TRUE(Stimuli(enemy).empty());
  Destroy(player);
}

TEST_F(NPCSenses, TheDesignersOutputMessagesOfSeenWeaponsAndFightsAreSentOnlyWhenNamed) {
  Listener weapon("npc_saw_weapon"), fight("npc_saw_fight");
  NPC* named = Make({0, 0, 0}, FAMILY_TYPE_INNOCENT, [](W::ChunkedPacketWriter& w) {
    // Field 71 names the message for a fight seen and 72 the one for a weapon seen. Each listener
    // must count only its own, so the checks after every call look at both.
    w.Text(71, "npc_saw_fight").Text(72, "npc_saw_weapon");
  });
  NPC* unnamed = Make({1, 0, 0});
  named->SendStimulusOutputMessage(S::STIMULUS__SEE_WEAPON);
  EXPECT_EQ(weapon.count, 1);
  EXPECT_EQ(weapon.last, named);
  EXPECT_EQ(fight.count, 0);
  named->SendStimulusOutputMessage(S::STIMULUS__SEE_FIGHTING);
  EXPECT_EQ(fight.count, 1);
  // The NPC has no message named for a gunshot, and the other one has none at all. All three calls
  // must stay silent, and a null name must not be sent.
  named->SendStimulusOutputMessage(S::STIMULUS__HEAR_GUNSHOT);
  unnamed->SendStimulusOutputMessage(S::STIMULUS__SEE_WEAPON);
  unnamed->SendStimulusOutputMessage(S::STIMULUS__SEE_FIGHTING);
  EXPECT_EQ(weapon.count, 1);
  EXPECT_EQ(fight.count, 1);
}

TEST_F(NPCSenses, OnlyTheStimuliWorthALookTurnTheHeadForTheirTime) {
  NPC* npc = Make({0, 0, 0});
  NPC* other = Make({0, 0, 4});
  ND::EntityOrInterestingObject target(other);
  // A duration of zero means the default of 6 seconds; the last call of this test passes 2 and
  // keeps it. The point is attached to the other NPC, so the look follows it rather than the spot
  // where it stood.
  npc->LookAtStimulusSource(0.0f, S::STIMULUS__SEE_WEAPON, target);
  ASSERT_NE(npc->m_temporaryInterestPoint, nullptr);
  EXPECT_EQ(npc->m_temporaryInterestPointTime, 6.0f) << "no duration gives 6 s";
  EXPECT_EQ(npc->m_temporaryInterestPoint->m_pAttachedEntity.Get(), other);
  EXPECT_EQ(npc->m_temporaryInterestPoint->m_radius, 4.0f);
  EXPECT_EQ(npc->m_temporaryInterestPoint->m_interestFactor, 300.0f);
  EXPECT_EQ(npc->m_temporaryTurnAngleMultiplier, 1.5f);
  NPC* calm = Make({1, 0, 0});
  // Seeing a friend is not worth a look, and a gunshot from the NPC itself is not either. Both
  // leave the interest point unset, so the last call shows that the same NPC and the same stimulus
  // do work with another source.
  calm->LookAtStimulusSource(2.0f, S::STIMULUS__SEE_FRIENDLY_NPC, target);
  EXPECT_EQ(calm->m_temporaryInterestPoint, nullptr);
  ND::EntityOrInterestingObject self(calm);
  calm->LookAtStimulusSource(2.0f, S::STIMULUS__HEAR_GUNSHOT, self);
  EXPECT_EQ(calm->m_temporaryInterestPoint, nullptr) << "not at itself";
  calm->LookAtStimulusSource(2.0f, S::STIMULUS__HEAR_GUNSHOT, target);
  EXPECT_EQ(calm->m_temporaryInterestPointTime, 2.0f);
}

TEST_F(NPCSenses, TheLivingWorldAttitudeComesFromTheTablesOfTheFamily) {
  using A = AttitudeType;
  // Each row gives family, sex and the three ratings r, w and v, followed by the attitude as a
  // number. The last row asks with r 9 and v 7, beyond the 0 to 4 used in the others, and must
  // still get an attitude: a rating too high may not break the lookup.
  const struct {
    int family;
    bool female;
    int r, w, v;
    int expected;
  } cases[] = {
      {FAMILY_TYPE_MALDESSI, false, 0, 0, 4, 1},  {FAMILY_TYPE_CRIMINAL, false, 1, 3, 1, 14},
      {FAMILY_TYPE_LAW, false, 3, 0, 4, 14},      {FAMILY_TYPE_LAW, false, 4, 2, 0, 10},
      {FAMILY_TYPE_INNOCENT, true, 1, 1, 4, 13},  {FAMILY_TYPE_INNOCENT, true, 3, 0, 0, 7},
      {FAMILY_TYPE_INNOCENT, false, 4, 0, 0, 3},  {FAMILY_TYPE_INNOCENT, false, 0, 3, 2, 6},
      {FAMILY_TYPE_WORKER, false, 0, 0, 1, 11},   {FAMILY_TYPE_NONE, true, 0, 4, 0, 6},
      {FAMILY_TYPE_ALL, false, 0, 1, 0, 12},      {FAMILY_TYPE_MALDESSI, false, 9, 0, 7, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NPC::LivingWorldAttitude(c.family, c.female, c.r, c.w, c.v), static_cast<A>(c.expected))
        << c.family << " " << c.female << " r" << c.r << " w" << c.w << " v" << c.v;
}

TEST_F(NPCSenses, ChatterWaitsForThePlayerNearAndATalkFiveSecondsPast) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  NPC* npc = Make({0, 0, 0});
  // The player stands 3 m away and there has been no talk, so nothing else can refuse the request.
  // The calls below change one condition at a time.
  EXPECT_TRUE(npc->AbleToChatterNow(player, false, false, false)) << "a character without a model counts as shown";
  Place(player, {0, 0, 15});
  EXPECT_FALSE(npc->AbleToChatterNow(player, false, true, false)) << "15 m away";
  Place(player, {0, 0, 3});
  // The clock reads 100000, so the talk was at 96000 and 4 s is inside the five-second pause. The
  // second argument skips that pause. At 94000 the pause is over and the request passes without
  // it.
  npc->m_lastF2FTime = TULM::Time::g_simTimeElapsedMSec - 4000;
  EXPECT_FALSE(npc->AbleToChatterNow(player, false, true, false)) << "a talk 4 s ago";
  EXPECT_TRUE(npc->AbleToChatterNow(player, true, true, false)) << "unless forced";
  npc->m_lastF2FTime = TULM::Time::g_simTimeElapsedMSec - 6000;
  EXPECT_TRUE(npc->AbleToChatterNow(player, false, true, false));
  Destroy(player);
}

TEST_F(NPCSenses, PressureInViewNeedsSettingsTheSameInsideAndTenMetres) {
  F2FPressureSettings settings;
  settings.m_F2FPressureKillInView = 3.0f;
  settings.m_F2FPressureBeatenInView = 2.0f;
  NPC* npc = Make({0, 0, 0});
  NPC* victim = Make({4, 0, 0}, FAMILY_TYPE_INNOCENT);
  NPC* thug = Make({5, 0, 0}, FAMILY_TYPE_OSTARRO);
  ApplyPlayerInViewPressureData d;
  d.m_pVictim = victim;
  d.m_Location = ZwV3d{4, 0, 0};
  // The payload is complete, so the missing settings are the only reason why nothing is added. The
  // same payload works as soon as the settings are there.
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  EXPECT_TRUE(npc->m_pressureChanges.empty()) << "no settings";
  npc->m_pF2FPressureSettings = &settings;
  // The event's default type applies the kill value of 3, and the next one, marked as a beating,
  // applies 2. Each of them also runs one weak spot test with the number 6.
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  d.m_pressureType = BEATEN_IN_VIEW;
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  EXPECT_EQ(npc->m_pressureChanges, (std::vector<float>{3.0f, 2.0f}));
  EXPECT_EQ(npc->m_weakSpotTests, (std::vector<int>{6, 6}));
  d.m_pVictim = thug;
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  EXPECT_EQ(npc->m_pressureChanges.back(), 0.005f) << "a gangster's beating counts a little";
  npc->m_pressureChanges.clear();
  // Three refusals follow on an emptied list, each undoing the change before it so that one reason
  // is tested at a time. The first shows that the limit is exclusive: exactly 10 m is already too
  // far.
  d.m_Location = ZwV3d{10, 0, 0};
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  d.m_Location = ZwV3d{4, 0, 0};
  d.m_isInside = 1;
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  d.m_isInside = 0;
  d.m_pVictim = npc;
  SendData(NPC::iMsgApplyPlayerInViewPressure, npc, d);
  EXPECT_TRUE(npc->m_pressureChanges.empty()) << "10 m away, inside, or its own";
  // The settings are a local of this test, while the NPC lives until TearDown. The pointer is
  // cleared so that it can't outlast them.
  npc->m_pF2FPressureSettings = nullptr;
}

// ---------------------------------------------------------------------------
// The look-ahead phantom

// An NPC that keeps what its phantom showed it and answers as a pedestrian.
class WatchingNPC : public NPC {
 public:
  using NPC::NPC;
  // The entity is written down before the hook and the base handling run. It is thus recorded even
  // if one of them deletes something, and the base still does what a plain NPC would do.
  void HandleEntitySighting(TULM::Framework::Entity* e) override {
    sighted.push_back(e);
    if (onSight) onSight(e);
    NPC::HandleEntitySighting(e);
  }
  std::function<void(TULM::Framework::Entity*)> onSight;
  // The look-ahead treats an NPC as a pedestrian when it answers to this interface. The flag lets
  // one object be asked both ways in a single test, and any other interface goes to the base.
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (pedestrian && id == TULM::Common::HashString_SDBM("Pedestrian")) {
      out = this;
      return true;
    }
    return NPC::QueryInterface(id, out);
  }
  std::vector<TULM::Framework::Entity*> sighted;
  bool pedestrian = false;
};

class NPCLookahead : public NPCSenses {
 protected:
  // Like Make, but with the recording class. InitFirstFrame comes last, once position, health and
  // family are set; the tests then find the look-ahead phantom in place. The NPC joins the
  // fixture's list and is deleted with the others.
  WatchingNPC* Watcher(ZwV3d at) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(guid128_t(0x5E46, 0, 0, next++));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("NPC");
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* npc = new WatchingNPC(packet);
    npc->HandleAttributes(packet);
    npc->SetHealth(100.0f);
    npc->m_familyType = FAMILY_TYPE_INNOCENT;
    npcs.emplace_back(npc);
    npc->InitFirstFrame();
    return npc;
  }
  // A small fixed body standing for the entity at its position.
  hkRigidBody* Body(TULM::Framework::Entity* e) {
    auto* shape = new hkBoxShape(hkVector4(0.2f, 0.2f, 0.2f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    const ZwV3d p = e->GetPosition();
    info.m_position = hkVector4(p.x, p.y, p.z);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    auto* body = new hkRigidBody(info);
    shape->removeReference();
    // This link leads from a body found in the phantom back to the entity it stands for. It is set
    // before the body enters the world, so no overlap is ever reported without an entity.
    TULM::Havok::SetEntity(*body, e);
    world->addEntity(body);
    // The creator's reference is kept here rather than dropped as in Wall. A test can then take a
    // body out of the world early and still hold a valid pointer to it.
    bodies.push_back(body);
    return body;
  }
  // The bodies must leave before the base closes the world. removeEntity drops the world's
  // reference and removeReference the one held here, which frees the body.
  void TearDown() override {
    for (hkRigidBody* b : bodies) {
      world->removeEntity(b);
      b->removeReference();
    }
    bodies.clear();
    NPCSenses::TearDown();
  }
  std::vector<hkRigidBody*> bodies;
};

TEST_F(NPCLookahead, WhatOverlapsTheBoxAheadIsSightedAndNothingBesideOrBeyondIt) {
  WatchingNPC* npc = Watcher({0, 0, 0});
  ASSERT_NE(npc->m_pLookaheadPhantom, nullptr);
  NPC* ahead = Make({0, 0, 3});
  NPC* beside = Make({2, 0, 3});
  NPC* beyond = Make({0, 0, 8});
  for (NPC* e : {ahead, beside, beyond}) Body(e);
  // The NPC gets a body of its own as well. Without it, the check that it never sights itself
  // would hold for lack of anything to find.
  Body(npc);
  npc->UpdateLookaheadPhantom();
  EXPECT_EQ(npc->sighted, std::vector<TULM::Framework::Entity*>{ahead}) << "never itself";
  npc->sighted.clear();
  // Turned round, the box looks the other way.
  ZwMatrix m = *npc->GetMatrix();
  // at is the facing axis. right is turned along with it, so the matrix remains a rotation of half
  // a turn about the vertical and not a mirror image. Everyone then stands behind the box.
  m.at = ZwV3d{0, 0, -1};
  m.right = ZwV3d{-1, 0, 0};
  npc->SetMatrix(m);
  npc->UpdateLookaheadPhantom();
  EXPECT_TRUE(npc->sighted.empty());
}

TEST_F(NPCLookahead, ABoxThatNeverWalkedMeetsTheCharactersStandingInIt) {
  // Characters stand in the world as their proxies' shape phantoms; an NPC
  // that has stood since it came sees the one before it all the same.
  WatchingNPC* npc = Watcher({0, 0, 0});
  NPC* ahead = Make({0, 0, 3});
  // The capsule's ends at 0.4 and 1.4 with a radius of 0.38 make it reach from 0.02 to 1.78 m,
  // about a standing person.
  auto* shape = new hkCapsuleShape(hkVector4(0.0f, 0.4f, 0.0f), hkVector4(0.0f, 1.4f, 0.0f), 0.38f);
  hkTransform at;
  at.setIdentity();
  at.setTranslation(hkVector4(0.0f, 0.0f, 3.0f));
  // This is a phantom and not a rigid body, and it is added after the watcher's own. The watcher
  // has not moved since, so its box must find the newcomer by the update alone.
  auto* proxy = new hkSimpleShapePhantom(shape, at, TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_NPC, 0, 0));
  shape->removeReference();
  TULM::Havok::SetEntity(*proxy, ahead);
  world->addPhantom(proxy);
  npc->UpdateLookaheadPhantom();
  EXPECT_EQ(npc->sighted, std::vector<TULM::Framework::Entity*>{ahead});
  // The proxy is not in the list of bodies, so TearDown won't remove it and the test has to do so
  // itself.
  world->removePhantom(proxy);
  proxy->removeReference();
}

TEST_F(NPCLookahead, APedestrianNoticesAnArmedPlayerInItsConeOrFightingCloseBehind) {
  Player* player = PlayerAt({0, 0, 10});
  ASSERT_NE(player, nullptr);
  WatchingNPC* npc = Watcher({0, 0, 0});
  npc->UpdateLookaheadPhantom();
  EXPECT_TRUE(Stimuli(npc).empty()) << "not a pedestrian";
  npc->pedestrian = true;
  // The player is 10 m away, farther than the NPC at 8 m that the box did not reach. What follows
  // is therefore a check of its own for pedestrians, and being unarmed and out of combat leaves it
  // without result.
  npc->UpdateLookaheadPhantom();
  EXPECT_TRUE(Stimuli(npc).empty()) << "an unarmed player out of combat";
  Gun* gun = MakeGun(player);
  player->m_pActiveItem = gun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  npc->UpdateLookaheadPhantom();
  // A civilian standing in no neighbourhood acts for the player's family.
  EXPECT_EQ(Stimuli(npc), (std::vector<int>{S::STIMULUS__SEE_FRIENDLY_PLAYER, S::STIMULUS__SEE_WEAPON}));
  Clear(npc);
  Place(player, {0, 0, 21});
  npc->UpdateLookaheadPhantom();
  EXPECT_TRUE(Stimuli(npc).empty()) << "beyond 20 m";
  // The weapon is put away before combat is switched on, so the stimulus can only come from the
  // fight. At 3 m behind, the cone can't be the reason either: a fight is noticed this close on
  // all sides.
  player->m_pActiveItem = nullptr;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, false);
  player->SetBehaviorFlag(Sentient::kBehaviorInCombat, true);
  Place(player, {0, 0, -3});
  npc->UpdateLookaheadPhantom();
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_FIGHTING}) << "a fight 3 m behind";
  Destroy(player);
}

// ---------------------------------------------------------------------------
// Chatter requests and the rest of the handler's rows

// Chatter events given a repeat filter that starts when a request passes,
// so that a request shows in the table.
class NPCChatter : public NPCSenses {
 protected:
  // A request leaves no direct trace, so every row gets a long filter and a next time of zero. One
  // that passes moves fNextTime away from zero, which Requested reads. The last field is cleared
  // so that this happens at the request itself and doesn't wait for a line to be played.
  void SetUp() override {
    NPCSenses::SetUp();
    if (HasFatalFailure()) return;
    for (TULM::Modules::ChatterEventInfo& row : TULM::Modules::chattereventinfo) {
      row.fTimeFilter = 100.0f;
      row.fNextTime = 0.0f;
      row.bFilterOnlyOnPostPlaybackSuccess = 0;
    }
  }
  // The table is global. Without the reset, the long filters set here would block chatter in the
  // tests that run afterwards.
  void TearDown() override {
    TULM::Modules::ChatterEvent_ResetTable();
    NPCSenses::TearDown();
  }
  // Whether event ce was asked for (and allowed) since the last Forget.
  static bool Requested(std::uint32_t ce) { return TULM::Modules::chattereventinfo[ce].fNextTime != 0.0f; }
  // Sets the times back to zero. This also opens the filter again: without it, an earlier request
  // would still read as made and a new one would be blocked.
  static void Forget() {
    for (TULM::Modules::ChatterEventInfo& row : TULM::Modules::chattereventinfo) row.fNextTime = 0.0f;
  }
  Player* LivePlayer(ZwV3d at) {
    Player* p = PlayerAt(at);
    if (p != nullptr) p->SetHealth(100.0f);
    return p;
  }
};

TEST_F(NPCChatter, FirstSightingsOfThePlayerAndHisGunAreSaidOnce) {
  Player* player = LivePlayer({0, 0, 3});
  ASSERT_NE(player, nullptr);
  NPC* npc = Make({0, 0, 0}, FAMILY_TYPE_OSTARRO);
  Gun* gun = MakeGun(player);
  player->m_pActiveItem = gun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  npc->HandleSentientSighting(player);
  EXPECT_TRUE(Requested(19)) << "the player seen first";
  EXPECT_TRUE(Requested(18)) << "his gun seen first";
  Forget();
  npc->HandleSentientSighting(player);
  EXPECT_FALSE(Requested(19));
  EXPECT_FALSE(Requested(18));
  // After a fight within 30 s the gun is no news, and it is not news again.
  NPC* late = Make({1, 0, 0}, FAMILY_TYPE_OSTARRO);
  // The fight was at 10 s and it is now 20 s, well inside 30 s. The remark is withheld but the
  // flag is set all the same, so the gun won't be announced later either.
  player->m_lastCombatTime = 10.0f;
  TULM::Time::g_simTimeElapsedInSec = 20.0f;
  late->HandleSentientSighting(player);
  EXPECT_FALSE(Requested(18));
  EXPECT_NE(late->m_flags2 & NPC::kFlags2SeenGunFirstTime, 0u);
  TULM::Time::g_simTimeElapsedInSec = 0.0f;
  player->m_lastCombatTime = 0.0f;
  player->m_pActiveItem = nullptr;
  Destroy(player);
}

TEST_F(NPCChatter, BombsCarBombsFuelTrucksCorpsesAndGunDamageAreRemarkedOn) {
  Player* player = LivePlayer({0, 0, -5});
  ASSERT_NE(player, nullptr);
  NPC* npc = Make({0, 0, 0});
  NPC* other = Make({3, 0, 0});
  ND::Stimulus_HearDanger_MsgData danger;
  danger.m_spTarget = other;
  danger.m_isThrowable = 1;
  Send(DM::iMsgSendStimulusHearDanger, npc, danger);
  EXPECT_TRUE(Requested(69)) << "a bomb heard";
  // The car bomb: within 10 m and 45 degrees of the player's facing.
  PXD::CEventHandler::SendMsgToEventHandler(npc->iMsgSeeCarBombPlanted, npc, nullptr);
  EXPECT_TRUE(Requested(194));
  Forget();
  Place(player, {0, 0, 5});
  PXD::CEventHandler::SendMsgToEventHandler(npc->iMsgSeeCarBombPlanted, npc, nullptr);
  EXPECT_FALSE(Requested(194)) << "behind the player";
  // A fuel truck between 20 and 35 m.
  for (float d : {19.0f, 25.0f, 36.0f}) {
    Forget();
    FuelTruckExplodedData truck;
    truck.m_position = ZwV3d{d, 0, 0};
    SendData(NPC::iMsgFuelTruckExploded, npc, truck);
    EXPECT_EQ(Requested(214), d == 25.0f) << d;
  }
  // A corpse advertised.
  Forget();
  W::ChunkedPacketWriter ow("NPCDM_InterestingObject");
  const PXD::CAttributePacket& op = Bind(ow.Finish());
  ND::NPCDM_InterestingObject corpse(op);
  corpse.m_flags = 0x80;
  TULM::Framework::BasePtrMsgData advert(&corpse);
  PXD::CEventHandler::SendMsgToEventHandler(npc->iMsgInterestingObjectAdvertisementEvent, npc,
                                            static_cast<void*>(static_cast<PXD::IMsgData*>(&advert)));
  EXPECT_TRUE(Requested(55));
  EXPECT_EQ(Stimuli(npc).back(), S::STIMULUS__SEE_INTERESTING_OBJECT);
  // The same message is sent again with the object switched off, so the missing stimulus is due to
  // that and not to the payload.
  corpse.Enable(false);
  Clear(npc);
  PXD::CEventHandler::SendMsgToEventHandler(npc->iMsgInterestingObjectAdvertisementEvent, npc,
                                            static_cast<void*>(static_cast<PXD::IMsgData*>(&advert)));
  EXPECT_TRUE(Stimuli(npc).empty()) << "not detected";
  // An NPC seen shot less than a second ago.
  Forget();
  other->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  // Half a second is recent enough for a remark and 1.5 s, tried next, is not. Only the age of the
  // damage changes between the two sightings.
  other->m_lastDamageRecord.m_time = TULM::Time::g_simTimeElapsedMSec - 500;
  npc->HandleSentientSighting(other);
  EXPECT_TRUE(Requested(53));
  Forget();
  other->m_lastDamageRecord.m_time = TULM::Time::g_simTimeElapsedMSec - 1500;
  npc->HandleSentientSighting(other);
  EXPECT_FALSE(Requested(53));
  Destroy(player);
}

TEST_F(NPCSenses, AnArmedCombatNPCIsSeenAsAWeaponUnlessOfTheFamilyOrByTheBribedOrTheInnocentInside) {
  NPC* watcher = Make({0, 0, 0}, FAMILY_TYPE_OSTARRO);
  // The armed one must be a CombatNPC, because the weapon check is made for that class; the cast
  // relies on the kind passed to Make. Carrying a gun is not enough, as the first sighting shows:
  // it must also be drawn.
  auto* armed = static_cast<CombatNPC*>(Make({0, 0, 3}, FAMILY_TYPE_MALDESSI, {}, "CombatNPC"));
  Gun* gun = MakeGun(armed);
  armed->m_pActiveItem = gun;
  watcher->HandleSentientSighting(armed);
  EXPECT_EQ(Stimuli(watcher), std::vector<int>{S::STIMULUS__SEE_ENEMY_NPC}) << "the gun not drawn";
  Clear(watcher);
  armed->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  watcher->HandleSentientSighting(armed);
  EXPECT_EQ(Stimuli(watcher), (std::vector<int>{S::STIMULUS__SEE_ENEMY_NPC, S::STIMULUS__SEE_WEAPON}));
  Clear(watcher);
  armed->m_EOITarget = watcher;
  watcher->HandleSentientSighting(armed);
  EXPECT_EQ(Stimuli(watcher), (std::vector<int>{S::STIMULUS__SEE_ENEMY_NPC, S::STIMULUS__TARGETED_BY_WEAPON,
                                                S::STIMULUS__SEE_WEAPON}));
  armed->m_EOITarget = nullptr;
  NPC* brother = Make({1, 0, 0}, FAMILY_TYPE_MALDESSI);
  brother->HandleSentientSighting(armed);
  EXPECT_EQ(Stimuli(brother), std::vector<int>{S::STIMULUS__SEE_FRIENDLY_NPC}) << "its own family's gun";
  // A bribed officer ignores the player's family's guns.
  auto* ours = static_cast<CombatNPC*>(Make({0, 0, 4}, FAMILY_TYPE_VANTORRE, {}, "CombatNPC"));
  ours->m_pActiveItem = MakeGun(ours);
  NPC* officer = Make({2, 0, 0}, FAMILY_TYPE_LAW);
  // The officer is asked twice about the same gun, and only the bribe differs. It is switched on
  // and off by hand, so the second call shows that the gun would otherwise be seen.
  npctest::BribedStreets streets;
  streets.Set(true);
  officer->HandleCombatNPCWeaponSighting(ours);
  EXPECT_TRUE(Stimuli(officer).empty());
  streets.Set(false);
  officer->HandleCombatNPCWeaponSighting(ours);
  EXPECT_EQ(Stimuli(officer), std::vector<int>{S::STIMULUS__SEE_WEAPON});
  armed->m_pActiveItem = nullptr;
  ours->m_pActiveItem = nullptr;
}

TEST_F(NPCSenses, ThePlayersAimAddsTargetLockPressureAndHisWeaponWieldPressure) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  F2FPressureSettings settings;
  settings.m_F2FPressureUnarmedTargetLockOverTime = 1.0f;
  settings.m_F2FPressure1HFirearmTargetLockOverTime = 2.0f;
  settings.m_F2FPressure1HFirearmWieldOverTime = 0.5f;
  NPC* npc = Make({0, 0, 0});
  npc->HandlePlayerPressurePointTargeting(player);
  EXPECT_TRUE(npc->m_pressureChanges.empty()) << "no settings";
  npc->m_pF2FPressureSettings = &settings;
  Gun* gun = MakeGun(player);
  gun->m_combatAnimType = 1;
  player->m_pActiveItem = gun;
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  const std::uint8_t type = player->GetActiveCombatAnimType();
  // Two calls, two cases. First the player has the gun out but no target, and the wield value of
  // 0.5 is added. Then he aims at the NPC, and the target lock value of 2 is added instead of it,
  // not on top, along with one weak spot test.
  npc->HandlePlayerPressurePointTargeting(player);
  player->m_EOITarget = npc;
  npc->HandlePlayerPressurePointTargeting(player);
  if (type == 1) {
    EXPECT_EQ(npc->m_pressureChanges, (std::vector<float>{0.5f, 2.0f}));
    EXPECT_EQ(npc->m_weakSpotTests, std::vector<int>{7});
    // While the exclusion timer runs, the call still adds an entry, but of zero. The check
    // therefore reads the last value and not the length of the list.
    player->m_LogicalInfo.m_ExcludeTimer[3] = 1.0f;
    npc->HandlePlayerPressurePointTargeting(player);
    EXPECT_EQ(npc->m_pressureChanges.back(), 0.0f) << "while the firearm's exclusion runs";
    player->m_LogicalInfo.m_ExcludeTimer[3] = 0.0f;
  } else {
    ADD_FAILURE() << "the gun's combat type reads " << int(type);
  }
  player->m_EOITarget = nullptr;
  player->m_pActiveItem = nullptr;
  npc->m_pF2FPressureSettings = nullptr;
  Destroy(player);
}

TEST_F(NPCSenses, ARacketTruckThugsPayoffIsScoredAndStartsTheChaseOnce) {
  // The counter is static and may hold chases from earlier tests, so it starts from zero here.
  RacketGlobals::s_numTruckChases = 0;
  // The pay-off's score event, issued for the keeper's owner, counts in a score.
  LoadScores(qmtest::CountingEvents({0x28FD1657}));
  Player* player = PlayerAt({0, 0, 30});
  ASSERT_NE(player, nullptr);
  scores->SetOwner(player);
  // Field 39 names the message sent to the thug when the pay-off succeeds. The null check below
  // makes sure it was read, since a message with a null id would prove nothing.
  NPC* thug = Make({0, 0, 0}, FAMILY_TYPE_PELIZZO, [](W::ChunkedPacketWriter& w) { w.Text(39, "npc_thug_paid"); });
  ASSERT_FALSE(thug->m_faceToFaceSuccessTarget.IsNull());
  PXD::CEventHandler::SendMsgToEventHandler(thug->m_faceToFaceSuccessTarget, thug, nullptr);
  EXPECT_EQ(RacketGlobals::s_numTruckChases, 0) << "not a racket-truck thug";
  thug->m_flags |= NPC::kFlagRacketTruckThug;
  PXD::CEventHandler::SendMsgToEventHandler(thug->m_faceToFaceSuccessTarget, thug, nullptr);
  // The message is sent three times in all. The first finds no thug flag and does nothing, the
  // other two are both scored, but only the first of those starts a chase: a flag then blocks the
  // next.
  PXD::CEventHandler::SendMsgToEventHandler(thug->m_faceToFaceSuccessTarget, thug, nullptr);
  EXPECT_EQ(RacketGlobals::s_numTruckChases, 1);
  EXPECT_EQ(RacketGlobals::s_lastTruckChaseFamily, FAMILY_TYPE_PELIZZO);
  EXPECT_NE(thug->m_flags2 & NPC::kFlags2TruckChaseTriggered, 0u);
  EXPECT_EQ(qmtest::TimesRun(*scores, 0x28FD1657), 2) << "scored at every pay-off";
  Destroy(player);
}

TEST_F(NPCSenses, AHijackAndACarHittingSomeoneAreSeenAsFights) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  MovingCar* car = MakeCar({0, 0, 5});
  car->m_ControllingFamily = FAMILY_TYPE_OSTARRO;
  HearHijackEventData hijack;
  hijack.m_pCar = car;
  NPC* owner = Make({0, 0, 0}, FAMILY_TYPE_OSTARRO);
  NPC* rival = Make({1, 0, 0}, FAMILY_TYPE_PELIZZO);
  NPC* civilian = Make({2, 0, 0});
  // The same event goes to three NPCs. The car belongs to the first one's family, so it sides with
  // its own; the rival has no stake in it, and the civilian reports the crime whoever owns the
  // car.
  for (NPC* n : {owner, rival, civilian}) SendData(NPC::iMsgHearHijackEvent, n, hijack);
  EXPECT_EQ(Stimuli(owner), std::vector<int>{S::STIMULUS__SEE_FIGHTING}) << "its family's car";
  EXPECT_TRUE(Stimuli(rival).empty());
  EXPECT_EQ(Stimuli(civilian), std::vector<int>{S::STIMULUS__SEE_FIGHTING});
  NPC* hit = Make({0, 0, 10}, FAMILY_TYPE_INNOCENT);
  HitByCarEventData byCar;
  byCar.m_pFirst = hit;
  byCar.m_pSecond = player;
  Clear(civilian);
  SendData(NPC::iMsgHitByCarEvent, civilian, byCar);
  ASSERT_EQ(Stimuli(civilian), std::vector<int>{S::STIMULUS__SEE_FIGHTING});
  EXPECT_EQ(SourceOf(civilian, 0), player) << "the driver is the fighter";
  Clear(civilian);
  // At 20 m the accident is out of range, while at 10 m it was about 10.2 m from the civilian and
  // counted. The last message puts the victim back in range, so only the missing driver can refuse
  // it.
  Place(hit, {0, 0, 20});
  SendData(NPC::iMsgHitByCarEvent, civilian, byCar);
  byCar.m_pSecond = nullptr;
  Place(hit, {0, 0, 10});
  SendData(NPC::iMsgHitByCarEvent, civilian, byCar);
  EXPECT_TRUE(Stimuli(civilian).empty()) << "15 m away, or a missing party";
  Destroy(player);
}

// A door within reach of the NPC opens and the pedestrian machine is told.
TEST_F(NPCSenses, ADoorWithinReachThatIsNotLockedOpensForTheNPC) {
  const guid128_t kDoorModel(0x0D00A5E5u, 0, 0, 1);
  Dispatch(restest::Section({restest::Full(restest::Asset("door", kDoorModel, "HKO", proptest::Resource(R"(
type HKO
name "door"
body "door" keyframed
  transform 0 1 0
    box 0.5 1 0.04
  end
end)")))}));
  // The doors are held here and not by the fixture, so they go when the test body ends, before the
  // world is closed.
  std::vector<std::unique_ptr<Door>> doors;
  auto door = [&](ZwV3d at, std::uint32_t flags) {
    W::ChunkedPacketWriter w("Door");
    w.Section("CSystemCommands");
    w.Resource(kDoorModel);
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("Door");
    w.Float(1, 90.0f);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    doors.emplace_back(static_cast<Door*>(Door::MakeNew(packet)));
    doors.back()->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, doors.back().get(), nullptr);
    // The flags are added after the spawn message, on top of those the door gave itself while it
    // was set up.
    doors.back()->m_DoorFlags |= flags;
    return doors.back().get();
  };
  // Valid and opens are separate answers. At 2 m the door is one the NPC could use but is out of
  // reach; a locked or a close-once door is refused even at 1 m.
  const struct {
    const char* name;
    ZwV3d at;
    std::uint32_t flags;
    bool valid, opens;
  } cases[] = {
      {"at 1.5 m", {0, 0, 1.5f}, 0, true, true},
      {"at 2 m", {0, 0, 2.0f}, 0, true, false},
      {"locked", {0, 0, 1.0f}, Door::DOOR_FLAG_LOCKED, false, false},
      {"closing once", {0, 0, 1.0f}, Door::DOOR_FLAG_CLOSE_ONCE, false, false},
  };
  for (const auto& c : cases) {
    NPC* npc = Make({0, 0, 0});
    Door* d = door(c.at, c.flags);
    EXPECT_EQ(npc->EntityIsValidDoor(d), c.valid) << c.name;
    npc->HandleEntitySighting(d);
    EXPECT_EQ(npc->GetBehaviorFlag(NPC::kBehaviorOpenedDoor), c.opens) << c.name;
    EXPECT_EQ(d->m_State == Door::DOOR_STATE_Opening, c.opens) << c.name;
  }
  EXPECT_FALSE(Make({0, 0, 0})->EntityIsValidDoor(Make({0, 0, 1}))) << "not a door";
}

TEST_F(NPCSenses, TheLockOfAnArmedPlayerInFrontWithinFifteenMetresIsAThreat) {
  Player* player = PlayerAt({0, 0, 5});
  ASSERT_NE(player, nullptr);
  NPC* npc = Make({0, 0, 0}, FAMILY_TYPE_OSTARRO);
  NPC* friendly = Make({1, 0, 0}, FAMILY_TYPE_VANTORRE);
  npc->TargetedByPlayer(player);
  EXPECT_TRUE(Stimuli(npc).empty()) << "no item shown";
  player->m_pActiveItem = MakeGun(player);
  player->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  npc->TargetedByPlayer(player);
  friendly->TargetedByPlayer(player);
  EXPECT_EQ(Stimuli(npc), (std::vector<int>{S::STIMULUS__TARGETED_BY_WEAPON, S::STIMULUS__SEE_WEAPON}));
  EXPECT_TRUE(Stimuli(friendly).empty()) << "the player's own family";
  Clear(npc);
  Place(player, {0, 0, -5});
  npc->TargetedByPlayer(player);
  // Exactly 15 m is already too far for the lock, although a fight at that distance is still seen.
  Place(player, {0, 0, 15});
  npc->TargetedByPlayer(player);
  EXPECT_TRUE(Stimuli(npc).empty()) << "behind it, or 15 m away";
  // The count rises on every call, also on those that led to no stimulus: without an item, with
  // the gun, from behind and from 15 m make 4.
  EXPECT_EQ(npc->m_framesTargetedByPlayer, 4);
  player->m_pActiveItem = nullptr;
  Destroy(player);
}

TEST_F(NPCSenses, ACarToDodgeBecomesTheRootsTargetWithItsInterrupt) {
  NPC* npc = Make({0, 0, 0});
  npc->InitStateMachine();
  MovingCar* car = MakeCar({0, 0, 8});
  auto* root = dynamic_cast<TULM::Framework::InterruptableStateMachine*>(npc->m_smTree.GetRoot());
  ASSERT_NE(root, nullptr);
  // The root has to declare the interrupt as handled before it is raised, as the check reads it
  // back from the root's own flags.
  root->SetInterruptsHandled(0x200u);  // as the kinds' roots do
  npc->SetVehicleDodgeInterrupt(car);
  EXPECT_EQ(npc->m_pVehicleDodgeObject.Get(), car);
  EXPECT_NE(root->GetInterruptFlags() & 0x200u, 0u);
  EXPECT_EQ(npc->m_EOITarget, nullptr) << "the character's own target stays";
}

TEST_F(NPCSenses, LeavingTheCarTheNPCRespondsToShotsAtItOrToThePlayersDamage) {
  Player* player = PlayerAt({0, 0, 3});
  ASSERT_NE(player, nullptr);
  MovingCar* car = MakeCar({0, 0, 0});
  NPC* npc = Make({0, 0, 0});
  npc->ResponseToPlayerOnVehicleExit();
  EXPECT_TRUE(Stimuli(npc).empty()) << "not in a car";
  npc->SetVehicle(car);
  npc->ResponseToPlayerOnVehicleExit();
  EXPECT_TRUE(Stimuli(npc).empty()) << "nothing happened to the car";
  car->m_lastDamageRecord.m_inflictor = player;
  npc->ResponseToPlayerOnVehicleExit();
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__SEE_FIGHTING});
  Clear(npc);
  // The damage record still names the player, so both reasons now hold. Only the gunshot is
  // reported, which shows that the shots are looked at first and end the check.
  car->m_VehicleFlags |= 0x10000u;
  npc->ResponseToPlayerOnVehicleExit();
  EXPECT_EQ(Stimuli(npc), std::vector<int>{S::STIMULUS__HEAR_GUNSHOT});
  npc->SetVehicle(nullptr);
  Destroy(player);
}

// An NPC that counts the damage its handler hands on.
class CountingNPC : public NPC {
 public:
  using NPC::NPC;
  // The base is not called, so the message leaves the NPC's health alone and the count shows only
  // how often the handler passed it on. A handler that dealt with the damage itself and also
  // passed it to the Sentient would make this 2.
  void ProcessDamage(std::uint32_t, TULM::WeaponUtils::DamageData&) override { ++damage; }
  int damage = 0;
};

TEST_F(NPCSenses, DamageReachesTheNPCOnceThroughTheSentientsRow) {
  W::ChunkedPacketWriter w("NPC");
  w.Section("NPC");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  CountingNPC npc(packet);
  npc.HandleAttributes(packet);
  TULM::WeaponUtils::DamageData d;
  PXD::CEventHandler::SendMsgToEventHandler(TULM::WeaponUtils::iMsgDamage, &npc,
                                            static_cast<void*>(static_cast<PXD::IMsgData*>(&d)));
  EXPECT_EQ(npc.damage, 1);
}

TEST_F(NPCSenses, TheEffectiveFamilyIsTheWorkersBuildingsOrTheNeighbourhoodsForTheUnaligned) {
  NPC* gangster = Make({0, 0, 0}, FAMILY_TYPE_RUBECCA);
  NPC* worker = Make({0, 0, 0}, FAMILY_TYPE_WORKER);
  NPC* officer = Make({0, 0, 0}, FAMILY_TYPE_LAW);
  NPC* civilian = Make({0, 0, 0}, FAMILY_TYPE_INNOCENT);
  EXPECT_EQ(gangster->GetEffectiveFamily(true), FAMILY_TYPE_RUBECCA);
  EXPECT_EQ(worker->GetEffectiveFamily(false), FAMILY_TYPE_WORKER);
  // The worker now has a building, but no family controls it. The answer must then fall back to
  // the worker's own family instead of giving none.
  worker->m_buildingGUID = guid128_t(0xB, 0, 0, 1);
  EXPECT_EQ(worker->GetEffectiveFamily(true), FAMILY_TYPE_WORKER) << "its building controlled by nobody";
  EXPECT_EQ(officer->GetEffectiveFamily(false), FAMILY_TYPE_LAW);
  EXPECT_EQ(officer->GetEffectiveFamily(true), FAMILY_TYPE_VANTORRE) << "standing in no neighbourhood";
  {
    npctest::BribedStreets streets;
    streets.Set(true);
    EXPECT_EQ(officer->GetEffectiveFamily(true), FAMILY_TYPE_VANTORRE) << "bribed";
  }
  EXPECT_EQ(civilian->GetEffectiveFamily(false), FAMILY_TYPE_INNOCENT);
  EXPECT_EQ(civilian->GetEffectiveFamily(true), FAMILY_TYPE_VANTORRE);
}

// A sighting that ends another candidate: the rest of the candidates are
// still handled, the one gone is skipped.
TEST_F(NPCLookahead, ACandidateDeletedByAnEarlierSightingIsSkipped) {
  WatchingNPC* npc = Watcher({0, 0, 0});
  NPC* first = Make({0, 0, 2});
  NPC* second = Make({0, 0, 4});
  hkRigidBody* firstBody = Body(first);
  hkRigidBody* secondBody = Body(second);
  // The order in which the phantom hands out its candidates is not fixed by the test. This first
  // pass finds it out, so that the second can delete the one that comes later, whichever it is.
  npc->UpdateLookaheadPhantom();
  ASSERT_EQ(npc->sighted.size(), 2u);
  TULM::Framework::Entity* seenFirst = npc->sighted[0];
  TULM::Framework::Entity* other = seenFirst == first ? second : first;
  hkRigidBody* otherBody = other == first ? firstBody : secondBody;
  npc->sighted.clear();
  npc->onSight = [&](TULM::Framework::Entity* e) {
    // The hook runs for every sighting. The condition limits the deletion to the first candidate
    // and, with other set to null afterwards, to a single time.
    if (e != seenFirst || other == nullptr) return;
    world->removeEntity(otherBody);  // its body goes with it, as a deleted prop's does
    delete other;
    other = nullptr;
  };
  npc->UpdateLookaheadPhantom();
  EXPECT_EQ(npc->sighted, std::vector<TULM::Framework::Entity*>{seenFirst});
  // The body has already left the world, so it is taken off the list; otherwise TearDown would
  // remove it a second time. The reference held by the list is then dropped here.
  bodies.erase(std::find(bodies.begin(), bodies.end(), otherBody));
  otherBody->removeReference();
}

}  // namespace

// The pedestrian entity: what it answers for, its defaults, the innocent
// root, decided actions turned into queued states (startle, turn first,
// idling without a graph or a fight of its own), fight requests, hostility,
// sightings across floors and walls (a room's floor under the player makes
// him inside), and its blocker.
#include "modules/npc/pedestrian.h"

#include <gtest/gtest.h>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "framework/core/graphics/zone_mesh.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/npc/npc_action_request.h"
#include "writers/vfx_sequence_writer.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/player/player.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "state_machines/moving_machines_support.h"

namespace {

using namespace TULM::Modules::NPCDecisionMaking;
using TULM::Modules::InnocentStateMachine;
using TULM::Modules::NPCStateMachine;
using TULM::Modules::Pedestrian;
using TULM::Common::guid128_t;
namespace W = quillmoor::writers;
using S = NPCStateMachine;

// Adds pedestrians to the moving-machines world. Make builds one from a packet, and Queued reads
// back the states it has lined up, which is how most action tests see a decision's outcome.
class PedestrianEntity : public movetest::MovingMachines {
 protected:
  void SetUp() override {
    MovingMachines::SetUp();
    if (HasFatalFailure()) return;
    // Done once the base is up and before a test can call Make. A failure here is fatal, so the
    // test body does not run without the table.
    ASSERT_TRUE(InnocentStateMachine::BuildInnocentMainStateTable());
  }
  void TearDown() override {
    // The pedestrians go first, while the base's world and the plain NPCs they may refer to still
    // exist. The list owns them, so a test must not delete one itself.
    for (Pedestrian* p : made) delete p;
    made.clear();
    MovingMachines::TearDown();
  }
  Pedestrian* Make(ZwV3d at = {0.0f, 0.0f, 0.0f}, const std::function<void(W::ChunkedPacketWriter&)>& sentient = {}) {
    W::ChunkedPacketWriter w("Pedestrian");
    // Ids count up from 1 under a prefix other than the one MakeNPC uses, so pedestrians and plain
    // NPCs in one test never share an id.
    w.InstanceId(guid128_t(0x7E7E, 0, 0, 1 + static_cast<std::uint32_t>(made.size())));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("Sentient");
    if (sentient) sentient(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    // Set after Finish and before Bind, so creation and HandleAttributes both work from the
    // flagged packet. The OR leaves the byte's other flags as written.
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* p = static_cast<Pedestrian*>(Pedestrian::MakeNew(packet));
    p->HandleAttributes(packet);
    made.push_back(p);
    return p;
  }
  // Copies the queued state ids from front to back without removing them. A missing machine and an
  // empty queue both give an empty list, so a test that must tell them apart has to look up the
  // machine itself.
  static std::vector<std::uint32_t> Queued(Pedestrian* p) {
    std::vector<std::uint32_t> out;
    const InnocentStateMachine* m = Pedestrian::GetInnocentStateMachine(&p->m_smTree);
    if (m == nullptr) return out;
    for (int i = 0; i < m->GetStateQueue().Size(); ++i) out.push_back(m->GetStateQueue().Peek(i).m_stateID);
    return out;
  }
  std::vector<Pedestrian*> made;
};

TEST_F(PedestrianEntity, AnswersForItsKindsAndCarriesItsOwnKnowledge) {
  Pedestrian* p = Make();
  struct Case {
    std::uint32_t id;
    void* expected;
  };
  const Case cases[] = {{0xBA1F9E7B, p},
                        {0x369AC561, p},
                        {0x55859EFA, p},
                        {0xAE986323, p},
                        {0x38523FC3, p},
                        {0xAD29009E, &p->m_pedestrianKnowledge},
                        {0x12345678, nullptr}};
  for (const Case& c : cases) {
    // Starts as a non-null junk value, so the unknown id passes only if QueryInterface writes
    // null, not if it leaves the output alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(c.id, out), c.expected != nullptr) << std::hex << c.id;
    EXPECT_EQ(out, c.expected) << std::hex << c.id;
  }
  EXPECT_EQ(p->m_pedestrianKnowledge.m_pNPC, p);
  EXPECT_EQ(p->m_flags & 0x1000u, 0u);
  EXPECT_NE(Pedestrian::GetInnocentStateMachine(&p->m_smTree), nullptr);
  // Both lookups must land on the same machine: the innocent one is the root here, and it is the
  // one Queued reads.
  EXPECT_EQ(p->GetNPCStateMachine(&p->m_smTree), Pedestrian::GetInnocentStateMachine(&p->m_smTree));
  EXPECT_FLOAT_EQ(p->GetDynamicBlockerRadius(), 0.33f);
}

TEST_F(PedestrianEntity, DefaultsItsScoreEventsAndFamilyButKeepsTheDesignersOnes) {
  Pedestrian* plain = Make();
  EXPECT_EQ(plain->m_deathScoreEvent, Pedestrian::kDefaultDeathScoreEvent);
  EXPECT_EQ(plain->m_stunScoreEvent, Pedestrian::kDefaultStunScoreEvent);
  EXPECT_EQ(plain->m_familyType, TULM::Modules::FAMILY_TYPE_INNOCENT);
  // Make has already opened the Sentient section when it calls this, so both words land there and
  // replace the two default score events.
  Pedestrian* named = Make({}, [](W::ChunkedPacketWriter& w) {
    w.Word(63, 0x1111);
    w.Word(64, 0x2222);
  });
  EXPECT_EQ(named->m_deathScoreEvent, 0x1111u);
  EXPECT_EQ(named->m_stunScoreEvent, 0x2222u);
  // Asking for no family does not clear it; the pedestrian stays an innocent.
  named->SetFamily(TULM::Modules::FAMILY_TYPE_NONE);
  EXPECT_EQ(named->m_familyType, TULM::Modules::FAMILY_TYPE_INNOCENT);
}

// The lists are compared in order, so a startle or a turn must come before the state it leads
// into.
TEST_F(PedestrianEntity, TurnsActionsIntoQueuedInnocentStates) {
  TULM::Modules::NPC* other = MakeNPC({3.0f, 0.0f, 0.0f});
  struct Case {
    const char* what;
    Action action;
    Stimulus stimulus;
    bool target;
    std::vector<std::uint32_t> queued;
  };
  // Walking without a graph ends in idle, yet avoiding nothing queues the pedestrian state itself,
  // so that fallback does not end in the same idle. Idle also depends on the stimulus: seeing a
  // weapon puts a startle in front, while an undefined one gives idle alone.
  const std::vector<Case> cases = {
      {"walk without a graph", ACTION__PEDESTRIAN, STIMULUS__UNDEFINED, false, {S::STATE_IDLE}},
      {"flee, no startle cue", ACTION__FLEE, STIMULUS__UNDEFINED, true, {S::STATE_FLEE}},
      {"take cover flees", ACTION__TAKE_COVER, STIMULUS__UNDEFINED, true, {S::STATE_FLEE}},
      {"avoid a place", ACTION__AVOID, STIMULUS__UNDEFINED, true, {S::STATE_STARTLE, S::STATE_AVOID}},
      {"avoid nothing", ACTION__AVOID, STIMULUS__UNDEFINED, false, {S::STATE_PEDESTRIAN}},
      {"surrender", ACTION__SURRENDER, STIMULUS__UNDEFINED, true, {S::STATE_TURN_TOWARDS_TARGET, S::STATE_SURRENDER}},
      {"idle at a weapon", ACTION__IDLE, STIMULUS__SEE_WEAPON, true, {S::STATE_STARTLE, S::STATE_IDLE}},
      {"idle", ACTION__IDLE, STIMULUS__UNDEFINED, true, {S::STATE_IDLE}},
      {"gather without an object", ACTION__GATHER, STIMULUS__UNDEFINED, true, {S::STATE_GATHER}},
      {"reputation", ACTION__SHOW_REPUTATION, STIMULUS__UNDEFINED, true,
       {S::STATE_TURN_TOWARDS_TARGET, S::STATE_SHOW_REPUTATION}},
      {"threatening", ACTION__ACT_THREATENING, STIMULUS__UNDEFINED, true,
       {S::STATE_TURN_TOWARDS_TARGET, S::STATE_ACT_THREATENING}},
      {"patrol: the default, idle without a graph", ACTION__PATROL, STIMULUS__UNDEFINED, true, {S::STATE_IDLE}},
  };
  Pedestrian* p = Make();
  // One pedestrian takes all the cases in turn, so each action must replace the queue of the one
  // before; if it added to it, the second case would already show two states.
  for (const Case& c : cases) {
    EntityOrInterestingObject eoi(c.target ? static_cast<TULM::Framework::Entity*>(other) : nullptr);
    p->HandleAction(c.action, eoi, 2.0f, c.stimulus, false, true);
    EXPECT_EQ(Queued(p), c.queued) << c.what;
  }
}

TEST_F(PedestrianEntity, FightsOnlyWithACombatBehaviourAndATarget) {
  TULM::Modules::NPC* other = MakeNPC({3.0f, 0.0f, 0.0f});
  Pedestrian* p = Make();
  // A combat action without a behaviour of its own idles for 1.0 s.
  EntityOrInterestingObject eoi(other);
  p->HandleAction(ACTION__COMBAT, eoi, 5.0f, STIMULUS__UNDEFINED, false, true);
  ASSERT_EQ(Queued(p), std::vector<std::uint32_t>{S::STATE_IDLE});
  const auto& queue = Pedestrian::GetInnocentStateMachine(&p->m_smTree)->GetStateQueue();
  // The 5.0 passed with the action does not become the limit, and the queued state records idle
  // rather than combat as its action.
  EXPECT_FLOAT_EQ(queue.Peek(0).m_stateTimeLimit, 1.0f);
  EXPECT_EQ(queue.Peek(0).m_actionForState, ACTION__IDLE);

  // A fight request without a target starts nothing and goes nowhere else.
  for (auto request : {TULM::Modules::eNPCActionMessages_FIGHT_TO_DEATH, TULM::Modules::eNPCActionMessages_FIGHT_TO_STUN}) {
    TULM::Modules::NPCActionRequestData none(request, nullptr, 3.0f);
    p->HandleActionRequestEvent(&none);
    // The idle seen here was queued by an earlier step: the combat action on the first pass, the
    // fight request on the second. It shows that a request without a target leaves the queue as it
    // was.
    EXPECT_EQ(Queued(p), std::vector<std::uint32_t>{S::STATE_IDLE}) << request;
    TULM::Modules::NPCActionRequestData fight(request, other, 3.0f);
    p->HandleActionRequestEvent(&fight);
    EXPECT_EQ(Queued(p), std::vector<std::uint32_t>{S::STATE_IDLE}) << "cleared, then the idle of no behaviour";
  }
}

// Having been hurt by the other NPC is not enough: the damage record must name him as inflictor
// and also carry flag 0x1. The result is a float, 0 or 1 in these cases.
TEST_F(PedestrianEntity, IsHostileOnlyAsItsRulesSay) {
  TULM::Modules::NPC* other = MakeNPC({3.0f, 0.0f, 0.0f});
  Pedestrian* p = Make();
  EXPECT_FLOAT_EQ(p->IsHostile(*other), 0.0f);
  p->m_lastDamageRecord.m_inflictor = other;
  p->m_lastDamageRecord.m_damageFlags.mFlags = 0;
  EXPECT_FLOAT_EQ(p->IsHostile(*other), 0.0f) << "the hurt must carry the flag";
  p->m_lastDamageRecord.m_damageFlags.mFlags = 0x1;
  EXPECT_FLOAT_EQ(p->IsHostile(*other), 1.0f);
  // Drops the pointer to the other NPC, so the record does not carry it into tear-down.
  p->m_lastDamageRecord.m_inflictor = nullptr;
}

TEST_F(PedestrianEntity, InCombatOnlyInItsFightingStatesOrAGrab) {
  Pedestrian* p = Make();
  EXPECT_FALSE(p->InCombat());
  p->m_pGrabInfo.m_grabType = 1;
  EXPECT_TRUE(p->InCombat());
  p->m_pGrabInfo.m_grabType = 0;
  // With the tree emptied, the same grab that counted as combat above no longer does, so the
  // machine is looked at before the grab can matter.
  p->m_smTree.Clear();
  p->m_pGrabInfo.m_grabType = 1;
  EXPECT_FALSE(p->InCombat()) << "no machine, no combat";
  p->m_pGrabInfo.m_grabType = 0;
}

TEST_F(PedestrianEntity, KeepsItsBlockerOutdoorsOnlyForASequence) {
  Pedestrian* p = Make();
  EXPECT_FALSE(p->ShouldActivateDynamicBlocker());
  // Each bit is tried alone and is enough by itself. 0x2 below is not, so a check for any non-zero
  // flags would fail this test.
  for (std::uint32_t bit : {0x1u, 0x8u}) {
    p->m_scriptedSequenceTargetFlags.mFlags = bit;
    EXPECT_TRUE(p->ShouldActivateDynamicBlocker()) << bit;
  }
  p->m_scriptedSequenceTargetFlags.mFlags = 0x2;
  EXPECT_FALSE(p->ShouldActivateDynamicBlocker());
  p->m_scriptedSequenceTargetFlags.mFlags = 0;
}

TEST_F(PedestrianEntity, FleeingFromABurningAttackerNeverStartlesFirst) {
  namespace F = TULM::Fulgor;
  TULM::Modules::NPC* attacker = MakeNPC({3.0f, 0.0f, 0.0f});
  Pedestrian* p = Make();
  // Over many draws of the shared sequence, a gunshot heard from an attacker
  // who does not burn startles now and then.
  auto startles = [&](int tries) {
    // Counts only queues of exactly two states with the startle in front; the flee must come last
    // whether or not he startles.
    int count = 0;
    for (int i = 0; i < tries; ++i) {
      EntityOrInterestingObject eoi(attacker);
      p->HandleAction(ACTION__FLEE, eoi, 2.0f, STIMULUS__HEAR_GUNSHOT, false, true);
      const std::vector<std::uint32_t> q = Queued(p);
      EXPECT_EQ(q.back(), S::STATE_FLEE);
      if (q.size() == 2 && q.front() == S::STATE_STARTLE) ++count;
    }
    return count;
  };
  // The baseline, taken while the attacker has no burn effect. Without it, a count of zero further
  // down could just mean that this stimulus never startles.
  EXPECT_GT(startles(64), 0);

  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const guid128_t kFire{0xF1AE, 0, 0, 9};
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence fx_fire\nflags 0x4\nlifetime 99\nevent 0\n  type .tst 1\n",
                                             &desc, &error))
      << error;
  // The image stays in scope until after UnloadInit, so the loaded sequence never outlives its
  // bytes.
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  F::TSFXSequencerInit* fire = F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &kFire);
  ASSERT_NE(nullptr, fire);
  attacker->m_burnVFXHandle = F::Create_ByGuid(F::VFXGUID(kFire), *attacker->GetMatrix(), 0, 0, attacker, 0, nullptr);
  // An empty handle would make the next run a repeat of the baseline, so it must be ruled out
  // first.
  ASSERT_FALSE(attacker->m_burnVFXHandle.IsEmpty());
  EXPECT_EQ(startles(64), 0) << "the attacker burns";
  // Taken down from the running effect to its data: the attacker's handle and all sequencers go
  // before the init they came from is unloaded, and the manager shuts down after that. All this
  // happens while the attacker still exists.
  attacker->m_burnVFXHandle.Kill();
  F::TFXSequencer::KillAll();
  F::TEffectType::CleanupEffectFreeLists();
  F::VFXManager::UnloadInit(fire);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

// Kept outside the test so that a plain function can report it. It is not reset between cases: the
// first player is tested on frames 100 to 103, the next on 104 to 107, so no two share a frame
// number.
std::uint32_t g_groundTestFrame = 100;
std::uint32_t GroundTestFrame() { return g_groundTestFrame; }

TEST_F(PedestrianEntity, IgnoresCharactersOnAnotherFloorOrTheOtherSideOfAWall) {
  // A room's boards, 3 cm above the street's floor under the player: a zone
  // mesh's body whose material's interior flag makes him inside.
  static KZMaterial boards(2, 0x800);
  const PXD::CAttributePacket& zonePacket =
      Bind(W::ChunkedPacketWriter("ZoneMeshEntity").InstanceId({0x5EED0004, 7, 0x20E, 1}).Finish());
  // Declared outside the loop because every room body is tied to it and must not outlive it.
  TULM::Modules::ZoneMeshEntity zone(zonePacket, 0);
  // Puts a fixed box under the given point and returns it, still in the world. Once the local
  // references are dropped the world holds the body, so the caller ends its life with removeEntity
  // and must not use the pointer afterwards.
  auto room = [&](const float (&under)[3]) {
    hkBoxShape* shape = new hkBoxShape(hkVector4(1.0f, 0.05f, 1.0f));
    shape->setUserData(reinterpret_cast<hkUlong>(&boards));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    // The box is 0.05 in half height and its centre lies 0.02 below the point, so its top is at
    // -0.02 + 0.05 = 0.03 above it.
    info.m_position = hkVector4(under[0], under[1] - 0.02f, under[2]);
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    TULM::Havok::SetEntity(*body, &zone);
    // The same number as the first part of the zone's instance id, so the two have to be changed
    // together.
    body->editProperty(TULM::Havok::kPropertyStreamId, hkPropertyValue(hkUint64{0x5EED0004}));
    world->addEntity(body);
    body->removeReference();
    return body;
  };
  struct Case {
    const char* what;
    float playerHeight;
    bool pedestrianInside, playerInside;
    bool seen;
  };
  // The height cases put the limit between 2.0 and 2.5 m, and -2.5 shows that it holds downwards
  // too. At equal height, a sighting counts only when both are inside or both outside.
  const Case cases[] = {
      {"same floor, both outside", 0.0f, false, false, true},
      {"2.0 m higher still counts", 2.0f, false, false, true},
      {"another floor", 2.5f, false, false, false},
      {"another floor below", -2.5f, false, false, false},
      {"inside, the player outside", 0.0f, true, false, false},
      {"outside, the player inside", 0.0f, false, true, false},
      {"both inside one room", 0.0f, true, true, true},
  };
  for (const Case& c : cases) {
    const float at[3] = {0.0f, c.playerHeight, 3.0f};
    // The player stands at z = 3 and the box reaches 1 m to each side, so it covers z from 2 to 4
    // and does not lie under the pedestrian at the origin.
    hkRigidBody* floor = c.playerInside ? room(at) : nullptr;
    TULM::Modules::Player* player = MakePlayer(at, [](W::ChunkedPacketWriter&) {});
    ASSERT_NE(player, nullptr);
    // A few frames of the player's environment tests: his ground test among them.
    TULM::Modules::EnvCollisionCache::SetFrameCountFn(&GroundTestFrame);
    // The frame number moves on after each call, so the four calls run as four separate frames.
    for (int f = 0; f < 4; ++f, ++g_groundTestFrame) player->m_envCollisionCache.PerformTests();
    ASSERT_EQ(player->IsInside(), c.playerInside) << c.what;
    Pedestrian* p = Make();
    ASSERT_NE(p->m_characterProxy.m_pCharacterProxy, nullptr);
    // The pedestrian gets no floor of his own: the interior bit of the boards' material is set
    // directly on his proxy, and the assertion below confirms that IsInside reads it.
    if (c.pedestrianInside) p->m_characterProxy.m_supportingKZMaterialFlags |= 0x800;
    ASSERT_EQ(p->IsInside(), c.pedestrianInside) << c.what;
    // The pedestrian is new in each case, so a seen flag set in an earlier one cannot make this
    // one pass.
    p->HandleEntitySighting(player);
    EXPECT_EQ((p->m_flags & TULM::Modules::NPC::kFlagSeenPlayer) != 0, c.seen) << c.what;
    TULM::Modules::EnvCollisionCache::SetFrameCountFn(nullptr);
    Destroy(player);
    // Without this the boards would still lie at z = 3 when a later case places its player there,
    // and could make him inside when he should be outside.
    if (floor != nullptr) world->removeEntity(floor);
  }
}

}  // namespace

// The NPC's fighting and hurting machines, each run as the root of its NPC's
// tree: the pain machine's reactions by posture, side, part and damage and
// its death path, the recover machine's waits and moves, the melee machine's
// choices, rolls and patterns, and the gather machine's approach and loop.
// The NPCs have no animations here, so every animation a state asks for is
// refused and the state counts it as played out; only the standing hit that
// kneels plays the street figure's clips (FightMachinesWithTheFigure).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../../animation/hooked_figure.h"
#include "../../player/player_test_support.h"
#include "../bribed_streets.h"
#include "animation/anim_frame.h"
#include "animation/chr_cntl_character.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/clump.h"
#include "engine/core/hanim.h"
#include "engine/core/random.h"
#include "foundation/hash.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/buildings/building.h"
#include "modules/dialog/chatter_event.h"
#include "modules/item/item.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/melee_pattern.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/damage_data.h"
#include "support/channel_reports.h"
#include "writers/animation_description.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using namespace TULM::Modules;
using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;
using TULM::WeaponUtils::DamageData;
namespace SMS = TULM::StateMachineSys;
namespace W = quillmoor::writers;
namespace WU = TULM::WeaponUtils;
using NPCDecisionMaking::EntityOrInterestingObject;
using NPCDecisionMaking::NPCDM_InterestingObject;

constexpr std::uint32_t kBoneBase = 0x40;

class FightMachines : public playertest::PlayerWorld {
 protected:
  void RegisterPlugins() override {
    PlayerWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BuildNPCChildStateMachines());
    TULM::Time::g_simTimeElapsedMSec = 100000;
    npc = MakeNpc({0.0f, 0.0f, 0.0f});
    PXD::RuntimeSrand(7);
  }
  void TearDown() override {
    for (auto& n : npcs) n->m_smTree.Clear();
    npcs.clear();
    items.clear();
    objects.clear();
    PlayerWorld::TearDown();
  }

  NPC* MakeNpc(ZwV3d at) {
    npcs.push_back(std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish())));
    NPC* n = npcs.back().get();
    n->SetPosition(at);
    n->SetHealth(100.0f);
    for (int i = 0; i < Sentient::kNumBodyLocations; ++i)
      n->m_collisionBoundBone[i].m_word = kBoneBase + static_cast<std::uint32_t>(i);
    return n;
  }
  Gun* MakeGun(bool automatic) {
    items.push_back(std::unique_ptr<Item>(
        static_cast<Item*>(Gun::MakeNew(Bind(W::ChunkedPacketWriter("Gun").Finish())))));
    auto* gun = static_cast<Gun*>(items.back().get());
    gun->m_itemCategory = Item::kCategoryFirearm;
    if (automatic) gun->m_gunFlags |= Gun::kFlagAutomatic;
    return gun;
  }
  NPCDM_InterestingObject* MakeObject(ZwV3d at) {
    objects.push_back(std::make_unique<NPCDM_InterestingObject>(
        Bind(W::ChunkedPacketWriter("NPCDM_InterestingObject").Finish())));
    objects.back()->m_pos = at;
    return objects.back().get();
  }
  // A hit on body location `location` dealt from `from` (no entity).
  void Hit(NPC& n, WU::DamageType type, int location, ZwV3d from,
           WU::DamageLevel level = WU::DAMAGE_LEVEL_LIGHT) {
    DamageData d;
    d.m_type = type;
    d.m_level = level;
    d.m_boneHit = kBoneBase + static_cast<std::uint32_t>(location);
    d.m_inflictorLocation = from;
    d.m_origin = from;
    n.m_lastDamageRecord = d;
  }

  // The table's machine, created for `n` and made its tree's root.
  template <typename T>
  T* Start(NPC& n, const char* table, std::uint32_t classId) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &n;
    auto* sm =
        smManager->CreateStateMachine(classId, StateMachineManager::GetStateTableIDFromName(table), &params);
    if (sm == nullptr) return nullptr;
    n.m_smTree.Insert(Ctx(n), 0.0f, sm, nullptr, true);
    return static_cast<T*>(sm);
  }
  static Context Ctx(NPC& n) { return reinterpret_cast<Context>(&n); }
  void Step(NPC& n, float dt = 0.1f) {
    TULM::Time::g_simTimeElapsedMSec += static_cast<std::uint32_t>(dt * 1000.0f + 0.5f);
    n.m_smTree.Update(Ctx(n), dt, 0);
  }
  // The name of the current state of `sm`.
  static std::uint32_t StateIndex(const SMS::StateMachine* sm) { return sm->GetCurrentStateIndex(); }
  bool Running(NPC& n) const { return n.m_smTree.GetRoot() != nullptr; }

  PainStateMachine* StartPain(NPC& n) {
    return Start<PainStateMachine>(n, PainStateMachine::kTableName, PainStateMachine::kStateMachineID);
  }
  RecoverStateMachine* StartRecover(NPC& n) {
    return Start<RecoverStateMachine>(n, RecoverStateMachine::kTableName,
                                      RecoverStateMachine::kStateMachineID);
  }
  MeleeStateMachine* StartMelee(NPC& n, const char* table = MeleeStateMachine::kTableName) {
    return Start<MeleeStateMachine>(n, table, MeleeStateMachine::kStateMachineID);
  }
  GatherStateMachine* StartGather(NPC& n) {
    return Start<GatherStateMachine>(n, GatherStateMachine::kTableName, GatherStateMachine::kStateMachineID);
  }

  // A combat behaviour with all attack odds at 0 but those given.
  CombatBehavior& Behavior(NPC& n) {
    behaviors.push_back(std::make_unique<CombatBehavior>());
    CombatBehavior& b = *behaviors.back();
    for (float& p : b.m_attackProbabilities) p = 0.0f;
    n.m_pCombatBehavior = &b;
    return b;
  }
  MeleePattern* Pattern(std::initializer_list<std::uint32_t> entries, float wait) {
    patterns.push_back(std::make_unique<MeleePattern>(Bind(W::ChunkedPacketWriter("MeleePattern").Finish())));
    MeleePattern* p = patterns.back().get();
    std::size_t i = 0;
    for (std::uint32_t e : entries) p->m_attackArray[i++] = e;
    p->m_waitBetweenAttacksTime = wait;
    return p;
  }

  NPC* npc = nullptr;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<Item>> items;
  std::vector<std::unique_ptr<NPCDM_InterestingObject>> objects;
  std::vector<std::unique_ptr<CombatBehavior>> behaviors;
  std::vector<std::unique_ptr<MeleePattern>> patterns;
};

// Calls `on` with each line a channel reports while it lives.
class LineHook : public qmtest::ChannelReports {
 public:
  LineHook(KZ::Core::Debug::Channel& channel, std::function<void(const std::string&)> on)
      : ChannelReports(channel), on_(std::move(on)) {}

 protected:
  void Output(const char* t, int length) override { on_(std::string(t, static_cast<std::size_t>(length))); }

 private:
  std::function<void(const std::string&)> on_;
};

const ZwV3d kFront{0.0f, 0.0f, 5.0f};
const ZwV3d kBack{0.0f, 0.0f, -5.0f};

// --- pain ---

TEST_F(FightMachines, PainPicksTheStandingReactionByTypePartAndSide) {
  struct Case {
    WU::DamageType type;
    int location;
    bool front;
    std::uint32_t anim;
  } cases[] = {
      {WU::DAMAGE_TYPE_GUN, 11, true, 0x8DE4CA5D},
      {WU::DAMAGE_TYPE_GUN, 5, false, 0x76AB6C71},
      {WU::DAMAGE_TYPE_GUN, 7, true, 0x1162E8C9},
      {WU::DAMAGE_TYPE_GUN, 17, false, 0x11F9838E},
      {WU::DAMAGE_TYPE_GUN, 22, true, 0x19B1D3F6},
      {WU::DAMAGE_TYPE_GUN, 2, false, 0x2D309F32},
      {WU::DAMAGE_TYPE_GUN, 14, true, 0xCA32733D},
      {WU::DAMAGE_TYPE_GUN, 4, true, 0},
      {WU::DAMAGE_TYPE_GUN, 0, true, 0},
      {WU::DAMAGE_TYPE_GUN, 13, false, 0},
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 4, true, 0x8DE4CA5D},
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 4, false, 0x5D8C4A78},
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 1, true, 0x0D752846},
      {WU::DAMAGE_TYPE_HAND_TO_HAND, 15, false, 0x1040B751},
      {WU::DAMAGE_TYPE_EXPLOSION, 11, true, 0xC996F012},
      {WU::DAMAGE_TYPE_AUTOMOBILE, 11, true, 0x81CFD529},
      {WU::DAMAGE_TYPE_FIRELITE, 11, true, 0},
      {WU::DAMAGE_TYPE_ELECTROCUTION, 4, false, 0x576992F2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " location " << c.location);
    npc->m_smTree.Clear();
    npc->m_characterFlags.mFlags = 0;
    Hit(*npc, c.type, c.location, c.front ? kFront : kBack);
    PainStateMachine* pain = StartPain(*npc);
    ASSERT_NE(pain, nullptr);
    pain->m_painDamage = npc->m_lastDamageRecord;
    EXPECT_EQ(pain->IsFacingAttacker(), c.front);
    pain->PlayStandingHitAnim();
    EXPECT_EQ(pain->m_lastAnim, c.anim);
    EXPECT_EQ(pain->m_painFlags & PainStateMachine::kPainSecondaryLayer, 0) << "a standing NPC: full body";
  }
}

TEST_F(FightMachines, AGunHitOnAMovingNPCPlaysOnTheUpperBodyUnlessKneelingIsPendingAndKneesAlwaysFullBody) {
  npc->GetCharacterProxy().m_vLinearVelocity = ZwV3d{1.0f, 0.0f, 0.0f};
  struct Case {
    int location;
    std::uint32_t characterFlags;
    bool upper;
  } cases[] = {{11, 0, true}, {7, 0, true}, {11, 0x10, false}, {11, 0x8000, false}, {2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    npc->m_smTree.Clear();
    npc->m_characterFlags.mFlags = c.characterFlags;
    Hit(*npc, WU::DAMAGE_TYPE_GUN, c.location, kFront);
    PainStateMachine* pain = StartPain(*npc);
    ASSERT_NE(pain, nullptr);
    pain->m_painDamage = npc->m_lastDamageRecord;
    pain->PlayStandingHitAnim();
    EXPECT_NE(pain->m_lastAnim, 0u);
    EXPECT_EQ((pain->m_painFlags & PainStateMachine::kPainSecondaryLayer) != 0, c.upper);
  }
}

TEST_F(FightMachines, PainRunsByPostureAndEndsItselfTheDeathPathTakesAnyPosture) {
  struct Case {
    std::int8_t posture;
    float health;
    bool front;
    std::uint32_t anim;
    std::int8_t corpsePose;
  } cases[] = {
      {0, 0.0f, true, 0x92883CC1, 1},  {0, -5.0f, false, 0x1B7C7D5B, 0}, {1, 0.0f, true, 0x5CE84645, 1},
      {1, 0.0f, false, 0x5BF4D367, 0}, {2, 0.0f, true, 0x854F637A, 0},   {3, 0.0f, true, 0x95C6297A, 0},
      {4, 0.0f, false, 0x5BF4D367, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "posture " << int(c.posture) << " health " << c.health);
    npc->m_smTree.Clear();
    npc->m_posture = c.posture;
    npc->m_health = c.health;
    npc->m_characterFlags.mFlags = 0;
    npc->m_corpsePose = 7;
    Hit(*npc, WU::DAMAGE_TYPE_HAND_TO_HAND, 11, c.front ? kFront : kBack);
    PainStateMachine* pain = StartPain(*npc);
    ASSERT_NE(pain, nullptr);
    EXPECT_TRUE(npc->GetBehaviorFlag(14)) << "in pain from construction";
    pain->m_painDamage = npc->m_lastDamageRecord;
    pain->PlayDeathAnim();
    const std::uint32_t anim = pain->m_lastAnim;
    npc->m_corpsePose = 7;
    for (int i = 0; i < 6 && Running(*npc); ++i) Step(*npc);
    EXPECT_FALSE(Running(*npc)) << "the refused death animation counts as played out";
    EXPECT_EQ(anim, c.anim);
    EXPECT_EQ(npc->m_corpsePose, c.corpsePose);
    EXPECT_NE(npc->m_characterFlags.mFlags & 0x40u, 0u) << "leaving \"death\" completes the death";
    EXPECT_FALSE(npc->GetBehaviorFlag(14));
  }
}

TEST_F(FightMachines, PainEndsFromInitForAPostureOutOfRangeAndAKneelingHitKneels) {
  npc->m_posture = 7;
  Hit(*npc, WU::DAMAGE_TYPE_HAND_TO_HAND, 11, kFront);
  ASSERT_NE(StartPain(*npc), nullptr);
  Step(*npc);
  EXPECT_FALSE(Running(*npc));
  EXPECT_EQ(npc->m_characterFlags.mFlags & 0x40u, 0u) << "no death";

  npc->m_posture = 4;  // crouching: the kneeling reaction, which kneels
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  Step(*npc);
  EXPECT_EQ(npc->m_posture, 1);
}

TEST_F(FightMachines, TheKnockedToKneesChatterPlaysOnceAndOnlyKneeling) {
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  const auto send = [&] {
    pain->HandleStateMessage(Ctx(*npc), 0.1f, 0, PainStateMachine::kMsgKneesChatter, nullptr);
  };
  npc->m_posture = 0;
  send();
  EXPECT_EQ(pain->m_painFlags & PainStateMachine::kPainKneesChatterPlayed, 0);
  npc->m_posture = 1;
  send();
  EXPECT_NE(pain->m_painFlags & PainStateMachine::kPainKneesChatterPlayed, 0);
}

TEST_F(FightMachines, AHitReactionEndsAtItsMarkerByLevelHiredCrewAtEitherAndNeverWhileKneelingIsPending) {
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  struct Case {
    WU::DamageLevel level;
    bool light, heavy;
    std::uint32_t characterFlags;
    bool ends;
  } cases[] = {
      {WU::DAMAGE_LEVEL_LIGHT, true, false, 0, true},
      {WU::DAMAGE_LEVEL_MEDIUM, true, false, 0, true},
      {WU::DAMAGE_LEVEL_HEAVY, true, false, 0, false},
      {WU::DAMAGE_LEVEL_HEAVY, false, true, 0, true},
      {WU::DAMAGE_LEVEL_LIGHT, false, true, 0, false},
      {WU::DAMAGE_LEVEL_KNOCKOUT, true, true, 0, false},
      {WU::DAMAGE_LEVEL_LIGHT, true, false, 0x10, false},
      {WU::DAMAGE_LEVEL_LIGHT, true, false, 0x8000, false},
  };
  for (const Case& c : cases) {
    pain->m_painDamage.m_level = c.level;
    npc->SetBehaviorFlag(Sentient::kBehaviorHitReactLight, c.light);
    npc->SetBehaviorFlag(Sentient::kBehaviorHitReactHeavy, c.heavy);
    npc->m_characterFlags.mFlags = c.characterFlags;
    EXPECT_EQ(pain->CheckTransition(Ctx(*npc), 0.1f, PainStateMachine::kTestHitMayEnd, nullptr), c.ends)
        << "level " << c.level;
  }
}

TEST_F(FightMachines, TheDeathSprayShootsAtMostOnceInTwoAndAHalfFiringIntervalsWhileItsWindowIsOpen) {
  Gun* gun = MakeGun(true);
  gun->m_AmmoClipSize = 30;
  gun->m_stats.firingRate = 0.1f;
  npc->m_pActiveItem = gun;
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  const auto spray = [&] {
    pain->HandleStateMessage(Ctx(*npc), 0.0f, 0, PainStateMachine::kMsgDeathSpray, nullptr);
  };
  // Armed by hand: the arming roll is RandFloat's.
  pain->m_painFlags |= PainStateMachine::kPainDeathSprayArmed;
  gun->SetAmmoInClip(4);
  spray();
  EXPECT_FLOAT_EQ(pain->m_deathSprayShootTime, 0.0f) << "the window is shut";
  npc->m_characterFlags.mFlags |= Sentient::kCharDeathSpray;
  spray();
  const float first = pain->m_deathSprayShootTime;
  EXPECT_FLOAT_EQ(first, 100.0f);
  TULM::Time::g_simTimeElapsedMSec += 200;  // 2 intervals
  spray();
  EXPECT_FLOAT_EQ(pain->m_deathSprayShootTime, first);
  TULM::Time::g_simTimeElapsedMSec += 100;  // 3 intervals
  spray();
  EXPECT_GT(pain->m_deathSprayShootTime, first);
  gun->SetAmmoInClip(0);
  const float last = pain->m_deathSprayShootTime;
  TULM::Time::g_simTimeElapsedMSec += 1000;
  spray();
  EXPECT_FLOAT_EQ(pain->m_deathSprayShootTime, last) << "an empty clip stops the spray";
  npc->m_pActiveItem = nullptr;
  spray();
  EXPECT_FLOAT_EQ(pain->m_deathSprayShootTime, last) << "no gun: nothing";
}

TEST_F(FightMachines, ArmingTheSprayFillsTheClipToFourRoundsOnlyForAnAutomaticGun) {
  Gun* gun = MakeGun(true);
  gun->m_AmmoClipSize = 30;
  npc->m_pActiveItem = gun;
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  int armed = 0;
  for (int i = 0; i < 200; ++i) {
    pain->m_painFlags = 0;
    gun->SetAmmoInClip(20);
    pain->HandleStateMessage(Ctx(*npc), 0.0f, 0, PainStateMachine::kMsgArmDeathSpray, nullptr);
    if ((pain->m_painFlags & PainStateMachine::kPainDeathSprayArmed) != 0) {
      ++armed;
      EXPECT_EQ(gun->m_AmmoInClip, 4u);
    }
  }
  EXPECT_GT(armed, 20);
  EXPECT_LT(armed, 100);
  gun->m_gunFlags &= ~Gun::kFlagAutomatic;
  for (int i = 0; i < 50; ++i) {
    pain->m_painFlags = 0;
    pain->HandleStateMessage(Ctx(*npc), 0.0f, 0, PainStateMachine::kMsgArmDeathSpray, nullptr);
    EXPECT_EQ(pain->m_painFlags & PainStateMachine::kPainDeathSprayArmed, 0);
  }
}

TEST_F(FightMachines, ATommyGunHitWhileDyingReactsAndTheDeathThenStaysIncomplete) {
  NPC* gunman = MakeNpc(kFront);
  Gun* gun = MakeGun(true);
  gunman->m_pActiveItem = gun;
  gunman->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  npc->m_health = 0.0f;
  Hit(*npc, WU::DAMAGE_TYPE_GUN, 11, kFront);
  npc->m_lastDamageRecord.m_inflictor = gunman;
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  // The first update enters "death" (the stumble roll may first try the
  // stumble, whose table is missing and so ends at once).
  // The machine is touched only while it runs (it is deleted when it ends);
  // the death-complete flag left clear below shows that it reacted.
  for (int i = 0; i < 3 && Running(*npc); ++i) {
    pain->SetInterruptFlag(0x1);
    Step(*npc, 0.01f);
  }
  for (int i = 0; i < 8 && Running(*npc); ++i) Step(*npc, 0.01f);
  EXPECT_FALSE(Running(*npc));
  EXPECT_EQ(npc->m_characterFlags.mFlags & 0x40u, 0u)
      << "a death after tommy-gun reactions leaves 0x40 clear";
}

TEST_F(FightMachines, AVanishedInflictorFallsBackToItsStoredLocation) {
  NPC* attacker = MakeNpc(kBack);
  Hit(*npc, WU::DAMAGE_TYPE_HAND_TO_HAND, 11, kFront);
  npc->m_lastDamageRecord.m_inflictor = attacker;
  PainStateMachine* pain = StartPain(*npc);
  ASSERT_NE(pain, nullptr);
  pain->m_painDamage = npc->m_lastDamageRecord;
  EXPECT_FALSE(pain->IsFacingAttacker()) << "the living inflictor stands behind";
  npcs.erase(npcs.begin() + 1);
  EXPECT_TRUE(pain->IsFacingAttacker()) << "gone: the stored location in front";
  pain->m_painDamage.m_type = WU::DAMAGE_TYPE_AUTOMOBILE;
  const ZwV3d before = npc->GetMatrix()->at;
  pain->PlayStandingHitAnim();
  EXPECT_EQ(pain->m_lastAnim, 0x81CFD529u);
  EXPECT_FLOAT_EQ(npc->GetMatrix()->at.z, before.z) << "no turn towards a vanished inflictor";
  EXPECT_FALSE(pain->CheckTransition(Ctx(*npc), 0.0f, PainStateMachine::kTestStumbleBeforeDeath, nullptr));
}

// The street's figure loaded, so that the machines' clips play and their
// events reach the NPC as in the game: a standing hit reaction ends on its
// hit-react markers standing, or, with a kneel pending, plays on until the
// NPC kneels, and the recovery goes on from the knees.
class FightMachinesWithTheFigure : public FightMachines {
 protected:
  // The figure's description, under the city's streams.
  virtual const char* FigureFile() const { return "street/characters.anim"; }
  void RegisterPlugins() override {
    FightMachines::RegisterPlugins();
    ASSERT_TRUE(ZpHAnimPluginAttach());
  }
  void SetUp() override {
    FightMachines::SetUp();
    if (HasFatalFailure()) return;
    std::ifstream in(std::string(QUILLMOOR_SOURCE_DIR) + "/data/sample/streams/city/" + FigureFile());
    std::stringstream text;
    text << in.rdbuf();
    figure.Load(text.str(), 8);
    if (HasFatalFailure()) return;
    TULM::Framework::Animated::InitAnimated(false);  // the clips' events reach their entities
    ASSERT_TRUE(npc->SetAnimationInfo(figure.desc.character.nameID));
    // A model whose hierarchy has a node per bone, so that the pose is built.
    std::vector<std::int32_t> ids;
    for (const W::BoneContents& b : figure.desc.character.skeletons.at(0).bones)
      ids.push_back(static_cast<std::int32_t>(TULM::Common::HashString_SDBM(b.name.c_str())));
    model = ZpClumpCreate();
    ZpClumpSetFrame(model, ZwFrameCreate());
    ZpHAnimHierarchy* hierarchy = ZpHAnimHierarchyCreate(static_cast<std::int32_t>(ids.size()), nullptr, ids.data(),
                                                         zpHANIMHIERARCHYNOINTERPOLATOR, 32);
    ASSERT_NE(hierarchy, nullptr);
    ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(model), hierarchy);
    npc->AttachHierarchy(model);
    ASSERT_TRUE(npc->SetClump(model));
  }
  void TearDown() override {
    for (auto& n : npcs) {
      n->m_smTree.Clear();
      n->SetClump(nullptr);
      n->RemoveAnimationInfo();
    }
    if (model != nullptr) ZpClumpDestroy(model);
    figure.Unload();
    FightMachines::TearDown();
  }
  // Updates of the clip and the machines at 30 a second until the machine
  // ends (at most `updates`); the states it was found in, in order, and the
  // clip's last frame while it ran.
  std::vector<std::uint32_t> Play(int updates) {
    std::vector<std::uint32_t> states;
    for (int u = 0; u < updates && Running(*npc); ++u) {
      const std::uint32_t state = StateIndex(npc->m_smTree.GetRoot());
      if (states.empty() || states.back() != state) states.push_back(state);
      npc->UpdateAnim(1.0f / 30.0f, true);
      lastFrame = npc->GetFrameNumber();
      Step(*npc, 1.0f / 30.0f);
    }
    return states;
  }
  // The height of the pelvis above the character's feet in the pose drawn.
  float PelvisHeight() {
    TULM::Framework::BoneInfo pelvis;
    EXPECT_TRUE(npc->GetBoneInfo("JO_pelvis", pelvis));
    ZwMatrix m;
    npc->GetRootToBoneMatrix(pelvis, m);
    return m.pos.y;
  }

  anim_test::HookedFigure figure;
  ZpClump* model = nullptr;
  float lastFrame = 0.0f;
};

TEST_F(FightMachinesWithTheFigure, AStandingHitKneelsOnlyWithAKneelPendingAndTheRecoveryStandsUpFromTheKnees) {
  for (bool kneel : {false, true}) {
    SCOPED_TRACE(kneel ? "kneel pending" : "no kneel pending");
    npc->m_smTree.Clear();
    npc->m_posture = 0;
    npc->m_health = 40.0f;
    npc->m_characterFlags.mFlags = kneel ? 0x10u : 0u;
    Hit(*npc, WU::DAMAGE_TYPE_HAND_TO_HAND, 11, kFront, WU::DAMAGE_LEVEL_MEDIUM);
    ASSERT_NE(StartPain(*npc), nullptr);
    Play(60);
    ASSERT_FALSE(Running(*npc));
    EXPECT_EQ(npc->GetCurrentState(), static_cast<int>(0x8DE4CA5D));
    if (!kneel) {
      EXPECT_EQ(npc->m_posture, 0) << "ended standing";
      EXPECT_LE(lastFrame, 22.0f) << "on the marker, where the jolt is over";
      EXPECT_NEAR(PelvisHeight(), 0.95f, 0.05f) << "drawn standing";
      continue;
    }
    EXPECT_EQ(npc->m_posture, 1) << "the clip played on into the kneel";
    EXPECT_GE(lastFrame, 48.0f) << "to its end";
    EXPECT_NEAR(PelvisHeight(), 0.5f, 0.05f) << "drawn on his knees, not only counted kneeling";
    EXPECT_EQ(npc->m_characterFlags.mFlags & 0x10u, 0u) << "the pain machine's end clears the pending kneel";

    // Hurt: without a combat behaviour he kneels 2.0 s, then stands up.
    npc->m_characterFlags.mFlags |= 0x8u;
    const std::uint32_t start = TULM::Time::g_simTimeElapsedMSec;
    ASSERT_NE(StartRecover(*npc), nullptr);
    std::vector<std::uint32_t> states = Play(30);
    ASSERT_TRUE(Running(*npc));
    EXPECT_NEAR(PelvisHeight(), 0.5f, 0.05f) << "kneeling in place";
    for (std::uint32_t state : Play(200))
      if (states.back() != state) states.push_back(state);
    EXPECT_FALSE(Running(*npc));
    // "recoverInit", "kneelIdle" (through "kneel" in the same update), "kneelToStand".
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0, 7, 10}));
    EXPECT_GE(TULM::Time::g_simTimeElapsedMSec - start, 2000u);
    EXPECT_EQ(npc->GetCurrentState(), static_cast<int>(0x4EEDEA28));
    EXPECT_EQ(npc->m_posture, 0) << "back on his feet";
  }
}

// The same figure with the fight's clips, whose swings last.
class FightMachinesWithTheFightClips : public FightMachinesWithTheFigure {
 protected:
  const char* FigureFile() const override { return "fight/melee.anim"; }
};

// A swing the opponent breaks (by a block or a counter) gives way to the
// punch break, which plays to its end before the fighter waits for his
// next attack; an unbroken swing ends in the wait without it.
TEST_F(FightMachinesWithTheFightClips, ABrokenSwingPlaysThePunchBreakToItsEnd) {
  constexpr std::uint32_t kAttackAction = 4, kWaitInit = 5, kWait = 6, kPunchBreak = 10;
  NPC* target = MakeNpc({0.0f, 0.0f, 0.8f});
  CombatBehavior& b = Behavior(*npc);
  b.m_attackProbabilities[MeleeStateMachine::QUICK_ATTACK] = 1.0f;
  b.m_blockProbability = 0.0f;
  b.m_evadeProbability = 0.0f;
  b.m_counterProbability = 0.0f;
  for (bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "broken" : "not broken");
    npc->m_smTree.Clear();
    MeleeStateMachine* melee = StartMelee(*npc);
    ASSERT_NE(melee, nullptr);
    melee->SetTargetEntity(target);
    const auto update = [&] {
      npc->UpdateAnim(1.0f / 30.0f, true);
      Step(*npc, 1.0f / 30.0f);
      return Running(*npc) ? StateIndex(npc->m_smTree.GetRoot()) : ~0u;
    };
    std::uint32_t state = StateIndex(npc->m_smTree.GetRoot());
    for (int u = 0; u < 30 && state != kAttackAction; ++u) state = update();
    ASSERT_EQ(state, kAttackAction);
    // Into the swing, which has started (and so cleared the flag).
    for (int u = 0; u < 3; ++u) ASSERT_EQ(update(), kAttackAction) << "the swing lasts";
    if (broken) {
      npc->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttackBroken, true);
      ASSERT_EQ(update(), kPunchBreak);
      EXPECT_EQ(npc->GetCurrentState(), static_cast<int>(MeleeStateMachine::kAnimPunchBreak));
      float last = npc->GetFrameNumber();
      for (int u = 0; u < 60 && (state = update()) == kPunchBreak; ++u) last = npc->GetFrameNumber();
      EXPECT_GE(last, 15.0f) << "played to its end (frames 0 to 17)";
    } else {
      for (int u = 0; u < 60 && (state = update()) == kAttackAction;) ++u;
    }
    EXPECT_TRUE(state == kWaitInit || state == kWait) << state;
    EXPECT_NE(npc->GetCurrentState(), static_cast<int>(MeleeStateMachine::kAnimPunchBreak));
  }
}

// Killed standing: a death the figure has plays; one it lacks gives way to
// the plain death from the side the blow comes from, so that the body lies,
// not stands, when he is dead. The figure lacks the low torso hit from in
// front and the head hit from behind (0x1B7C7D5B), the burning death
// (0x4B0744EB) and electrocution's (0x576992F2); it has the blast (0xC996F012,
// its knock-down tree: an explosion or fire, from either side), the oven's
// death (0x95C6297A) and the knock-down (0x81CFD529).
TEST_F(FightMachinesWithTheFigure, ANPCKilledStandingFallsEvenWhenTheFigureLacksTheChosenDeath) {
  struct Case {
    WU::DamageType type;
    int location;
    bool front;
    std::uint32_t state;
    std::int8_t corpsePose;
  } cases[] = {
      {WU::DAMAGE_TYPE_GUN, 22, true, 0x92883CC1, 1},
      {WU::DAMAGE_TYPE_GUN, 11, false, 0x412EB0DB, 0},
      {WU::DAMAGE_TYPE_GUN, 7, true, 0x92883CC1, 1},   // the figure's own
      {WU::DAMAGE_TYPE_GUN, 7, false, 0x412EB0DB, 0},  // the figure's own
      {WU::DAMAGE_TYPE_BURN, 7, true, 0x92883CC1, 1},
      {WU::DAMAGE_TYPE_BURN, 7, false, 0x412EB0DB, 0},
      {WU::DAMAGE_TYPE_FIRELITE, 22, true, 0x92883CC1, 1},
      {WU::DAMAGE_TYPE_ELECTROCUTION, 7, false, 0x412EB0DB, 0},
      {WU::DAMAGE_TYPE_EXPLOSION, 22, true, 0xC996F012, 0},   // the figure's own
      {WU::DAMAGE_TYPE_EXPLOSION, 22, false, 0xC996F012, 0},  // the figure's own
      {WU::DAMAGE_TYPE_FIRE, 7, false, 0xC996F012, 0},        // the figure's own
      {WU::DAMAGE_TYPE_OVEN, 7, false, 0x95C6297A, 0},        // the figure's own
      {WU::DAMAGE_TYPE_AUTOMOBILE, 22, true, 0x81CFD529, 0},  // the figure's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", location " << c.location
                                    << (c.front ? " front" : " back"));
    npc->m_smTree.Clear();
    npc->SetHeadingToPosition(kFront);
    npc->m_posture = 0;
    npc->m_health = 0.0f;
    npc->m_characterFlags.mFlags = 0;
    npc->m_corpsePose = 7;
    npc->SetAnimation(0x8DE4CA5D, false, false);  // standing, as a hit leaves him
    Hit(*npc, c.type, c.location, c.front ? kFront : kBack);
    PainStateMachine* pain = StartPain(*npc);
    ASSERT_NE(pain, nullptr);
    Play(120);
    ASSERT_FALSE(Running(*npc));
    EXPECT_EQ(npc->GetCurrentState(), static_cast<int>(c.state));
    EXPECT_EQ(npc->m_corpsePose, c.corpsePose);
    EXPECT_NE(npc->m_characterFlags.mFlags & 0x40u, 0u) << "the death completes";
    EXPECT_LT(PelvisHeight(), 0.3f) << "drawn lying";
  }
}

// --- recover ---

TEST_F(FightMachines, AStandingNPCWithoutAKneeHitEndsRecoveringAtOnce) {
  npc->m_characterFlags.mFlags = 0x2000 | 0x8;
  ASSERT_NE(StartRecover(*npc), nullptr);
  Step(*npc);
  EXPECT_FALSE(Running(*npc));
  EXPECT_FALSE(npc->GetBehaviorFlag(RecoverStateMachine::kBehaviorRecovering));
  EXPECT_EQ(npc->m_characterFlags.mFlags & (0x2000u | 0x8u), 0u) << "the destructor clears them";
}

TEST_F(FightMachines, WithoutACombatBehaviourALyingNPCWaitsEightSecondsThenKneelsTwoAndStands) {
  npc->m_posture = 3;
  npc->m_characterFlags.mFlags = 0x4 | 0x8;
  RecoverStateMachine* recover = StartRecover(*npc);
  ASSERT_NE(recover, nullptr);
  Step(*npc);
  EXPECT_TRUE(npc->GetBehaviorFlag(RecoverStateMachine::kBehaviorRecovering));
  Step(*npc);
  Step(*npc);
  ASSERT_TRUE(Running(*npc));
  const float start = recover->m_knockoutTime - 8.0f;
  EXPECT_NEAR(start, static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f, 0.35f)
      << "set on entering crawlIdle";
  while (static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f < recover->m_knockoutTime - 0.2f) {
    Step(*npc, 0.1f);
    ASSERT_TRUE(Running(*npc));
    EXPECT_FLOAT_EQ(recover->m_kneelTime, 0.0f) << "still lying";
  }
  for (int i = 0; i < 4; ++i) Step(*npc, 0.2f);
  ASSERT_TRUE(Running(*npc));
  EXPECT_EQ(npc->m_characterFlags.mFlags & 0x4u, 0u) << "crawling to the knees clears the knock-out bit";
  EXPECT_NEAR(recover->m_kneelTime - recover->m_knockoutTime, 2.0f, 0.9f);
  const float kneelEnd = recover->m_kneelTime;
  while (static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f < kneelEnd - 0.2f) {
    Step(*npc, 0.1f);
    ASSERT_TRUE(Running(*npc)) << "kneeling until the kneel time";
  }
  for (int i = 0; i < 6; ++i) Step(*npc, 0.1f);
  EXPECT_FALSE(Running(*npc));
  EXPECT_EQ(npc->m_characterFlags.mFlags & 0x8u, 0u);
}

TEST_F(FightMachines, AForcedKneelHoldsAndTheGetUpBlockingRequestSpringsUpAtOnce) {
  npc->m_posture = 1;
  npc->m_characterFlags.mFlags = 0x8000;
  ASSERT_NE(StartRecover(*npc), nullptr);
  for (int i = 0; i < 40; ++i) Step(*npc, 0.5f);
  EXPECT_TRUE(Running(*npc)) << "20 s and still on its knees";
  npc->m_characterFlags.mFlags = 0;
  Step(*npc);
  Step(*npc);
  EXPECT_FALSE(Running(*npc));

  npc->m_posture = 2;
  npc->m_characterFlags.mFlags = 0x2000;
  ASSERT_NE(StartRecover(*npc), nullptr);
  Step(*npc);
  Step(*npc);
  EXPECT_FALSE(Running(*npc)) << "from crawling straight up blocking";
  EXPECT_EQ(npc->m_characterFlags.mFlags & 0x2000u, 0u);
}

TEST_F(FightMachines, AKneeShotAddsItsTimeOnlyWithACombatBehaviour) {
  npc->m_characterFlags.mFlags = 0x80 | 0x8;
  RecoverStateMachine* recover = StartRecover(*npc);
  ASSERT_NE(recover, nullptr);
  recover->HandleStateMessage(Ctx(*npc), 0.0f, 0, RecoverStateMachine::kMsgSetKneelTime, nullptr);
  EXPECT_FLOAT_EQ(recover->m_kneelTime, 100.0f + 2.0f);
  CombatBehavior& b = Behavior(*npc);
  b.m_meleeTimeRangeLow[CombatBehavior::KNEEL_TIME] = b.m_meleeTimeRangeHigh[CombatBehavior::KNEEL_TIME] =
      3.0f;
  b.m_meleeTimeRangeLow[CombatBehavior::KNEES_SHOT_OFF_TIME] =
      b.m_meleeTimeRangeHigh[CombatBehavior::KNEES_SHOT_OFF_TIME] = 1.5f;
  recover->HandleStateMessage(Ctx(*npc), 0.0f, 0, RecoverStateMachine::kMsgSetKneelTime, nullptr);
  EXPECT_FLOAT_EQ(recover->m_kneelTime, 100.0f + 4.5f);
}

TEST_F(FightMachines, ARankedNPCBeatenByHandGetsUpBlockingWhenItsTargetIsClose) {
  npc->m_posture = 1;
  RecoverStateMachine* recover = StartRecover(*npc);
  ASSERT_NE(recover, nullptr);
  const auto test = [&] {
    return recover->CheckTransition(Ctx(*npc), 0.1f, RecoverStateMachine::kTestKneelToStandBlock, nullptr);
  };
  npc->m_lastDamageRecord.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
  npc->m_distanceToTarget = 2.0f;
  struct Case {
    std::uint32_t rank;
    float distance;
    WU::DamageType type;
    std::uint32_t characterFlags;
    bool blocks;
  } cases[] = {
      {2, 2.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, 0, true},
      {1, 2.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, 0, false},
      {3, 2.6f, WU::DAMAGE_TYPE_HAND_TO_HAND, 0, false},
      {2, 2.0f, WU::DAMAGE_TYPE_GUN, 0, false},
      {2, 2.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, 0x8000, false},
      {2, 2.0f, WU::DAMAGE_TYPE_HAND_TO_HAND, 0x8, false},
  };
  for (const Case& c : cases) {
    npc->m_properties[1] = c.rank;
    npc->m_distanceToTarget = c.distance;
    npc->m_flags &= ~NPC::kFlagTargetCacheStale;
    npc->m_lastDamageRecord.m_type = c.type;
    npc->m_characterFlags.mFlags = c.characterFlags;
    recover->m_kneelTime = 1000.0f;  // the hurt bit keeps it kneeling until then
    EXPECT_EQ(test(), c.blocks) << "rank " << c.rank << " distance " << c.distance;
  }
}

// --- melee ---

TEST_F(FightMachines, AttackChoicesWalkTheOddsAndNeverIdleTwiceInARow) {
  NPC* target = MakeNpc({0.0f, 0.0f, 1.0f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  melee->SetAttackType();
  EXPECT_EQ(melee->m_attackType, MeleeStateMachine::IDLE) << "without a behaviour";

  CombatBehavior& b = Behavior(*npc);
  b.m_attackProbabilities[MeleeStateMachine::IDLE] = 1.0f;
  for (int i = 0; i < 20; ++i) {
    melee->SetAttackType();
    EXPECT_EQ(melee->m_attackType, MeleeStateMachine::IDLE) << "idle is certain after a non-idle choice";
    melee->SetAttackType();
    EXPECT_NE(melee->m_attackType, MeleeStateMachine::IDLE);
  }
  // Odds below 1 in all: quick for the rest; negative odds count as 0.
  b.m_attackProbabilities[MeleeStateMachine::IDLE] = -4.0f;
  b.m_attackProbabilities[MeleeStateMachine::COMBO_3] = 0.0f;
  for (int i = 0; i < 20; ++i) {
    melee->SetAttackType();
    EXPECT_EQ(melee->m_attackType, MeleeStateMachine::QUICK_ATTACK);
  }
  b.m_attackProbabilities[MeleeStateMachine::IDLE] = 0.0f;
  b.m_attackProbabilities[MeleeStateMachine::POWER_ATTACK] = 1.0f;
  melee->SetAttackType();
  EXPECT_EQ(melee->m_attackType, MeleeStateMachine::POWER_ATTACK);
  // Against a crouching target a power attack becomes quick for combat
  // animation types 3 and 4 only.
  Gun* club = MakeGun(false);
  npc->m_pActiveItem = club;
  npc->SetBehaviorFlag(Sentient::kBehaviorItemDrawn, true);
  target->m_posture = 4;
  for (std::uint8_t animType : {2, 3, 4, 5}) {
    club->m_combatAnimType = animType;
    melee->SetAttackType();
    EXPECT_EQ(melee->m_attackType, animType == 3 || animType == 4 ? MeleeStateMachine::QUICK_ATTACK
                                                                  : MeleeStateMachine::POWER_ATTACK)
        << int(animType);
  }
  target->m_posture = 0;
  club->m_combatAnimType = 3;
  melee->SetAttackType();
  EXPECT_EQ(melee->m_attackType, MeleeStateMachine::POWER_ATTACK) << "a standing target";
}

TEST_F(FightMachines, ReadinessGoesByAttackRangeAndFlag200AttacksFromAnyDistance) {
  NPC* target = MakeNpc({0.0f, 0.0f, 1.2f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  struct Case {
    MeleeStateMachine::AttackProbabilities type;
    bool ready;
  } cases[] = {{MeleeStateMachine::IDLE, false},         {MeleeStateMachine::QUICK_ATTACK, true},
               {MeleeStateMachine::POWER_ATTACK, false}, {MeleeStateMachine::COMBO_2, true},
               {MeleeStateMachine::FINISH, true},        {MeleeStateMachine::PATTERN1, false}};
  for (const Case& c : cases) {
    melee->m_attackType = c.type;
    EXPECT_EQ(melee->IsReadyToAttack(), c.ready) << c.type;
  }
  target->SetPosition({0.0f, 0.0f, 50.0f});
  melee->m_attackType = MeleeStateMachine::QUICK_ATTACK;
  EXPECT_FALSE(melee->IsReadyToAttack());
  npc->m_flags |= 0x200;
  EXPECT_TRUE(melee->IsReadyToAttack());
}

TEST_F(FightMachines, OneBlockRollAndOneEvadeRollPerOpposingAttack) {
  NPC* target = MakeNpc({0.0f, 0.0f, 0.8f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  const auto test = [&](std::uint32_t id) { return melee->CheckTransition(Ctx(*npc), 0.1f, id, nullptr); };
  EXPECT_FALSE(test(MeleeStateMachine::kTestBlock));
  CombatBehavior& b = Behavior(*npc);
  b.m_blockProbability = 1.0f;
  b.m_evadeProbability = 1.0f;
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttacking, true);
  EXPECT_TRUE(test(MeleeStateMachine::kTestBlock));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(test(MeleeStateMachine::kTestBlock)) << "the same attack";
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttacking, false);
  EXPECT_FALSE(test(MeleeStateMachine::kTestBlock));
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttacking, true);
  EXPECT_TRUE(test(MeleeStateMachine::kTestBlock)) << "a new attack rolls again";

  EXPECT_FALSE(test(MeleeStateMachine::kTestEvade)) << "only power attacks are evaded";
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, true);
  EXPECT_TRUE(test(MeleeStateMachine::kTestEvade));
  EXPECT_FALSE(test(MeleeStateMachine::kTestEvade));
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, false);
  EXPECT_FALSE(test(MeleeStateMachine::kTestEvade));
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, true);
  EXPECT_TRUE(test(MeleeStateMachine::kTestEvade));

  // Too far for either.
  target->SetPosition({0.0f, 0.0f, 1.5f});
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttacking, false);
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, false);
  test(MeleeStateMachine::kTestBlock);
  test(MeleeStateMachine::kTestEvade);
  target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, true);
  EXPECT_FALSE(test(MeleeStateMachine::kTestBlock));
  EXPECT_FALSE(test(MeleeStateMachine::kTestEvade));
}

TEST_F(FightMachines, APowerAttackCannotBeBrokenAndTheCounterStateSetsTheCounteringFlag) {
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  npc->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttackBroken, true);
  melee->m_attackType = MeleeStateMachine::POWER_ATTACK;
  EXPECT_FALSE(melee->CheckTransition(Ctx(*npc), 0.1f, MeleeStateMachine::kTestAttackBroken, nullptr));
  melee->m_attackType = MeleeStateMachine::COMBO_2;
  EXPECT_TRUE(melee->CheckTransition(Ctx(*npc), 0.1f, MeleeStateMachine::kTestAttackBroken, nullptr));

  npc->m_numConsecutiveIdenticalAttacks = 4;
  melee->HandleStateMessage(Ctx(*npc), 0.0f, 0, MeleeStateMachine::kMsgStartCounter, nullptr);
  EXPECT_TRUE(npc->GetBehaviorFlag(Sentient::kBehaviorCountering));
  EXPECT_EQ(npc->m_numConsecutiveIdenticalAttacks, 0);
  melee->HandleStateMessage(Ctx(*npc), 0.0f, 0, MeleeStateMachine::kMsgStopCounter, nullptr);
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorCountering));
  npc->SetBehaviorFlag(Sentient::kBehaviorCountering, true);
  npc->m_smTree.Clear();
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorCountering)) << "the teardown clears it";
  EXPECT_FALSE(npc->GetBehaviorFlag(MeleeStateMachine::kBehaviorAttackBroken));
}

// The player's same blow landing again and again is recognised: once past
// the quick limit the NPC's next turn counters (the countering flag set),
// and the countering blow throws the player into pain instead of a hit
// reaction; after the counter the NPC's blows are reactions again.
TEST_F(FightMachines, ThePlayersRepeatedBlowIsCounteredAndTheCounterThrowsThePlayerIntoPain) {
  Player* player = MakePlayer({0.0f, 0.0f, 0.9f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  Frame(*player);
  player->m_sentientSettings.m_stunThreshold = 1000.0f;
  CombatBehavior& b = Behavior(*npc);
  b.m_attackProbabilities[MeleeStateMachine::QUICK_ATTACK] = 1.0f;
  b.m_quickPatternRecognitionLimit = 1;
  b.m_counterProbability = 1.0f;
  b.m_blockProbability = 0.0f;
  b.m_evadeProbability = 0.0f;

  // The player's blows, counted by the NPC's damage handling.
  npc->InitStateMachine();
  const auto blow = [&](int type) {
    player->m_consequtiveAttackType = type;
    DamageData d;
    d.m_inflictor = player;
    d.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
    d.m_level = WU::DAMAGE_LEVEL_LIGHT;
    d.m_amount = 1.0f;
    d.m_boneHit = kBoneBase;
    npc->ProcessDamage(0, d);
  };
  blow(1);
  blow(1);
  EXPECT_FALSE(npc->ShouldICounter()) << "two alike are within the limit";
  blow(3);
  blow(1);
  blow(1);
  EXPECT_FALSE(npc->ShouldICounter()) << "another blow between starts the count again";
  blow(1);
  ASSERT_EQ(npc->m_numConsecutiveIdenticalAttacks, 2);

  // The fight machine's next turn counters; its blow lands as the counter
  // clip starts, the countering flag up.
  npc->m_smTree.Clear();
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(player);
  const auto hitPlayer = [&] {
    DamageData d;
    d.m_inflictor = npc;
    d.m_type = WU::DAMAGE_TYPE_HAND_TO_HAND;
    d.m_level = WU::DAMAGE_LEVEL_MEDIUM;
    d.m_amount = 5.0f;
    player->ProcessDamage(TULM::Time::g_simTimeElapsedMSec, d);
  };
  qmtest::ChannelReports playerReports(TULM::Modules::PlayerReportChannel());
  bool counteringAtTheBlow = false;
  int counters = 0;
  {
    LineHook onCounter(FightReportChannel(), [&](const std::string& line) {
      if (line.find("counter 2b6e") == std::string::npos) return;
      ++counters;
      counteringAtTheBlow = npc->GetBehaviorFlag(Sentient::kBehaviorCountering);
      hitPlayer();
    });
    Step(*npc);
  }
  ASSERT_EQ(counters, 1);
  EXPECT_TRUE(counteringAtTheBlow);
  EXPECT_EQ(npc->m_numConsecutiveIdenticalAttacks, 0) << "the counter forgets the blows";
  EXPECT_FALSE(npc->ShouldICounter());
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorCountering)) << "this NPC has no clips: the counter is over";
  EXPECT_FALSE(player->TestPlayerFlag(TULM::Modules::PlayerFlags::ReactedToDamage));
  EXPECT_EQ(playerReports.Count("interrupted by the hit"), 1);
  Frame(*player);
  EXPECT_EQ(playerReports.Count("Player: pain, clip"), 1) << "the countering blow is pain";

  // The player gets back up; the NPC's next blow is a hit reaction.
  for (int i = 0; i < 200 && (player->m_smTree.FindStateMachine(
                                  TULM::Modules::PlayerPainStateMachine::kStateMachineID) != nullptr ||
                              player->m_smTree.FindStateMachine(
                                  TULM::Modules::PlayerRecoverStateMachine::kStateMachineID) != nullptr);
       ++i)
    Frame(*player);
  EXPECT_EQ(player->m_smTree.FindStateMachine(TULM::Modules::PlayerRecoverStateMachine::kStateMachineID), nullptr);
  EXPECT_EQ(playerReports.Count("recovering (posture 0)"), 1);
  hitPlayer();
  EXPECT_TRUE(player->TestPlayerFlag(TULM::Modules::PlayerFlags::ReactedToDamage));
}

TEST_F(FightMachines, PatternsSkipEmptyAndBadEntriesAndEndInPatternDoneAMissingPatternKeepsTheType) {
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  CombatBehavior& b = Behavior(*npc);
  melee->m_whichPattern = 0;
  melee->m_attackType = MeleeStateMachine::PATTERN1;
  melee->SetPatternAttack();
  EXPECT_EQ(melee->m_attackType, MeleeStateMachine::PATTERN1) << "no such pattern";
  melee->SetPatternWaitTime(10.0f);
  EXPECT_FLOAT_EQ(melee->m_waitTime, 11.0f);

  b.m_pPattern1 = Pattern({0, 3, 9, 2, 0}, 0.4f);
  melee->m_patternNumber = 0;
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    melee->SetPatternAttack();
    seen.push_back(melee->m_attackType);
  }
  EXPECT_EQ(seen, (std::vector<int>{MeleeStateMachine::POWER_ATTACK, MeleeStateMachine::QUICK_ATTACK,
                                    MeleeStateMachine::NUM_ATTACK_PROBABILITIES}));
  melee->SetPatternWaitTime(10.0f);
  EXPECT_FLOAT_EQ(melee->m_waitTime, 10.4f);
}

TEST_F(FightMachines, MercySparesABeatenTargetForTwoAndAHalfSeconds) {
  NPC* target = MakeNpc({0.0f, 0.0f, 1.0f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  EXPECT_FALSE(melee->MercyCheck()) << "no behaviour";
  CombatBehavior& b = Behavior(*npc);
  b.m_mercyProbabilities[1] = 1.0f;  // never spare a kneeling target
  EXPECT_FALSE(melee->MercyCheck()) << "a healthy standing target";
  target->m_posture = 1;
  EXPECT_FALSE(melee->MercyCheck());
  target->m_posture = 2;
  EXPECT_TRUE(melee->MercyCheck());
  EXPECT_FLOAT_EQ(npc->m_beMercifulUntilTime, 102.5f);
  target->m_posture = 0;
  TULM::Time::g_simTimeElapsedMSec += 2000;
  EXPECT_TRUE(melee->MercyCheck()) << "still merciful";
  TULM::Time::g_simTimeElapsedMSec += 600;
  EXPECT_FALSE(melee->MercyCheck());
}

TEST_F(FightMachines, WithoutABehaviourTheFightOnlyTauntsWithOneSecondWaitsAndEndsWhenTheTargetDies) {
  NPC* target = MakeNpc({0.0f, 0.0f, 0.8f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  // Each turn taunts in the punch child's fight idle, which ends at once,
  // then waits facing the target (a fresh set-heading child) for 1.0 s.
  // The start of each wait: the frame a set-heading child first shows.
  std::vector<float> waits;
  bool waiting = false;
  for (int i = 0; i < 40; ++i) {
    Step(*npc);
    ASSERT_TRUE(Running(*npc));
    EXPECT_EQ(melee->m_attackType, MeleeStateMachine::IDLE);
    const bool turning = melee->GetFirstChild() != nullptr &&
                         melee->GetFirstChild()->GetStateMachineID() == TurnSeekStateMachine::kStateMachineID;
    if (turning && !waiting) waits.push_back(static_cast<float>(TULM::Time::g_simTimeElapsedMSec) * 0.001f);
    waiting = turning;
  }
  ASSERT_GE(waits.size(), 3u);
  for (std::size_t i = 1; i < waits.size(); ++i) {
    EXPECT_GT(waits[i] - waits[i - 1], 1.0f);
    EXPECT_LT(waits[i] - waits[i - 1], 1.25f);
  }
  target->m_health = 0.0f;
  EXPECT_TRUE(melee->CheckTransition(Ctx(*npc), 0.1f, MeleeStateMachine::kTestNoTarget, nullptr));
  EXPECT_FALSE(melee->CheckTransition(Ctx(*npc), 0.1f, MeleeStateMachine::kTestBlockEnds, nullptr));
  EXPECT_FALSE(melee->MercyCheck());
  // The loop itself only ends through "checkForMeleeWeapon" and patterns;
  // the parent ends it otherwise.
  npc->SetBehaviorFlag(MeleeStateMachine::kBehaviorInMelee, true);
  npc->m_smTree.Clear();
  EXPECT_FALSE(npc->GetBehaviorFlag(MeleeStateMachine::kBehaviorInMelee));
}

// A target that vanishes mid-fight (deleted while the machine holds it)
// makes every target test false, even those a living attacker in reach
// would make true, and the no-target test true.
TEST_F(FightMachines, AVanishedTargetMakesEveryTargetTestFalse) {
  CombatBehavior& b = Behavior(*npc);
  b.m_blockProbability = 1.0f;
  b.m_evadeProbability = 1.0f;
  b.m_attackProbabilities[MeleeStateMachine::QUICK_ATTACK] = 1.0f;
  const std::uint32_t targetTests[] = {MeleeStateMachine::kTestBlock, MeleeStateMachine::kTestEvade,
                                       MeleeStateMachine::kTestCounter, MeleeStateMachine::kTestMercy,
                                       MeleeStateMachine::kTestReadyAndReachable,
                                       MeleeStateMachine::kTestTargetInVehicle};
  for (const bool vanished : {false, true}) {
    SCOPED_TRACE(vanished ? "vanished" : "in reach");
    npc->m_smTree.Clear();
    NPC* target = MakeNpc({0.0f, 0.0f, 0.8f});
    MeleeStateMachine* melee = StartMelee(*npc);
    ASSERT_NE(melee, nullptr);
    melee->SetTargetEntity(target);
    melee->m_attackType = MeleeStateMachine::QUICK_ATTACK;
    target->SetBehaviorFlag(MeleeStateMachine::kBehaviorAttacking, true);
    target->SetBehaviorFlag(MeleeStateMachine::kBehaviorPowerAttacking, true);
    const auto test = [&](std::uint32_t id) { return melee->CheckTransition(Ctx(*npc), 0.1f, id, nullptr); };
    if (vanished) {
      npcs.pop_back();
      for (std::uint32_t id : targetTests) EXPECT_FALSE(test(id)) << id;
    } else {
      EXPECT_TRUE(test(MeleeStateMachine::kTestBlock));
      EXPECT_TRUE(test(MeleeStateMachine::kTestReadyAndReachable));
    }
    EXPECT_EQ(test(MeleeStateMachine::kTestNoTarget), vanished);
  }
  npc->m_smTree.Clear();
}

TEST_F(FightMachines, AFightWithoutATargetEndsAtOnce) {
  ASSERT_NE(StartMelee(*npc), nullptr);
  Step(*npc);
  EXPECT_FALSE(Running(*npc));
}

TEST_F(FightMachines, TheAttackAnimationFollowsTheTargetsPostureAndTheVariants) {
  NPC* target = MakeNpc({0.0f, 0.0f, 1.0f});
  MeleeStateMachine* melee = StartMelee(*npc, MeleeStateMachine::kPunchTableName);
  ASSERT_NE(melee, nullptr);
  melee->SetTargetEntity(target);
  for (int i = 0; i < 10; ++i) {
    const int before = melee->m_currentAttackType;
    melee->PlayAttackAnim(0);
    EXPECT_NE(melee->m_currentAttackType, before) << "a fresh swing differs from the last";
    EXPECT_LE(melee->m_currentAttackType, 2);
  }
  melee->m_currentAttackType = 1;
  melee->PlayAttackAnim(4);
  EXPECT_EQ(melee->m_currentAttackType, 5);
  EXPECT_EQ(melee->m_lastAnim, MeleeStateMachine::kAttackAnims[5].standing);
  target->m_posture = 4;
  melee->PlayAttackAnim(8);
  EXPECT_GE(melee->m_currentAttackType, 8);
  EXPECT_EQ(melee->m_lastAnim, MeleeStateMachine::kAttackAnims[melee->m_currentAttackType].low);
  melee->PlayAttackAnim(10);
  EXPECT_GE(melee->m_currentAttackType, 10);
  target->m_posture = 3;
  melee->PlayAttackAnim(7);
  EXPECT_EQ(melee->m_lastAnim, MeleeStateMachine::kAttackAnims[7].crawling);
}

// --- gather ---

TEST_F(FightMachines, GatheringEndsWithoutATargetPositionAndRunsToACharacterWithinThreeMetres) {
  ASSERT_NE(StartGather(*npc), nullptr);
  Step(*npc);
  EXPECT_FALSE(Running(*npc)) << "no target";

  NPC* victim = MakeNpc({0.0f, 0.0f, 2.9f});
  GatherStateMachine* gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  EntityOrInterestingObject target(victim);
  gather->SetTarget(target);
  EXPECT_EQ(gather->m_Flags, 0u);
  EXPECT_NEAR(gather->m_targetDistanceSq, 2.9f * 2.9f, 1e-3f);
  EXPECT_TRUE(gather->ShouldRunToTarget());
  EXPECT_TRUE(gather->TargetIsNear());
  victim->SetPosition({0.0f, 4.0f, 3.1f});
  EXPECT_FALSE(gather->TargetIsNear()) << "height does not count, the radius is 3.0";
}

// The chatter on arriving goes by what is watched: a fight seen whatever the
// target, a watched corpse's marker, a burning building, a car wreck;
// anything else says nothing.
TEST_F(FightMachines, TheGatheringChatterGoesByWhatIsWatched) {
  NPCDM_InterestingObject* marker = MakeObject({0.0f, 0.0f, 2.0f});
  marker->m_flags = 0x80;
  NPCDM_InterestingObject* object = MakeObject({0.0f, 0.0f, 2.0f});
  TULM::Modules::Building building(Bind(W::ChunkedPacketWriter("Building").Finish()));
  W::ChunkedPacketWriter carPacket("WhiteboxCar");
  carPacket.Section("CSystemCommands");
  carPacket.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1});
  TULM::Vehicles::WhiteboxCar car(Bind(carPacket.Finish()), 0x4000);
  NPC* other = MakeNpc({0.0f, 0.0f, 2.0f});
  building.SetPosition({0.0f, 0.0f, 5.0f});
  using S = NPCDecisionMaking::Stimulus;
  struct Case {
    const char* name;
    EntityOrInterestingObject target;
    S stimulus;
    std::uint32_t chatter;
  };
  const Case cases[] = {
      {"a corpse's marker", EntityOrInterestingObject(marker), NPCDecisionMaking::STIMULUS__SEE_DEATH,
       eCHATTER_MESSAGE_WATCHING_CORPSE},
      {"a plain object", EntityOrInterestingObject(object), NPCDecisionMaking::STIMULUS__SEE_INTERESTING_OBJECT, 0},
      {"a fight seen, at an object", EntityOrInterestingObject(object), NPCDecisionMaking::STIMULUS__SEE_FIGHTING,
       eCHATTER_MESSAGE_GATHER_FOR_FIGHT},
      {"a burning building", EntityOrInterestingObject(&building), NPCDecisionMaking::STIMULUS__HEAR_DANGER,
       eCHATTER_MESSAGE_WATCHING_BURNING_BUILDING},
      {"a car wreck", EntityOrInterestingObject(&car), NPCDecisionMaking::STIMULUS__HEAR_DANGER,
       eCHATTER_MESSAGE_WATCHING_CAR_WRECK},
      {"a character down", EntityOrInterestingObject(other), NPCDecisionMaking::STIMULUS__SEE_DEATH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    npc->m_smTree.Clear();
    GatherStateMachine* gather = StartGather(*npc);
    ASSERT_NE(gather, nullptr);
    EntityOrInterestingObject target(c.target);
    gather->SetTarget(target);
    npc->m_decisionMaking.m_stimulus = c.stimulus;
    EXPECT_EQ(gather->GatherChatterEvent(), c.chatter);
  }
  npc->m_smTree.Clear();
}

TEST_F(FightMachines, TheThirdArrivalShortOfTheTargetEndsTheGathering) {
  NPC* victim = MakeNpc({0.0f, 0.0f, 20.0f});
  GatherStateMachine* gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  EntityOrInterestingObject target(victim);
  gather->SetTarget(target);
  const auto test = [&] {
    return gather->CheckTransition(Ctx(*npc), 0.1f, GatherStateMachine::kTestArrivedNotNear, nullptr);
  };
  EXPECT_TRUE(test());
  EXPECT_TRUE(test());
  EXPECT_FALSE(test());
  EXPECT_FALSE(Running(*npc)) << "the third ends the machine in the test";
}

TEST_F(FightMachines, AnObjectUsedOnceEndsAfterItsLoopsAnOngoingOneKeepsTheLoop) {
  NPCDM_InterestingObject* object = MakeObject({0.0f, 0.0f, 1.0f});
  object->m_numAnimLoops = 2;
  object->m_maxUsageRadiusSquared = 4.0f;
  object->m_motiveUpdateType = NPCDM_InterestingObject::MOTIVE_UPDATE_TYPE__ONGOING;
  GatherStateMachine* gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  EntityOrInterestingObject target(object);
  gather->SetTarget(target);
  EXPECT_EQ(gather->m_Flags, GatherStateMachine::kFlagInterestingObject);
  EXPECT_TRUE(gather->TargetIsNear()) << "within 0.95 of the usage radius";
  for (int i = 0; i < 30; ++i) Step(*npc);
  EXPECT_TRUE(Running(*npc)) << "ongoing";
  EXPECT_GE(gather->m_numAnimLoops, 2);
  object->m_motiveUpdateType = NPCDM_InterestingObject::MOTIVE_UPDATE_TYPE__ONCE;
  Step(*npc);
  Step(*npc);
  EXPECT_FALSE(Running(*npc));
}

TEST_F(FightMachines, AnObjectsOwnAnimationWinsAndABribedNPCTurnsItsBackOnThePlayer) {
  NPCDM_InterestingObject* object = MakeObject({0.0f, 0.0f, 1.0f});
  object->m_animationStringHash = 0x1234;
  GatherStateMachine* gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  EntityOrInterestingObject target(object);
  gather->SetTarget(target);
  gather->ChooseGatherAnimation();
  EXPECT_EQ(gather->m_lastAnim, 0x1234u);

  Player* player = MakePlayer({0.0f, 0.0f, 2.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  npc->m_smTree.Clear();
  gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  npc->m_familyType = FAMILY_TYPE_LAW;
  npctest::BribedStreets streets;
  streets.Set(true);
  EntityOrInterestingObject playerTarget(player);
  gather->SetTarget(playerTarget);
  EXPECT_EQ(gather->m_Flags, GatherStateMachine::kFlagTurnAway);
  gather->ChooseGatherAnimation();
  EXPECT_EQ(gather->m_lastAnim, GatherStateMachine::kAnimTurnedAway);
}

// Each attack aimed at the player is a hand-to-hand frame of the attacker's
// family, whatever the family (the player's own too); one aimed at another
// character is not.
TEST_F(FightMachines, AnAttackOnThePlayerCountsAHandToHandFrameOfTheAttackersFamily) {
  ViolenceTracking violence;
  Player* player = MakePlayer({0.0f, 0.0f, 1.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  player->m_familyType = FAMILY_TYPE_VANTORRE;
  NPC* other = MakeNpc({0.0f, 0.0f, -1.0f});
  MeleeStateMachine* melee = StartMelee(*npc);
  ASSERT_NE(melee, nullptr);
  struct Case {
    const char* name;
    FamilyType family;
    Sentient* target;
    unsigned frames;
  };
  const Case cases[] = {
      {"a Maldessi at the player", FAMILY_TYPE_MALDESSI, player, 1},
      {"one of the player's family at him", FAMILY_TYPE_VANTORRE, player, 1},
      {"a Maldessi at another", FAMILY_TYPE_MALDESSI, other, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    violence.ResetCounters();
    npc->m_familyType = c.family;
    melee->SetTargetEntity(c.target);
    melee->HandleStateMessage(Ctx(*npc), 0.0f, 0, MeleeStateMachine::kMsgAttacking, nullptr);
    EXPECT_EQ(violence.m_ViolenceCounters[c.family][ViolenceTracking::kHandToHand].m_nCount, c.frames);
  }
  melee->SetTargetEntity(nullptr);
}

TEST_F(FightMachines, ABurningNPCPlaysTheBurningAnimationOverTheObjectsOwn) {
  namespace F = TULM::Fulgor;
  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const TULM::Common::guid128_t kFire{0xF1AE, 0, 0, 7};
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence fx_fire\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n",
                                             &desc, &error))
      << error;
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  F::TSFXSequencerInit* fire = F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &kFire);
  ASSERT_NE(nullptr, fire);

  NPCDM_InterestingObject* object = MakeObject({0.0f, 0.0f, 1.0f});
  object->m_animationStringHash = 0x1234;
  GatherStateMachine* gather = StartGather(*npc);
  ASSERT_NE(gather, nullptr);
  EntityOrInterestingObject target(object);
  gather->SetTarget(target);
  npc->m_burnVFXHandle = F::Create_ByGuid(F::VFXGUID(kFire), *npc->GetMatrix(), 0, 0, npc, 0, nullptr);
  ASSERT_FALSE(npc->m_burnVFXHandle.IsEmpty());
  gather->ChooseGatherAnimation();
  EXPECT_EQ(gather->m_lastAnim, GatherStateMachine::kAnimBurning);
  npc->m_burnVFXHandle.Kill();
  gather->ChooseGatherAnimation();
  EXPECT_EQ(gather->m_lastAnim, 0x1234u) << "the fire out, the object's own again";

  F::TFXSequencer::KillAll();
  F::TEffectType::CleanupEffectFreeLists();
  F::VFXManager::UnloadInit(fire);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

}  // namespace

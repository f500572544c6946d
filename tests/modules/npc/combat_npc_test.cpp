// The fighting NPC: its own knowledge and perception, attributes, the
// hostility rule, danger nearby, designer fight requests, crew pressure,
// crew health, run speed and deletion policies.
#include <gtest/gtest.h>

#include <memory>

#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc_action_request.h"
#include "modules/npc/npc_events.h"
#include "modules/weapons/combat_danger.h"
#include "npc_world_support.h"
#include "../item/counting_items.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
using TULM::Common::guid128_t;

// Gives the tests a world in which fighters can be built with Fighter and struck with Hit. The
// player pointer starts null because many rules are tested without one; a test that needs the
// player assigns it from MakePlayer, and TearDown then destroys it.
class CombatNPCTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    RegisterCombatNPCEvents();
    CombatKnowledge::StartupModule();
  }
  // The order matters. State trees are cleared while the player and the other fighters they may
  // point at still exist, then the player goes, then the base takes down the world. The knowledge
  // module is shut down last because each fighter carries a CombatKnowledge of its own.
  void TearDown() override {
    for (SafePtr<NPC>& n : npcs)
      if (NPC* npc = n.Get()) npc->m_smTree.Clear();
    if (player != nullptr) Destroy(player);
    player = nullptr;
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    NPCWorld::TearDown();
    CombatKnowledge::ShutdownModule();
  }
  // Builds a CombatNPC from a packet. The cast relies on the class name handed to MakeNPC. The
  // CombatNPC section is opened only when a callback is given, so a plain fighter keeps the
  // defaults. Health is set afterwards and is 100 for each fighter, whatever the packet held.
  CombatNPC* Fighter(ZwV3d at, const std::function<void(W::ChunkedPacketWriter&)>& combat = {}) {
    auto* npc = static_cast<CombatNPC*>(MakeNPC(
        at,
        [&](W::ChunkedPacketWriter& w) {
          if (!combat) return;
          w.Section("CombatNPC");
          combat(w);
        },
        "CombatNPC"));
    npc->SetHealth(100.0f);
    return npc;
  }
  static TULM::WeaponUtils::DamageData Hit(TULM::Framework::Entity* by, float amount) {
    TULM::WeaponUtils::DamageData d;
    d.m_inflictor = by;
    d.m_type = TULM::WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND;
    d.m_amount = amount;
    d.m_level = TULM::WeaponUtils::DAMAGE_LEVEL_MEDIUM;
    return d;
  }
  Player* player = nullptr;
};

TEST_F(CombatNPCTest, ItOwnsItsKnowledgeAndPerceptionAndAnswersItsClassId) {
  EXPECT_EQ(CombatNPC::kInterfaceId, 0x0D26AE8Du);
  CombatNPC* npc = Fighter({0, 0, 0});
  EXPECT_EQ(npc->m_pKnowledge, &npc->GetCombatKnowledge());
  EXPECT_EQ(npc->m_pPerception, &npc->GetCombatPerception());
  EXPECT_EQ(npc->m_teamHandle, 0xFFu);
  EXPECT_EQ(npc->GetAggressionLevel(), -1);
  EXPECT_FALSE(npc->IsPolice());
  void* out = nullptr;
  EXPECT_TRUE(npc->QueryInterface(CombatNPC::kInterfaceId, out));
  EXPECT_TRUE(npc->QueryInterface(NPC::kInterfaceId, out));
}

TEST_F(CombatNPCTest, TheCombatSectionSetsFlagsGuardAndControl) {
  CombatNPC* npc = Fighter({0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Word(0, 7);
    w.Word(1, CombatNPC::kFlagCrew);
    w.Guid(3, guid128_t(0x77, 0, 0, 1));
    w.Word(5, 0x01000000);  // bools are the high byte
    w.Word(6, 1);
    w.Word(7, 2);
    w.Guid(8, guid128_t(0x88, 0, 0, 1));
    // The range is given as a length and kept squared, so 6 becomes 36 in m_guardRangeSq and can
    // be compared with a squared distance.
    w.Float(9, 6.0f);
    w.Word(10, 0x01000000);
    w.Word(12, 2);
  });
  const CombatControl& control = npc->GetCombatControl();
  EXPECT_EQ(npc->m_curAIType, 7u);
  EXPECT_TRUE(npc->IsCrew());
  EXPECT_EQ(npc->m_initialWeaponGuid, guid128_t(0x77, 0, 0, 1));
  EXPECT_NE(npc->m_combatNPCFlags & CombatNPC::kFlagConcealWeapon, 0u);
  EXPECT_TRUE(control.TestFlag(CombatControl::kOnlyTrueThreats));
  EXPECT_EQ(npc->m_matchSetting, 2);
  EXPECT_FALSE(control.TestFlag(CombatControl::kMayCharge)) << "setting 2 clears 0x20";
  EXPECT_EQ(npc->m_guardObject, guid128_t(0x88, 0, 0, 1));
  EXPECT_FLOAT_EQ(control.m_guardRangeSq, 36.0f);
  EXPECT_TRUE(control.TestFlag(CombatControl::kTetheredGuard));
  EXPECT_TRUE(control.TestFlag(CombatControl::kDisturbancesNeverWin));
  EXPECT_FALSE(control.TestFlag(CombatControl::kAmbush));
}

// ---------------------------------------------------------------------------
// Danger nearby

TEST_F(CombatNPCTest, DangerIsFledByHeightDistanceAndChance) {
  // d2 and r2 are squared, so 25 is a radius of 5. dy is the height difference, always forces the
  // reaction past the chance, and roll is the random draw, passed in so that the outcome is fixed.
  const struct {
    const char* name;
    float d2, r2, dy;
    bool always;
    float roll;
    bool flees;
  } cases[] = {
      {"forced, 1.9 m above", 1.0f, 25.0f, 1.9f, true, 0.99f, true},
      {"forced, 2.0 m above", 1.0f, 25.0f, 2.0f, true, 0.0f, false},
      {"forced, outside the radius", 25.0f, 25.0f, 0.0f, true, 0.0f, false},
      {"at the edge the chance is 0", 25.0f, 25.0f, 0.0f, false, 0.0f, false},
      {"near the edge a tiny chance", 24.0f, 25.0f, 0.0f, false, 0.05f, false},
      {"at the centre the chance is capped at 0.75: 0.74", 0.0f, 25.0f, 0.0f, false, 0.74f, true},
      {"at the centre the chance is capped at 0.75: 0.75", 0.0f, 25.0f, 0.0f, false, 0.75f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A forced reaction skips the roll but not the limits: it still fails at 2.0 m above or at d2
    // equal to r2. Otherwise the roll must be below the chance, so at the centre 0.74 flees and
    // 0.75 does not, and at a d2 of 24 the chance is at most 0.05.
    EXPECT_EQ(CombatNPC::ShouldReactToDanger(c.d2, c.r2, c.dy, c.always, c.roll), c.flees);
  }
}

TEST_F(CombatNPCTest, AHiredCrewMemberAlwaysFleesADangerInReach) {
  CombatNPC* source = Fighter({10, 0, 0});
  for (const float height : {1.9f, 2.0f}) {
    SCOPED_TRACE(height);
    CombatNPC* npc = Fighter({0, height, 0});
    // Set directly instead of through HireCrew, so that the case needs no player.
    npc->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
    CombatDanger_MsgData danger;
    danger.m_source = source;
    // The distance is measured from this point, not from the source 10 m away. At height 1.9 the
    // squared distance is 0.25 + 3.61 = 3.86 and at 2.0 it is 0.25 + 4 = 4.25. Both are within 9,
    // so only the height limit refuses the second.
    danger.m_position = ZwV3d{0.5f, 0.0f, 0.0f};
    danger.m_radiusSq = 9.0f;
    PXD::CEventHandler::SendMsgToEventHandler(CombatNPC::iMsgCombatDanger, npc, &danger);
    EXPECT_EQ(npc->m_EOITarget, height < 2.0f ? source : nullptr) << "the flee interrupt names the source";
  }
  // Out of combat and not forced, a plain danger is not even considered.
  CombatNPC* calm = Fighter({0, 0, 0});
  CombatDanger_MsgData danger;
  danger.m_source = source;
  danger.m_radiusSq = 9.0f;
  PXD::CEventHandler::SendMsgToEventHandler(CombatNPC::iMsgCombatDanger, calm, &danger);
  EXPECT_EQ(calm->m_EOITarget, nullptr);
}

// ---------------------------------------------------------------------------
// Hostility

TEST_F(CombatNPCTest, HostilityFollowsFamilyCrewAndWorkerRules) {
  CombatNPC* npc = Fighter({0, 0, 0});
  CombatNPC* stranger = Fighter({3, 0, 0});
  EXPECT_FLOAT_EQ(npc->IsHostile(*stranger), 1.0f) << "not of my family";
  stranger->m_characterFlags.mFlags |= 0x00800000;
  EXPECT_FLOAT_EQ(npc->IsHostile(*stranger), 0.0f) << "character flag 0x00800000 is never hostile";
  // Taken off again before the crew rows, since this flag alone forces 0 and would break the one
  // row that expects 1.
  stranger->m_characterFlags.mFlags &= ~0x00800000u;

  // A crew candidate spares the NPCs the designer or the player exempted.
  npc->m_combatNPCFlags |= CombatNPC::kFlagCrew;
  // The last two rows share the same truce flag and differ only in family: with behavior flag 41
  // set the truce covers an officer and leaves a gangster hostile. Without it, in the row before
  // them, the truce covers a stranger of no family too.
  const struct {
    const char* name;
    std::uint32_t flags, flags2;
    int lawOnly;
    FamilyType family;
    float want;
  } crew[] = {
      {"racket-truck NPC", NPC::kFlagRacketTruckThug, 0, 0, FAMILY_TYPE_NONE, 0.0f},
      {"only the player may fight it (0x4000)", 0, NPC::kFlags2HostileOption1, 0, FAMILY_TYPE_NONE, 0.0f},
      {"crew truce (0x8000)", 0, NPC::kFlags2HostileOption2, 0, FAMILY_TYPE_NONE, 0.0f},
      {"truce narrowed to the police: a gangster", 0, NPC::kFlags2HostileOption2, 1, FAMILY_TYPE_NONE, 1.0f},
      {"truce narrowed to the police: an officer", 0, NPC::kFlags2HostileOption2, 1, FAMILY_TYPE_LAW, 0.0f},
  };
  for (const auto& c : crew) {
    SCOPED_TRACE(c.name);
    stranger->m_flags = c.flags;
    stranger->m_flags2 = c.flags2;
    stranger->m_familyType = c.family;
    npc->SetBehaviorFlag(41, c.lawOnly != 0);
    EXPECT_FLOAT_EQ(npc->IsHostile(*stranger), c.want);
  }
}

TEST_F(CombatNPCTest, TheWorkerRuleNeedsABuildingAndSparesACrewCandidate) {
  player = MakePlayer();
  CombatNPC* worker = Fighter({0, 0, 0});
  worker->m_familyType = FAMILY_TYPE_WORKER;
  // Family and property bit are both in place before the first check, so the building alone turns
  // the 0 into a 1, and further down the crew flag alone turns it back.
  worker->m_properties[0] = 0x00200000;
  EXPECT_FLOAT_EQ(worker->IsHostile(*player), 0.0f) << "a worker without a building";
  worker->m_buildingGUID = guid128_t(0x42, 0, 0, 1);
  EXPECT_FLOAT_EQ(worker->IsHostile(*player), 1.0f) << "its business is not held by the player's family";
  worker->m_combatNPCFlags |= CombatNPC::kFlagCrew;
  EXPECT_FLOAT_EQ(worker->IsHostile(*player), 0.0f);
}

// ---------------------------------------------------------------------------
// Designer requests and damage

TEST_F(CombatNPCTest, FightRequestsNeedAValidTargetButStartCombatDoesNot) {
  CombatNPC* npc = Fighter({0, 0, 0});
  CombatNPC* other = Fighter({4, 0, 0});
  other->m_characterFlags.mFlags |= 0x00800000;  // never hostile
  NPCActionRequestData request;
  request.m_eAction = eNPCActionMessages_FIGHT_TO_DEATH;
  request.m_spTarget = other;
  // The target is never hostile and the NPC is also marked unable to fight. FIGHT_TO_DEATH must
  // then leave no trace, neither a target nor a cover search.
  npc->GetCombatKnowledge().SetSituationFlag(SIT_UNABLETOCOMBAT);
  npc->HandleActionRequestEvent(&request);
  EXPECT_EQ(npc->GetCombatKnowledge().GetTargetEntity(), nullptr) << "no fall-back at all";
  EXPECT_EQ(npc->m_coverSearchRequests, 0);
  npc->GetCombatKnowledge().ClearSituationFlag(SIT_UNABLETOCOMBAT);

  request.m_eAction = eNPCActionMessages_START_COMBAT;
  // The request still names other, which is not hostile yet, so no target is taken. Clearing the
  // character flag and sending the same request again is enough to have it accepted.
  npc->HandleActionRequestEvent(&request);
  EXPECT_EQ(npc->GetCombatKnowledge().GetTargetEntity(), nullptr) << "not hostile: combat without a target";
  other->m_characterFlags.mFlags &= ~0x00800000u;
  npc->HandleActionRequestEvent(&request);
  EXPECT_EQ(npc->GetCombatKnowledge().GetTargetEntity(), other);
  // One search in total, counted over the refused FIGHT_TO_DEATH and both START_COMBAT requests.
  EXPECT_EQ(npc->m_coverSearchRequests, 1);

  request.m_eAction = eNPCActionMessages_GUARD_HARD_EDGE;
  npc->HandleActionRequestEvent(&request);
  EXPECT_TRUE(npc->GetCombatControl().TestFlag(CombatControl::kTetheredGuard));
  EXPECT_FLOAT_EQ(npc->GetCombatControl().m_guardRangeSq, CombatControl::DEFAULT_GUARD_RANGE_SQRED);
  EXPECT_EQ(npc->GetCombatControl().GetGuardObject(), other);
  EXPECT_NE(npc->m_PXDflags.mFlags & NPC::kPXDTethered, 0u) << "a hard edge tethers";
  EXPECT_NE(npc->m_combatNPCFlags & CombatNPC::kFlagTetherChanged, 0u);

  // The refusal is the situation flag: the same bit of the knowledge's step
  // word refuses nothing, and a hostile target for an NPC on the ground is
  // taken.
  CombatNPC* fighter = Fighter({0, 0, 8});
  fighter->m_characterProxy.m_supportingKZMaterialFlags = 1;
  fighter->GetCombatKnowledge().m_combatKnowledgeFlags |= 0x04000000;
  request.m_eAction = eNPCActionMessages_FIGHT_TO_DEATH;
  request.m_spTarget = other;
  fighter->HandleActionRequestEvent(&request);
  EXPECT_EQ(fighter->GetCombatKnowledge().GetTargetEntity(), other);
  EXPECT_EQ(fighter->m_coverSearchRequests, 1);
}

// Whether an entity is worth fighting: refused while the NPC is unable to
// fight; otherwise the NPC's own rule, widened while he has an active enemy
// or is alert. The knowledge's situation flags decide, not its step word.
TEST_F(CombatNPCTest, ValidCombatFollowsTheSituationFlags) {
  CombatNPC* npc = Fighter({0, 0, 0});
  npc->m_characterProxy.m_supportingKZMaterialFlags = 1;  // on the ground
  CombatNPC* foe = Fighter({3, 0, 0});
  CombatNPC* friendly = Fighter({-3, 0, 0});
  friendly->m_characterFlags.mFlags |= 0x00800000;  // never hostile
  CombatKnowledge& k = npc->GetCombatKnowledge();
  // The qualified calls skip the override and pin the plain NPC rule first: yes for foe, no for
  // friendly. A row that differs from this pair therefore shows the combat override at work.
  ASSERT_TRUE(npc->NPC::ValidCombat(*foe));
  ASSERT_FALSE(npc->NPC::ValidCombat(*friendly));
  const struct {
    const char* name;
    int situation;            // -1: none
    std::uint32_t stepWord;   // bits of m_combatKnowledgeFlags
    AlertState alert;
    bool foe, friendly;
  } cases[] = {
      {"calm", -1, 0, ALERTSTATE_NONE, true, false},
      {"an active enemy", SIT_HASACTIVEENEMY, 0, ALERTSTATE_NONE, true, true},
      {"alert", -1, 0, ALERTSTATE_INVESTIGATE, true, true},
      {"unable to fight", SIT_UNABLETOCOMBAT, 0, ALERTSTATE_NONE, false, false},
      {"the step word's 0x20 is no active enemy", -1, 0x20, ALERTSTATE_NONE, true, false},
      {"the step word's 0x04000000 refuses nothing", -1, 0x04000000, ALERTSTATE_NONE, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from cleared situation flags, a fully assigned step word and its own alert
    // state, so nothing carries over from the row before.
    k.ResetSituationFlags();
    if (c.situation >= 0) k.SetSituationFlag(c.situation);
    k.m_combatKnowledgeFlags = CombatKnowledge::kDefaultKnowledgeFlags | c.stepWord;
    k.m_alertState = c.alert;
    EXPECT_EQ(npc->ValidCombat(*foe), c.foe);
    // This column shows the widening: friendly becomes valid with an active enemy or an alert
    // state, and stays refused in the rows that only touch the step word.
    EXPECT_EQ(npc->ValidCombat(*friendly), c.friendly);
  }
  // Unable to fight wins over an active enemy and alertness.
  k.ResetSituationFlags();
  k.SetSituationFlag(SIT_UNABLETOCOMBAT);
  k.SetSituationFlag(SIT_HASACTIVEENEMY);
  k.m_alertState = ALERTSTATE_INVESTIGATE;
  EXPECT_FALSE(npc->ValidCombat(*foe));
}

TEST_F(CombatNPCTest, HittingAHiredCrewMemberIsPressureOnTheAttacker) {
  CombatNPC* crew = Fighter({0, 0, 0});
  CombatNPC* attacker = Fighter({1, 0, 0});
  attacker->m_flags2 |= NPC::kFlags2HostileOption2;
  // A hit of 5 before hiring adds no pressure, while the later one of 0 damage does. So the hired
  // flag decides, not the amount.
  TULM::WeaponUtils::DamageData first = Hit(attacker, 5.0f);
  crew->ProcessDamage(0, first);
  EXPECT_TRUE(attacker->m_pressureChanges.empty()) << "not hired yet";
  crew->m_combatNPCFlags |= CombatNPC::kFlagHiredCrew;
  TULM::WeaponUtils::DamageData d = Hit(attacker, 0.0f);
  crew->ProcessDamage(0, d);
  ASSERT_EQ(attacker->m_pressureChanges.size(), 1u);
  EXPECT_FLOAT_EQ(attacker->m_pressureChanges[0], 1.0f) << "even when nobody is hurt";
  EXPECT_EQ(attacker->m_flags2 & NPC::kFlags2HostileOption2, 0u) << "the crew truce is over";
}

// ---------------------------------------------------------------------------
// The crew

TEST_F(CombatNPCTest, TheCrewHealthBaseIsSetByTheFirstHireAndRestoredOnDismissal) {
  player = MakePlayer();
  PlayerSettings& s = player->m_playerSettings;
  // A base of 0 means that none is set yet, which is what lets the first hire write its own
  // initial health there. Hiring then gives base times tuner: 120 x 1.5 = 180.
  s.m_crewHealthClean = 0.0f;
  s.m_crewHealthTuner = 1.5f;
  CombatNPC* first = Fighter({2, 0, 0});
  first->m_initialHealth = 120.0f;
  first->m_combatNPCFlags |= CombatNPC::kFlagCrew;
  first->HireCrew(false, false);
  EXPECT_TRUE(first->IsPrimaryHiredCrew());
  EXPECT_FLOAT_EQ(s.m_crewHealthClean, 120.0f) << "its own initial health is the base";
  EXPECT_FLOAT_EQ(first->GetHealth(), 180.0f);
  EXPECT_NE(player->m_PlayerFlags[1] & 0x02000000u, 0u);
  EXPECT_EQ(first->m_pDeletionPolicyFn, &CombatNPC::GlobalCrewDeletionPolicyCallbackFn);
  EXPECT_EQ(first->GetCombatControl().GetGuardObject(), player) << "the player is guarded";

  CombatNPC* second = Fighter({3, 0, 0});
  second->m_initialHealth = 60.0f;
  // Its own initial health of 60 would give 90. It gets 180 because the stored base of 120 is
  // used.
  second->HireCrew(false, false);
  EXPECT_FLOAT_EQ(s.m_crewHealthClean, 120.0f) << "a second hire reuses the base";
  EXPECT_FLOAT_EQ(second->GetHealth(), 180.0f);

  // The first hire is the primary one, and its dismissal sets the base to 0 and clears the
  // player's bit although second is still hired. Its health of 180 is above the base and comes
  // down to 120.
  first->DismissCrew();
  EXPECT_FALSE(first->IsHiredCrew());
  EXPECT_FLOAT_EQ(first->m_initialHealth, 120.0f);
  EXPECT_FLOAT_EQ(first->GetHealth(), 120.0f) << "cut back to the base";
  EXPECT_FLOAT_EQ(s.m_crewHealthClean, 0.0f);
  EXPECT_EQ(player->m_PlayerFlags[1] & 0x02000000u, 0u);
  EXPECT_EQ(first->m_pDeletionPolicyFn, &CombatNPC::GlobalDismissedCrewDeletionPolicyCallbackFn);

  // A response team's member keeps the base when it leaves.
  s.m_crewHealthClean = 90.0f;
  CombatNPC* team = Fighter({4, 0, 0});
  team->m_combatNPCFlags |= CombatNPC::kFlagResponseTeamCrew;
  team->HireCrew(false, false);
  EXPECT_FLOAT_EQ(s.m_crewHealthClean, 90.0f);
  team->DismissCrew();
  EXPECT_FLOAT_EQ(s.m_crewHealthClean, 90.0f);
  EXPECT_EQ(team->m_pDeletionPolicyFn, &CombatNPC::GlobalDismissedResponseCrewDeletionPolicyCallbackFn);
}

TEST_F(CombatNPCTest, RunSpeedAndDeletionPolicies) {
  // The limit itself still gives the slow speed; a value just above 5.25 gives 1.6.
  EXPECT_FLOAT_EQ(CombatNPC::CrewRunSpeedInVehicle(5.25f), 1.0f) << "5.25 exactly";
  EXPECT_FLOAT_EQ(CombatNPC::CrewRunSpeedInVehicle(5.3f), 1.6f);
  CombatNPC* npc = Fighter({0, 0, 0});
  // This and the first policy call must come before MakePlayer, since both depend on there being
  // no player.
  EXPECT_FLOAT_EQ(npc->GetCrewRunSpeed(0x389804AB), 1.0f) << "no player";
  // With no player every crew policy deletes.
  CombatNPC::GlobalCrewDeletionPolicyCallbackFn(*npc);
  EXPECT_FALSE(npc->IsActive());
  player = MakePlayer();
  // Positive z lies in view here and negative z off camera, so the sign decides the view test and
  // the size the distance test: 5 is inside 100 m and 200 is outside.
  CombatNPC* near = Fighter({0, 0, 5});
  CombatNPC* far = Fighter({0, 0, -200});
  CombatNPC::GlobalCrewDeletionPolicyCallbackFn(*near);
  EXPECT_TRUE(near->IsActive()) << "kept while there is a player";
  CombatNPC::GlobalDismissedCrewDeletionPolicyCallbackFn(*near);
  EXPECT_TRUE(near->IsActive()) << "in view and near";
  CombatNPC::GlobalDismissedCrewDeletionPolicyCallbackFn(*far);
  EXPECT_FALSE(far->IsActive()) << "beyond 100 m and off camera";
  // Just as close as near was, but off camera. Under this policy closeness does not keep the NPC.
  CombatNPC* behind = Fighter({0, 0, -5});
  CombatNPC::GlobalDismissedResponseCrewDeletionPolicyCallbackFn(*behind);
  EXPECT_FALSE(behind->IsActive()) << "a response team's member goes once off camera";
}

// Each shot at the player with a gun or an explosive is the shooter's
// family's violence; a shot at anyone else, or another item used, is not.
TEST_F(CombatNPCTest, EachShotAtThePlayerIsTheShootersFamilysViolence) {
  ViolenceTracking violence;
  player = MakePlayer();
  ASSERT_NE(player, nullptr);
  CombatNPC* shooter = Fighter({0, 0, 5});
  shooter->m_familyType = FAMILY_TYPE_RUBECCA;
  CombatNPC* other = Fighter({3, 0, 5});
  itemtest::CountingItem item(Bind(W::ChunkedPacketWriter("Item").Finish()));
  shooter->m_pActiveItem = &item;
  struct Case {
    const char* name;
    TULM::Framework::Entity* target;
    std::uint8_t category;
    std::uint16_t flags;
    unsigned shots;
  };
  const Case cases[] = {
      {"a gun at the player", player, Item::kCategoryFirearm, 0, 1},
      {"an explosive at the player", player, 0, Item::kFlagThrowable, 1},
      {"a gun at another", other, Item::kCategoryFirearm, 0, 0},
      {"another item at the player", player, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset the second row would read 2 instead of 1, as the counters add up over
    // shots.
    violence.ResetCounters();
    // Either mark is enough: the explosive has category 0 and only the throwable flag, the gun
    // only its category. The last row has neither and counts nothing, although it is aimed at the
    // player.
    item.m_itemCategory = c.category;
    item.m_itemFlags = c.flags;
    shooter->m_EOITarget = c.target;
    shooter->UseActiveItem();
    EXPECT_EQ(violence.m_ViolenceCounters[FAMILY_TYPE_RUBECCA][ViolenceTracking::kShots].m_nCount, c.shots);
  }
  // The item is local to this test while the shooter lives on until TearDown, so the pointer to it
  // must not be left behind.
  shooter->m_EOITarget = nullptr;
  shooter->m_pActiveItem = nullptr;
}

}  // namespace

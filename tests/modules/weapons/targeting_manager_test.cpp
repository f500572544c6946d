// The target registry and its scoring on a player among walls: the node
// pool, deregistration and the destructibles' batch removal, the tuning
// section, picking, cycling with its penalties, flicks, the lock's lapse
// behind a wall and the short visibility grace.
#include "modules/weapons/targeting_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "modules/destructible/destructible.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "../npc/fighting_support.h"
#include "../player/player_walls_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::NPC;
using M::TargetingInfo;
using M::TargetingManager;
using TI = TargetingManager::TargetInfo;

// Returns a reference to the global clock in milliseconds, so a test can both read it and move it,
// as in Now() += 3000.
std::uint32_t& Now() { return TULM::Time::g_simTimeElapsedMSec; }

// Common ground for the registry tests: one manager, one player, and the characters and
// destructibles a test adds. The query ti lives as long as the test, so the lock, the recent
// targets and the visibility time carry over from one Tick to the next unless a test clears them.
class TargetRegistryWorld : public PlayerAmongWalls {
 protected:
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // for here before going on with a half-built world.
    if (HasFatalFailure()) return;
    manager = std::make_unique<TargetingManager>();
    // The clock starts well above zero because tests subtract up to 30000 ms from it, and the
    // unsigned value would wrap round below zero.
    Now() = 80000;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    ti.m_mode = M::TARGETING_MODE_SHOOT_3RDPERSON;
  }
  // Order matters: destructibles and characters go first, while the manager still exists, since a
  // destructible takes itself out of the registry when it is deleted. The walls and the player's
  // world go last.
  void TearDown() override {
    for (M::Destructible* d : objects) delete d;
    objects.clear();
    npcs.clear();
    manager.reset();
    PlayerAmongWalls::TearDown();
  }
  // Makes a character on the ground at (x, z), facing as the identity matrix does, and registers
  // it at once. The fixture owns it; the returned pointer is good until npcs drops it. Characters
  // sit in npcs in the order they were made, which some tests rely on for indexing.
  NPC* MakeNPC(float x, float z) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    npcs.push_back(std::make_unique<NPC>(Bind(w.Finish())));
    NPC* npc = npcs.back().get();
    npc->SetPosition(ZwV3d{x, 0.0f, z});
    npc->SetHealth(100.0f);
    EXPECT_NE(manager->RegisterTarget(npc), nullptr);
    return npc;
  }
  // With a type other than 0 the packet carries a Destructible section and the object is
  // registered by the time this returns. With type 0 the section is left out and it stays
  // unregistered until something takes a reference to it. The fixture deletes it unless a test
  // does so and takes it off the list.
  M::Destructible* MakeDestructible(float x, float z, int type) {
    W::ChunkedPacketWriter w("Destructible");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    if (type != 0) {
      w.Section("Destructible");
      w.Word(6, static_cast<std::uint32_t>(type));
    }
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* d = static_cast<M::Destructible*>(M::Destructible::MakeNew(packet));
    d->HandleAttributes(packet);
    objects.push_back(d);
    return d;
  }
  // One step of targeting. The set-up has to come before the update, since it works out the eye,
  // the directions and the computed flags the update uses. The input is replaced on each call, so
  // a switch or flick lasts one tick.
  void Tick(std::uint32_t input = 0) {
    ti.m_inputFlags = input;
    TargetingManager::FillPositionAndAngles(*player, ti, false);
    TargetingManager::Update(ti);
  }
  // Gives the score the last update left for this character, or -1 when it was not among the
  // culled targets; -1 is also the value of a refusal.
  float CulledScore(const NPC* npc) const {
    for (const auto& c : manager->GetCulledTargets())
      if (c.pTargetInfo->pTarget.Get() == npc) return c.score;
    return -1.0f;
  }

  std::unique_ptr<TargetingManager> manager;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<M::Destructible*> objects;
  Player* player = nullptr;
  TargetingInfo ti;
};

TEST_F(TargetRegistryWorld, BuiltInModesGiveTheirRangesAndCones) {
  const auto* modes = TargetingManager::gTargetingModeParameters;
  EXPECT_FLOAT_EQ(modes[M::TARGETING_MODE_HANDTOHAND].maxDistance, 2.0f);
  // A time of -1 means that the lock does not lapse while the target is out of sight.
  EXPECT_EQ(modes[M::TARGETING_MODE_HANDTOHAND].loseLockNoVisTime, -1);
  EXPECT_EQ(modes[M::TARGETING_MODE_HANDTOHAND].flags, 3u);
  // The built-in table already holds half the cone in radians, here 30 degrees.
  EXPECT_NEAR(modes[M::TARGETING_MODE_VEHICLES].maxYawAngle, 30.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_EQ(modes[M::TARGETING_MODE_VEHICLES].targetType, M::TARGET_TYPE_VEHICLE);
  EXPECT_EQ(modes[M::TARGETING_MODE_DOORS].targetType, M::TARGET_TYPE_DOOR);

  // Hand to hand: behind and ahead within 2 m are valid, 2.5 m is not.
  NPC* behind = MakeNPC(0.0f, -1.5f);
  NPC* far = MakeNPC(0.0f, 2.5f);
  ti.m_mode = M::TARGETING_MODE_HANDTOHAND;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  std::uint32_t out = 0;
  // A probe is a free-standing entry, not the one in the registry, so validity can be asked about
  // without an update picking anything.
  TI probe(behind);
  probe.pCallbackBlock = &TargetingManager::s_defaultCallbackBlock;
  EXPECT_TRUE(manager->IsValidTarget(probe, ti, out));
  // Bit 0 of the output reports that the target is behind the eye. Being behind does not refuse it
  // in this mode.
  EXPECT_EQ(out & 1u, 1u) << "behind the eye";
  TI probeFar(far);
  EXPECT_FALSE(manager->IsValidTarget(probeFar, ti, out));
  // The shooting mode wants it ahead.
  ti.m_mode = M::TARGETING_MODE_SHOOT_3RDPERSON;
  // The mode has changed, so the set-up is run again before the same probe is asked about.
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_FALSE(manager->IsValidTarget(probe, ti, out));
}

TEST_F(TargetRegistryWorld, OwnDistanceLimitSkipsTheConeCloseBy) {
  // He stands straight to the side, well within the mode's range but outside its cone. The entry's
  // own limit is compared squared: 1.9 m gives 3.61, which is under 9 and over 1.
  NPC* side = MakeNPC(1.9f, 0.0f);
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  TI info(side);
  std::uint32_t out = 0;
  EXPECT_FALSE(manager->IsValidTarget(info, ti, out)) << "outside the cone without a limit";
  // Once an entry has its own limit, a target within it passes without the cone test; one beyond
  // it is refused.
  info.maxValidDistanceSq = 9.0f;
  EXPECT_TRUE(manager->IsValidTarget(info, ti, out)) << "1.9 m with its own limit";
  info.maxValidDistanceSq = 1.0f;
  EXPECT_FALSE(manager->IsValidTarget(info, ti, out)) << "beyond its own limit";
}

TEST_F(TargetRegistryWorld, PoolIsExtraPlusThreeAndFullIsReportedOnce) {
  // The old manager is dropped first. Assigning the new one directly would build it while the old
  // one was still alive.
  manager.reset();
  manager = std::make_unique<TargetingManager>(M::TARGET_TYPE_MAX_VALUE, TargetingManager::gTargetingModeParameters,
                                               M::TARGETING_MODE_MAX_VALUE, 0, 8);
  NPC* a = MakeNPC(0.0f, 3.0f);
  NPC* b = MakeNPC(0.0f, 4.0f);
  NPC* c = MakeNPC(0.0f, 5.0f);
  EXPECT_FALSE(manager->PoolExhaustionReported());
  W::ChunkedPacketWriter w("NPC");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 6, 1});
  // Built by hand because MakeNPC expects its registration to succeed, and this one is meant to
  // find the pool full: 0 extra nodes plus 3 are taken by a, b and c.
  NPC extra(Bind(w.Finish()));
  EXPECT_EQ(manager->RegisterTarget(&extra), nullptr);
  EXPECT_TRUE(manager->PoolExhaustionReported());
  EXPECT_FALSE(manager->IsTargetRegistered(&extra));
  // A door entry of the same entity lives in another list; deregistration
  // takes the first found, in type order.
  manager->DeRegisterTarget(b);
  // This frees one node, and the door entry below takes it, so the pool is full again with a in it
  // twice.
  EXPECT_FALSE(manager->IsTargetRegistered(b));
  TI door(a);
  door.type = M::TARGET_TYPE_DOOR;
  ASSERT_NE(manager->RegisterTarget(door), nullptr);
  EXPECT_EQ(manager->GetNumTargets(M::TARGET_TYPE_SHOOTABLE), 2u);
  manager->DeRegisterTarget(a);
  // The shootable entry of a went, because that list is searched before the doors. The door entry
  // stays, which is why a still counts as registered.
  EXPECT_EQ(manager->GetNumTargets(M::TARGET_TYPE_SHOOTABLE), 1u);
  EXPECT_EQ(manager->GetNumTargets(M::TARGET_TYPE_DOOR), 1u);
  EXPECT_TRUE(manager->IsTargetRegistered(a));
  EXPECT_TRUE(manager->IsTargetRegistered(c));
  // An entry whose object went without deregistering frees its node.
  npcs.erase(npcs.begin() + 2);
  // The erased character was c, third in npcs. Its entry is still in the list with nothing behind
  // it, and the update is what notices this and gives the node back.
  Tick();
  EXPECT_EQ(manager->GetNumTargets(M::TARGET_TYPE_SHOOTABLE), 0u);
  EXPECT_NE(manager->RegisterTarget(&extra), nullptr);
  // extra is a local and is destroyed at the end of this test, before the manager, so it is taken
  // out by hand.
  manager->DeRegisterTarget(&extra);
}

TEST_F(TargetRegistryWorld, BatchRemovesOnlyReleasedTemporaryDestructibles) {
  M::Destructible* placed = MakeDestructible(0.0f, 2.0f, M::TARGET_TYPE_SHOOTABLE);
  // Made without a type, so its data does not register it; only a reference does.
  M::Destructible* scanned = MakeDestructible(1.0f, 2.0f, 0);
  EXPECT_TRUE(manager->IsDestructibleRegistered(placed));
  EXPECT_NE(placed->m_destructibleFlags & M::Destructible::kFlagRegisteredTarget, 0u);
  EXPECT_FALSE(manager->IsDestructibleRegistered(scanned));
  // The count is 0 both here, on going from no reference to one, and below, on giving that one
  // back.
  EXPECT_EQ(scanned->TargetAddRef(), 0);
  EXPECT_TRUE(manager->IsDestructibleRegistered(scanned));
  manager->BatchDeregisterDestructibles();
  EXPECT_TRUE(manager->IsDestructibleRegistered(scanned)) << "still referenced";
  // Giving up the last reference does not remove the entry yet; the next batch does. The
  // registered flag must go with the entry, or the object would seem registered when it is not.
  EXPECT_EQ(scanned->TargetDecRef(), 0);
  manager->BatchDeregisterDestructibles();
  EXPECT_FALSE(manager->IsDestructibleRegistered(scanned));
  EXPECT_EQ(scanned->m_destructibleFlags & M::Destructible::kFlagRegisteredTarget, 0u);
  EXPECT_TRUE(manager->IsDestructibleRegistered(placed)) << "registered from its data, never in a batch";
  // The scanned one comes back on its next reference.
  EXPECT_EQ(scanned->TargetAddRef(), 0);
  EXPECT_TRUE(manager->IsDestructibleRegistered(scanned));
  // Destroyed objects leave the registry with them.
  delete placed;
  // The pointer is already deleted; it has to leave the list or TearDown would delete it a second
  // time.
  std::erase(objects, placed);
  EXPECT_EQ(manager->GetNumDestructibleTargets(), 1u);
}

// Tuning ids 19..48 in (subtype, armament) pairs, aggression, posture.
struct TuningCell {
  // The command id, which the test also writes as the value: command 19 carries 19, and its cell
  // must then hold -1.9. A swapped pair of ids therefore shows as a wrong number.
  std::uint32_t id;
  M::TARGET_NPCSUBTYPE sub;
  M::TARGET_NPCARMAMENT arm;
  M::TARGET_NPCAGGRESSION agg;
  M::TARGET_NPCPOSTURE pos;
};

// Writes the section with raw ids and follows each value to its field. Many values change on the
// way: angles are halved and turned into radians, ranges squared, milliseconds made seconds and
// scores multiplied by -0.1.
TEST_F(TargetRegistryWorld, TuningSectionWritesModesTablesAndSlopes) {
  const TuningCell cells[] = {
      {19, M::TARGET_NPCSUBTYPE_INNOCENT, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_CRAWLING},
      {23, M::TARGET_NPCSUBTYPE_GANGSTER, M::TARGET_NPCARMAMENT_FIREARM, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_CRAWLING},
      {25, M::TARGET_NPCSUBTYPE_LAW, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_KNEELING},
      {48, M::TARGET_NPCSUBTYPE_GANGSTER, M::TARGET_NPCARMAMENT_FIREARM, M::TARGET_NPCAGGRESSION_YES,
       M::TARGET_NPCPOSTURE_STANDING},
      {40, M::TARGET_NPCSUBTYPE_LAW, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_YES,
       M::TARGET_NPCPOSTURE_KNEELING},
  };
  W::ChunkedPacketWriter w("Player");
  // The tuning is a section inside the player's packet; the handler has to find it there by its
  // class name.
  w.Section("TargetingManager");
  // Distance 60 is kept as it is, range 7 becomes 49, the cone of 90 degrees becomes a half angle
  // of 45, the time stays 1500, and the 0 turns off the cycling switch checked below.
  w.Float(3, 60.0f).Float(5, 7.0f).Float(6, 90.0f).Word(8, 1500).Word(10, 0);
  // The firearm distance scoring in its awkward case: a near distance of 0 and a far distance
  // below it. The two scores after them, 4 and 8, are scaled by 0.1 like the others.
  w.Float(11, 0.0f).Float(12, -3.0f).Float(13, 4.0f).Float(14, 8.0f);
  for (const TuningCell& c : cells) w.Float(c.id, static_cast<float>(c.id));
  // Command 49 has no posture and fills a whole row with -0.5. Command 99 lies past the section's
  // ids, and the rest must still be read correctly beside it.
  w.Float(49, 5.0f).Float(53, 2.0f).Word(58, 2500).Float(64, 1.0f).Float(99, 7.0f);
  manager->HandleExportedAttributes(Bind(w.Finish()));

  // The handler changes the manager's own modes, so the result is looked up through the manager
  // and the static table is checked to be untouched.
  const auto* shoot = manager->FindMode(M::TARGETING_MODE_SHOOT_3RDPERSON);
  ASSERT_NE(shoot, nullptr);
  EXPECT_FLOAT_EQ(shoot->maxDistance, 60.0f);
  EXPECT_NEAR(shoot->maxYawAngle, 45.0f * 3.14159265f / 180.0f, 1e-6f) << "the data gives the full cone";
  EXPECT_EQ(shoot->loseLockNoVisTime, 1500);
  EXPECT_FLOAT_EQ(TargetingManager::gTargetingModeParameters[0].maxDistance, 100.0f) << "the built-in table stays";
  EXPECT_FLOAT_EQ(manager->m_typicalVehicleRangeSq, 49.0f);
  EXPECT_FALSE(manager->m_topTargetOnlyCycling);
  for (const TuningCell& c : cells)
    EXPECT_FLOAT_EQ(M::g_TargetingScoreModifersNPC[c.sub][c.arm][c.agg][c.pos], -0.1f * static_cast<float>(c.id))
        << "command " << c.id;
  for (int p = 0; p < M::TARGET_NPCPOSTURE_MAX; ++p)
    EXPECT_FLOAT_EQ(M::g_TargetingScoreModifersNPC[0][1][0][p], -0.5f);
  EXPECT_FLOAT_EQ(M::g_TargetingScoreModiferVantorre, -0.2f);
  EXPECT_FLOAT_EQ(TargetingManager::s_threatScoringParams.m_shooterTimeLimitSecs, 2.5f);
  // The value 1 is scaled to 0.1 and then divided by a number just above 0.1, which gives a
  // threshold of almost 0.9.
  EXPECT_NEAR(M::g_TargetingFreeAimAngularThreshold, 0.9f * 0.1f / 0.10000002f, 1e-6f);
  // Near 0: no slope instead of a division by zero; far below near moves.
  const auto& fire = manager->m_firearmDistanceScoringParams;
  EXPECT_EQ(fire.m_nearDistScoreSlope, 0.0f);
  // The far distance ends up slightly above near, at 0.011, so the far slope has something to
  // divide by: 0.4 / 0.011 is about 36.4.
  EXPECT_FLOAT_EQ(fire.m_farDistForScoring, 0.011f);
  EXPECT_FLOAT_EQ(fire.m_farDistScoreSlope, (0.8f - 0.4f) / 0.011f);
  // At distance 0 a slope made by dividing by zero would turn the score into NaN, and comparisons
  // with NaN would upset the picking.
  EXPECT_FALSE(std::isnan(fire.Score(0.0f)));
  // Leave the run's tables as they were for the other tests.
  for (const TuningCell& c : cells) TargetingManager::TuneScoreModifier(0.0f, c.sub, c.arm, c.agg, c.pos);
  // These are the cells command 49 filled; they are not in the cells list, so they need their own
  // loop.
  for (int p = 0; p < M::TARGET_NPCPOSTURE_MAX; ++p)
    TargetingManager::TuneScoreModifier(0.0f, M::TARGET_NPCSUBTYPE_INNOCENT, M::TARGET_NPCARMAMENT_FIREARM,
                                        M::TARGET_NPCAGGRESSION_NO, static_cast<M::TARGET_NPCPOSTURE>(p));
  M::g_TargetingScoreModiferVantorre = 0.0f;
  M::g_TargetingFreeAimAngularScoreScale = M::g_TargetingFreeAimAngularThreshold = 0.0f;
  TargetingManager::s_threatScoringParams = TargetingManager::ThreatScoringParams{};
}

// The lowest score wins. Leaving height aside, a lies at a cosine of 6 / sqrt(37), about 0.986,
// and b at about 0.949, so 31 less these gives 30.014 for a and 30.051 for b.
TEST_F(TargetRegistryWorld, PicksTheMostAheadThenCyclesWithPenalties) {
  NPC* a = MakeNPC(1.0f, 6.0f);
  NPC* b = MakeNPC(-2.0f, 6.0f);
  // Third in npcs, which the flick part at the end relies on.
  MakeNPC(0.0f, -4.0f);   // behind
  MakeNPC(0.0f, 120.0f);  // beyond the mode's 100 m
  Tick();
  EXPECT_EQ(ti.m_pTarget.Get(), a);
  EXPECT_EQ(ti.m_outputFlags & TargetingInfo::kOutputNewTarget, TargetingInfo::kOutputNewTarget);
  // Only a and b are left: the one behind fails the cone and the far one the distance.
  EXPECT_EQ(manager->GetCulledTargets().Size(), 2u);
  Tick();
  EXPECT_EQ(ti.m_pTarget.Get(), a) << "kept";
  // The flag marks the tick on which the target changes, so it must be gone while the same one is
  // kept.
  EXPECT_EQ(ti.m_outputFlags & TargetingInfo::kOutputNewTarget, 0u);

  // Cycling: each choice is remembered; the latest carries +70, the one
  // before +35.
  Tick(TargetingInfo::kInputSwitch);
  // The current target is penalised as the latest choice, which outweighs its small lead in angle.
  EXPECT_EQ(ti.m_pTarget.Get(), b);
  Tick(TargetingInfo::kInputSwitch);
  EXPECT_EQ(ti.m_pTarget.Get(), a);
  // 31 less how far ahead the aim point (1.4 m up) lies; the lock (b while
  // scoring) takes 0.01 off.
  const auto ahead = [&](float x, float z) {
    // Measured from the eye of the last tick, so the lambda must be called before another tick
    // moves it.
    const ZwV3d d{x - ti.m_eyePosition.x, 1.4f - ti.m_eyePosition.y, z - ti.m_eyePosition.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return 31.0f - (d.x * ti.m_eyeFwd.x + d.y * ti.m_eyeFwd.y + d.z * ti.m_eyeFwd.z) / l;
  };
  // About 100.04 for b against 65.01 for a: the older choice wins although both carry a penalty.
  EXPECT_NEAR(CulledScore(b), ahead(-2.0f, 6.0f) - 0.01f + 70.0f, 1e-3f);
  EXPECT_NEAR(CulledScore(a), ahead(1.0f, 6.0f) + 35.0f, 1e-3f);
  Tick(TargetingInfo::kInputSwitch);
  EXPECT_EQ(ti.m_pTarget.Get(), b);
  // Three switches have been made, but only two targets exist and each is remembered once.
  EXPECT_EQ(ti.m_numRecentTargets, 2);

  // A flick scores by the side; with two targets each flick swaps.
  Tick(TargetingInfo::kInputFlickLeft);
  EXPECT_EQ(ti.m_pTarget.Get(), a);
  Tick(TargetingInfo::kInputFlickRight);
  EXPECT_EQ(ti.m_pTarget.Get(), b);
  // Behind the eye the flick score is 4 - (f + g) (a plain entry: its own
  // position).
  NPC* back = npcs[2].get();
  TI info(back);
  // The flick has to be in the input before the set-up runs. The score call then leaves its flick
  // value in the entry; the returned score is not needed here.
  ti.m_inputFlags = TargetingInfo::kInputFlickRight;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  manager->GetTargetScore(info, ti);
  // The flick is measured from the player's own eye, not from m_eyePosition as above, and to the
  // ground-level position of the character, without the 1.4 m.
  const ZwV3d d{0.0f - ti.m_playerEyePos.x, -ti.m_playerEyePos.y, -4.0f - ti.m_playerEyePos.z};
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float f = (d.x * ti.m_eyeFwd.x + d.y * ti.m_eyeFwd.y + d.z * ti.m_eyeFwd.z) / l;
  const float g = (d.x * ti.m_eyeRight.x + d.y * ti.m_eyeRight.y + d.z * ti.m_eyeRight.z) / l;
  // Makes sure that the target really is behind, since the formula below holds only for that case.
  ASSERT_LT(f, 0.0f);
  // With f = -0.9 and g = 0.1, for example, the score is 4.8: the further behind and the further
  // from the flick's side, the worse.
  EXPECT_NEAR(info.targetFlickScore, 4.0f - (f + g), 1e-5f);
}

// The lock outlives the sight of its target for the mode's time, here 3000 ms. The comparison is
// strict: 3000 keeps it and 3001 drops it.
TEST_F(TargetRegistryWorld, LockLapsesBehindAWallAfterItsTimeButNotHandToHand) {
  NPC* a = MakeNPC(0.0f, 6.0f);
  Tick();
  ASSERT_EQ(ti.m_pTarget.Get(), a);
  EXPECT_EQ(ti.m_outputFlags & TargetingInfo::kOutputSeen, TargetingInfo::kOutputSeen);
  // The wall goes up only after the lock was taken, between the player and the target at 6 m; with
  // it there from the start nothing would have been locked.
  Box(hkVector4(-4.0f, -2.0f, 3.0f), hkVector4(4.0f, 4.0f, 3.5f), WorldWord());
  Now() += 3000;
  Tick();
  EXPECT_EQ(ti.m_pTarget.Get(), a) << "3.0 s unseen keeps the lock";
  // Being seen and being locked are separate: the short grace is long over, but the lock still
  // holds.
  EXPECT_EQ(ti.m_outputFlags & TargetingInfo::kOutputSeen, 0u);
  Now() += 1;
  Tick();
  EXPECT_EQ(ti.m_pTarget.Get(), nullptr) << "lost at the first tick after";
  // The time is cleared with the lock, so the next target does not start with the old one's age.
  EXPECT_EQ(ti.m_lastVisTime, 0u);

  // Hand to hand never times out.
  NPC* close = MakeNPC(0.0f, 1.0f);
  ti.m_mode = M::TARGETING_MODE_HANDTOHAND;
  Tick();
  ASSERT_EQ(ti.m_pTarget.Get(), close);
  // A second wall, thin enough to fit between the player and the target 1 m away.
  Box(hkVector4(-4.0f, -2.0f, 0.6f), hkVector4(4.0f, 4.0f, 0.8f), WorldWord());
  Now() += 100000;
  Tick();
  EXPECT_EQ(ti.m_pTarget.Get(), close);
}

TEST_F(TargetRegistryWorld, SeenWithin150MsStillCountsAsSeen) {
  NPC* a = MakeNPC(0.0f, 6.0f);
  // The wall is there from the start, so a yes can come only from the remembered time and not from
  // a clear line.
  Box(hkVector4(-4.0f, -2.0f, 3.0f), hkVector4(4.0f, 4.0f, 3.5f), WorldWord());
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  TI info(a);
  // 150 ms is still within the grace and 151 is not.
  info.lastVisTime = Now() - 150;
  EXPECT_TRUE(manager->CanSeeTarget(info, ti, 0));
  info.lastVisTime = Now() - 151;
  EXPECT_FALSE(manager->CanSeeTarget(info, ti, 0));
  // Aiming at the target position keeps no record and gets no grace.
  info.lastVisTime = Now();
  // This point is behind the wall too. The flag 0x4 in the calls below selects it as the aim, and
  // then the fresh time in the entry must not help.
  ti.m_targetPosition = ZwV3d{0.0f, 1.0f, 6.0f};
  EXPECT_FALSE(manager->CanSeeTarget(info, ti, 0x4));
  // Three questions but two rays: the first was answered from the remembered time alone.
  EXPECT_EQ(ti.m_numVisibilityRaycasts, 2u);
}

// The NPC score callback, one character at a time: a passing score of 10
// moved by the cells and threat terms, or -1 for a refusal.
class TargetScoreWorld : public TargetRegistryWorld {
 protected:
  // The tables and parameters are globals and outlive the fixture, so whatever a test tuned must
  // be cleared here, even after a failed test. The gun is deleted before the characters that hold
  // it; when no test asked for one the pointer is null and the delete does nothing.
  void TearDown() override {
    // The table has four dimensions but is one block of floats, so it is filled as a flat run from
    // its first cell.
    std::fill(&M::g_TargetingScoreModifersNPC[0][0][0][0],
              &M::g_TargetingScoreModifersNPC[0][0][0][0] + sizeof(M::g_TargetingScoreModifersNPC) / sizeof(float),
              0.0f);
    M::g_TargetingScoreModiferVantorre = 0.0f;
    M::g_TargetingFreeAimScoreModifierNonVantorreNPC = 0.0f;
    TargetingManager::s_threatScoringParams = TargetingManager::ThreatScoringParams{};
    delete gun;
    TargetRegistryWorld::TearDown();
  }
  // Unlike MakeNPC this does not register the character, because the score callback is called
  // directly. A test that wants him picked has to register him itself. The fixture still owns him
  // through npcs.
  M::CombatNPC* MakeCombatNPC(float x, float z, M::FamilyType family) {
    W::ChunkedPacketWriter w("CombatNPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    auto owned = std::make_unique<M::CombatNPC>(Bind(w.Finish()));
    M::CombatNPC* npc = owned.get();
    npcs.push_back(std::move(owned));
    npc->SetPosition(ZwV3d{x, 0.0f, z});
    npc->SetHealth(100.0f);
    npc->m_familyType = family;
    return npc;
  }
  // Puts a drawn gun into the character's hands.
  void Arm(M::Sentient* npc) {
    // The gun is made on first use and shared by everyone armed in the same test.
    if (gun == nullptr) {
      W::ChunkedPacketWriter w("Gun");
      w.Section("CSystemCommands");
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
      gun = new M::Gun(Bind(w.Finish()));
      gun->m_itemCategory = M::Item::kCategoryFirearm;
    }
    npc->m_pActiveItem = gun;
    // Holding the gun is not enough: without the drawn flag its holder does not count as armed.
    npc->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);
  }
  // Calls the callback alone, with the computed flags given by hand and not by the set-up. The
  // score starts at 10, a passing value, so a result of -1 can only be a refusal.
  float Score(NPC* npc, std::uint32_t computed) {
    ti.m_pPlayer = player;
    ti.m_computedFlags = computed;
    float score = 10.0f;
    TargetingManager::ModifyTargetScoreCallbackFn_NPC(npc, ti, score);
    return score;
  }
  // Takes the value as the data would give it: 30 lowers the score by 3.
  static void Cell(M::TARGET_NPCSUBTYPE sub, M::TARGET_NPCARMAMENT arm, M::TARGET_NPCAGGRESSION agg,
                   M::TARGET_NPCPOSTURE pos, float tuned) {
    TargetingManager::TuneScoreModifier(tuned, sub, arm, agg, pos);
  }
  M::Gun* gun = nullptr;
};

TEST_F(TargetScoreWorld, CharactersAreClassifiedByFamilyGunAlertAndPosture) {
  struct Case {
    M::FamilyType family;
    bool armed, alert;
    // The raw posture value: 0 is standing, 1 kneeling, and both 2 and 3 count as crawling.
    std::int32_t posture;
    M::TARGET_NPCSUBTYPE sub;
    M::TARGET_NPCARMAMENT arm;
    M::TARGET_NPCAGGRESSION agg;
    M::TARGET_NPCPOSTURE pos;
  };
  using S = M::TARGET_NPCSUBTYPE;
  // Alert alone does not make aggression: the unarmed innocent stays passive while alert, the
  // unarmed man of the law does not.
  const Case cases[] = {
      {M::FAMILY_TYPE_MALDESSI, false, false, 0, S::TARGET_NPCSUBTYPE_GANGSTER, M::TARGET_NPCARMAMENT_MELEE,
       M::TARGET_NPCAGGRESSION_NO, M::TARGET_NPCPOSTURE_STANDING},
      {M::FAMILY_TYPE_MALDESSI, true, true, 1, S::TARGET_NPCSUBTYPE_GANGSTER, M::TARGET_NPCARMAMENT_FIREARM,
       M::TARGET_NPCAGGRESSION_YES, M::TARGET_NPCPOSTURE_KNEELING},
      {M::FAMILY_TYPE_INNOCENT, false, true, 2, S::TARGET_NPCSUBTYPE_INNOCENT, M::TARGET_NPCARMAMENT_MELEE,
       M::TARGET_NPCAGGRESSION_NO, M::TARGET_NPCPOSTURE_CRAWLING},
      // A civilian with a drawn gun is taken as a fighter.
      {M::FAMILY_TYPE_WORKER, true, true, 3, S::TARGET_NPCSUBTYPE_GANGSTER, M::TARGET_NPCARMAMENT_FIREARM,
       M::TARGET_NPCAGGRESSION_YES, M::TARGET_NPCPOSTURE_CRAWLING},
      {M::FAMILY_TYPE_LAW, false, true, 0, S::TARGET_NPCSUBTYPE_LAW, M::TARGET_NPCARMAMENT_MELEE,
       M::TARGET_NPCAGGRESSION_YES, M::TARGET_NPCPOSTURE_STANDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << " armed " << c.armed);
    // Each case has a fresh character, so an alert state or a drawn gun does not leak into the
    // next one.
    M::CombatNPC* npc = MakeCombatNPC(0.0f, 5.0f, c.family);
    if (c.armed) Arm(npc);
    if (c.alert) npc->GetCombatKnowledge().m_alertState = M::ALERTSTATE_INVESTIGATE;
    npc->m_posture = c.posture;
    M::TARGET_NPCSUBTYPE sub{};
    M::TARGET_NPCARMAMENT arm{};
    M::TARGET_NPCAGGRESSION agg{};
    M::TARGET_NPCPOSTURE pos{};
    // The four results come back through the references, and only when the call returns true.
    ASSERT_TRUE(TargetingManager::ClassifyNPC(npc, sub, arm, agg, pos));
    EXPECT_EQ(sub, c.sub);
    EXPECT_EQ(arm, c.arm);
    EXPECT_EQ(agg, c.agg);
    EXPECT_EQ(pos, c.pos);
  }
  // The player's own family is not classified; a plain character is never
  // aggressive by alert.
  M::TARGET_NPCSUBTYPE sub{};
  M::TARGET_NPCARMAMENT arm{};
  M::TARGET_NPCAGGRESSION agg{};
  M::TARGET_NPCPOSTURE pos{};
  EXPECT_FALSE(TargetingManager::ClassifyNPC(MakeCombatNPC(0.0f, 5.0f, M::FAMILY_TYPE_VANTORRE), sub, arm, agg, pos));
  NPC* plain = MakeNPC(1.0f, 5.0f);
  plain->m_familyType = M::FAMILY_TYPE_OSTARRO;
  ASSERT_TRUE(TargetingManager::ClassifyNPC(plain, sub, arm, agg, pos));
  EXPECT_EQ(agg, M::TARGET_NPCAGGRESSION_NO);
}

TEST_F(TargetScoreWorld, OwnFamilyIsRefusedWhenArmedAndFightingOrHiredOrExcluded) {
  // Set directly, so it is not scaled by -0.1: a score of 10 becomes 9.5.
  M::g_TargetingScoreModiferVantorre = -0.5f;
  M::CombatNPC* friendNpc = MakeCombatNPC(0.0f, 4.0f, M::FAMILY_TYPE_VANTORRE);
  constexpr std::uint32_t kArmed = TargetingInfo::kComputedArmed;
  EXPECT_FLOAT_EQ(Score(friendNpc, 0), 9.5f) << "calm and unarmed: the family's modifier";
  EXPECT_FLOAT_EQ(Score(friendNpc, kArmed), 9.5f) << "armed, but not fighting";
  EXPECT_EQ(Score(friendNpc, TargetingInfo::kComputedNoOwnFamily), -1.0f);
  // Neither fact refuses him alone. He has to be fighting and the player armed, as the three
  // checks around this show.
  npctest::SetFighting(*friendNpc, true);
  EXPECT_EQ(Score(friendNpc, kArmed), -1.0f) << "armed while he fights";
  EXPECT_FLOAT_EQ(Score(friendNpc, 0), 9.5f) << "hand to hand he may be picked";
  // The fight ends first, so that the next refusal can come only from the crew flag.
  npctest::SetFighting(*friendNpc, false);
  friendNpc->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
  EXPECT_EQ(Score(friendNpc, kArmed), -1.0f) << "armed, hired crew";
  // Through the whole score the hired crew never passes.
  TI info(friendNpc);
  info.pCallbackBlock = &TargetingManager::s_defaultCallbackBlock;
  // The set-up works out the computed flags anew and replaces the ones Score put in by hand.
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_EQ(manager->GetTargetScore(info, ti), -1.0f);
}

TEST_F(TargetScoreWorld, CellsOfficersViolenceAndFreeAimMoveTheScore) {
  using S = M::TARGET_NPCSUBTYPE;
  // The three cells take 3, 7 and 5 off the 10 and leave 7, 3 and 5, so each result tells which
  // cell was read.
  Cell(S::TARGET_NPCSUBTYPE_INNOCENT, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_STANDING, 30.0f);
  Cell(S::TARGET_NPCSUBTYPE_LAW, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_STANDING, 70.0f);
  Cell(S::TARGET_NPCSUBTYPE_LAW, M::TARGET_NPCARMAMENT_MELEE, M::TARGET_NPCAGGRESSION_NO,
       M::TARGET_NPCPOSTURE_KNEELING, 50.0f);
  M::CombatNPC* officer = MakeCombatNPC(0.0f, 5.0f, M::FAMILY_TYPE_LAW);
  constexpr std::uint32_t kArmed = TargetingInfo::kComputedArmed;
  EXPECT_FLOAT_EQ(Score(officer, 0), 3.0f) << "unarmed: the officer's own cell";
  // 7 is the innocent's cell. The swap needs an armed player and a standing officer.
  EXPECT_FLOAT_EQ(Score(officer, kArmed), 7.0f) << "armed: a calm standing officer scores as a civilian";
  officer->m_posture = 1;
  EXPECT_FLOAT_EQ(Score(officer, kArmed), 5.0f) << "kneeling he keeps his own cell";
  officer->m_posture = 0;

  // Threats only, or violence, refuse the passive; violence spares the one
  // the player just let go of.
  EXPECT_EQ(Score(officer, TargetingInfo::kComputedThreatsOnly), -1.0f);
  EXPECT_EQ(Score(officer, TargetingInfo::kComputedViolent), -1.0f);
  // The exception for violence asks both who was let go and when: 29999 ms ago spares him, 30000
  // does not.
  player->m_mostRecentGrabbee = officer;
  player->m_mostRecentGrabEndTime = Now() - 29999;
  EXPECT_FLOAT_EQ(Score(officer, TargetingInfo::kComputedViolent), 3.0f);
  player->m_mostRecentGrabEndTime = Now() - 30000;
  EXPECT_EQ(Score(officer, TargetingInfo::kComputedViolent), -1.0f);
  EXPECT_EQ(Score(officer, TargetingInfo::kComputedThreatsOnly), -1.0f) << "threats only spares nobody passive";

  // The free-aim target is preferred while the score is positive.
  M::g_TargetingFreeAimScoreModifierNonVantorreNPC = 0.25f;
  // This modifier is taken off the score, where the cells are added to it: 3 less 0.25 is 2.75.
  player->m_pFreeAimTarget = officer;
  EXPECT_FLOAT_EQ(Score(officer, 0), 2.75f);
  player->m_pFreeAimTarget = nullptr;
  EXPECT_FLOAT_EQ(Score(officer, 0), 3.0f);
}

TEST_F(TargetScoreWorld, ShootersAndRecentFiringScoreBetterByDistance) {
  // A reference to the static parameters, which TearDown puts back.
  auto& t = TargetingManager::s_threatScoringParams;
  t.m_damagerScoreChange = 2.0f;
  t.m_damagerTimeLimitMsec = 2000;
  t.m_shooterScoreChange = 1.0f;
  t.m_shooterTimeLimitSecs = 5.0f;
  t.m_shooterNearDist = 2.0f;
  t.m_shooterFarDist = 12.0f;
  // Has to follow the changes above, since it prepares values the scoring uses from them.
  t.Precalculate();
  M::CombatNPC* shooter = MakeCombatNPC(0.0f, 7.0f, M::FAMILY_TYPE_PELIZZO);
  // Distances below are laid off from where the player really stands, so that 7 m is exactly 7 m.
  const ZwV3d at = player->GetPosition();
  shooter->SetPosition(ZwV3d{at.x, at.y, at.z + 7.0f});
  EXPECT_FLOAT_EQ(Score(shooter, 0), 10.0f) << "neither hit the player nor fired";
  TULM::WeaponUtils::DamageData& hit = player->m_lastDamageRecord;
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  hit.m_inflictor = shooter;
  // The hit takes its whole change off, 10 less 2, while it is younger than 2000 ms; at exactly
  // 2000 it no longer counts.
  hit.m_time = Now() - 1999;
  EXPECT_FLOAT_EQ(Score(shooter, 0), 8.0f);
  hit.m_time = Now() - 2000;
  EXPECT_FLOAT_EQ(Score(shooter, 0), 10.0f) << "too long ago";
  // Takes the hit out of the score, so that only the firing term moves it from here on.
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_NONE;
  // Fired 1 s ago at 7 m: halfway between near and far.
  const float seconds = TULM::Time::g_simTimeElapsedInSec;
  // Firing is timed on the clock in seconds, which is separate from the one behind Now(). It is
  // saved above and put back at the end.
  TULM::Time::g_simTimeElapsedInSec = 100.0f;
  shooter->GetCombatKnowledge().m_lastFireTime = 99.0f;
  // (12 - 7) / (12 - 2) is 0.5, so half of the change of 1 comes off.
  EXPECT_NEAR(Score(shooter, 0), 9.5f, 1e-5f);
  shooter->SetPosition(ZwV3d{at.x, at.y, at.z + 1.5f});
  EXPECT_NEAR(Score(shooter, 0), 9.0f, 1e-5f) << "inside the near distance: the whole change";
  shooter->SetPosition(ZwV3d{at.x, at.y, at.z + 13.0f});
  EXPECT_NEAR(Score(shooter, 0), 10.0f, 1e-5f) << "beyond the far distance";
  // Fired 6 s ago against a limit of 5 s, so even at close range nothing comes off.
  shooter->GetCombatKnowledge().m_lastFireTime = 94.0f;
  shooter->SetPosition(ZwV3d{at.x, at.y, at.z + 1.5f});
  EXPECT_NEAR(Score(shooter, 0), 10.0f, 1e-5f) << "fired too long ago";
  TULM::Time::g_simTimeElapsedInSec = seconds;
}

TEST_F(TargetScoreWorld, ViolenceAboveTheCutoffAndTheLastTalkShapeTheQuery) {
  Arm(player);
  // The tracker is not handed to anything, yet the set-up reads its rate: merely having one alive
  // is enough.
  M::ViolenceTracking violence;
  violence.m_ViolencePerSecond.m_fFiltered = 6.0f;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  // The rate is already 6 here, but as long as the cutoff is unset no rate counts as violent.
  EXPECT_EQ(ti.m_computedFlags & TargetingInfo::kComputedViolent, 0u) << "no cutoff";
  manager->m_violenceCutoff = 5.0f;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_NE(ti.m_computedFlags & TargetingInfo::kComputedViolent, 0u);
  violence.m_ViolencePerSecond.m_fFiltered = 4.9f;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_EQ(ti.m_computedFlags & TargetingInfo::kComputedViolent, 0u);
  // Unarmed reads the melee cutoff, in any mode.
  manager->m_violenceCutoffMelee = 1.0f;
  // The rate is still 4.9: below the armed cutoff of 5 but above the melee one of 1, so the flag
  // shows which of the two was read.
  player->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, false);
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_NE(ti.m_computedFlags & TargetingInfo::kComputedViolent, 0u);
  manager->m_violenceCutoffMelee = 5.0f;
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_EQ(ti.m_computedFlags & TargetingInfo::kComputedViolent, 0u);
  player->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);
  // A negative cutoff turns the check off, so violence does not enter the scores below.
  manager->m_violenceCutoff = manager->m_violenceCutoffMelee = -1.0f;

  // The character the player last talked to scores 0 (the best) for 750 ms.
  NPC* partner = MakeNPC(3.0f, 6.0f);
  partner->m_familyType = M::FAMILY_TYPE_INNOCENT;
  TI info(partner);
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  const float plain = manager->GetTargetScore(info, ti);
  // The plain score is 31 less a cosine, so it stays near 30 for someone ahead.
  EXPECT_GT(plain, 29.0f);
  player->m_lastF2FTarget = partner;
  // The exception runs out at exactly 750 ms, and then the plain score is back unchanged.
  partner->m_lastF2FTime = Now() - 749;
  EXPECT_EQ(manager->GetTargetScore(info, ti), 0.0f);
  partner->m_lastF2FTime = Now() - 750;
  EXPECT_FLOAT_EQ(manager->GetTargetScore(info, ti), plain);
}

// ---- the per-tick set-up ---------------------------------------------------

namespace flag {
// The masks are bits of m_computedFlags and may be joined with |.
constexpr std::uint32_t kStick = TargetingInfo::kComputedStickUsed;
constexpr std::uint32_t kNoCone = TargetingInfo::kComputedNoCone;
constexpr std::uint32_t kArmed = TargetingInfo::kComputedArmed;
constexpr std::uint32_t kThreats = TargetingInfo::kComputedThreatsOnly;
constexpr std::uint32_t kNoFamily = TargetingInfo::kComputedNoOwnFamily;
constexpr std::uint32_t kOutside = TargetingInfo::kComputedOutsideConeValid;
constexpr std::uint32_t kNotAggressive = TargetingInfo::kComputedLockNotAggressive;
// From here on the values are flag numbers for SetBehaviorFlag, not masks, and must not be joined
// with |.
constexpr int kWallCover = 16;
constexpr int kRevealing = 27;
constexpr int kSwitching = 29;
constexpr int kAimMode = 41;
constexpr int kFreeAim = 55;
}  // namespace flag

TEST_F(TargetScoreWorld, ArmedComesFromTheWeaponInHandItsStatesTheDisposableItemAndTheAimMode) {
  W::ChunkedPacketWriter w("Item");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  M::Item bottle(Bind(w.Finish()));
  bottle.m_itemFlags = static_cast<std::uint16_t>(bottle.m_itemFlags | M::Item::kFlagThrowable);
  // The second item comes from the same bytes but lacks the throwable flag; that is the whole
  // difference between the two.
  M::Item pipe(Bind(w.Finish()));
  Arm(player);  // makes the test's gun
  struct Case {
    const char* what;
    M::Item* inHand;
    // With -1 no flag matches, so the case runs with the four states cleared.
    int state;  // a behaviour flag set for the case, or -1
    bool disposable;
    // Only four flags are compared, so others the set-up may raise do not disturb the case.
    std::uint32_t expected;  // the flags of interest
  };
  const Case cases[] = {
      {"nothing in hand", nullptr, -1, false, 0},
      {"a gun not drawn", gun, -1, false, 0},
      {"a drawn gun", gun, M::Sentient::kBehaviorItemDrawn, false, flag::kArmed},
      {"a gun being drawn", gun, flag::kRevealing, false, flag::kArmed},
      {"a gun being switched to", gun, flag::kSwitching, false, flag::kArmed},
      {"a drawn throwable", &bottle, M::Sentient::kBehaviorItemDrawn, false, flag::kArmed},
      {"a drawn pipe is no weapon here", &pipe, M::Sentient::kBehaviorItemDrawn, false, 0},
      {"a disposable attack item", nullptr, -1, true, flag::kArmed},
      // The aim mode arms, takes the cone and the own family away, and
      // outside wall cover keeps to threats.
      {"aim mode", nullptr, flag::kAimMode, false, flag::kArmed | flag::kNoCone | flag::kNoFamily | flag::kThreats},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player->m_pActiveItem = c.inHand;
    // Each of the four states is written for each case, on for the one it names and off for the
    // rest, so nothing is left from the case before.
    for (int f : {M::Sentient::kBehaviorItemDrawn, flag::kRevealing, flag::kSwitching, flag::kAimMode})
      player->SetBehaviorFlag(f, f == c.state);
    player->m_pDisposableAttackItem = c.disposable ? static_cast<TULM::Framework::Base*>(&pipe) : nullptr;
    TargetingManager::FillPositionAndAngles(*player, ti, false);
    EXPECT_EQ(ti.m_computedFlags & (flag::kArmed | flag::kNoCone | flag::kNoFamily | flag::kThreats), c.expected);
  }
  // Aim mode is still on from the last case, and this check depends on that: only wall cover is
  // added.
  player->SetBehaviorFlag(flag::kWallCover, true);
  TargetingManager::FillPositionAndAngles(*player, ti, false);
  EXPECT_EQ(ti.m_computedFlags & (flag::kArmed | flag::kNoCone | flag::kNoFamily | flag::kThreats),
            flag::kArmed | flag::kNoCone | flag::kNoFamily)
      << "aim mode in wall cover takes passive characters too";
  player->SetBehaviorFlag(flag::kWallCover, false);
  player->SetBehaviorFlag(flag::kAimMode, false);
  // The player must let go of the items before the end of the test, because bottle and pipe are
  // locals and go out of scope there.
  player->m_pDisposableAttackItem = nullptr;
  player->m_pActiveItem = nullptr;
}

TEST_F(TargetScoreWorld, CyclingFromAFighterKeepsToThreatsAndAGunHitLetsThreatsInFromOutsideTheCone) {
  Arm(player);
  M::CombatNPC* fighter = MakeCombatNPC(0.0f, 8.0f, M::FAMILY_TYPE_MALDESSI);
  // The alert state makes him a threat; he is not registered yet, so until then only the flags are
  // looked at.
  fighter->GetCombatKnowledge().m_alertState = M::ALERTSTATE_COMBAT;
  NPC* civilian = MakeNPC(1.0f, 6.0f);
  civilian->m_familyType = M::FAMILY_TYPE_INNOCENT;
  constexpr std::uint32_t kOfInterest = flag::kThreats | flag::kNoFamily | flag::kOutside | flag::kNotAggressive;
  // Puts the lock in directly and runs only the set-up, without an update that could choose
  // another target.
  const auto flagsWith = [&](TULM::Framework::Entity* locked, std::uint32_t input) {
    ti.m_pTarget = locked;
    ti.m_inputFlags = input;
    TargetingManager::FillPositionAndAngles(*player, ti, false);
    return ti.m_computedFlags & kOfInterest;
  };
  EXPECT_EQ(flagsWith(fighter, 0), 0u) << "no cycling, no hit";
  // Switching away from a threat looks for other threats; switching from a civilian or from
  // nothing keeps the next lock off the aggressive.
  EXPECT_EQ(flagsWith(fighter, TargetingInfo::kInputSwitch), flag::kThreats | flag::kNoFamily);
  EXPECT_EQ(flagsWith(civilian, TargetingInfo::kInputSwitch), flag::kNotAggressive);
  EXPECT_EQ(flagsWith(nullptr, TargetingInfo::kInputSwitch), flag::kNotAggressive);

  // A bullet 1999 ms ago (the time limit is 2000 ms).
  TULM::WeaponUtils::DamageData& hit = player->m_lastDamageRecord;
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  hit.m_time = Now() - 1999;
  // Being shot narrows the choice to threats and, with no threat locked, also lets them in from
  // outside the cone.
  EXPECT_EQ(flagsWith(nullptr, 0), flag::kThreats | flag::kOutside);
  EXPECT_EQ(flagsWith(fighter, 0), flag::kThreats) << "the lock is on a threat already";
  hit.m_time = Now() - 2000;
  EXPECT_EQ(flagsWith(nullptr, 0), 0u) << "too long ago";
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_EXPLOSION;
  hit.m_time = Now();
  EXPECT_EQ(flagsWith(nullptr, 0), 0u) << "not a gun";
  player->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, false);
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  // The hit is a fresh gun hit and the input a switch, so the missing weapon alone accounts for
  // the empty result.
  EXPECT_EQ(flagsWith(fighter, TargetingInfo::kInputSwitch), 0u) << "unarmed, none of it";
  player->SetBehaviorFlag(M::Sentient::kBehaviorItemDrawn, true);

  // Just shot, with nothing locked: the civilian ahead is no threat, and the
  // fighter behind the player is picked from outside the cone.
  fighter->SetPosition(ZwV3d{0.0f, 0.0f, -6.0f});
  ASSERT_NE(manager->RegisterTarget(fighter), nullptr);
  // Both the target and its entry are cleared, so the tick starts with no lock and has to choose.
  ti.m_pTarget = nullptr;
  ti.m_pTargetInfo = nullptr;
  // The same input is used for both ticks, so the recorded hit is the only thing that differs
  // between them.
  Tick(TargetingInfo::kInputPassive);
  EXPECT_EQ(ti.m_pTarget.Get(), fighter);
  hit.m_type = TULM::WeaponUtils::DAMAGE_TYPE_NONE;
  ti.m_pTarget = nullptr;
  ti.m_pTargetInfo = nullptr;
  Tick(TargetingInfo::kInputPassive);
  EXPECT_EQ(ti.m_pTarget.Get(), civilian) << "not shot: the cone holds again";
}

TEST_F(TargetScoreWorld, InAimModeCiviliansAheadOfThePlayerCountAndOnesThatBreakTheCornerDoNot) {
  Arm(player);
  NPC* civilian = MakeNPC(0.0f, 0.0f);
  civilian->m_familyType = M::FAMILY_TYPE_INNOCENT;
  TI info(civilian);
  const ZwV3d at = player->GetPosition();
  const ZwV3d fwd = player->GetMatrix()->at;
  // Moves the civilian along the player's facing, negative meaning behind, and runs the set-up
  // again so that the behaviour flags set since the last call count.
  const auto scoreAt = [&](float along) {
    civilian->SetPosition(ZwV3d{at.x + fwd.x * along, at.y, at.z + fwd.z * along});
    TargetingManager::FillPositionAndAngles(*player, ti, false);
    return manager->GetTargetScore(info, ti);
  };
  EXPECT_EQ(scoreAt(40.0f), -1.0f) << "a calm civilian beyond 30 m is refused";
  EXPECT_GT(scoreAt(20.0f), 29.0f) << "well ahead within 30 m";
  player->SetBehaviorFlag(flag::kAimMode, true);
  // Aim mode lifts both the 30 m limit and the cone, but someone behind still has to be close: 3.9
  // m passes and 5 m does not.
  EXPECT_GT(scoreAt(40.0f), 29.0f) << "aim mode: ahead of the player at any distance";
  EXPECT_EQ(scoreAt(-5.0f), -1.0f) << "aim mode: behind the player";
  EXPECT_GT(scoreAt(-3.9f), 0.0f) << "aim mode: behind, but within 4 m";

  // In wall cover a target ahead counts unless it would pull the player out
  // of his corner; then it needs a blend above 2, which it never reaches.
  player->SetBehaviorFlag(flag::kWallCover, true);
  // A reference into the player's stored cover data, so assigning to it turns the wall without
  // moving anybody.
  ZwV3d& wall = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
  wall = ZwV3d{-fwd.x, 0.0f, -fwd.z};  // the civilian lies beyond the wall
  EXPECT_GT(scoreAt(40.0f), 29.0f);
  // The normal now points the way the player faces, so aiming at the civilian would mean leaving
  // the corner.
  wall = fwd;
  EXPECT_EQ(scoreAt(40.0f), -1.0f) << "would break the corner";
  EXPECT_EQ(scoreAt(20.0f), -1.0f) << "would break the corner, even within 30 m";
  // The wall cover flag is left on, so this shows that the corner rule needs both cover and aim
  // mode.
  player->SetBehaviorFlag(flag::kAimMode, false);
  EXPECT_GT(scoreAt(20.0f), 29.0f) << "out of aim mode the corner does not matter";
  player->SetBehaviorFlag(flag::kWallCover, false);
}

TEST_F(TargetScoreWorld, TheStickTurnsIntoTheViewAndPastItsThresholdTakesOverTheBlend) {
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  M::CustomCameraInfo camera;
  // The camera keeps pointers to these values, so they have to stay in scope as long as it is in
  // use.
  ZwV3d eye = player->GetPosition(), rot{0.0f, 0.0f, 0.0f};
  eye.y += 1.6f;
  eye.z -= 3.0f;
  float fov = 1.0f;
  camera.m_pvPos = &eye;
  camera.m_pvRot = &rot;
  camera.m_pfFOV = &fov;
  // Pushed with a blend time of 0, so the view is this camera's at once.
  cameras->PushCameraInfo(player->m_PlayerID, &camera, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  // The four influences all differ, so the resulting blend tells which one was read. The
  // thresholds are 0.5, and 0.9 for free aim, so a push of 0.8 passes the first and not the
  // second.
  manager->m_playerStickDisplacementForUse = 0.5f;
  manager->m_playerFacingInfluence = 0.25f;
  manager->m_stickDisplacementInfluence = 0.75f;
  manager->m_playerStickDisplacementForUseFreeAim = 0.9f;
  manager->m_playerFacingInfluenceFreeAim = 0.125f;
  manager->m_stickDisplacementInfluenceFreeAim = 0.625f;
  struct Case {
    const char* what;
    float heading, magnitude;
    bool useCamera, freeAim, aimMode;
    std::uint32_t flags;  // stick flags
    float lerp;
  };
  // A push back turns away from the view, and the cone would then shut out what the player points
  // at, so it is dropped.
  const Case cases[] = {
      {"idle stick", 0.0f, 0.0f, true, false, false, 0, 0.25f},
      {"pushed ahead", 0.0f, 0.8f, true, false, false, flag::kStick, 0.75f},
      {"pushed right", 90.0f, 0.8f, true, false, false, flag::kStick, 0.75f},
      {"pushed back: no cone", 180.0f, 0.8f, true, false, false, flag::kStick | flag::kNoCone, 0.75f},
      {"without the camera the stick is not used", 180.0f, 0.8f, false, false, false, 0, 0.25f},
      {"the aim mode blocks it", 180.0f, 0.8f, true, false, true, flag::kNoCone, 0.25f},
      {"free aim: below its own threshold", 0.0f, 0.8f, true, true, false, 0, 0.125f},
      {"free aim: past it", 0.0f, 1.0f, true, true, false, flag::kStick, 0.625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An idle stick must be written too, or the pad would keep the push of an earlier case.
    if (c.magnitude > 0.0f) StickAt(*player, c.heading, c.magnitude);
    else Pad(0);
    // Free aim is held in two places, a behaviour flag and a player flag, and both are kept in
    // step.
    player->SetBehaviorFlag(flag::kFreeAim, c.freeAim);
    player->SetPlayerFlag(M::PlayerFlags::FreeAiming, c.freeAim);
    player->SetBehaviorFlag(flag::kAimMode, c.aimMode);
    TargetingManager::FillPositionAndAngles(*player, ti, c.useCamera);
    EXPECT_EQ(ti.m_computedFlags & (flag::kStick | flag::kNoCone), c.flags);
    EXPECT_FLOAT_EQ(ti.m_cameraToPlayerLerpParam, c.lerp);
    // An idle stick has no direction to measure.
    if (c.magnitude > 0.0f) {
      // The stick's heading measured in the view frame.
      const float h = c.heading * 0.017453292f;
      const ZwV3d& s = ti.m_playerStickFwd;
      // The parts along the view and to its right must be the cosine and sine of the heading: a
      // push to the right at 90 degrees gives 0 and 1.
      EXPECT_NEAR(s.x * ti.m_eyeFwd.x + s.y * ti.m_eyeFwd.y + s.z * ti.m_eyeFwd.z, std::cos(h), 0.02f);
      EXPECT_NEAR(s.x * ti.m_eyeRight.x + s.y * ti.m_eyeRight.y + s.z * ti.m_eyeRight.z, std::sin(h), 0.02f);
    }
  }
  // The behaviour and player flags are cleared again so that the player leaves the test without
  // free aim or aim mode.
  player->SetBehaviorFlag(flag::kFreeAim, false);
  player->SetPlayerFlag(M::PlayerFlags::FreeAiming, false);
  player->SetBehaviorFlag(flag::kAimMode, false);
}

TEST_F(TargetRegistryWorld, CarsAreHandToHandTargetsButNeverTrucksAndTheCarBeingHijackedIsTheBest) {
  W::ChunkedPacketWriter w("WhiteboxCar");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1});
  TULM::Vehicles::WhiteboxCar car(Bind(w.Finish()), 0x4000);
  // The two modifiers differ, so 9.5 and 9.75 show which callback ran.
  M::g_TargetingScoreModiferPipVehicle = -0.5f;
  M::g_TargetingScoreModiferTypicalVehicle = -0.25f;
  using Car = TULM::Vehicles::WhiteboxCar;
  // Runs one of the two car callbacks on a passing score of 10, with the computed flags replaced
  // by the given ones.
  const auto score = [&](bool pip, std::uint32_t computed) {
    ti.m_computedFlags = computed;
    float s = 10.0f;
    (pip ? TargetingManager::ModifyTargetScoreCallbackFn_PipCar
         : TargetingManager::ModifyTargetScoreCallbackFn_TypicalCar)(&car, ti, s);
    return s;
  };
  constexpr std::uint32_t kArmed = TargetingInfo::kComputedArmed;
  EXPECT_FLOAT_EQ(score(true, 0), 9.5f);
  EXPECT_FLOAT_EQ(score(false, 0), 9.75f);
  EXPECT_EQ(score(true, kArmed), -1.0f);
  car.m_VehicleFlags |= Car::kVehicleFlagHijackUnderWay;
  // Lower is better and -1 is a refusal, so 0 is the best score there is.
  EXPECT_EQ(score(true, kArmed), 0.0f) << "being hijacked: the best, armed or not";
  EXPECT_EQ(score(false, 0), 0.0f);
  // Set on top of the first flag, so a failed hijack must outweigh one still marked as under way;
  // the ordinary refusal of an armed player then applies again.
  car.m_VehicleFlags |= Car::kVehicleFlagHijackFailed;
  EXPECT_EQ(score(false, kArmed), -1.0f) << "the hijack failed";
  // Both hijack flags go first, so the truck flag alone accounts for the next refusal.
  car.m_VehicleFlags &= ~(Car::kVehicleFlagHijackUnderWay | Car::kVehicleFlagHijackFailed);
  car.m_GameplayFlags |= TULM::Vehicles::VEHICLE_FLAG_IS_TRUCK;
  EXPECT_EQ(score(false, 0), -1.0f) << "a truck never";
  ti.m_computedFlags = 0;
  // Adding the modifier of -0.5 would make this -1.5, which no longer equals the mark of a
  // refusal.
  float refused = -1.0f;
  TargetingManager::ModifyTargetScoreCallbackFn_PipCar(&car, ti, refused);
  EXPECT_EQ(refused, -1.0f) << "a refused score stays refused";
  // TearDown of this fixture does not reset the globals, so the test does it itself.
  M::g_TargetingScoreModiferPipVehicle = M::g_TargetingScoreModiferTypicalVehicle = 0.0f;
}

}  // namespace
}  // namespace playertest

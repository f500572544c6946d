// The score keeper's external variables on the player's side: the settings
// records' tuner kinds, the rank, health, the combo limit, the crime watch,
// the bribe and targeting tuners, and the owner each needs; the contexts
// built from a character.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/hash.h"
#include "modules/item/inventory_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/weapons/targeting_manager.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
using TULM::Common::HashString_SDBM;

// Fixture for tests that drive the player's fields through the score keeper and read them back
// directly. SetUp makes one player and gives it to the keeper as owner; a test of the ownerless
// case takes the owner away itself.
class ScoreExternalsTest : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the player would be made in a half-built world.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    scores->SetOwner(player);
  }
  // The value is passed by reference: it is the operand of SET, ADD and MUL and receives the
  // result of GET. The returned bool is the keeper's own answer, false when it refuses the
  // operation.
  bool Run(const char* name, ModifyOpCode code, float& value, ScoreContext context = ScoreContext(1)) {
    return scores->ModifyScoreOrExternal(value, HashString_SDBM(name), context, code, ScoreKeeper::kSetQuiet, 0);
  }
  // Lets a test pass a literal, which cannot bind to float&. Inside, the named parameter is an
  // lvalue, so the call picks the overload above instead of recursing; what is written back is
  // lost.
  bool Run(const char* name, ModifyOpCode code, float&& value, ScoreContext context = ScoreContext(1)) {
    return Run(name, code, value, context);
  }
  Player* player = nullptr;
};

TEST_F(ScoreExternalsTest, TunerKindsScaleTheirCleanValuesAndKeepTheirWidths) {
  SentientSettings& s = player->m_sentientSettings;
  PlayerSettings& p = player->m_playerSettings;
  // The effective damage is clean value times tuner. MUL by 2 takes the tuner from 1 to 2, and the
  // damage follows as 10 x 2 = 20.
  s.m_LightPunchDamageClean = 10.0f;
  s.m_LightPunchDamageTuner = 1.0f;
  EXPECT_TRUE(Run("light_punch_damage", MODIFY_OPCODE_MUL, 2.0f));
  EXPECT_FLOAT_EQ(s.m_LightPunchDamageTuner, 2.0f);
  EXPECT_FLOAT_EQ(s.m_LightPunchDamage, 20.0f);
  float v = 0.0f;
  EXPECT_TRUE(Run("light_punch_damage", MODIFY_OPCODE_GET, v));
  EXPECT_FLOAT_EQ(v, 2.0f) << "GET reads the tuner, not the effective value";

  p.m_StunTimeClean = 2.0f;
  EXPECT_TRUE(Run("stun_time", MODIFY_OPCODE_SET, 3.0f));
  EXPECT_FLOAT_EQ(p.m_StunTime, 6.0f);

  EXPECT_TRUE(Run("neck_snap", MODIFY_OPCODE_SET, 1.0f));
  EXPECT_TRUE(player->IsNeckSnapEnabled());
  // No start value is set here: 5.5 after adding 1.5 relies on a new player holding 4.
  EXPECT_TRUE(Run("power_attack_time", MODIFY_OPCODE_ADD, 1.5f));
  EXPECT_FLOAT_EQ(p.m_punchChargeTimeNeededForSpecialAttack, 5.5f);

  // Kept in 8 bits, 300 becomes 300 - 256 = 44. The ADD then starts from that stored 44, not from
  // 300: 44 - 1.5 = 42.5, stored as 42.
  EXPECT_TRUE(Run("number_of_blocks", MODIFY_OPCODE_SET, 300.0f));
  EXPECT_EQ(s.m_numberOfBlocksTuner, 44) << "300 kept in 8 bits";
  EXPECT_TRUE(Run("number_of_blocks", MODIFY_OPCODE_ADD, -1.5f));
  EXPECT_EQ(s.m_numberOfBlocksTuner, 42) << "42.5 truncated";

  // This tuner is a whole number: 2.9 is cut to 2 before it scales the clean 3, giving 6 rather
  // than 8.7. MUL then makes the tuner 4 and the result 3 x 4 = 12.
  p.m_GrabbedFallDownHitMinClean = 3;
  EXPECT_TRUE(Run("grabbed_fall_down_hit_min", MODIFY_OPCODE_SET, 2.9f));
  EXPECT_EQ(p.m_GrabbedFallDownHitMinTuner, 2u);
  EXPECT_EQ(p.m_GrabbedFallDownHitMin, 6u);
  EXPECT_TRUE(Run("grabbed_fall_down_hit_min", MODIFY_OPCODE_MUL, 2.0f));
  EXPECT_EQ(p.m_GrabbedFallDownHitMin, 12u);

  p.m_disarmTuner = p.m_evadeAnimationTuner = 1.0f;
  EXPECT_TRUE(Run("disarm", MODIFY_OPCODE_MUL, 0.5f));
  EXPECT_FLOAT_EQ(p.m_disarmTuner, 0.5f);
  EXPECT_FLOAT_EQ(p.m_evadeAnimationTuner, 0.5f) << "disarm also scales the evade animation";

  EXPECT_TRUE(Run("breaking_point_time", MODIFY_OPCODE_SET, 2.0f));
  EXPECT_FLOAT_EQ(p.m_BreakingPointTimeTuner, 2.0f);
}

TEST_F(ScoreExternalsTest, RankHealthAndComboLimit) {
  // Property 1 holds the rank as an unsigned integer. SET cuts 3.7 to 3, ADD makes it 5, and the
  // refused MUL leaves 5 in place.
  player->m_properties[1] = 1;
  EXPECT_TRUE(Run("rank", MODIFY_OPCODE_SET, 3.7f));
  EXPECT_EQ(player->m_properties[1], 3u);
  EXPECT_TRUE(Run("rank", MODIFY_OPCODE_ADD, 2.0f));
  EXPECT_EQ(player->m_properties[1], 5u);
  EXPECT_FALSE(Run("rank", MODIFY_OPCODE_MUL, 2.0f));
  EXPECT_EQ(player->m_properties[1], 5u);

  PlayerSettings& p = player->m_playerSettings;
  p.m_MaxHealthClean = 200.0f;
  // Starts above the coming maximum of 300, so that the cut shows.
  player->SetHealth(350.0f);
  EXPECT_TRUE(Run("max_health", MODIFY_OPCODE_SET, 1.5f));
  EXPECT_FLOAT_EQ(player->GetMaxHealth(), 300.0f) << "no respect scores: 200 x 1.5";
  EXPECT_FLOAT_EQ(player->m_regenHealth, 300.0f);
  EXPECT_FLOAT_EQ(player->GetHealth(), 300.0f) << "health above the new maximum is cut";

  struct Case {
    float limit;
    bool result;
    // Bit mask of the moves that must still be unlocked after the SET.
    std::uint32_t unlocked;
  };
  // The limit of 11 is refused but still leaves all six moves locked; 0 and -3 are accepted and
  // unlock none.
  for (const Case& c : {Case{11.0f, false, 0u}, Case{0.0f, true, 0u}, Case{4.0f, true, 2u | 8u},
                        Case{10.0f, true, 4u | 32u}, Case{-3.0f, true, 0u}}) {
    // With all six moves unlocked beforehand, the checks below also prove that a limit locks the
    // moves outside its set.
    for (const std::uint32_t move : {1u, 2u, 4u, 8u, 16u, 32u}) player->H2HMoveUnlock(move);
    // The case is const, so its field binds to neither overload of Run; the conversion makes a
    // temporary that does.
    EXPECT_EQ(Run("combo_limit", MODIFY_OPCODE_SET, float(c.limit)), c.result) << c.limit;
    for (const std::uint32_t move : {1u, 2u, 4u, 8u, 16u, 32u})
      EXPECT_EQ(player->IsH2HMoveUnlocked(move), (c.unlocked & move) != 0) << c.limit << " move " << move;
  }
  EXPECT_FALSE(Run("combo_limit", MODIFY_OPCODE_ADD, 1.0f)) << "SET only";
}

// The explosive maxima go into the inventory's stacked slots, toward zero
// and kept in 8 bits; SET only.
TEST_F(ScoreExternalsTest, ExplosiveMaximaSetTheInventoryLimits) {
  InventoryManager& inventory = player->GetInventoryManager();
  struct Case {
    const char* name;
    float value;
    unsigned int slot;
    std::uint8_t stored;
  };
  // The fraction is dropped first, then the low 8 bits are kept: 300 gives 44, 5.9 gives 5, and -1
  // wraps to 255.
  for (const Case& c : {Case{"max_bombs", 300.0f, InventoryManager::kSlotBomb, 44},
                        Case{"max_dynamite", 5.9f, InventoryManager::kSlotDynamite, 5},
                        Case{"max_molotovs", 7.0f, InventoryManager::kSlotMolotov, 7},
                        Case{"max_molotovs", -1.0f, InventoryManager::kSlotMolotov, 255}}) {
    EXPECT_TRUE(Run(c.name, MODIFY_OPCODE_SET, float(c.value))) << c.name;
    EXPECT_EQ(inventory.m_inventorySlotArray[c.slot].GetItemMax(), c.stored) << c.name << " " << c.value;
  }
  EXPECT_EQ(inventory.GetMaxBombs(), 44u);
  EXPECT_EQ(inventory.GetMaxDynamiteSticks(), 5u);
  float v = 0.0f;
  EXPECT_FALSE(Run("max_bombs", MODIFY_OPCODE_GET, v)) << "SET only";
  EXPECT_FALSE(Run("max_dynamite", MODIFY_OPCODE_ADD, 1.0f));
  EXPECT_EQ(inventory.GetMaxDynamiteSticks(), 5u);
  EXPECT_FALSE(scores->GetScoreValue(HashString_SDBM("max_bombs"), v)) << "no document score";
  // Without an owner the keeper has no inventory to write to, so the SET fails and the limit stays
  // 44.
  scores->SetOwner(nullptr);
  EXPECT_FALSE(Run("max_bombs", MODIFY_OPCODE_SET, 2.0f));
  EXPECT_EQ(inventory.GetMaxBombs(), 44u);
}

TEST_F(ScoreExternalsTest, PlayerVariablesNeedTheOwner) {
  scores->SetOwner(nullptr);
  float v = 0.0f;
  for (const char* name : {"stun_time", "light_punch_damage", "neck_snap", "rank", "number_of_blocks", "max_health",
                           "crew_health", "disarm", "combo_limit", "crimewatch"})
    EXPECT_FALSE(Run(name, MODIFY_OPCODE_GET, v)) << name;
}

TEST_F(ScoreExternalsTest, CrimeWatchBribeAndTargetingTuners) {
  // The manager is not handed to the keeper, which finds it by itself; it has to exist before the
  // first crimewatch call. The same holds for the targeting manager below.
  NeighborhoodManager hoods(0);
  ScoreContext here(1);
  here.m_neighborhoodType = static_cast<NeighborhoodType>(0);
  EXPECT_TRUE(Run("crimewatch", MODIFY_OPCODE_SET, 20.0f, here));
  float v = 0.0f;
  EXPECT_TRUE(Run("crimewatch", MODIFY_OPCODE_GET, v, here));
  EXPECT_FLOAT_EQ(v, hoods.GetRawCrimeWatchLevel(here.m_neighborhoodType));
  EXPECT_FALSE(Run("crimewatch", MODIFY_OPCODE_GET, v, ScoreContext(1))) << "no neighbourhood in the context";
  // A copy that keeps the neighbourhood and loses its flags, so the missing player flag is the
  // sole reason for the refusal.
  ScoreContext notPlayers = here;
  notPlayers.m_flags = 0;
  EXPECT_FALSE(Run("crimewatch", MODIFY_OPCODE_GET, v, notPlayers));
  EXPECT_FALSE(Run("crimewatch", MODIFY_OPCODE_MUL, 2.0f, here));

  hoods.m_fBribeTimeTuner = 1.0f;
  // Context 0 is enough here: unlike crimewatch, the bribe tuner asks for neither the player flag
  // nor a neighbourhood.
  EXPECT_TRUE(Run("bribe_time", MODIFY_OPCODE_ADD, 0.25f, ScoreContext(0)));
  EXPECT_FLOAT_EQ(hoods.m_fBribeTimeTuner, 1.25f);

  TargetingManager targeting;
  // The timeout tuner is an integer: 2.7 is stored as 2, and 2 x 1.5 gives exactly 3.
  EXPECT_TRUE(Run("pip_snap_time_out", MODIFY_OPCODE_SET, 2.7f));
  EXPECT_EQ(targeting.m_pipSnapTimeoutTuner, 2u);
  EXPECT_TRUE(Run("pip_snap_time_out", MODIFY_OPCODE_MUL, 1.5f));
  EXPECT_EQ(targeting.m_pipSnapTimeoutTuner, 3u);
  EXPECT_TRUE(Run("pip_gravity", MODIFY_OPCODE_MUL, 0.5f));
  EXPECT_FLOAT_EQ(targeting.m_pipGravityTuner, 0.5f);
}

TEST_F(ScoreExternalsTest, ACharactersContextCarriesItsRankAndFamilyAndADamageContextItsInflictor) {
  player->m_properties[1] = 4;
  player->m_familyType = FAMILY_TYPE_OSTARRO;
  ScoreContext plain(0);
  plain.BuildContext(*player, 0);
  EXPECT_EQ(plain.m_rank, 4u);
  EXPECT_EQ(plain.m_FamilyType, FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(plain.GetNPC(), nullptr) << "the player is no NPC";

  // The player is made its own inflictor, so one character supplies both the player-caused flag
  // and the inflictor's family.
  player->m_lastDamageRecord.m_inflictor = player;
  player->m_lastDamageRecord.m_type = TULM::WeaponUtils::DAMAGE_TYPE_GUN;
  ScoreContext hurt(0);
  hurt.BuildDamageContext(*player, 0);
  EXPECT_EQ(hurt.m_flags & ScoreContext::kFlagPlayerCaused, ScoreContext::kFlagPlayerCaused)
      << "last hit by the player";
  EXPECT_EQ(hurt.m_damageType, TULM::WeaponUtils::DAMAGE_TYPE_GUN);
  EXPECT_EQ(hurt.m_InflictorFamilyType, FAMILY_TYPE_OSTARRO);
  // With no inflictor the context gets no flags and no family, although the record still holds the
  // gun damage type.
  player->m_lastDamageRecord.m_inflictor = nullptr;
  ScoreContext nobody(0);
  nobody.BuildDamageContext(*player, 0);
  EXPECT_EQ(nobody.m_flags, 0);
  EXPECT_EQ(nobody.m_InflictorFamilyType, FAMILY_TYPE_NONE);
}

}  // namespace

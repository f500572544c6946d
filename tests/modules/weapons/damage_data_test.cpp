#include "modules/weapons/damage_data.h"

#include <gtest/gtest.h>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/weapons/damage_over_time_tracker.h"
#include "modules/weapons/damage_queries.h"

namespace {

using namespace TULM::WeaponUtils;

// A new record is empty with flag bit 0; Reset clears the values but only
// adds bit 0 to the flags a receiver set.
TEST(DamageData, NewAndResetRecords) {
  DamageData d;
  EXPECT_EQ(nullptr, d.m_inflictor.Get());
  EXPECT_EQ(1u, d.m_damageFlags.mFlags);
  EXPECT_EQ(0.0f, d.m_amount);
  EXPECT_EQ(DAMAGE_TYPE_NONE, d.m_type);
  EXPECT_EQ(DAMAGE_LEVEL_UNDEF, d.m_level);
  EXPECT_EQ(0u, d.m_boneHit);
  EXPECT_EQ(0u, d.m_time);

  const struct { std::uint32_t before, after; } cases[] = {{0x0, 0x1}, {0x8, 0x9}, {0x6, 0x7}, {0x1, 0x1}};
  for (const auto& c : cases) {
    d.m_damageFlags.mFlags = c.before;
    d.m_amount = 25.0f;
    d.m_type = DAMAGE_TYPE_GUN;
    d.m_level = DAMAGE_LEVEL_HEAVY;
    d.m_boneHit = 7;
    d.m_time = 1234;
    d.m_origin = {1.0f, 2.0f, 3.0f};
    d.m_inflictorLocation = {4.0f, 5.0f, 6.0f};
    d.Reset();
    EXPECT_EQ(c.after, d.m_damageFlags.mFlags) << std::hex << c.before;
    EXPECT_EQ(0.0f, d.m_amount);
    EXPECT_EQ(DAMAGE_TYPE_NONE, d.m_type);
    EXPECT_EQ(DAMAGE_LEVEL_UNDEF, d.m_level);
    EXPECT_EQ(0u, d.m_boneHit);
    EXPECT_EQ(0u, d.m_time);
    EXPECT_EQ(0.0f, d.m_origin.x + d.m_origin.y + d.m_origin.z);
    EXPECT_EQ(0.0f, d.m_inflictorLocation.x + d.m_inflictorLocation.y + d.m_inflictorLocation.z);
  }
}

// A receiver's copy holds every field, and keeps it when the sender's record
// changes; a record assigned to itself stays as it was.
TEST(DamageData, CopiesAreWhole) {
  DamageData sent;
  sent.m_inflictorLocation = {1.0f, 2.0f, 3.0f};
  sent.m_origin = {4.0f, 5.0f, 6.0f};
  sent.m_amount = 12.5f;
  sent.m_type = DAMAGE_TYPE_EXPLOSION;
  sent.m_level = DAMAGE_LEVEL_MAX;
  sent.m_boneHit = 0x3FFFFFFF;
  sent.m_time = 0xFFFFFFF0;
  sent.m_damageFlags.mFlags = 0xD;
  DamageData kept;
  kept = sent;
  DamageData constructed(sent);
  sent.Reset();
  sent.m_amount = 99.0f;
  for (const DamageData* d : {&kept, &constructed}) {
    EXPECT_EQ(2.0f, d->m_inflictorLocation.y);
    EXPECT_EQ(6.0f, d->m_origin.z);
    EXPECT_EQ(12.5f, d->m_amount);
    EXPECT_EQ(DAMAGE_TYPE_EXPLOSION, d->m_type);
    EXPECT_EQ(DAMAGE_LEVEL_MAX, d->m_level);
    EXPECT_EQ(0x3FFFFFFFu, d->m_boneHit);
    EXPECT_EQ(0xFFFFFFF0u, d->m_time);
    EXPECT_EQ(0xDu, d->m_damageFlags.mFlags);
  }
  DamageData& self = kept;
  kept = self;
  EXPECT_EQ(12.5f, kept.m_amount);
  EXPECT_EQ(0xDu, kept.m_damageFlags.mFlags);
}

// Each kind of damage has its mask bit; burn has none (not the fire bit),
// oven shares fire's, and the end marker and anything above it give 0. The
// record's own answer is the same.
TEST(DamageData, MaskBitsOfEachKind) {
  const struct {
    std::int32_t type;
    std::uint32_t mask;
  } cases[] = {{DAMAGE_TYPE_NONE, 0},       {DAMAGE_TYPE_HAND_TO_HAND, 1}, {DAMAGE_TYPE_GUN, 2},
               {DAMAGE_TYPE_AUTOMOBILE, 4}, {DAMAGE_TYPE_EXPLOSION, 16},   {DAMAGE_TYPE_FIRE, 8},
               {DAMAGE_TYPE_BURN, 0},       {DAMAGE_TYPE_OVEN, 8},         {DAMAGE_TYPE_FIRELITE, 64},
               {DAMAGE_TYPE_ELECTROCUTION, 128}, {DAMAGE_TYPE_DROWN, 256}, {DamageType_MAX_VALUE, 0},
               {12, 0}, {-1, 0}};
  for (const auto& c : cases) {
    const auto type = static_cast<DamageType>(c.type);
    EXPECT_EQ(c.mask, GetDamageMask(type)) << c.type;
    DamageData d;
    d.m_type = type;
    EXPECT_EQ(c.mask, d.GetDamageMask()) << c.type;
  }
  EXPECT_EQ(GetDamageMask(DAMAGE_TYPE_FIRE), static_cast<std::uint32_t>(DAMAGE_MASK_FIRE));
  EXPECT_EQ(0xFFFFFFFFu, static_cast<std::uint32_t>(DAMAGE_MASK_ALL));
}

// The explosion notice: empty by default, the second constructor's
// arguments in their fields (the centre given last).
TEST(DamageData, ExplosionNoticeFields) {
  const ExplosionKnowledgeData empty;
  EXPECT_EQ(nullptr, empty.m_inflictor.Get());
  EXPECT_EQ(0.0f, empty.m_amount + empty.m_radiusFull + empty.m_radiusMax);
  const ExplosionKnowledgeData blast(nullptr, 200.0f, 3.0f, 9.0f, ZwV3d{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(200.0f, blast.m_amount);
  EXPECT_EQ(3.0f, blast.m_radiusFull);
  EXPECT_EQ(9.0f, blast.m_radiusMax);
  EXPECT_EQ(2.0f, blast.m_origin.y);
}

// Elapsed time across the clock's wrap.
TEST(DamageOverTimeTracker, ElapsedTimeWrapsAroundTheClock) {
  using Tracker = TULM::Modules::DamageOverTimeTracker<16>;
  EXPECT_EQ(0x1Fu, Tracker::GetTimeElapsed(0xFFFFFFF0u, 0x10u));
  EXPECT_EQ(0u, Tracker::GetTimeElapsed(500u, 500u));
  EXPECT_EQ(250u, Tracker::GetTimeElapsed(250u, 500u));
}

// The window counts hits at most its length old, newest first; a full
// tracker forgets its oldest hit; once the newest is older than the window
// the sum is 0.
TEST(DamageOverTimeTracker, SumsTheWindowAndForgetsTheOldest) {
  namespace T = TULM::Time;
  const std::uint32_t saved = T::g_simTimeElapsedMSec;
  TULM::Modules::DamageOverTimeTracker<16> tracker;
  for (int i = 0; i < 16; ++i) {
    T::g_simTimeElapsedMSec = 1000u + 100u * static_cast<std::uint32_t>(i);
    tracker.AddDamage(1.0f + static_cast<float>(i));
  }
  EXPECT_EQ(16u, tracker.GetCount());
  // Now 2500: hits of 2500 (16) and 2400 (15) within 100 ms, 2400 exactly.
  EXPECT_EQ(16.0f, tracker.GetDamage(0));
  EXPECT_EQ(31.0f, tracker.GetDamage(100));
  EXPECT_EQ(136.0f, tracker.GetDamage(1000000));  // 1 + 2 + ... + 16
  // The 17th forgets the first (1.0).
  T::g_simTimeElapsedMSec = 2600u;
  tracker.AddDamage(100.0f);
  EXPECT_EQ(16u, tracker.GetCount());
  EXPECT_EQ(235.0f, tracker.GetDamage(1000000));
  T::g_simTimeElapsedMSec = 2701u;
  EXPECT_EQ(0.0f, tracker.GetDamage(100));
  tracker.Reset();
  EXPECT_EQ(0.0f, tracker.GetDamage(1000000));
  T::g_simTimeElapsedMSec = saved;
}

}  // namespace

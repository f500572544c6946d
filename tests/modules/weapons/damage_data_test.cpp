#include "modules/weapons/damage_data.h"

#include <gtest/gtest.h>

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

}  // namespace

// The combat control's guard geometry, range floor and tuning answers, the
// shared pool of disturbances and the melee pattern's packet.
#include "modules/npc/combat_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/math_helpers.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/melee_pattern.h"
#include "../../physics/prop_test_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Framework::Entity;
using TULM::Modules::CombatControl;
using TULM::Modules::Disturbance;
using TULM::Modules::DisturbanceManager;
using TULM::Modules::MeleePattern;
using TULM::Modules::NPCCombatInitializer;

class CombatControlTest : public proptest::PropWorld {
 protected:
  void TearDown() override {
    // The entities must go while the world they were made in still stands, so they are destroyed
    // before the base class tears it down.
    entities_.clear();
    PropWorld::TearDown();
  }
  // A plain entity at `at` facing +z.
  Entity* Place(ZwV3d at) {
    W::ChunkedPacketWriter w("Entity");
    w.Section("CSystemCommands");
    // The matrix is written row by row: right, up and at axes, then the position in the last row.
    // The identity axes are what make the entity face +z.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    // The fixture owns the entity and callers only borrow it until TearDown. A growing vector
    // moves the unique_ptrs and not the entities, so pointers handed out earlier stay valid.
    entities_.emplace_back(static_cast<Entity*>(Entity::MakeNew(packet)));
    entities_.back()->HandleAttributes(packet);
    return entities_.back().get();
  }
  std::vector<std::unique_ptr<Entity>> entities_;
};

TEST_F(CombatControlTest, TheGuardPointFollowsTheGuardObjectsAxesAndTheOffset) {
  CombatControl c;
  EXPECT_EQ(c.m_Flags, 0x118u);
  // A non-zero offset is planted first, since otherwise the clearing by SetGuardObject could not
  // be seen.
  c.m_guardOffset = ZwV3d{7, 7, 7};
  Entity* guard = Place(ZwV3d{0, 0, 0});
  c.SetGuardObject(guard);
  EXPECT_FLOAT_EQ(c.m_guardOffset.x, 0.0f) << "the first guard object clears the offset";
  c.m_guardOffset = ZwV3d{2, 5, 3};
  ZwV3d p;
  ASSERT_TRUE(c.GetGuardPoint(p));
  // Right axis +x, facing +z: 2 m right, 3 m ahead, the 5 ignored.
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
  c.SetGuardObject(Place(ZwV3d{10, 0, 0}));
  EXPECT_FLOAT_EQ(c.m_guardOffset.z, 3.0f) << "replacing a guard object keeps the offset";
  EXPECT_FALSE(c.TestFlag(CombatControl::kGuardingPlayer));
  EXPECT_EQ(c.GetSentGuardObject(), nullptr);
  // Without a guard object the offset is the point, valid only as a tether.
  c.SetGuardObject(nullptr);
  // The point is written even when the answer is false. It is now the raw offset (2, 5, 3), so the
  // height that was ignored beside a guard object counts here.
  EXPECT_FALSE(c.GetGuardPoint(p));
  EXPECT_FLOAT_EQ(p.y, 5.0f);
  c.SetFlag(CombatControl::kGuardPointActive | CombatControl::kGuardPointIsTether, true);
  EXPECT_TRUE(c.GetGuardPoint(p));
}

TEST_F(CombatControlTest, GuardRangesWithAndWithoutAPointAndTheFloor) {
  CombatControl c;
  EXPECT_TRUE(c.IsInGuardRange(ZwV3d{1000, 0, 0})) << "no guard point";
  EXPECT_TRUE(c.IsInGuardRangeCombat(ZwV3d{1000, 0, 0}));
  Entity* guard = Place(ZwV3d{0, 0, 0});
  c.SetGuardObject(guard);
  EXPECT_TRUE(c.IsInGuardRange(ZwV3d{1000, 0, 0})) << "neither tether nor active point";
  // From here on the distance matters; until this flag is set, a point 1000 m away still passes.
  c.SetFlag(CombatControl::kGuardPointActive, true);
  // A non-character guard object: the height counts in the distance.
  struct Case {
    ZwV3d p;
    bool in;
  };
  // The default limit lies near 20 m: 19 squared is 361 and passes, 20.1 squared is 404.01 and
  // fails. The last case is only 12 m away on the ground, but 144 + 259.21 = 403.21 with its
  // height, so it fails too.
  for (const Case& k : {Case{{19, 0, 0}, true}, Case{{0, 0.6f, 0}, true}, Case{{20.1f, 0, 0}, false},
                        Case{{12, 16.1f, 0}, false}}) {
    EXPECT_EQ(c.IsInGuardRange(k.p), k.in) << k.p.x << "," << k.p.y;
    EXPECT_EQ(c.IsInGuardRangeCombat(k.p), k.in) << k.p.x << "," << k.p.y;
  }
  // The setter raises small values to 4, so a guard range never drops below 2 m.
  c.SetGuardRangeSquared(1.0f);
  EXPECT_FLOAT_EQ(c.GetGuardRangeSquared(), 4.0f);
  c.SetGuardRangeSquared(144.0f);
  EXPECT_FLOAT_EQ(c.GetGuardRangeSquared(), 144.0f);
  EXPECT_FALSE(c.IsTetheredGuard());
  c.SetFlag(CombatControl::kTetheredGuard, true);
  EXPECT_TRUE(c.IsTetheredGuard());
}

TEST_F(CombatControlTest, TheTuningAnswersComeFromTheInitializerOrTheDefaults) {
  CombatControl c;
  EXPECT_FLOAT_EQ(c.GetGunCombatRangeSq(), 15.0f);
  EXPECT_FLOAT_EQ(c.GetPainShootProbability(), 1.0f);
  EXPECT_FLOAT_EQ(c.GetCoverThreshold(), 0.3f);
  EXPECT_FLOAT_EQ(c.GetPeekFromCoverProbability(), 0.1f);
  EXPECT_EQ(c.GetMeleeCoverLevel(), 1u);
  // With no initializer there is no table of burst sizes, and the index itself is the answer.
  EXPECT_EQ(c.GetBurstSize(2), 2);
  EXPECT_EQ(c.GetPeekLength(), 1000u);
  EXPECT_FLOAT_EQ(c.GetStandingShotDelay(), 1.0f);
  // The level must be strictly above the threshold of 0.3, so 0.3 itself does not lead to cover.
  EXPECT_TRUE(c.UseCover(0.31f));
  EXPECT_FALSE(c.UseCover(0.3f));

  NPCCombatInitializer init;
  init.m_stationaryAttack = 1;
  init.m_flushTarget = 0;
  init.m_coverPref = 0.6f;
  init.m_burstSizes = {0, 5, 10, 1};
  init.m_standingShotDelay = 2.0f;
  init.m_shotDelayVariance = 0.1f;
  // SetInitializer turns the stationary attack and flush target fields into flags on the control,
  // so those fields have to be filled in before this call.
  c.SetInitializer(&init);
  EXPECT_TRUE(c.TestFlag(CombatControl::kStationaryAttack));
  EXPECT_FALSE(c.TestFlag(CombatControl::kFlushTarget));
  EXPECT_FLOAT_EQ(c.GetGunCombatRangeSq(), 324.0f);
  EXPECT_FLOAT_EQ(c.GetPainShootProbability(), 0.1f);
  EXPECT_EQ(c.GetBurstSize(1), 5);
  EXPECT_EQ(c.GetBurstSize(7), 7) << "beyond the table: the index";
  // The threshold is now the initializer's 0.6, so 0.5, which passed the default of 0.3, is
  // refused.
  EXPECT_FALSE(c.UseCover(0.5f));
  // The flag outranks the level: 0.9 is above 0.6 and is still refused once the flag is off.
  c.SetFlag(CombatControl::kUseCover, false);
  EXPECT_FALSE(c.UseCover(0.9f));
  // A fixed seed makes the 200 draws the same on each run.
  PXD::RuntimeSrand(7);
  for (int i = 0; i < 200; ++i) {
    // The variance is a fraction of the value and not an absolute amount: 2.0 with 0.1 gives 1.8
    // to 2.2. The small slack allows for float rounding at the ends.
    const float v = c.RandomizeNumber(2.0f, 0.1f);
    EXPECT_GE(v, 1.8f - 1e-6f);
    EXPECT_LE(v, 2.2f + 1e-6f);
    const float d = c.GetStandingShotDelay();
    EXPECT_GE(d, 1.8f - 1e-6f);
    EXPECT_LE(d, 2.2f + 1e-6f);
    EXPECT_LT(c.GetPeekLength(), 2000u);
  }
  // The field is changed after SetInitializer and still takes effect, so the control reads the
  // peek time from the initializer at each call and does not keep its own copy.
  init.m_peekTimeMSecs = 0;
  EXPECT_EQ(c.GetPeekLength(), 0u) << "no peek at all rather than a wrapped range";
}

TEST(DisturbanceManagerTest, TenAliveAtMostSharedOnesCountedAndFreedByTheLastHolder) {
  DisturbanceManager manager;
  std::vector<Disturbance*> live;
  for (int i = 0; i < 10; ++i) {
    Disturbance* d = manager.GetDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{float(i), 0, 0}, 1.0f, 0.5f);
    ASSERT_NE(d, nullptr) << i;
    // GetDisturbance does not take a hold for its caller: a new record starts with a count of 0.
    // Each holder must raise the count itself and lower it once when done.
    manager.IncrementRefCount(d);
    live.push_back(d);
  }
  EXPECT_EQ(manager.GetDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{99, 0, 0}, 1.0f, 0.5f), nullptr)
      << "the eleventh gets none";
  // The same event is the same record, its alert value unchanged.
  Disturbance* shared = manager.GetDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{3, 0, 0}, 1.0f, 0.9f);
  // A record is matched by type, place and time. The alert value is no part of the match, so
  // asking with 0.9 returns the record made with 0.5. This works with all ten places taken,
  // because no new record is needed.
  EXPECT_EQ(shared, live[3]);
  EXPECT_FLOAT_EQ(shared->m_alertValue, 0.5f);
  manager.IncrementRefCount(shared);
  EXPECT_EQ(shared->m_refCount, 2u);
  // Another time or type is another event.
  manager.DecrementRefCount(live[0]);
  EXPECT_EQ(manager.GetNumDisturbances(), 9u);
  // The place is that of the shared record but the time is 2 instead of 1, so a new record is made
  // in the room freed just before. Nobody holds it, yet it counts among the ten.
  Disturbance* later = manager.GetDisturbance(Disturbance::GUNSHOT_SOUND, ZwV3d{3, 0, 0}, 2.0f, 0.5f);
  ASSERT_NE(later, nullptr);
  EXPECT_NE(later, shared);
  manager.DecrementRefCount(shared);
  EXPECT_EQ(manager.GetNumDisturbances(), 10u) << "one holder left";
  // The count goes from 1 to 0 here and the record returns to the pool, so neither shared nor
  // live[3] may be used afterwards.
  manager.DecrementRefCount(shared);
  EXPECT_EQ(manager.GetNumDisturbances(), 9u);
  // A null pointer is accepted and changes nothing.
  manager.DecrementRefCount(nullptr);
  // The live ones keep their creation order.
  Disturbance* fresh = manager.GetDisturbance(Disturbance::ALERT, ZwV3d{0, 0, 0}, 3.0f, 1.0f);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->m_refCount, 0u);
  EXPECT_EQ(fresh->m_type, Disturbance::ALERT);
}

TEST(MeleePatternTest, TheAttackCodesAndThePauseFromThePacket) {
  struct Case {
    bool withCommands;
    std::array<std::uint32_t, 5> attacks;
    float wait;
  };
  for (const Case& k : {Case{false, {0, 0, 0, 0, 0}, 0.1f}, Case{true, {11, 22, 0, 44, 55}, 0.75f}}) {
    W::ChunkedPacketWriter w("MeleePattern");
    w.Section("MeleePattern");
    if (k.withCommands) {
      // Key 2 is left out on purpose, so the third attack stays 0 instead of the later ones moving
      // up. Key 6 belongs to no field checked here, and its 99 must not turn up in the array.
      w.Word(0, 11).Word(1, 22).Word(3, 44).Word(4, 55).Float(5, 0.75f).Word(6, 99);
    }
    // Bind is given a bare pointer and a size, so the bytes stay in a local that lives as long as
    // the packet and the pattern.
    std::vector<std::uint8_t> bytes = w.Finish();
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
    std::unique_ptr<MeleePattern> pattern(static_cast<MeleePattern*>(MeleePattern::MakeNew(packet)));
    pattern->HandleAttributes(packet);
    EXPECT_EQ(pattern->m_attackArray, k.attacks);
    EXPECT_FLOAT_EQ(pattern->m_waitBetweenAttacksTime, k.wait);
  }
}

}  // namespace

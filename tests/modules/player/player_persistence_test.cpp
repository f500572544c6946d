// The player's saved record: stored from the player where he stands and
// given back by a teleport there with his health; records of other sizes,
// a checkpoint mission's record and a restore without a player.
#include "modules/player/player_persistence.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "foundation/image.h"
#include "player_test_support.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerPersistence;
using Record = std::array<unsigned char, PlayerPersistence::kRecordSize>;

class PlayerPersistenceTest : public PlayerWorld {
 protected:
  void RunOutTeleport(Player& p) {
    for (int ticks = 0; p.TestPlayerFlag(PF::TeleportPending) && ticks < 1000; ++ticks) Frame(p);
  }
  static float FloatAt(const Record& r, std::uint32_t offset) {
    BE<float> be;
    std::memcpy(&be, r.data() + offset, 4);
    return be.get();
  }
  static void SetFloat(Record& r, std::uint32_t offset, float v) {
    const BE<float> be(v);
    std::memcpy(r.data() + offset, &be, 4);
  }
  static void SetFlags(Record& r, std::uint32_t flags) {
    const BE<std::uint32_t> be(flags);
    std::memcpy(r.data() + PlayerPersistence::kFlagsOffset, &be, 4);
  }

  PlayerPersistence persistence{1u};
  PXD::CEventId done;
};

TEST_F(PlayerPersistenceTest, ARestoredRecordPutsThePlayerBackWhereHeStoodWithHisHealth) {
  Player* p = MakePlayer({3.0f, 0.5f, -7.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  p->SetHealth(80.0f);
  p->m_responseCrewTimer = 12.5f;
  Record saved{};
  persistence.PersistableStore(PlayerPersistence::kPersistKey, saved.data(), PlayerPersistence::kRecordSize);
  // The position is the matrix's fourth row, big-endian.
  EXPECT_FLOAT_EQ(3.0f, FloatAt(saved, PlayerPersistence::kMatrixOffset + 48));
  EXPECT_FLOAT_EQ(0.5f, FloatAt(saved, PlayerPersistence::kMatrixOffset + 52));
  EXPECT_FLOAT_EQ(-7.0f, FloatAt(saved, PlayerPersistence::kMatrixOffset + 56));
  EXPECT_FLOAT_EQ(80.0f, FloatAt(saved, PlayerPersistence::kHealthOffset));
  EXPECT_FLOAT_EQ(p->GetMaxHealth(), FloatAt(saved, PlayerPersistence::kMaxHealthOffset));

  // He walks off, is hurt and the charge runs down; the load brings it back.
  ZwMatrix away = *p->GetMatrix();
  away.pos = {20.0f, 0.0f, 9.0f};
  p->Teleport(away, TULM::Modules::TeleportOptions::kNoFade, nullptr);
  RunOutTeleport(*p);
  p->SetHealth(10.0f);
  p->m_responseCrewTimer = 0.0f;
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, saved.data(),
                                             PlayerPersistence::kRecordSize, done));
  RunOutTeleport(*p);
  EXPECT_FLOAT_EQ(3.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(-7.0f, p->GetPosition().z);
  EXPECT_FLOAT_EQ(80.0f, p->GetHealth());
  EXPECT_FLOAT_EQ(80.0f, p->m_regenHealth);
  EXPECT_FLOAT_EQ(12.5f, p->m_responseCrewTimer);
}

TEST_F(PlayerPersistenceTest, RecordsOfAnotherSizeAreNeitherWrittenNorRead) {
  Player* p = MakePlayer({3.0f, 0.0f, -7.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  Record record{};
  record.fill(0xAB);
  for (std::uint32_t size : {0u, 4u, PlayerPersistence::kRecordSize - 1}) {
    persistence.PersistableStore(PlayerPersistence::kPersistKey, record.data(), size);
    for (unsigned char b : record) ASSERT_EQ(0xAB, b) << "a store of " << size << " bytes";
    EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, record.data(), size, done));
    EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending)) << "a restore of " << size << " bytes";
    EXPECT_EQ(0u, persistence.GetFlags());
  }
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, nullptr,
                                             PlayerPersistence::kRecordSize, done));
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending));
  EXPECT_FLOAT_EQ(3.0f, p->GetPosition().x);
}

TEST_F(PlayerPersistenceTest, ACheckpointRecordLeavesThePlayerWhereHeIsAndTooLittleHealthIsRaised) {
  Player* p = MakePlayer({1.0f, 0.0f, 2.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  p->m_fMinPlayerRespawnHealth = 50.0f;
  Record saved{};
  persistence.PersistableStore(PlayerPersistence::kPersistKey, saved.data(), PlayerPersistence::kRecordSize);
  SetFlags(saved, PlayerPersistence::kFlagCheckpointReturn);
  SetFloat(saved, PlayerPersistence::kMatrixOffset + 48, 40.0f);
  SetFloat(saved, PlayerPersistence::kHealthOffset, 5.0f);
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, saved.data(),
                                             PlayerPersistence::kRecordSize, done));
  EXPECT_EQ(PlayerPersistence::kFlagCheckpointReturn, persistence.GetFlags());
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending));
  EXPECT_FLOAT_EQ(1.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(50.0f, p->GetHealth());
}

TEST_F(PlayerPersistenceTest, WithoutAPlayerNothingIsStoredAndARestoreKeepsOnlyTheFlags) {
  Record record{};
  record.fill(0xAB);
  persistence.PersistableStore(PlayerPersistence::kPersistKey, record.data(), PlayerPersistence::kRecordSize);
  for (unsigned char b : record) ASSERT_EQ(0xAB, b);
  SetFlags(record, PlayerPersistence::kFlagHiredCrew);
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, record.data(),
                                             PlayerPersistence::kRecordSize, done));
  EXPECT_EQ(PlayerPersistence::kFlagHiredCrew, persistence.GetFlags());
}

}  // namespace
}  // namespace playertest

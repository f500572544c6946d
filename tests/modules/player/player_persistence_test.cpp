// The player's saved record: stored from the player where he stands and
// given back by a teleport there with his health; records of other sizes,
// a checkpoint mission's record and a restore without a player.
#include "modules/player/player_persistence.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>
#include <cstring>

#include "foundation/image.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "player_test_support.h"
#include "writers/player_save_records_writer.h"

namespace playertest {
namespace {

using TULM::Modules::PlayerPersistence;
using TULM::Common::guid128_t;
using Record = std::array<unsigned char, PlayerPersistence::kRecordSize>;

// The tests share one pattern: a record is stored from a live player or built with the writer,
// then handed to PersistableRestore, and the player's state is compared with it. A restore that
// moves the player leaves a teleport pending, so a test has to run frames before it reads the new
// position. Every restore checked here returns true, even when the record is not taken, so the
// flags, the pending teleport and the health tell the two cases apart.
class PlayerPersistenceTest : public PlayerWorld {
 protected:
  // Steps frames until the pending flag clears. The limit of 1000 ends the loop if the teleport
  // never finishes; nothing is asserted here, so the checks that follow have to notice it.
  void RunOutTeleport(Player& p) {
    for (int ticks = 0; p.TestPlayerFlag(PF::TeleportPending) && ticks < 1000; ++ticks) Frame(p);
  }
  // The record is plain bytes with big-endian values, so the four bytes are copied out and
  // converted rather than read through a float pointer. The offset is not checked and must leave
  // four bytes within the record.
  static float FloatAt(const Record& r, std::uint32_t offset) {
    BE<float> be;
    std::memcpy(&be, r.data() + offset, 4);
    return be.get();
  }
  static void SetFloat(Record& r, std::uint32_t offset, float v) {
    const BE<float> be(v);
    std::memcpy(r.data() + offset, &be, 4);
  }
  // Replaces the whole flags word, so any flag the store had set is gone afterwards.
  static void SetFlags(Record& r, std::uint32_t flags) {
    const BE<std::uint32_t> be(flags);
    std::memcpy(r.data() + PlayerPersistence::kFlagsOffset, &be, 4);
  }

  // Keeps the flags of the last record it took. Each test gets a new fixture, which is why a test
  // can expect GetFlags to be 0 before anything was accepted.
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
  // A matrix row is four 4-byte words, so the fourth row starts at 3 * 16 = 48 and y and z follow
  // at 52 and 56.
  EXPECT_FLOAT_EQ(0.5f, FloatAt(saved, PlayerPersistence::kMatrixOffset + 52));
  EXPECT_FLOAT_EQ(-7.0f, FloatAt(saved, PlayerPersistence::kMatrixOffset + 56));
  EXPECT_FLOAT_EQ(80.0f, FloatAt(saved, PlayerPersistence::kHealthOffset));
  EXPECT_FLOAT_EQ(p->GetMaxHealth(), FloatAt(saved, PlayerPersistence::kMaxHealthOffset));

  // He walks off, is hurt and the charge runs down; the load brings it back.
  ZwMatrix away = *p->GetMatrix();
  away.pos = {20.0f, 0.0f, 9.0f};
  // This teleport is run to its end before the restore, so the movement checked later can only
  // come from the record.
  p->Teleport(away, TULM::Modules::TeleportOptions::kNoFade, nullptr);
  RunOutTeleport(*p);
  // Health and charge are moved off the stored 80 and 12.5, so finding those values again proves
  // they were read back.
  p->SetHealth(10.0f);
  p->m_responseCrewTimer = 0.0f;
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, saved.data(),
                                             PlayerPersistence::kRecordSize, done));
  RunOutTeleport(*p);
  EXPECT_FLOAT_EQ(3.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(-7.0f, p->GetPosition().z);
  EXPECT_FLOAT_EQ(80.0f, p->GetHealth());
  // The regeneration level is a field of its own in the record, so it is checked apart from the
  // health.
  EXPECT_FLOAT_EQ(80.0f, p->m_regenHealth);
  EXPECT_FLOAT_EQ(12.5f, p->m_responseCrewTimer);
}

TEST_F(PlayerPersistenceTest, RecordsOfAnotherSizeAreNeitherWrittenNorRead) {
  Player* p = MakePlayer({3.0f, 0.0f, -7.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  Record record{};
  record.fill(0xAB);
  // The sizes run from nothing at all up to one byte short of a full record, the nearest miss.
  for (std::uint32_t size : {0u, 4u, PlayerPersistence::kRecordSize - 1}) {
    persistence.PersistableStore(PlayerPersistence::kPersistKey, record.data(), size);
    // The buffer was filled with 0xAB beforehand, so even a partial write would show.
    for (unsigned char b : record) ASSERT_EQ(0xAB, b) << "a store of " << size << " bytes";
    EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, record.data(), size, done));
    EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending)) << "a restore of " << size << " bytes";
    // Had the flags been read from the 0xAB bytes they would be 0xABABABAB, so 0 shows that the
    // record was not looked at.
    EXPECT_EQ(0u, persistence.GetFlags());
  }
  // The size is right here but there is no data; this too must return true and leave the player
  // alone.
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
  // The record is given an x of 40 while the player stands at 1, so a position wrongly taken from
  // it would be seen.
  SetFloat(saved, PlayerPersistence::kMatrixOffset + 48, 40.0f);
  SetFloat(saved, PlayerPersistence::kHealthOffset, 5.0f);
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, saved.data(),
                                             PlayerPersistence::kRecordSize, done));
  EXPECT_EQ(PlayerPersistence::kFlagCheckpointReturn, persistence.GetFlags());
  EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending));
  EXPECT_FLOAT_EQ(1.0f, p->GetPosition().x);
  // The record's health of 5 lies below the respawn minimum of 50 set above, so the minimum is
  // what the player gets.
  EXPECT_FLOAT_EQ(50.0f, p->GetHealth());
}

TEST_F(PlayerPersistenceTest, WithoutAPlayerNothingIsStoredAndARestoreKeepsOnlyTheFlags) {
  Record record{};
  record.fill(0xAB);
  persistence.PersistableStore(PlayerPersistence::kPersistKey, record.data(), PlayerPersistence::kRecordSize);
  for (unsigned char b : record) ASSERT_EQ(0xAB, b);
  W::PlayerRecordDesc crew;
  crew.flags = PlayerPersistence::kFlagHiredCrew;
  const std::vector<std::uint8_t> valid = W::WritePlayerRecord(crew);
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, valid.data(),
                                             PlayerPersistence::kRecordSize, done));
  // The flags are kept even though there is no player to apply the rest of the record to.
  EXPECT_EQ(PlayerPersistence::kFlagHiredCrew, persistence.GetFlags());
}


// The crew member and the response team: without a member the id is zeroes
// whatever the buffer held; with one it is his id and flag bit 2, and a
// load asks for him again. A hired team saves the full charge; a mission's
// spawn matrix stands in for where the player is.
TEST_F(PlayerPersistenceTest, TheCrewMemberTheTeamsChargeAndTheSpawnMatrixAreSaved) {
  Player* p = MakePlayer({3.0f, 0.0f, -7.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  Record saved{};
  // The filler makes sure that the zeroes expected in the id were written by the store and were
  // not there already.
  saved.fill(0xAB);
  persistence.PersistableStore(PlayerPersistence::kPersistKey, saved.data(), PlayerPersistence::kRecordSize);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0, saved[PlayerPersistence::kHiredCrewOffset + i]) << i;
  // The flags word is big-endian, so its lowest bits are in byte 3.
  EXPECT_EQ(0u, saved[3] & PlayerPersistence::kFlagHiredCrew);

  auto member = std::make_unique<TULM::Modules::CombatNPC>(Bind(W::ChunkedPacketWriter("CombatNPC").Finish()));
  member->m_InstanceId = guid128_t(0x11, 0x22, 0x33, 0x44);
  member->HireCrew(false, false);
  p->SetPlayerFlag(PF::HasPrimaryCrew);
  // Checks the set-up: without a primary member the store would write a clear id and the
  // comparison below would fail for the wrong reason.
  ASSERT_EQ(member.get(), p->GetPrimaryHiredCrew());
  p->SetPlayerFlag(PF::ResponseCrewHired);
  // The running charge is 5 and the threshold 90, so a stored 90 shows that a hired team saves the
  // threshold and not the charge.
  p->m_ResponseTeamCrewThresholdTimer = 90.0f;
  p->m_responseCrewTimer = 5.0f;
  TULM::Modules::MissionManager missions(0, &alloc, 0);
  ZwMatrix spawn = *p->GetMatrix();
  // Differs from the player's own position (3, 0, -7) in every coordinate, so the record shows
  // which of the two was stored.
  spawn.pos = {-4.0f, 1.0f, 8.0f};
  missions.SetPlayerSpawnMatrix(&spawn);
  persistence.PersistableStore(PlayerPersistence::kPersistKey, saved.data(), PlayerPersistence::kRecordSize);
  W::PlayerRecordDesc expected;
  expected.flags = PlayerPersistence::kFlagHiredCrew;
  const ZwMatrix& m = spawn;
  // The fourth word of the first row is only a placeholder; the flags word is patched in once the
  // record is written.
  expected.matrix = {m.right.x, m.right.y, m.right.z, 0.0f, m.up.x, m.up.y, m.up.z, m.pad1,
                     m.at.x,    m.at.y,    m.at.z,    m.pad2, -4.0f, 1.0f,  8.0f,  m.pad3};
  expected.health = p->GetHealth();
  expected.regenHealth = p->m_regenHealth;
  expected.maxHealth = p->GetMaxHealth();
  expected.responseCrewTimer = 90.0f;
  expected.hiredCrew[0] = 0x11;
  expected.hiredCrew[1] = 0x22;
  expected.hiredCrew[2] = 0x33;
  expected.hiredCrew[3] = 0x44;
  std::vector<std::uint8_t> want = W::WritePlayerRecord(expected);
  // The matrix's flags word is the engine's own.
  const BE<std::uint32_t> flagsWord(m.flags);
  // The word lies 3 * 4 = 12 bytes into the matrix. It is copied as an integer, since passing it
  // as a float value would change its bits.
  std::memcpy(want.data() + PlayerPersistence::kMatrixOffset + 12, &flagsWord, 4);
  // Comparing the whole record also catches bytes written outside the fields set above.
  EXPECT_EQ(want, std::vector<std::uint8_t>(saved.begin(), saved.end()));

  // A load asks the id's manager for the member, for the player.
  TULM::Modules::NPCManager::s_lastCreateRequest = {};
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, saved.data(),
                                             PlayerPersistence::kRecordSize, done));
  EXPECT_EQ(guid128_t(0x11, 0x22, 0x33, 0x44), TULM::Modules::NPCManager::s_lastCreateRequest.id);
  EXPECT_EQ(TULM::Modules::kPriorityHigh, TULM::Modules::NPCManager::s_lastCreateRequest.priority);
  EXPECT_EQ(p, TULM::Modules::NPCManager::s_lastCreateRequest.requester);
  EXPECT_FLOAT_EQ(90.0f, p->m_responseCrewTimer);
  // A clear id, or one without flag bit 2, asks for nobody.
  for (std::uint32_t flags : {PlayerPersistence::kFlagHiredCrew, 0u}) {
    // Each pass lacks one of the two conditions: the first has the flag but a clear id, the second
    // an id ending in 5 but no flag.
    W::PlayerRecordDesc d;
    d.flags = flags;
    if (flags == 0) d.hiredCrew[3] = 5;
    const std::vector<std::uint8_t> r = W::WritePlayerRecord(d);
    // Cleared on each pass, or the requester left by the earlier load would still be there.
    TULM::Modules::NPCManager::s_lastCreateRequest = {};
    persistence.PersistableRestore(PlayerPersistence::kPersistKey, r.data(), PlayerPersistence::kRecordSize, done);
    EXPECT_EQ(nullptr, TULM::Modules::NPCManager::s_lastCreateRequest.requester) << flags;
  }
  missions.SetPlayerSpawnMatrix(nullptr);
}

// Records the restore refuses before anything changes: values that are not
// finite, a maximum health of zero or less, a matrix that is not a rotation;
// the fourth words are not taken, so garbage there is no reason to refuse.
TEST_F(PlayerPersistenceTest, RecordsThatCannotBeTakenLeaveThePlayerAsHeWas) {
  Player* p = MakePlayer({1.0f, 0.0f, 2.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Frame(*p);
  p->SetHealth(60.0f);
  const float maxHealth = p->GetMaxHealth();
  W::PlayerRecordDesc good;
  // Word 12 is the x of the fourth row. Position, health and maximum all differ from the player's,
  // so a record taken in part would show.
  good.matrix[12] = 30.0f;
  good.health = 75.0f;
  good.maxHealth = 150.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Bad {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture; NaN and infinity are passed in as
    // arguments instead.
    void (*change)(W::PlayerRecordDesc&, float, float);
  };
  // Each entry spoils a single aspect of a good record. The scaled axis is off by 0.01, ten times
  // the tolerance. The skewed one keeps a length of about 1.00005, so a check of lengths alone
  // would let it through; only its angle to the second axis gives it away.
  const Bad bad[] = {
      {"health NaN", [](W::PlayerRecordDesc& d, float n, float) { d.health = n; }},
      {"regen health infinite", [](W::PlayerRecordDesc& d, float, float i) { d.regenHealth = i; }},
      {"max health NaN", [](W::PlayerRecordDesc& d, float n, float) { d.maxHealth = n; }},
      {"max health 0", [](W::PlayerRecordDesc& d, float, float) { d.maxHealth = 0.0f; }},
      {"max health below 0", [](W::PlayerRecordDesc& d, float, float) { d.maxHealth = -5.0f; }},
      {"charge infinite", [](W::PlayerRecordDesc& d, float, float i) { d.responseCrewTimer = -i; }},
      {"hire time NaN", [](W::PlayerRecordDesc& d, float n, float) { d.responseCrewHireTimeTotal = n; }},
      {"position infinite", [](W::PlayerRecordDesc& d, float, float i) { d.matrix[13] = i; }},
      {"axis NaN", [](W::PlayerRecordDesc& d, float n, float) { d.matrix[5] = n; }},
      {"axis scaled", [](W::PlayerRecordDesc& d, float, float) { d.matrix[0] = 1.01f; }},
      {"axes skewed", [](W::PlayerRecordDesc& d, float, float) { d.matrix[1] = 0.01f; }},
      {"all zero", [](W::PlayerRecordDesc& d, float, float) { d.matrix.fill(0.0f); }},
  };
  for (const Bad& b : bad) {
    // A fresh copy for each case keeps the faults from adding up.
    W::PlayerRecordDesc d = good;
    // With this flag set in the record, GetFlags returning 0 shows that the refusal comes before
    // the flags are kept.
    d.flags = PlayerPersistence::kFlagHiredCrew;
    b.change(d, nan, inf);
    const std::vector<std::uint8_t> r = W::WritePlayerRecord(d);
    EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, r.data(),
                                               PlayerPersistence::kRecordSize, done));
    EXPECT_EQ(0u, persistence.GetFlags()) << b.what;
    EXPECT_FALSE(p->TestPlayerFlag(PF::TeleportPending)) << b.what;
    EXPECT_FLOAT_EQ(60.0f, p->GetHealth()) << b.what;
    EXPECT_FLOAT_EQ(maxHealth, p->GetMaxHealth()) << b.what;
  }
  // Within 1e-3 of a rotation, with garbage in the fourth words: taken.
  W::PlayerRecordDesc d = good;
  // Off by 0.0004, which is within the tolerance, unlike the 1.01 refused above.
  d.matrix[0] = 1.0004f;
  d.matrix[3] = 7.0f;
  d.matrix[7] = nan;
  d.matrix[11] = inf;
  d.matrix[15] = -3.0f;
  const std::vector<std::uint8_t> r = W::WritePlayerRecord(d);
  EXPECT_TRUE(persistence.PersistableRestore(PlayerPersistence::kPersistKey, r.data(),
                                             PlayerPersistence::kRecordSize, done));
  RunOutTeleport(*p);
  EXPECT_FLOAT_EQ(30.0f, p->GetPosition().x);
  EXPECT_FLOAT_EQ(75.0f, p->GetHealth());
  EXPECT_FLOAT_EQ(150.0f, p->GetMaxHealth());
  // The record had NaN in this word (7) and -3 in the last (15); the finite value here and the 1
  // below show that neither reached the player's matrix.
  EXPECT_TRUE(std::isfinite(p->GetMatrix()->pad1));
  EXPECT_FLOAT_EQ(1.0f, p->GetMatrix()->pad3);
}

}  // namespace
}  // namespace playertest

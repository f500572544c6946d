// The UI's saved state: defaults, the seven options and what they steer,
// clothing statuses, the family tree, the pseudo-rank table, and the
// 1116-byte block stored and restored under both keys, with damaged blocks.
#include "system/ui/ui_game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "modules/camera/game_cameras.h"
#include "platform/sarncore/remote_pad.h"

namespace {

using namespace TULM::UI;
namespace B = UIGameDataBlock;
using TULM::Framework::PersistableRegistry;

// Each test gets its own registry and its own data object. The object takes no registry argument,
// yet the registry finds it afterwards, so the registry must exist before the object is built.
class UIGameDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sensitivity option writes this global, so its value is kept here and put back in
    // TearDown; otherwise one test's setting would leak into the next.
    m_savedFrames = SarnInput::RvlPad::NumberOfFramesAverage;
    registry = new PersistableRegistry(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 4);
    data = new UIPersistableGameData;
  }
  void TearDown() override {
    // The object goes before the registry because its destructor takes its keys out of the
    // registry. A test may already have deleted it, which is harmless as long as the pointer was
    // set to null.
    delete data;
    delete registry;
    SarnInput::RvlPad::NumberOfFramesAverage = m_savedFrames;
    TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation = false;
    TULM::Modules::CollisionCamera::m_InvertPitchStickInterpretation = false;
  }
  // The buffer is filled with 0xEE first, so a byte that the store skips stays recognisable. The
  // constant fill also lets two blocks be compared whole, skipped bytes included.
  std::vector<std::uint8_t> Store(std::uint32_t key) {
    std::vector<std::uint8_t> block(data->PersistableGetSize(key), 0xEE);
    data->PersistableStore(key, block.data(), static_cast<std::uint32_t>(block.size()));
    return block;
  }
  // The result is what PersistableRestore returns. The event is a local that the call needs as an
  // argument; no test looks at it.
  bool Restore(std::uint32_t key, const std::vector<std::uint8_t>& block) {
    PXD::CEventId done;
    return data->PersistableRestore(key, block.data(), static_cast<std::uint32_t>(block.size()), done);
  }

  PersistableRegistry* registry = nullptr;
  UIPersistableGameData* data = nullptr;
  unsigned m_savedFrames = 0;
};

TEST_F(UIGameDataTest, AFreshObjectHasTheDefaultOptionsAndIsRegisteredUnderBothKeys) {
  // Options 0 to 2 read 1 and option 6 reads 0 while no option bit is set, because the bits for
  // the first three record the switched-off state.
  EXPECT_EQ(data->GetGameOptionImpl(0), 1);
  EXPECT_EQ(data->GetGameOptionImpl(1), 1);
  EXPECT_EQ(data->GetGameOptionImpl(2), 1);
  EXPECT_EQ(data->GetGameOptionImpl(6), 0);
  EXPECT_EQ(data->GetGameOptionImpl(4), 10);
  EXPECT_EQ(data->GetGameOptionImpl(5), 10);
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Name");
  EXPECT_EQ(data->m_MapMarkerVisibility, 0xFF);
  // FindPersistable also hands back the mask registered with the key, and the two keys carry
  // different masks, 1 and 7.
  std::uint32_t mask = 0;
  EXPECT_EQ(registry->FindPersistable(UIPersistableGameData::kCheckpointKey, mask), data);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(registry->FindPersistable(UIPersistableGameData::kSaveKey, mask), data);
  EXPECT_EQ(mask, 7u);
  EXPECT_EQ(data->PersistableGetSize(UIPersistableGameData::kSaveKey), 1116u);
  delete data;
  // Null keeps TearDown from deleting the object a second time.
  data = nullptr;
  EXPECT_EQ(registry->GetPersistableCount(), 0u) << "the destructor unregisters both keys";
}

TEST_F(UIGameDataTest, OptionsReachTheSystemsTheySteer) {
  // Sensitivity runs against the frame average: frames = (10 - level) * 4. Level 10 gives 0 frames
  // and level 4 gives 24. m_DPDSensitivity holds the frame count, and the getter converts it back
  // to the level.
  data->SetGameOptionImpl(3, 10);
  EXPECT_EQ(SarnInput::RvlPad::NumberOfFramesAverage, 0u);
  EXPECT_EQ(data->GetGameOptionImpl(3), 10);
  data->SetGameOptionImpl(3, 4);
  EXPECT_EQ(SarnInput::RvlPad::NumberOfFramesAverage, 24u);
  EXPECT_EQ(data->m_DPDSensitivity, 24);
  EXPECT_EQ(data->GetGameOptionImpl(3), 4);

  data->SetGameOptionImpl(0, 0);
  EXPECT_FALSE(TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation);
  EXPECT_EQ(data->GetGameOptionImpl(0), 0);
  // Any nonzero value counts as on, so 5 reads back as 1.
  data->SetGameOptionImpl(0, 5);
  EXPECT_TRUE(TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation);
  EXPECT_EQ(data->GetGameOptionImpl(0), 1);
  data->SetGameOptionImpl(1, 1);
  EXPECT_TRUE(TULM::Modules::CollisionCamera::m_InvertPitchStickInterpretation);
  data->SetGameOptionImpl(2, 0);  // no player: only the bit
  EXPECT_EQ(data->GetGameOptionImpl(2), 0);
  data->SetSubtitleVisibility(true);
  EXPECT_TRUE(data->GetSubtitleVisibility());
  // Yaw and pitch are inverted at this point, which leaves their bits clear. What remains is the
  // subtitle bit, set when on, and the rumble bit, set when off.
  EXPECT_EQ(data->m_OptionsBits, UIPersistableGameData::kSubtitlesOn | UIPersistableGameData::kRumbleOff);
  data->SetGameOptionImpl(4, 3);
  data->SetGameOptionImpl(5, 7);
  EXPECT_EQ(data->GetGameOptionImpl(4), 3);
  EXPECT_EQ(data->GetGameOptionImpl(5), 7);

  const std::uint8_t bits = data->m_OptionsBits;
  // The index is signed, so -1 is tried along with the first index past the end and a distant one.
  for (int index : {-1, 7, 100}) {
    data->SetGameOptionImpl(index, 0);
    EXPECT_EQ(data->GetGameOptionImpl(index), 0) << index;
  }
  EXPECT_EQ(data->m_OptionsBits, bits) << "indices outside 0-6 change nothing";
}

TEST_F(UIGameDataTest, ClothingStatusesNeverGoDown) {
  // A status is replaced only by a higher one, in the order Locked, Unlocked, Purchased. Setting
  // Unlocked after Purchased is therefore ignored, while Locked to Unlocked goes through.
  data->SetClothingItemStatus("hat", kCIS_Purchased);
  data->SetClothingItemStatus("hat", kCIS_Unlocked);
  EXPECT_EQ(data->GetClothingItemStatus("hat"), kCIS_Purchased);
  data->SetClothingItemStatus("coat", kCIS_Locked);
  data->SetClothingItemStatus("coat", kCIS_Unlocked);
  EXPECT_EQ(data->GetClothingItemStatus("coat"), kCIS_Unlocked);
  EXPECT_EQ(data->GetClothingItemStatus("shoes"), kCIS_Unknown);
  // Asking for "shoes" must not add an entry, so the count stays at the two items that were set.
  EXPECT_EQ(data->GetNumClothingItems(), 2u);
}

TEST_F(UIGameDataTest, MarkingTheCurrentFamilyTreeTargetDoneResetsTheTarget) {
  // The target is an index and the status is a bit mask over the same indices. Marking 2 and 3
  // gives 0x4 | 0x8 = 0xC, and the target falls back to 0 only when its own index is marked.
  data->m_FamilyTreeCurrentTarget = 3;
  data->SetFamilyTreeStatus(2, true);
  EXPECT_EQ(data->m_FamilyTreeCurrentTarget, 3u);
  data->SetFamilyTreeStatus(3, true);
  EXPECT_EQ(data->m_FamilyTreeCurrentTarget, 0u);
  EXPECT_EQ(data->m_FamilyTreeStatus, 0xCu);
  data->SetFamilyTreeStatus(2, false);
  EXPECT_EQ(data->m_FamilyTreeStatus, 0x8u);
  data->SetFamilyTreeStatus(40, true);  // no such bit
  EXPECT_EQ(data->m_FamilyTreeStatus, 0x8u);
}

TEST(UIPseudoRank, TheTableInBothDirections) {
  struct Row {
    unsigned gameRank;
    float enforcer, donNyc;
    unsigned pseudo;
  };
  // A score matters at one rank each: enforcer turns rank 0 into 7, and donNyc turns rank 5 into
  // 6. Rank 1 with both scores set stays 1, and ranks above 5 give 0.
  const Row rows[] = {
      {0, 0.0f, 0.0f, 0}, {0, 1.0f, 0.0f, 7}, {1, 1.0f, 1.0f, 1}, {2, 0.0f, 0.0f, 2}, {3, 0.0f, 0.0f, 3},
      {4, 0.0f, 0.0f, 4}, {5, 0.0f, 0.0f, 5}, {5, 0.0f, 2.0f, 6}, {6, 1.0f, 1.0f, 0}, {99, 0.0f, 0.0f, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ConvertGameRankToUIPseudoRank(row.gameRank, row.enforcer, row.donNyc), row.pseudo) << row.gameRank;
  }
  // The way back folds the two extra pseudo-ranks into their base ranks, 6 into 5 and 7 into 0, so
  // a round trip through the game rank loses the distinction. Pseudo-rank 8 is out of range and
  // gives 0.
  const unsigned back[] = {0, 1, 2, 3, 4, 5, 5, 0, 0};
  for (unsigned pseudo = 0; pseudo < 9; ++pseudo) EXPECT_EQ(ConvertUIPseudoRankToGameRank(pseudo), back[pseudo]);
  EXPECT_STREQ(UIGetPseudoRankName(6), "{$pause_rank_07_don_nyc}");
  EXPECT_STREQ(UIGetPseudoRankName(7), "{$pause_rank_08_enforcer}");
  // An out-of-range number gets the 06 label here, whereas the conversions fall back to 0.
  EXPECT_STREQ(UIGetPseudoRankName(200), "{$pause_rank_06_consigliere}");
  EXPECT_EQ(ConvertGameRankToUIPseudoRank(0u), 0u) << "without a score keeper the scores read 0";
}

TEST_F(UIGameDataTest, TheBlockStoresAndRestoresUnderBothKeys) {
  // The values set here differ from the defaults, so a field that a restore skips shows up in the
  // checks further down.
  data->SetClothingItemStatus("b", kCIS_Locked);
  data->SetClothingItemStatus("a", kCIS_Purchased);
  data->SetPlayerName("Vito");
  data->m_PlayerUIPseudoRank = 6;
  data->SetGameOptionImpl(6, 1);
  data->SetGameOptionImpl(0, 0);
  data->SetGameOptionImpl(4, 4);
  data->SetGameOptionImpl(5, 2);
  // Level 8 gives (10 - 8) * 4 = 8 frames, so the level and the frame count are the same number
  // here.
  data->SetGameOptionImpl(3, 8);
  data->SetPlayerSettableBlip(true, 12.5f, -3.0f);
  data->m_FamilyTreeStatus = 0x15;
  data->m_FamilyTreeCurrentTarget = 7;

  const std::vector<std::uint8_t> block = Store(UIPersistableGameData::kSaveKey);
  ASSERT_EQ(block.size(), 1116u);
  EXPECT_EQ(KZ::Endian::big_get(&block[B::kClothingCount], 4), 2u);
  const std::uint32_t ha = TULM::Common::HashString_SDBM("a"), hb = TULM::Common::HashString_SDBM("b");
  EXPECT_EQ(KZ::Endian::big_get(&block[4], 4), ha < hb ? ha : hb) << "records in key order";
  // Records are 8 bytes each, a key and then a status, starting at offset 4. Two are in use, so
  // the third starts at 4 + 2 * 8 = 20.
  EXPECT_EQ(KZ::Endian::big_get(&block[4 + 16], 4), 0u) << "unused records zero";
  EXPECT_STREQ(reinterpret_cast<const char*>(&block[B::kName]), "Vito");
  EXPECT_EQ(block[B::kPseudoRank], 6);
  EXPECT_EQ(block[B::kOptionBits], UIPersistableGameData::kSubtitlesOn | UIPersistableGameData::kYawNotInverted);
  EXPECT_EQ(block[B::kMusicVolume], 4);
  EXPECT_EQ(block[B::kEffectsVolume], 2);
  EXPECT_EQ(block[B::kSensitivity], 8);
  EXPECT_EQ(block[B::kMarkerVisible], 1);
  EXPECT_EQ(block[B::kCheckpoint], 0) << "no save-point manager";
  EXPECT_EQ(block[1099], 0xEE) << "the padding byte is not written";
  EXPECT_EQ(KZ::Endian::big_get(&block[B::kFamilyTreeStatus], 4), 0x15u);
  EXPECT_EQ(KZ::Endian::big_get(&block[B::kFamilyTreeTarget], 4), 7u);
  EXPECT_EQ(Store(UIPersistableGameData::kCheckpointKey), block) << "the same block under both keys";

  // A fresh object takes everything from a save block.
  delete data;
  data = new UIPersistableGameData;
  // The global outlives the deleted object and still holds 8. Clearing it proves that the 8
  // checked below comes from the block.
  SarnInput::RvlPad::NumberOfFramesAverage = 0;
  EXPECT_TRUE(Restore(UIPersistableGameData::kSaveKey, block));
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Vito");
  EXPECT_EQ(data->GetClothingItemStatus("a"), kCIS_Purchased);
  EXPECT_EQ(data->GetClothingItemStatus("b"), kCIS_Locked);
  // The block holds pseudo-rank 6, which converts to game rank 5.
  EXPECT_EQ(data->GetPlayerRank(), 5);
  EXPECT_EQ(data->GetGameOptionImpl(0), 0);
  EXPECT_EQ(data->GetGameOptionImpl(4), 4);
  EXPECT_EQ(data->GetGameOptionImpl(5), 2);
  EXPECT_TRUE(data->GetSubtitleVisibility());
  EXPECT_EQ(SarnInput::RvlPad::NumberOfFramesAverage, 8u);
  EXPECT_TRUE(data->m_IsPlayerSettableBlipVisible);
  EXPECT_EQ(data->m_PlayerSettableBlipPosX, 12.5f);
  EXPECT_EQ(data->m_PlayerSettableBlipPosZ, -3.0f);
  EXPECT_EQ(data->m_FamilyTreeStatus, 0x15u);
  EXPECT_EQ(data->m_FamilyTreeCurrentTarget, 7u);
  EXPECT_EQ(Store(UIPersistableGameData::kSaveKey), block);

  // The checkpoint key keeps the current options whatever the block says.
  delete data;
  data = new UIPersistableGameData;
  EXPECT_TRUE(Restore(UIPersistableGameData::kCheckpointKey, block));
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Vito");
  // The block carries 0 for this option and 4 for the music volume; the new object's defaults of 1
  // and 10 survive, while the name and family tree are taken over.
  EXPECT_EQ(data->GetGameOptionImpl(0), 1);
  EXPECT_EQ(data->GetGameOptionImpl(4), 10);
  EXPECT_FALSE(data->GetSubtitleVisibility());
  EXPECT_EQ(data->m_FamilyTreeStatus, 0x15u);
}

TEST_F(UIGameDataTest, ACheckpointByteOfOneKeepsTheOptionsButRestoresTheRest) {
  data->SetPlayerName("Tom");
  data->SetGameOptionImpl(4, 1);
  data->SetClothingItemStatus("hat", kCIS_Unlocked);
  std::vector<std::uint8_t> block = Store(UIPersistableGameData::kSaveKey);
  // This byte inside the block has the same effect on the options as the checkpoint key, even
  // though the block is restored under the save key.
  block[B::kCheckpoint] = 1;
  delete data;
  data = new UIPersistableGameData;
  EXPECT_TRUE(Restore(UIPersistableGameData::kSaveKey, block));
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Tom");
  EXPECT_EQ(data->GetClothingItemStatus("hat"), kCIS_Unlocked);
  EXPECT_EQ(data->GetGameOptionImpl(4), 10);
}

TEST_F(UIGameDataTest, ARestoreWithoutDataOrForAnotherKeyOnlyResets) {
  data->SetClothingItemStatus("hat", kCIS_Unlocked);
  data->m_FamilyTreeStatus = 3;
  data->SetPlayerSettableBlip(true, 1.0f, 2.0f);
  PXD::CEventId done;
  // A restore without data still succeeds. It clears the clothing, the family tree and the blip,
  // but leaves the player name alone, as the "Kept" checks below show.
  EXPECT_TRUE(data->PersistableRestore(UIPersistableGameData::kSaveKey, nullptr, 0, done));
  EXPECT_EQ(data->GetNumClothingItems(), 0u);
  EXPECT_EQ(data->m_FamilyTreeStatus, 0u);
  EXPECT_FALSE(data->m_IsPlayerSettableBlipVisible);
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Name");
  data->SetPlayerName("Kept");
  const std::vector<std::uint8_t> block = Store(UIPersistableGameData::kSaveKey);
  EXPECT_TRUE(Restore(0x12345678, block));
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Kept") << "an unknown key reads nothing";
  const std::vector<std::uint8_t> shorter(block.begin(), block.begin() + 100);
  EXPECT_TRUE(Restore(UIPersistableGameData::kSaveKey, shorter));
  EXPECT_STREQ(data->GetPlayerName().c_str(), "Kept") << "a short block reads nothing";
}

TEST_F(UIGameDataTest, ADamagedBlockReadsAtMost128RecordsAndANameWithinItsField) {
  std::vector<std::uint8_t> block = Store(UIPersistableGameData::kSaveKey);
  // The count is far beyond what the block can hold, so the reader has to cap it rather than trust
  // it.
  KZ::Endian::big_put(&block[B::kClothingCount], 100000, 4);
  for (std::uint32_t i = 0; i < B::kMaxClothing; ++i) {
    // Keys run from 1 upward without repeats, so no two records merge in the map and the entry
    // count equals the number of records read.
    KZ::Endian::big_put(&block[4 + i * 8], i + 1, 4);
    KZ::Endian::big_put(&block[8 + i * 8], i % 9, 4);  // statuses above 3 read 0
  }
  std::memset(&block[B::kName], 'x', B::kNameSize);  // no terminator
  EXPECT_TRUE(Restore(UIPersistableGameData::kSaveKey, block));
  EXPECT_EQ(data->GetNumClothingItems(), 128u);
  // Key i + 1 carries status i % 9: key 5 has status 4, which is out of range and becomes Unknown,
  // while key 4 has status 3, Purchased.
  EXPECT_EQ(data->m_clothingMgr.find(5)->second, kCIS_Unknown);
  EXPECT_EQ(data->m_clothingMgr.find(4)->second, kCIS_Purchased);
  EXPECT_EQ(data->GetPlayerName().length(), 63u);
  // Storing again shows that the repaired state is what gets written: the capped count, and a name
  // of 63 characters with its terminator in the 64th byte.
  const std::vector<std::uint8_t> again = Store(UIPersistableGameData::kSaveKey);
  EXPECT_EQ(KZ::Endian::big_get(&again[B::kClothingCount], 4), 128u);
  EXPECT_EQ(again[B::kName + 63], 0) << "the stored name stays terminated";
}

TEST_F(UIGameDataTest, AMovieNameLongerThan63CharactersIsCut) {
  const std::string longName(100, 'n');
  data->SetPlayerName(longName.c_str());
  EXPECT_EQ(data->GetPlayerName().length(), 63u);
  // A null name is accepted and leaves an empty string, not the previous name.
  data->SetPlayerName(nullptr);
  EXPECT_STREQ(data->GetPlayerName().c_str(), "");
}

}  // namespace

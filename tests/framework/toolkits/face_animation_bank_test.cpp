// Chatter face-animation banks hooked up to every character they belong to
// and unhooked again, through the character-control data manager.
#include "framework/toolkits/face_animation_bank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/stream.h"
#include "foundation/hash.h"
#include "framework/modules/animation/wqt_data_manager.h"
#include "writers/character_control_writer.h"
#include "../modules/malloc_allocator.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Framework::Animation::HookupFaceAnimationBankToAllCharacters;
using TULM::Framework::Animation::UnloadFaceAnimationBank;
using TULM::Framework::Animation::WQTDataManager;

using MallocAllocator = qmtest::MallocAllocator;

const guid128_t kHero(0x4E1, 0, 0, 0);
const guid128_t kGuard(0x6A2, 0, 0, 0);

// The fixture owns all the bytes that streams and bank pointers refer to. TearDown runs before the
// members are destroyed, so those bytes are still there while the characters are unloaded.
class FaceBanks : public ::testing::Test {
 protected:
  void SetUp() override { data = std::make_unique<WQTDataManager>(&alloc, 16, 16); }
  void TearDown() override {
    // Character() pushes to ids and characters once per call, so the same index gives a character
    // and the id it was loaded under.
    for (std::size_t i = 0; i < characters.size(); ++i) {
      PXD::CResourceHandler::CResourceUnloadInfo u;
      const guid128_t id = ids[i];
      u.m_pGUID = &id;
      u.m_typeID = ChrCntl_ChrInfo_s::kTypeId;
      u.m_pData = characters[i];
      data->UnloadResource(u);
    }
    // The manager goes only after its characters have been unloaded through it, and the load infos
    // give up their resource data last.
    data.reset();
    for (auto& info : infos) info->ReleaseResourceData();
  }
  ChrCntl_ChrInfo_s* Character(const guid128_t& id) {
    quillmoor::writers::CharacterRecordContents c;
    c.nameID = id;
    images.push_back(quillmoor::writers::WriteCharacterRecord(c));
    streams.push_back(std::make_unique<ZwStream>());
    ZwStream& s = *streams.back();
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(images.back().size());
    // The stream points into the image's heap buffer. Later growth of images moves the inner
    // vectors but not their buffers, so this address stays good.
    s.Type.memory.memBlock = images.back().data();
    ids.push_back(id);
    infos.push_back(std::make_unique<PXD::CResourceHandler::CResourceLoadInfo>());
    auto& info = *infos.back();
    info.m_pGUID = &ids.back();
    info.m_typeID = ChrCntl_ChrInfo_s::kTypeId;
    info.m_pStream = &s;
    info.m_dataSize = s.Type.memory.nSize;
    auto* character = static_cast<ChrCntl_ChrInfo_s*>(data->LoadResource(info));
    EXPECT_NE(character, nullptr);
    characters.push_back(character);
    return character;
  }
  // A chatter bank as the voice-over system holds it: bytes of its own,
  // fixed up (with its one state "chatter") when it is of the right version.
  ChrCntl_MotionBankHeader_s* Bank(const guid128_t& owner, std::int32_t version = 9) {
    quillmoor::writers::MotionBankContents c;
    c.version = version;
    c.chrInfoNameID = owner;
    c.states = {{"chatter", {}}};
    banks.push_back(quillmoor::writers::WriteMotionBank(c));
    auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(banks.back().data());
    // The bank is returned whether or not the check passes, so a test can also hand over one whose
    // pointers were never hooked up.
    if (ChrCntl_Motion_CheckBank(bank, banks.back().size())) ChrCntl_Motion_HookUpBankPointers(bank);
    return bank;
  }
  // Tells attachment by its effect: the character record is written without a "chatter" state, so
  // the state id is valid only while a bank supplies it. The result is 1 or 0, not a count of
  // banks.
  static int Attached(const ChrCntl_ChrInfo_s* c) {
    return KZ::WQT::Character_IsValidStateId(c, static_cast<int>(TULM::Common::HashString_SDBM("chatter"))) ? 1 : 0;
  }

  // Declared before data, so it is destroyed after it and the manager never outlives its
  // allocator.
  MallocAllocator alloc;
  std::unique_ptr<WQTDataManager> data;
  std::vector<std::vector<std::uint8_t>> images, banks;
  std::vector<std::unique_ptr<ZwStream>> streams;
  // A deque keeps references to its elements valid on push_back; a vector could reallocate and
  // leave the m_pGUID of earlier load infos dangling.
  std::deque<guid128_t> ids;  // load infos point at them
  std::vector<std::unique_ptr<PXD::CResourceHandler::CResourceLoadInfo>> infos;
  std::vector<ChrCntl_ChrInfo_s*> characters;
};

TEST_F(FaceBanks, ABankOfVersionNineJoinsItsCharactersAndLeavesThemAgain) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  // A second character with another id shows that the hookup goes by the bank's owner id and does
  // not reach everyone loaded.
  ChrCntl_ChrInfo_s* guard = Character(kGuard);
  ChrCntl_MotionBankHeader_s* chatter = Bank(kHero);
  EXPECT_TRUE(HookupFaceAnimationBankToAllCharacters(chatter));
  EXPECT_EQ(Attached(hero), 1);
  EXPECT_EQ(Attached(guard), 0);
  EXPECT_EQ(data->GetBanks().Size(), 0u);  // attached without a record
  EXPECT_TRUE(UnloadFaceAnimationBank(chatter));
  EXPECT_EQ(Attached(hero), 0);

  // Nobody it belongs to: nothing attached, false.
  EXPECT_FALSE(HookupFaceAnimationBankToAllCharacters(Bank(guid128_t(0x999, 0, 0, 0))));
}

TEST_F(FaceBanks, OtherVersionsAndNullAreRefused) {
  // The hero matches the bank's owner id, so the false result below comes from version 8 and not
  // from a lack of characters to join.
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  EXPECT_FALSE(HookupFaceAnimationBankToAllCharacters(Bank(kHero, 8)));
  EXPECT_EQ(Attached(hero), 0);
  EXPECT_FALSE(HookupFaceAnimationBankToAllCharacters(nullptr));
  EXPECT_FALSE(UnloadFaceAnimationBank(nullptr));
}

}  // namespace

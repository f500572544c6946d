// The character-control data manager over writer-made banks and character
// records handed to it as the resource manager does.
#include "framework/modules/animation/wqt_data_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/stream.h"
#include "writers/character_control_writer.h"
#include "../malloc_allocator.h"

namespace {

using quillmoor::writers::CharacterRecordContents;
using quillmoor::writers::MotionBankContents;
using TULM::Common::guid128_t;
using TULM::Framework::Animation::Animation;
using TULM::Framework::Animation::WQTDataManager;

using MallocAllocator = qmtest::MallocAllocator;

const guid128_t kHero(0x4E1, 0, 0, 0);
const guid128_t kGuard(0x6A2, 0, 0, 0);

class WqtData : public ::testing::Test {
 protected:
  void SetUp() override { mgr = std::make_unique<WQTDataManager>(&alloc, 128, 128); }
  void TearDown() override {
    // The manager's destructor detaches nothing: unload the characters still
    // loaded so that their run-time tables go with them.
    while (mgr->GetCharacters().Size() > 0) {
      ChrCntl_ChrInfo_s* c = mgr->GetCharacters()[0];
      Unload(ChrCntl_ChrInfo_s::kTypeId, guid128_t(TULM::Common::kClear), c);
    }
    mgr.reset();
    for (auto& l : loads) l->info.ReleaseResourceData();
  }

  struct Loaded {
    std::vector<std::uint8_t> bytes;
    guid128_t id;
    ZwStream stream{};
    PXD::CResourceHandler::CResourceLoadInfo info;
    void* data = nullptr;
  };

  void* Load(std::uint32_t type, const guid128_t& id, std::vector<std::uint8_t> bytes) {
    loads.push_back(std::make_unique<Loaded>());
    Loaded& l = *loads.back();
    l.bytes = std::move(bytes);
    l.id = id;
    l.stream.type = zwSTREAMMEMORY;
    l.stream.accessType = zwSTREAMREAD;
    l.stream.Type.memory.nSize = static_cast<std::uint32_t>(l.bytes.size());
    l.stream.Type.memory.memBlock = l.bytes.data();
    l.info.m_pGUID = &l.id;
    l.info.m_typeID = type;
    l.info.m_pStream = &l.stream;
    l.info.m_dataSize = static_cast<std::uint32_t>(l.bytes.size());
    l.data = mgr->LoadResource(l.info);
    return l.data;
  }
  void Unload(std::uint32_t type, const guid128_t& id, void* data) {
    PXD::CResourceHandler::CResourceUnloadInfo u;
    u.m_pGUID = &id;
    u.m_typeID = type;
    u.m_pData = data;
    mgr->UnloadResource(u);
  }
  ChrCntl_MotionBankHeader_s* Bank(const guid128_t& id, const guid128_t& owner, std::uint32_t vars = 2,
                                   std::uint32_t source = 0) {
    MotionBankContents c;
    c.chrInfoNameID = owner;
    c.maxInstVars = vars;
    c.sourceCharNameId = source;
    c.body = {0, 0, 0, 40};
    c.relocatedWords = {3};
    return static_cast<ChrCntl_MotionBankHeader_s*>(Load(ChrCntl_MotionBankHeader_s::kTypeId, id, quillmoor::writers::WriteMotionBank(c)));
  }
  ChrCntl_ChrInfo_s* Character(const guid128_t& id, std::vector<std::uint32_t> containers = {}) {
    CharacterRecordContents c;
    c.nameID = id;
    c.referencedContainerIds = std::move(containers);
    return static_cast<ChrCntl_ChrInfo_s*>(Load(ChrCntl_ChrInfo_s::kTypeId, id, quillmoor::writers::WriteCharacterRecord(c)));
  }
  static std::vector<const ChrCntl_MotionBankHeader_s*> Attached(const ChrCntl_ChrInfo_s* c) {
    std::vector<const ChrCntl_MotionBankHeader_s*> out;
    for (int i = 0; i < KZ::WQT::Character_GetNumAttachedBanks(c); ++i) out.push_back(KZ::WQT::Character_GetAttachedBank(c, i));
    return out;
  }

  MallocAllocator alloc;
  std::unique_ptr<WQTDataManager> mgr;
  std::deque<std::unique_ptr<Loaded>> loads;
};

TEST_F(WqtData, BanksAndCharactersAttachInEitherLoadOrder) {
  // Bank first, then its character.
  ChrCntl_MotionBankHeader_s* early = Bank(guid128_t(1, 10, 10, 10), kHero);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->maxInstVars, 2u);
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  ASSERT_NE(hero, nullptr);
  // Character first, then a bank of its own and one it refers to as a container.
  ChrCntl_MotionBankHeader_s* late = Bank(guid128_t(1, 11, 11, 11), kHero);
  ChrCntl_MotionBankHeader_s* shared = Bank(guid128_t(1, 12, 12, 12), kGuard, 2, 0xC0DE);
  ChrCntl_ChrInfo_s* guard = Character(kGuard);
  ChrCntl_ChrInfo_s* rookie = Character(guid128_t(0x777, 0, 0, 0), {0xC0DE});
  EXPECT_EQ(Attached(hero), (std::vector<const ChrCntl_MotionBankHeader_s*>{early, late}));
  EXPECT_EQ(Attached(guard), (std::vector<const ChrCntl_MotionBankHeader_s*>{shared}));
  EXPECT_EQ(Attached(rookie), (std::vector<const ChrCntl_MotionBankHeader_s*>{shared})) << "by container id";
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 1u);
  EXPECT_EQ(mgr->GetBanks()[2].m_linkedChars.Size(), 2u);
  // The relocation table turned the bank's offset word into a reference.
  auto* ref = reinterpret_cast<ImageRef<std::uint8_t>*>(reinterpret_cast<std::uint8_t*>(late) + 48);
  EXPECT_EQ(ref->get(), reinterpret_cast<std::uint8_t*>(late) + 40);

  Unload(ChrCntl_ChrInfo_s::kTypeId, kHero, hero);
  EXPECT_EQ(mgr->GetCharacters().Size(), 2u);
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 0u);
  EXPECT_EQ(Attached(hero).size(), 0u);
}

TEST_F(WqtData, RefusedRecordsAreReleasedAndNotRecorded) {
  MotionBankContents bank;
  bank.version = 8;
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 4), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  CharacterRecordContents rcb;
  rcb.version = 21;
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, kHero, quillmoor::writers::WriteCharacterRecord(rcb)), nullptr);
  // Short blocks, a relocation entry outside the bank, a container list past the end, tables off their
  // alignment.
  bank.version = 9;
  std::vector<std::uint8_t> shortBank = quillmoor::writers::WriteMotionBank(bank);
  shortBank.resize(30);
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 5), shortBank), nullptr);
  bank.body = {0x1000};
  bank.relocatedWords = {0};
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 6), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  // Relocation entries converting a field twice, or a header field, or out of order.
  struct Bad {
    std::vector<std::uint32_t> body;
    std::vector<std::uint32_t> relocated;
  } bads[] = {{{40, 44}, {1, 1}}, {{40, 44}, {1, 0}}};
  std::uint32_t n = 7;
  for (const Bad& b : bads) {
    bank.body = b.body;
    bank.relocatedWords = b.relocated;
    EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, n++), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  }
  bank.body = {40};
  bank.relocatedWords = {0};
  std::vector<std::uint8_t> header = quillmoor::writers::WriteMotionBank(bank);
  header[43] = 28;  // the entry names the header's own relocation-table field
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, n++), header), nullptr);
  std::vector<std::uint8_t> misalignedTable = quillmoor::writers::WriteMotionBank(bank);
  misalignedTable[31] = static_cast<std::uint8_t>(misalignedTable[31] + 2);  // relocation table off 4 bytes
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, n++), misalignedTable), nullptr);
  rcb.version = 22;
  rcb.referencedContainerIds = {1, 2, 3};
  std::vector<std::uint8_t> misalignedList = quillmoor::writers::WriteCharacterRecord(rcb);
  misalignedList[27] = static_cast<std::uint8_t>(misalignedList[27] - 1);  // the container list off 4 bytes
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, kHero, misalignedList), nullptr);
  std::vector<std::uint8_t> cut = quillmoor::writers::WriteCharacterRecord(rcb);
  cut.resize(36);
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, kHero, cut), nullptr);
  EXPECT_EQ(mgr->GetBanks().Size(), 0u);
  EXPECT_EQ(mgr->GetCharacters().Size(), 0u);
  for (auto& l : loads) EXPECT_FALSE(l->info.HoldsData()) << "the bound block is released";
}

TEST_F(WqtData, EquivalentCopiesAttachOnceAndHandOverOnUnload) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  ChrCntl_AnimViewInfo_s view;
  view.character = hero;
  mgr->RegisterAnimView(&view);
  const guid128_t first(1, 20, 20, 20), second(2, 20, 20, 20);
  ChrCntl_MotionBankHeader_s* a = Bank(first, kHero, 3);
  ChrCntl_MotionBankHeader_s* b = Bank(second, kHero, 5);
  EXPECT_EQ(Attached(hero), (std::vector<const ChrCntl_MotionBankHeader_s*>{a}));
  EXPECT_EQ(view.numInstVars, 3u);
  EXPECT_EQ(mgr->GetBanks()[1].m_linkedChars.Size(), 0u);

  Unload(ChrCntl_MotionBankHeader_s::kTypeId, first, a);
  EXPECT_EQ(Attached(hero), (std::vector<const ChrCntl_MotionBankHeader_s*>{b}));
  ASSERT_EQ(mgr->GetBanks().Size(), 1u);
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 1u);
  EXPECT_EQ(view.numInstVars, 5u) << "reserved again for the replacement";
  mgr->UnregisterAnimView(&view);
}

TEST_F(WqtData, ViewsOfOneCharacterStayTogether) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  ChrCntl_ChrInfo_s* guard = Character(kGuard);
  ChrCntl_AnimViewInfo_s h1, g1, h2, g2;
  h1.character = h2.character = hero;
  g1.character = g2.character = guard;
  for (ChrCntl_AnimViewInfo_s* v : {&h1, &g1, &h2, &g2}) mgr->RegisterAnimView(v);
  std::vector<ChrCntl_AnimViewInfo_s*> order;
  for (auto it = mgr->GetAnimViews().Begin(); it.IsValid(); ++it) order.push_back(*it);
  EXPECT_EQ(order, (std::vector<ChrCntl_AnimViewInfo_s*>{&h2, &h1, &g2, &g1}));
  // Reservation reaches the hero's views only.
  mgr->ReserveAllInstVars(hero, 7);
  EXPECT_EQ(h1.numInstVars, 7u);
  EXPECT_EQ(h2.numInstVars, 7u);
  EXPECT_EQ(g1.numInstVars, 0u);
  mgr->UnregisterAnimView(&h1);
  mgr->UnregisterAnimView(&h1);  // not there any more: nothing
  EXPECT_EQ(mgr->GetAnimViews().Size(), 3u);
  for (ChrCntl_AnimViewInfo_s* v : {&g1, &h2, &g2}) mgr->UnregisterAnimView(v);
}

TEST_F(WqtData, AReloadedBankMovesViewAndCharacterReferences) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  const guid128_t id(1, 30, 30, 30);
  ChrCntl_MotionBankHeader_s* old = Bank(id, kHero);
  ChrCntl_MotionBankHeader_s* other = Bank(guid128_t(1, 31, 31, 31), kHero);
  const auto* oldBytes = reinterpret_cast<const std::uint8_t*>(old);
  ChrCntl_AnimViewInfo_s view, secondary;
  view.character = secondary.character = hero;
  view.next = &secondary;
  view.animTree = oldBytes + 40;
  view.curMotion = reinterpret_cast<const std::uint8_t*>(other) + 36;
  view.prevState[2].animTree = oldBytes + 44;
  secondary.curMotion = oldBytes + 36;
  mgr->RegisterAnimView(&view);

  mgr->SetReloadFlag(true);
  Unload(ChrCntl_MotionBankHeader_s::kTypeId, id, old);
  EXPECT_EQ(mgr->GetBanks().Size(), 2u) << "kept while waiting for the reload";
  EXPECT_EQ(view.m_NumRelocatedBanks, 1);
  EXPECT_EQ(view.m_RelocationFlags, 0x1u | 0x10u);
  EXPECT_EQ(secondary.m_RelocationFlags, 0x2u);

  ChrCntl_MotionBankHeader_s* fresh = Bank(id, kHero);
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, old);
  mgr->SetReloadFlag(false);
  const auto* freshBytes = reinterpret_cast<const std::uint8_t*>(fresh);
  EXPECT_EQ(view.animTree, freshBytes + 40);
  EXPECT_EQ(view.prevState[2].animTree, freshBytes + 44);
  EXPECT_EQ(view.curMotion, reinterpret_cast<const std::uint8_t*>(other) + 36) << "another bank's pointer is left";
  EXPECT_EQ(secondary.curMotion, freshBytes + 36);
  EXPECT_EQ(view.m_NumRelocatedBanks, 0);
  EXPECT_EQ(secondary.m_NumRelocatedBanks, 0);
  EXPECT_EQ(view.m_RelocationFlags, 0u);
  EXPECT_EQ(mgr->GetBanks().Size(), 2u) << "no second record";
  EXPECT_EQ(Attached(hero), (std::vector<const ChrCntl_MotionBankHeader_s*>{fresh, other}));
  EXPECT_EQ(mgr->GetBanks()[0].m_pBank, fresh);
  EXPECT_EQ(mgr->GetBanks()[0].m_pReloadFrom, nullptr);
  mgr->UnregisterAnimView(&view);
}

TEST_F(WqtData, ABankAttachedWithoutARecordIsNeverListed) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  MotionBankContents c;
  c.chrInfoNameID = kHero;
  std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMotionBank(c);
  auto* chatter = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bytes.data());
  EXPECT_TRUE(mgr->HookUpAllCharacters(chatter, nullptr));
  EXPECT_EQ(Attached(hero).size(), 1u);
  EXPECT_EQ(mgr->GetBanks().Size(), 0u);
  mgr->UnregisterAllCharacters(chatter, nullptr, nullptr);
  EXPECT_EQ(Attached(hero).size(), 0u);
}

TEST(AnimationAccessors, ValidityAndTheNoSkeletonAnswers) {
  struct Case {
    std::uint32_t flags;
    bool valid;
  } cases[] = {{0, true}, {0x00080000u, false}, {0x00400000u, false}, {0x04000000u, false}, {0x00100000u, true}};
  for (const Case& c : cases) {
    ChrCntl_AnimViewInfo_s view;
    view.flags = c.flags;
    EXPECT_EQ(Animation::From(&view)->IsValid(), c.valid) << std::hex << c.flags;
  }
  ChrCntl_AnimViewInfo_s view;
  const Animation* a = Animation::From(&view);
  EXPECT_EQ(a->BoneIndexFromHashedName(0x1234), -1);
  float m[4][4] = {{9}};
  EXPECT_FALSE(a->GetBoneMatrix(0, m));
  EXPECT_EQ(m[0][0], 1.0f);
  EXPECT_EQ(m[0][1], 0.0f);
  m[0][0] = 9.0f;
  EXPECT_FALSE(a->GetLocatorMatrix(0, m));
  EXPECT_EQ(m[0][0], 9.0f) << "untouched on failure";
  EXPECT_EQ(a->GetCurrentSkeleton(), nullptr);
  ChrCntl_Bone_s bones[3] = {{-1, 0}, {0, 0}, {1, 0}};
  ChrCntl_Skeleton_s skeleton{3, bones};
  const auto* s = reinterpret_cast<const Animation::Skeleton*>(&skeleton);
  EXPECT_EQ(s->GetNumBones(), 3);
  EXPECT_EQ(s->GetBoneParentID(2), 1);
}

}  // namespace

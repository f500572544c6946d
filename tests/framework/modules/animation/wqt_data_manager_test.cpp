// The character-control data manager over writer-made banks and character
// records handed to it as the resource manager does.
#include "framework/modules/animation/wqt_data_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/stream.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"
#include "../../../support/capture_channel.h"
#include "../malloc_allocator.h"

namespace {

using quillmoor::writers::CharacterRecordContents;
using quillmoor::writers::MotionBankContents;
using TULM::Common::guid128_t;
using TULM::Framework::Animation::Animation;
using TULM::Framework::Animation::WQTDataManager;

using MallocAllocator = qmtest::MallocAllocator;

// These ids tie banks to characters: a bank names its owner in chrInfoNameID, a character carries
// the same id as nameID, and the manager attaches the two when the ids match.
const guid128_t kHero(0x4E1, 0, 0, 0);
const guid128_t kGuard(0x6A2, 0, 0, 0);

// Plays the resource manager's part for the data manager. Load hands a written blob to mgr and
// Unload takes it away again, while loads keeps the blob's block, so a test can still look into a
// record after its unload. Bank and Character build the two kinds of record, and Attached asks a
// character which banks reached it.
class WqtData : public ::testing::Test {
 protected:
  void SetUp() override { mgr = std::make_unique<WQTDataManager>(&alloc, 128, 128); }
  // Characters go first, then banks, then the manager, and the blocks last, because the manager
  // works on the records in those blocks until it is gone. Both loops take entry 0 until the list
  // is empty, so they end only because an unload removes its record.
  void TearDown() override {
    // The manager's destructor detaches nothing: unload the characters still
    // loaded so that their run-time tables go with them.
    while (mgr->GetCharacters().Size() > 0) {
      ChrCntl_ChrInfo_s* c = mgr->GetCharacters()[0];
      // The id is a cleared one, so the manager has to find the character by its data pointer.
      Unload(ChrCntl_ChrInfo_s::kTypeId, guid128_t(TULM::Common::kClear), c);
    }
    // With the reload flag set, an unloaded bank keeps its record while it waits for a new copy,
    // and the loop below would not end.
    mgr->SetReloadFlag(false);
    while (mgr->GetBanks().Size() > 0) {
      // A copy and not a reference: Unload passes the address of this id on, and the record it
      // comes from is removed during that call.
      const guid128_t id = mgr->GetBanks()[0].m_bankID;
      Unload(ChrCntl_MotionBankHeader_s::kTypeId, id, mgr->GetBanks()[0].m_pBank);
    }
    mgr.reset();
    for (auto& l : loads) l->info.ReleaseResourceData();
  }

  // The load info points at id and stream, and the stream points into bytes, so a Loaded must not
  // move once it is filled in. That is why loads holds it through a unique_ptr. The data member is
  // what LoadResource returned, by which the reload test finds the entry again.
  struct Loaded {
    std::vector<std::uint8_t> bytes;
    guid128_t id;
    ZwStream stream{};
    PXD::CResourceHandler::CResourceLoadInfo info;
    void* data = nullptr;
  };

  // Returns null when the manager refuses the record. The entry stays in loads either way, so a
  // test can check that a refused block was let go. The bytes are moved into the entry before
  // their address and size are taken for the stream.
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
  // Tells the manager alone. The block itself stays with its entry in loads until TearDown, unless
  // a test releases it earlier.
  void Unload(std::uint32_t type, const guid128_t& id, void* data) {
    PXD::CResourceHandler::CResourceUnloadInfo u;
    u.m_pGUID = &id;
    u.m_typeID = type;
    u.m_pData = data;
    mgr->UnloadResource(u);
  }
  // A bank with one state named after its id's first word (two trees) and one motion.
  static MotionBankContents Contents(const guid128_t& id, const guid128_t& owner, std::uint32_t vars = 2,
                                     std::uint32_t source = 0) {
    MotionBankContents c;
    c.chrInfoNameID = owner;
    c.maxInstVars = vars;
    c.sourceCharNameId = source;
    quillmoor::writers::AnimNodeContents motion;
    motion.motion = 0;
    quillmoor::writers::AnimNodeContents sequence;
    sequence.kind = 2;
    // Index 1 needs at least two instance variables. The tests declare 2, 3 or 5, so a caller that
    // passed 1 for vars would leave this index out of range.
    sequence.numFramesInstVarIndex = 1;
    sequence.children = {motion};
    // Two states, both playing motion 0, the bank's single motion: the first is a plain motion
    // node, the second a node of kind 2 with that motion as its child. For id (1, 10, 10, 10) they
    // are called state1_10 and state1_10b.
    c.states = {{StateName(id), motion}, {StateName(id) + "b", sequence}};
    quillmoor::writers::MotionContents m;
    quillmoor::writers::MotionTracks tracks;
    tracks.numFrames = 2;
    tracks.bones = {{{}, {}}};
    quillmoor::writers::SetEncodedMotion(m, quillmoor::writers::EncodeUncompressedTracks(tracks));
    c.motions = {m};
    return c;
  }
  // Both of the first two words go into the name, because Attached tells banks apart by it. Ids
  // (1, 10, ...) and (1, 11, ...) differ in the second word, while the equivalent copies (1, 20,
  // ...) and (2, 20, ...) differ in the first.
  static std::string StateName(const guid128_t& id) {
    return "state" + std::to_string(id.m_data[0]) + "_" + std::to_string(id.m_data[1]);
  }
  // The owner is the character the bank belongs to. A source other than 0 is the id by which
  // further characters can name the bank among their containers and so receive it without owning
  // it.
  ChrCntl_MotionBankHeader_s* Bank(const guid128_t& id, const guid128_t& owner, std::uint32_t vars = 2,
                                   std::uint32_t source = 0) {
    return static_cast<ChrCntl_MotionBankHeader_s*>(Load(ChrCntl_MotionBankHeader_s::kTypeId, id,
                                                         quillmoor::writers::WriteMotionBank(Contents(id, owner, vars, source))));
  }
  ChrCntl_ChrInfo_s* Character(const guid128_t& id, std::vector<std::uint32_t> containers = {}) {
    CharacterRecordContents c;
    c.nameID = id;
    c.referencedContainerIds = std::move(containers);
    return static_cast<ChrCntl_ChrInfo_s*>(Load(ChrCntl_ChrInfo_s::kTypeId, id, quillmoor::writers::WriteCharacterRecord(c)));
  }
  // The banks (of those given) whose states the character has.
  static std::vector<const ChrCntl_MotionBankHeader_s*> Attached(const ChrCntl_ChrInfo_s* c,
                                                                 std::vector<const ChrCntl_MotionBankHeader_s*> banks) {
    std::vector<const ChrCntl_MotionBankHeader_s*> out;
    for (const ChrCntl_MotionBankHeader_s* b : banks) {
      // The first state stands for the whole bank: its name is hashed, looked up on the character
      // and compared with the bank's own. The result keeps the order of the banks passed in, so
      // expected lists must use that order too.
      const char* name = b->State(0)->stateName.get();
      if (KZ::WQT::Character_GetStateName(c, static_cast<int>(TULM::Common::HashString_SDBM(name))) == name)
        out.push_back(b);
    }
    return out;
  }

  // Declared before mgr, which is given its address, so that it is destroyed after the manager.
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
  // This bank arrives before either of its characters and has to wait in the manager. The guard
  // then finds it through the owner id, the rookie through 0xC0DE in its container list. The hero
  // matches neither and must not get it.
  ChrCntl_MotionBankHeader_s* shared = Bank(guid128_t(1, 12, 12, 12), kGuard, 2, 0xC0DE);
  ChrCntl_ChrInfo_s* guard = Character(kGuard);
  ChrCntl_ChrInfo_s* rookie = Character(guid128_t(0x777, 0, 0, 0), {0xC0DE});
  const std::vector<const ChrCntl_MotionBankHeader_s*> all{early, late, shared};
  EXPECT_EQ(Attached(hero, all), (std::vector<const ChrCntl_MotionBankHeader_s*>{early, late}));
  EXPECT_EQ(Attached(guard, all), (std::vector<const ChrCntl_MotionBankHeader_s*>{shared}));
  EXPECT_EQ(Attached(rookie, all), (std::vector<const ChrCntl_MotionBankHeader_s*>{shared})) << "by container id";
  // Records stand in load order: 0 is early, 1 is late, 2 is shared. Bank 0 is linked to the hero
  // alone, bank 2 to the guard and the rookie.
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 1u);
  EXPECT_EQ(mgr->GetBanks()[2].m_linkedChars.Size(), 2u);
  // Each bank was fixed up and registered once: its motion's data lies behind its reference.
  for (const ChrCntl_MotionBankHeader_s* b : all) {
    const ChrCntl_MotionRef_s* m = b->Motion(0);
    EXPECT_EQ(m->motion.compressedData.get(), m->Data());
    EXPECT_NE(ChrCntl_Motion_RegisteredId(m), 0u);
  }

  // The unload must cut both directions: the bank forgets the character (1 link becomes 0), and
  // the character's own tables lose the states of its banks.
  Unload(ChrCntl_ChrInfo_s::kTypeId, kHero, hero);
  EXPECT_EQ(mgr->GetCharacters().Size(), 2u);
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 0u);
  EXPECT_EQ(Attached(hero, all).size(), 0u);
}

// Characters sharing a skeleton name must share its bones: the loader says
// once for each pair when they do not, naming both, and loads them all.
TEST_F(WqtData, ASkeletonNameTakenWithOtherBonesIsReportedOnceNamingBoth) {
  using quillmoor::writers::SkeletonContents;
  // The first bone is the root with parent -1 and the others hang from it, so three names give the
  // parents -1, 0, 0.
  const auto skeleton = [](const char* name, std::vector<const char*> bones) {
    SkeletonContents s;
    s.name = name;
    for (std::size_t i = 0; i < bones.size(); ++i) s.bones.push_back({bones[i], i == 0 ? -1 : 0});
    return s;
  };
  const auto load = [&](const guid128_t& id, SkeletonContents s) {
    CharacterRecordContents c;
    c.nameID = id;
    c.skeletons = {std::move(s)};
    return static_cast<ChrCntl_ChrInfo_s*>(
        Load(ChrCntl_ChrInfo_s::kTypeId, id, quillmoor::writers::WriteCharacterRecord(c)));
  };
  qmtest::CaptureChannel log(&PXD::CResourceHandler::ReportChannel());
  // Collects the clash lines reported since the capture began, not since the last call, so the
  // sizes checked below are running totals: 0, then 2, still 2 after the reload, and 6 at the end.
  const auto clashes = [&] {
    const std::string text = log.Text();
    std::vector<std::string> lines;
    for (std::size_t at = text.find("with different bones"); at != std::string::npos;
         at = text.find("with different bones", at + 1)) {
      const std::size_t begin = text.rfind('\n', at);
      // With a newline at 9 before the match and one at 60 after it, the line starts at 10 and has
      // 60 - 9 - 1 = 50 characters. With none before, begin is npos, which counts as -1 in
      // unsigned arithmetic, so the line starts at 0 and has 60 characters.
      lines.push_back(text.substr(begin == std::string::npos ? 0 : begin + 1, text.find('\n', at) - begin - 1));
    }
    return lines;
  };
  // Room for "0x", eight hex digits and the terminating zero: 2 + 8 + 1 = 11.
  char car[11];
  std::snprintf(car, sizeof car, "0x%08X", TULM::Common::HashString_SDBM("car"));
  ASSERT_NE(load(guid128_t(0xCA1, 0, 0, 0), skeleton("car", {"root", "seat_fl", "seat_fr"})), nullptr);
  ASSERT_NE(load(guid128_t(0xCA2, 0, 0, 0), skeleton("car", {"root", "seat_fl", "seat_fr"})), nullptr);
  ASSERT_NE(load(guid128_t(0xCA3, 0, 0, 0), skeleton("van", {"root", "door_fl"})), nullptr);
  EXPECT_TRUE(clashes().empty()) << "identical bones and other names share nothing wrong";

  ChrCntl_ChrInfo_s* doors = load(guid128_t(0xD00, 0, 0, 0), skeleton("car", {"root", "door_fl", "door_fr"}));
  ASSERT_NE(doors, nullptr) << "the clash is reported, not refused";
  // One line for each loaded character that has the name with other bones, with the earlier
  // character named first. The van is not mentioned, as its skeleton name differs.
  EXPECT_EQ(clashes(), (std::vector<std::string>{
                           std::string("WQTDataManager: characters 0x00000CA1 and 0x00000D00 name one skeleton ") + car +
                               " with different bones",
                           std::string("WQTDataManager: characters 0x00000CA2 and 0x00000D00 name one skeleton ") + car +
                               " with different bones"}));
  // Streamed out and in again, or a copy of the same layout: nothing new.
  Unload(ChrCntl_ChrInfo_s::kTypeId, guid128_t(0xD00, 0, 0, 0), doors);
  ASSERT_NE(load(guid128_t(0xD00, 0, 0, 0), skeleton("car", {"root", "door_fl", "door_fr"})), nullptr);
  EXPECT_EQ(clashes().size(), 2u);
  // The same names under other parents, or one bone more, are other bones.
  SkeletonContents reparented = skeleton("car", {"root", "seat_fl", "seat_fr"});
  // Moves seat_fr from the root to seat_fl, so the parents become -1, 0, 1 while the names and
  // their order stay the same. Comparing names alone would miss it.
  reparented.bones[2].parent = 1;
  ASSERT_NE(load(guid128_t(0xE01, 0, 0, 0), reparented), nullptr);
  ASSERT_NE(load(guid128_t(0xE02, 0, 0, 0), skeleton("van", {"root", "door_fl", "door_fr"})), nullptr);
  const std::vector<std::string> all = clashes();
  // The 2 earlier lines, then 3 for 0xE01, which differs from 0xCA1, 0xCA2 and 0xD00, then 1 for
  // 0xE02 against the other van. So entry 2 is the first line of 0xE01 and entry 5 the single one
  // of 0xE02.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_NE(all[2].find("0x00000CA1 and 0x00000E01"), std::string::npos) << all[2];
  EXPECT_NE(all[5].find("0x00000CA3 and 0x00000E02"), std::string::npos) << all[5];
}

TEST_F(WqtData, RefusedRecordsAreReleasedAndNotRecorded) {
  MotionBankContents bank = Contents(guid128_t(1, 2, 3, 4), kHero);
  bank.version = 8;
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 4), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  CharacterRecordContents rcb;
  rcb.version = 21;
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, kHero, quillmoor::writers::WriteCharacterRecord(rcb)), nullptr);
  // The version is put right again so that the next refusal comes from the cut to 60 bytes. The
  // later steps work the same way, undoing one fault before they bring in another.
  bank.version = 9;
  std::vector<std::uint8_t> shortBank = quillmoor::writers::WriteMotionBank(bank);
  shortBank.resize(60);
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 5), shortBank), nullptr);
  bank.motions[0].numFrames = 0;
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 6), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  // A blob of the other kind under the expected type.
  bank.motions[0].numFrames = 1;
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, guid128_t(1, 2, 3, 7), quillmoor::writers::WriteMotionBank(bank)), nullptr);
  rcb.version = 22;
  EXPECT_EQ(Load(ChrCntl_MotionBankHeader_s::kTypeId, guid128_t(1, 2, 3, 8), quillmoor::writers::WriteCharacterRecord(rcb)),
            nullptr);
  rcb.referencedContainerIds = {1, 2, 3};
  std::vector<std::uint8_t> cut = quillmoor::writers::WriteCharacterRecord(rcb);
  cut.resize(80);
  EXPECT_EQ(Load(ChrCntl_ChrInfo_s::kTypeId, kHero, cut), nullptr);
  EXPECT_EQ(mgr->GetBanks().Size(), 0u);
  EXPECT_EQ(mgr->GetCharacters().Size(), 0u);
  // A refused load returns null and gets no Unload, so the manager has to give the block up within
  // LoadResource itself.
  for (auto& l : loads) EXPECT_FALSE(l->info.HoldsData()) << "the bound block is released";
}

TEST_F(WqtData, EquivalentCopiesAttachOnceAndHandOverOnUnload) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  ChrCntl_AnimViewInfo_s view;
  ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, hero), 1);
  mgr->RegisterAnimView(&view);
  // The ids agree in their last three words and differ in the first, which makes the two banks
  // copies of each other. The first one loaded is attached and the second waits with no linked
  // characters. The different variable counts, 3 and 5, show in the view which copy is in use.
  const guid128_t first(1, 20, 20, 20), second(2, 20, 20, 20);
  ChrCntl_MotionBankHeader_s* a = Bank(first, kHero, 3);
  ChrCntl_MotionBankHeader_s* b = Bank(second, kHero, 5);
  EXPECT_EQ(Attached(hero, {a, b}), (std::vector<const ChrCntl_MotionBankHeader_s*>{a}));
  EXPECT_EQ(view.instVars->Capacity(), 3u);
  EXPECT_EQ(mgr->GetBanks()[1].m_linkedChars.Size(), 0u);

  Unload(ChrCntl_MotionBankHeader_s::kTypeId, first, a);
  EXPECT_EQ(Attached(hero, {b}), (std::vector<const ChrCntl_MotionBankHeader_s*>{b}));
  ASSERT_EQ(mgr->GetBanks().Size(), 1u);
  EXPECT_EQ(mgr->GetBanks()[0].m_linkedChars.Size(), 1u);
  EXPECT_EQ(view.instVars->Capacity(), 5u) << "reserved again for the replacement";
  // The view is a local, so it has to leave the manager's list before it is torn down.
  mgr->UnregisterAnimView(&view);
  Character_DeInitAnimViewInfo(&view);
}

TEST_F(WqtData, ViewsOfOneCharacterStayTogether) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  ChrCntl_ChrInfo_s* guard = Character(kGuard);
  ChrCntl_AnimViewInfo_s h1, g1, h2, g2;
  for (ChrCntl_AnimViewInfo_s* v : {&h1, &h2}) ASSERT_EQ(Character_InitAnimViewInfo(v, nullptr, hero), 1);
  for (ChrCntl_AnimViewInfo_s* v : {&g1, &g2}) ASSERT_EQ(Character_InitAnimViewInfo(v, nullptr, guard), 1);
  for (ChrCntl_AnimViewInfo_s* v : {&h1, &g1, &h2, &g2}) mgr->RegisterAnimView(v);
  std::vector<ChrCntl_AnimViewInfo_s*> order;
  for (auto it = mgr->GetAnimViews().Begin(); it.IsValid(); ++it) order.push_back(*it);
  // A view goes in front of the views its character already has, and the first view of a new
  // character goes to the end. The list grows as h1; h1 g1; h2 h1 g1; h2 h1 g2 g1.
  EXPECT_EQ(order, (std::vector<ChrCntl_AnimViewInfo_s*>{&h2, &h1, &g2, &g1}));
  // Reservation reaches the hero's views only.
  mgr->ReserveAllInstVars(hero, 7);
  for (ChrCntl_AnimViewInfo_s* v : {&h1, &h2}) {
    EXPECT_EQ(v->instVars->Capacity(), 7u);
    for (const ChrCntl_PrevStateInfo& p : v->prevState) EXPECT_EQ(p.instVars->Capacity(), 7u) << "the ring's too";
  }
  EXPECT_EQ(g1.instVars->Capacity(), 0u);
  mgr->UnregisterAnimView(&h1);
  mgr->UnregisterAnimView(&h1);  // not there any more: nothing
  EXPECT_EQ(mgr->GetAnimViews().Size(), 3u);
  for (ChrCntl_AnimViewInfo_s* v : {&g1, &h2, &g2}) mgr->UnregisterAnimView(v);
  for (ChrCntl_AnimViewInfo_s* v : {&h1, &g1, &h2, &g2}) Character_DeInitAnimViewInfo(v);
}

TEST_F(WqtData, AReloadedBankMovesViewAndCharacterReferences) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  const guid128_t id(1, 30, 30, 30);
  ChrCntl_MotionBankHeader_s* old = Bank(id, kHero);
  ChrCntl_MotionBankHeader_s* other = Bank(guid128_t(1, 31, 31, 31), kHero);
  ChrCntl_AnimViewInfo_s view, secondary;
  view.character = secondary.character = hero;
  // Only view is registered with the manager, so secondary can be reached through this link alone.
  view.next = &secondary;
  view.animTree = old->State(0)->stateTree.get();
  view.curMotion = other->Motion(0);
  view.prevState[2].animTree = old->State(1)->stateTree.get();
  secondary.curMotion = old->Motion(0);
  mgr->RegisterAnimView(&view);
  // Read now, because the old block is released before the comparison at the end.
  const std::uint32_t oldId = ChrCntl_Motion_RegisteredId(old->Motion(0));
  const int state = static_cast<int>(TULM::Common::HashString_SDBM(StateName(id).c_str()));

  mgr->SetReloadFlag(true);
  Unload(ChrCntl_MotionBankHeader_s::kTypeId, id, old);
  EXPECT_EQ(mgr->GetBanks().Size(), 2u) << "kept while waiting for the reload";
  EXPECT_EQ(view.m_NumRelocatedBanks, 1);
  // The two bits stand for the two pointers into the old bank, animTree and prevState[2]. The
  // view's curMotion points into the other bank and sets nothing, while the 0x2 on secondary
  // stands for its curMotion.
  EXPECT_EQ(view.m_RelocationFlags, 0x1u | 0x10u);
  EXPECT_EQ(secondary.m_RelocationFlags, 0x2u);
  // The old copy goes before the new one arrives, as a stream unload does.
  const std::vector<std::uint8_t> copy = loads.front()->bytes;
  for (auto& l : loads)
    if (l->data == old) {
      // From here on the old bank can't be read, so moving the references must not depend on its
      // contents.
      l->info.ReleaseResourceData();
      l->data = nullptr;
    }

  ChrCntl_MotionBankHeader_s* fresh = Bank(id, kHero);
  ASSERT_NE(fresh, nullptr);
  mgr->SetReloadFlag(false);
  EXPECT_EQ(view.animTree, fresh->State(0)->stateTree.get());
  EXPECT_EQ(view.prevState[2].animTree, fresh->State(1)->stateTree.get());
  EXPECT_EQ(view.curMotion, other->Motion(0)) << "another bank's pointer is left";
  EXPECT_EQ(secondary.curMotion, fresh->Motion(0));
  EXPECT_EQ(view.m_NumRelocatedBanks, 0);
  EXPECT_EQ(secondary.m_NumRelocatedBanks, 0);
  EXPECT_EQ(view.m_RelocationFlags, 0u);
  EXPECT_EQ(mgr->GetBanks().Size(), 2u) << "no second record";
  EXPECT_EQ(Attached(hero, {fresh, other}), (std::vector<const ChrCntl_MotionBankHeader_s*>{fresh, other}));
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(hero, state), fresh->State(0)->stateTree.get()) << "the name node moved";
  EXPECT_EQ(mgr->GetBanks()[0].m_pBank, fresh);
  EXPECT_EQ(mgr->GetBanks()[0].m_pReloadFrom, nullptr);
  EXPECT_EQ(fresh->Motion(0)->motion.compressedData.get(), fresh->Motion(0)->Data()) << "registered at its new place";
  EXPECT_NE(ChrCntl_Motion_RegisteredId(fresh->Motion(0)), 0u);
  EXPECT_NE(ChrCntl_Motion_RegisteredId(fresh->Motion(0)), oldId);
  EXPECT_EQ(ChrCntl_Motion_DataSize(fresh->Motion(0)), 64u);
  mgr->UnregisterAnimView(&view);
}

TEST_F(WqtData, ABankAttachedWithoutARecordIsNeverListed) {
  ChrCntl_ChrInfo_s* hero = Character(kHero);
  std::vector<std::uint8_t> bytes = quillmoor::writers::WriteMotionBank(Contents(guid128_t(9, 9, 9, 9), kHero));
  // The bank is used in place inside bytes, without a load, so it must be taken off the character
  // before that vector goes. The check reads the image as it was written and therefore comes
  // before the hook-up.
  auto* chatter = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bytes.data());
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(bytes.data(), bytes.size()));
  ChrCntl_Motion_HookUpBankPointers(chatter);
  EXPECT_TRUE(mgr->HookUpAllCharacters(chatter, nullptr));
  EXPECT_EQ(Attached(hero, {chatter}).size(), 1u);
  EXPECT_EQ(mgr->GetBanks().Size(), 0u);
  mgr->UnregisterAllCharacters(chatter, nullptr, nullptr);
  EXPECT_EQ(Attached(hero, {chatter}).size(), 0u);
}

TEST(AnimationAccessors, ValidityAndTheNoSkeletonAnswers) {
  struct Case {
    std::uint32_t flags;
    bool valid;
  } cases[] = {{0, true}, {0x00080000u, false}, {0x00400000u, false}, {0x04000000u, false}, {0x00100000u, true}};
  // Three flag bits make an animation invalid, each one by itself. The last case sets a different
  // bit, which shows that flags other than 0 are not invalid as such.
  for (const Case& c : cases) {
    ChrCntl_AnimViewInfo_s view;
    view.flags = static_cast<std::int32_t>(c.flags);
    EXPECT_EQ(Animation::From(&view)->IsValid(), c.valid) << std::hex << c.flags;
  }
  ChrCntl_AnimViewInfo_s view;
  const Animation* a = Animation::From(&view);
  EXPECT_EQ(a->BoneIndexFromHashedName(0x1234), -1);
  // Starts with 9 in the first cell to show how the two calls differ when there is no skeleton:
  // GetBoneMatrix returns false but still writes an identity matrix, GetLocatorMatrix returns
  // false and leaves the matrix alone.
  float m[4][4] = {{9}};
  EXPECT_FALSE(a->GetBoneMatrix(0, m));
  EXPECT_EQ(m[0][0], 1.0f);
  EXPECT_EQ(m[0][1], 0.0f);
  m[0][0] = 9.0f;
  EXPECT_FALSE(a->GetLocatorMatrix(0, m));
  EXPECT_EQ(m[0][0], 9.0f) << "untouched on failure";
  EXPECT_EQ(a->GetCurrentSkeleton(), nullptr);
  // The skeleton accessors read a written character's skeleton.
  CharacterRecordContents c;
  quillmoor::writers::SkeletonContents skel;
  skel.bones = {{"root", -1}, {"spine", 0}, {"head", 1}};
  c.skeletons = {skel};
  std::vector<std::uint8_t> bytes = quillmoor::writers::WriteCharacterRecord(c);
  ASSERT_TRUE(Character_CheckRecord(bytes.data(), bytes.size()));
  auto* chr = reinterpret_cast<ChrCntl_ChrInfo_s*>(bytes.data());
  Character_HookUpPointers(chr);
  // The accessor object was made from this view earlier and reads it afresh at each call, so
  // setting the character and the skeleton index here is enough to give it a skeleton.
  view.character = chr;
  view.skeletonIndex = 0;
  const Animation::Skeleton* s = a->GetCurrentSkeleton();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetNumBones(), 3);
  EXPECT_EQ(s->GetBoneParentID(2), 1);
}

}  // namespace

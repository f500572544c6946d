// Gangsters and law officers: family, team and tint, crime watch and the
// score events their level may have set.
#include <gtest/gtest.h>

#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc_events.h"
#include "npc_world_support.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
using TULM::Common::guid128_t;

// Puts gangsters and law officers into an NPC world and checks what their family, rank,
// neighbourhood and designer commands make of them. SetUp reserves a team for the law family and
// enters it in the static table of combatant handles, so an officer who joins the family has a
// team to join. Make builds each NPC from a packet and records it, and TearDown deletes what is
// left and puts the old handle back.
class GangsterLawOfficerTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    // A fatal failure in the base SetUp only ends that function, so without this check the lines
    // below would run on a world that is half built.
    if (HasFatalFailure()) return;
    RegisterCombatNPCEvents();
    CombatKnowledge::StartupModule();
    lawTeam = groups->ReserveGroup("GroupFamilyLawCombatant");
    // The handle table is static and shared by all combat NPCs, so the old entry is saved here and
    // must be put back in TearDown.
    savedLawTeam = CombatNPC::m_combatantHandles[FAMILY_TYPE_LAW];
    CombatNPC::m_combatantHandles[FAMILY_TYPE_LAW] = lawTeam;
  }
  void TearDown() override {
    for (auto& k : made) {
      // The state machines are cleared while their NPC still exists, and only then is he deleted.
      // An entry is null if the NPC has already gone, and deleting null does nothing.
      if (k != nullptr) k->m_smTree.Clear();
      delete k.Get();
    }
    made.clear();
    CombatNPC::m_combatantHandles[FAMILY_TYPE_LAW] = savedLawTeam;
    NPCWorld::TearDown();
    // Comes after the world's own TearDown, so the module is still up while the world is taken
    // down.
    CombatKnowledge::ShutdownModule();
  }
  // A placed kind T; `sentient` writes its Sentient section.
  template <typename T>
  T* Make(const char* kind, const std::function<void(W::ChunkedPacketWriter&)>& sentient = {}) {
    W::ChunkedPacketWriter w(kind);
    w.InstanceId(guid128_t(0x6B6B, 0, 0, 1 + static_cast<std::uint32_t>(made.size())));
    w.Section("CSystemCommands");
    // An identity matrix, sixteen floats: no turn, unit scale and a position at the origin.
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    w.Section("Sentient");
    // Runs while the Sentient section is open, so commands written first land there; the callback
    // may also open a further section of its own.
    if (sentient) sentient(w);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    // The cast is unchecked: `kind` and T must name the same class.
    T* npc = static_cast<T*>(T::MakeNew(packet));
    npc->HandleAttributes(packet);
    made.emplace_back(npc);
    return npc;
  }
  int lawTeam = -1, savedLawTeam = -1;
  // These pointers follow an NPC without owning him, hence the explicit delete in TearDown.
  std::vector<SafePtr<CombatNPC>> made;
};

TEST_F(GangsterLawOfficerTest, AnOfficerOfNoFamilyJoinsTheLawAndItsCombatantTeam) {
  auto* officer = Make<LawOfficer>("LawOfficer");
  // NONE is not kept for an officer: it is turned into the law family, and joining that family
  // also brings the team.
  officer->SetFamily(FAMILY_TYPE_NONE);
  EXPECT_EQ(officer->m_familyType, FAMILY_TYPE_LAW);
  EXPECT_EQ(officer->m_teamHandle, static_cast<std::uint32_t>(lawTeam));
  EXPECT_TRUE(TULM::Framework::GroupManager::TestGroupMembership(*officer, lawTeam));
  EXPECT_TRUE(officer->IsPolice());
  EXPECT_EQ(officer->GetStateMachineService(), QuillmoorBaseServices::kLawOfficerStateMachines);
  void* out = nullptr;
  EXPECT_TRUE(officer->QueryInterface(CombatNPC::kInterfaceId, out));
  // Leaving the family leaves the team too.
  officer->SetFamily(FAMILY_TYPE_CRIMINAL);
  EXPECT_FALSE(TULM::Framework::GroupManager::TestGroupMembership(*officer, lawTeam));
}

TEST_F(GangsterLawOfficerTest, TintsFollowFamilyAndRank) {
  // `u` picks one of the tints of a family and rank, 0 the first and 0.999 the last. A result of 0
  // stands for no change, which is the answer for ranks and families without tints.
  const struct {
    const char* name;
    int family;
    std::uint32_t rank;
    float u;
    std::uint32_t want;
  } gangsters[] = {
      {"Vantorre rank 1, first tint", 1, 1, 0.0f, 0x1C1C8DF6},
      {"Vantorre rank 1, last tint", 1, 1, 0.999f, 0x1C1C8DF8},
      {"criminals rank 5, middle tint", 7, 5, 0.5f, 0x7C7C1418},
      {"rank 6 keeps its tint", 1, 6, 0.0f, 0},
      {"rank 0 keeps its tint", 3, 0, 0.0f, 0},
      {"family 8 keeps its tint", 8, 2, 0.0f, 0},
      {"no family keeps its tint", 0, 2, 0.0f, 0},
  };
  for (const auto& c : gangsters) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gangster::TintFor(c.family, c.rank, c.u), c.want);
  }
  EXPECT_EQ(LawOfficer::TintFor(4), LawOfficer::TintFor(3)) << "rank 4 as rank 3";
  EXPECT_EQ(LawOfficer::TintFor(1), 0x3E2F4DA3u);
  EXPECT_EQ(LawOfficer::TintFor(5), 0u);
  EXPECT_EQ(LawOfficer::TintFor(0), 0u);
}

TEST_F(GangsterLawOfficerTest, ACrimeWatchChangeElsewhereLeavesTheOfficerAlone) {
  auto* officer = Make<LawOfficer>("LawOfficer");
  // The officer stands in no neighbourhood, so a change in a named one must not be counted.
  CrimewatchLevelChangeEventData elsewhere(NEIGHBORHOOD_LITTLE_ITALY, 0, 2);
  PXD::CEventHandler::SendMsgToEventHandler(LawOfficer::iMsgCrimewatchLevelChangeEvent, officer, &elsewhere);
  EXPECT_EQ(officer->m_crimewatchChanges, 0);
  CrimewatchLevelChangeEventData here(NEIGHBORHOOD_NONE, 0, 2);  // it stands in no neighbourhood
  PXD::CEventHandler::SendMsgToEventHandler(LawOfficer::iMsgCrimewatchLevelChangeEvent, officer, &here);
  EXPECT_EQ(officer->m_crimewatchChanges, 1);
}

TEST_F(GangsterLawOfficerTest, DesignerScoreEventsAreKept) {
  auto* plain = Make<Gangster>("Gangster");
  auto* vantorre = Make<Gangster>("Gangster");
  // Set after the packet is read but before post-spawn, which is when a gangster's default scores
  // are chosen by family.
  vantorre->m_familyType = FAMILY_TYPE_VANTORRE;
  auto* designed = Make<Gangster>("Gangster", [](W::ChunkedPacketWriter& w) {
    w.Word(Sentient::kCmdDeathScoreEvent, 0x1234);
    w.Word(Sentient::kCmdStunScoreEvent, 0x5678);
  });
  for (Gangster* g : {plain, vantorre, designed}) PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, g, nullptr);
  EXPECT_EQ(plain->m_deathScoreEvent, Gangster::kDeathScore);
  EXPECT_EQ(plain->m_stunScoreEvent, Gangster::kStunScore);
  EXPECT_EQ(vantorre->m_deathScoreEvent, Gangster::kDeathScoreVantorre);
  EXPECT_EQ(designed->m_deathScoreEvent, 0x1234u);
  EXPECT_EQ(designed->m_stunScoreEvent, 0x5678u);
  auto* officer = Make<LawOfficer>("LawOfficer");
  // The officers are checked without a post-spawn message: their scores are already in place when
  // Make returns.
  EXPECT_EQ(officer->m_deathScoreEvent, LawOfficer::kDeathScore);
  EXPECT_EQ(officer->m_stunScoreEvent, LawOfficer::kStunScore);
  auto* designedOfficer = Make<LawOfficer>("LawOfficer", [](W::ChunkedPacketWriter& w) { w.Word(Sentient::kCmdDeathScoreEvent, 0x99); });
  EXPECT_EQ(designedOfficer->m_deathScoreEvent, 0x99u);
}

TEST_F(GangsterLawOfficerTest, TheOfficersLedgerEntryIsReadByItsSchemasNames) {
  // Written by name, as a level's description writes it: a schema whose ids
  // stray from the reader's would leave the officer free of charge.
  auto* officer = Make<LawOfficer>("LawOfficer", [](W::ChunkedPacketWriter& w) {
    // Opens a second section after the empty Sentient one.
    w.Section("LedgerItem");
    const std::pair<const char*, std::uint32_t> values[] = {
        {"itemType", 2}, {"category", 1}, {"hashedItemName", 0xABCD1234u}, {"amount", 250}};
    for (const auto& [name, value] : values) {
      const W::CommandName* found = W::FindCommandName("LedgerItem", name);
      // Ends only the lambda, so the officer is still built and the checks below still run.
      ASSERT_NE(found, nullptr) << name;
      w.Word(found->id, value);
    }
  });
  EXPECT_EQ(officer->GetLedgerCost(), 250u);
  EXPECT_EQ(officer->m_LedgerItem.GetLocalizedName(), 0xABCD1234u);
  EXPECT_EQ(officer->m_LedgerItem.m_itemType, 2);
  EXPECT_EQ(officer->m_LedgerItem.m_category, 1);
}

}  // namespace

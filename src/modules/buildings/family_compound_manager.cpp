/*
 * Resolves two venue ids per neighbourhood to building GUIDs and derives from the two stores which
 * family holds the pair. Initialize has to run while the building manager exists, because the
 * lookups find no compound before it. UpdateCompoundStatus attempts a takeover and broadcasts the
 * success message. A DisplayCompoundObjective waits for the post-spawn message, checks that its
 * neighbourhood has a compound, links to the success message and then sends its own event when
 * that arrives. Both sides reach shared state through the BuildingManager singleton and tolerate
 * its absence.
 */
#include "modules/buildings/family_compound_manager.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"

namespace TULM::Modules {

namespace {

struct CompoundVenues {
  NeighborhoodType n;
  std::uint32_t first, second;
};
// The neighbourhood is the key under which Initialize stores a row, so each may appear only once:
// a second row for the same key would overwrite the GUIDs of the first.
constexpr CompoundVenues kCompounds[] = {
    {NEIGHBORHOOD_MIDTOWN, 36, 3600},
    {NEIGHBORHOOD_HELLS_KITCHEN, 35, 3500},
    {NEIGHBORHOOD_NEW_JERSEY, 34, 3400},
    {NEIGHBORHOOD_BROOKLYN, 32, 3200},
};

PXD::CEventId g_postSpawn;

// Registers the id on first use and hands out the same object afterwards, so linking, unlinking
// and comparing all work on one id.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

BuildingManager* Manager() { return BuildingManager::GetSingletonPtr(); }

}  // namespace

FamilyCompoundManager::FamilyCompoundManager() {
  m_Compounds.mArr.Reserve(4);
  RegisterMsg(iMsgCompoundTakeoverStart, "iMsgCompoundTakeoverStart");
  RegisterMsg(iMsgCompoundTakeoverSuccess, "iMsgCompoundTakeoverSuccess");
  RegisterMsg(iMsgCompoundTakeoverFailure, "iMsgCompoundTakeoverFailure");
}

FamilyCompoundManager::~FamilyCompoundManager() {
  UnRegisterMsg(iMsgCompoundTakeoverFailure);
  UnRegisterMsg(iMsgCompoundTakeoverSuccess);
  UnRegisterMsg(iMsgCompoundTakeoverStart);
}

void FamilyCompoundManager::Initialize() {
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  for (const CompoundVenues& c : kCompounds) {
    // A null result is taken to mean that the key is already present. The existing entry is then
    // looked up and refilled, so a second Initialize refreshes the GUIDs instead of adding
    // entries.
    Compound* compound = m_Compounds.Insert(c.n);
    if (compound == nullptr) compound = &m_Compounds.mArr.m_arr[m_Compounds.FindIndex(c.n)].mData;
    const std::uint32_t venues[2] = {c.first, c.second};
    for (int i = 0; i < 2; ++i) {
      BuildingStore* record = m->GetStoreByVenueID(venues[i], nullptr, nullptr);
      // A venue without a store gets GUID 0, which the Compound methods read as "no building
      // here".
      compound->m_VenueGUIDs[i] = record != nullptr ? record->m_GUID : Common::guid32_t(0);
      if (record != nullptr) record->SetBuildingFlags(BUILDING_FLAG_COMPOUND);
    }
  }
  const std::uint32_t racket = BUILDING_FLAG_RACKET;
  const BuildingStore* littleItaly = m->GetStoreByVenueID(kLittleItalyVenue, &racket, nullptr);
  // Little Italy has no row in the table. Its owner comes from this single venue, and GUID 0 makes
  // GetControllingFamily fall back to FAMILY_TYPE_RUBECCA.
  m_LittleItalyVenueGUID = littleItaly != nullptr ? littleItaly->m_GUID : Common::guid32_t(0);
}

const FamilyCompoundManager::Compound* FamilyCompoundManager::FindCompound(std::int32_t neighborhood) const {
  const int i = m_Compounds.FindIndex(static_cast<NeighborhoodType>(neighborhood));
  return i >= 0 ? &m_Compounds.mArr.m_arr[i].mData : nullptr;
}

std::int32_t FamilyCompoundManager::GetControllingFamily(std::int32_t neighborhood) const {
  if (neighborhood == NEIGHBORHOOD_LITTLE_ITALY) {
    BuildingManager* m = Manager();
    const BuildingStore* record =
        m != nullptr && m_LittleItalyVenueGUID.m_data != 0 ? m->GetStoreByGUID(m_LittleItalyVenueGUID, false) : nullptr;
    return record != nullptr ? record->m_ControllingFamily : static_cast<std::int32_t>(FAMILY_TYPE_RUBECCA);
  }
  const Compound* compound = FindCompound(neighborhood);
  return compound != nullptr ? compound->GetControllingFamily() : static_cast<std::int32_t>(FAMILY_TYPE_NONE);
}

void FamilyCompoundManager::UpdateCompoundStatus(std::int32_t neighborhood) {
  const int i = m_Compounds.FindIndex(static_cast<NeighborhoodType>(neighborhood));
  if (i < 0) return;
  // The message goes out only on a call that has just taken over both buildings; a compound
  // already held or not yet ready sends nothing.
  if (m_Compounds.mArr.m_arr[i].mData.UpdateControllingFamily()) PXD::SendMsg(iMsgCompoundTakeoverSuccess);
}

BuildingStore* FamilyCompoundManager::Compound::GetStoreForVenue(unsigned int i) const {
  BuildingManager* m = Manager();
  if (i > 1 || m == nullptr || m_VenueGUIDs[i].m_data == 0) return nullptr;
  return m->GetStoreByGUID(m_VenueGUIDs[i], false);
}

// The first store not held by FAMILY_TYPE_VANTORRE decides, so that family controls the compound
// only when no resolved venue belongs to another. If venue 0 is Vantorre and venue 1 is Rubecca,
// the answer is Rubecca. One missing venue is skipped; with both missing the answer is
// FAMILY_TYPE_NONE.
std::int32_t FamilyCompoundManager::Compound::GetControllingFamily() const {
  bool any = false;
  for (unsigned int i = 0; i < 2; ++i) {
    const BuildingStore* record = GetStoreForVenue(i);
    if (record == nullptr) continue;
    any = true;
    if (record->m_ControllingFamily != FAMILY_TYPE_VANTORRE) return record->m_ControllingFamily;
  }
  return static_cast<std::int32_t>(any ? FAMILY_TYPE_VANTORRE : FAMILY_TYPE_NONE);
}

// Works in two passes: the first checks both buildings, the second takes them over. Acting inside
// the first loop could leave one building taken when the other fails its check.
bool FamilyCompoundManager::Compound::UpdateControllingFamily() {
  if (GetControllingFamily() == FAMILY_TYPE_VANTORRE) return false;
  BuildingManager* m = Manager();
  if (m == nullptr) return false;
  Building* buildings[2] = {};
  for (unsigned int i = 0; i < 2; ++i) {
    Building* b = m_VenueGUIDs[i].m_data != 0 ? m->LookupBuilding(m_VenueGUIDs[i]) : nullptr;
    // Either flag is enough, so one building may be on fire while the other is already under
    // repair. A building that LookupBuilding does not find blocks the takeover.
    if (b == nullptr || (b->GetStore().m_Flags & (BUILDING_FLAG_ON_FIRE | BUILDING_FLAG_UNDER_REPAIR)) == 0) return false;
    buildings[i] = b;
  }
  buildings[0]->HandleTakeOver(1.0f);
  buildings[1]->HandleTakeOver(1.0f);
  return true;
}

// ---- the objective -------------------------------------------------------

DisplayCompoundObjective::DisplayCompoundObjective(const PXD::CAttributePacket& packet) : Objective(packet) {
  // The neighbourhood is still 0 at this point, so the search for its compound is left to the
  // post-spawn handler.
  LinkMsgOnce(PostSpawnMsgId());
  if (BuildingManager* m = Manager()) m->GetFamilyCompoundManager().m_CompoundTakeoverActive = 1;
}

DisplayCompoundObjective::~DisplayCompoundObjective() {
  UnRegisterMsg(m_EventSendOnSuccess);
  UnLinkMsg(PostSpawnMsgId());
  if (BuildingManager* m = Manager()) {
    FamilyCompoundManager& compounds = m->GetFamilyCompoundManager();
    // The success link exists only if the post-spawn handler got that far, hence the flag.
    if (m_successLinked) UnLinkMsg(compounds.iMsgCompoundTakeoverSuccess);
    // Cleared before the failure message is sent, so a receiver that reads the flag sees 0.
    compounds.m_CompoundTakeoverActive = 0;
    PXD::SendMsg(compounds.iMsgCompoundTakeoverFailure);
  }
}

PXD::CAttributeHandler* DisplayCompoundObjective::MakeNew(const PXD::CAttributePacket& packet) {
  return new DisplayCompoundObjective(packet);
}

void DisplayCompoundObjective::HandleAttributes(const PXD::CAttributePacket& packet) {
  Objective::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_NeighborhoodType = it->GetAs_s32(); break;
      case 1: Framework::Modules::ReplaceRegistration(m_EventSendOnSuccess, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

void DisplayCompoundObjective::HandleEvents(PXD::CMsg& msg) {
  Objective::HandleEvents(msg);
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  FamilyCompoundManager& compounds = m->GetFamilyCompoundManager();
  if (msg.IsMsg(PostSpawnMsgId())) {
    UnLinkMsg(PostSpawnMsgId());
    if (compounds.FindCompound(m_NeighborhoodType) == nullptr) {
      // The object asks for its own deletion, so the handler returns at once and touches no member
      // afterwards.
      PXD::CEventHandler::Delete(this);
      return;
    }
    m_Flags |= kFlagHasCompound;
    m_successLinked = LinkMsg(compounds.iMsgCompoundTakeoverSuccess);
  } else if (msg.IsMsg(compounds.iMsgCompoundTakeoverSuccess)) {
    if (!m_EventSendOnSuccess.IsNull()) PXD::SendMsg(m_EventSendOnSuccess);
  }
}

bool DisplayCompoundObjective::AddObjective() {
  // Stays false until the post-spawn handler has found a compound, so the objective cannot be
  // shown earlier.
  if ((m_Flags & kFlagHasCompound) == 0) return false;
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  const Neighborhood* n =
      hoods != nullptr ? const_cast<NeighborhoodManager*>(hoods)->GetNeighborhood(static_cast<NeighborhoodType>(m_NeighborhoodType))
                       : nullptr;
  // A neighbourhood already held by FAMILY_TYPE_VANTORRE has no goal left to show. If the
  // neighbourhood cannot be found, the base class decides alone.
  if (n != nullptr && n->m_ControllingFamily == FAMILY_TYPE_VANTORRE) return false;
  return Objective::AddObjective();
}

}  // namespace TULM::Modules

/*
 * Turns a list id into the id of a character to spawn by letting each list pick one entry and
 * following that entry while it names another list. The static ChooseEntry finds or creates the
 * chooser, the virtual ChooseEntry asks SelectListEntry for the rule's pick, and the two call each
 * other down the chain. Each chooser class sets its size in the constructor, fills its entries
 * through ReadEntries and supplies the rule.
 */
#include "modules/proxies/list_chooser.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/families/family_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

using Common::guid128_t;

// The subclasses do not override this, so each of them answers to the generic class id, which is
// how ChooseEntry recognizes a chooser of whatever kind.
bool GenericListChooser::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return EntityList::QueryInterface(interfaceId, out);
}

const guid128_t* GenericListChooser::ChooseEntry(const ListChoiceInfo* pInfo) const {
  return ChooseEntry(pInfo, SelectListEntry(pInfo), GetStreamHandle());
}

// Decides whether a list that does not exist yet may be created from its packet. A new chooser
// class has to be added here, or its id is taken for a plain spawn id until something else creates
// the list.
bool GenericListChooser::IsAListChooserClass(std::uint32_t classId) {
  return classId == FamilyListChooser::kClassId || classId == FamilystrengthListChooser::kClassId ||
         classId == VendettaListChooser::kClassId || classId == PlayerRankListChooser::kClassId ||
         classId == VenueListChooser::kClassId;
}

// Suppose list A picks list B and B picks character C. The call for A raises s_depth to 1, the
// call for B raises it to 2, and the call for C finds no chooser and returns C's id, which passes
// back unchanged through both.
const guid128_t* GenericListChooser::ChooseEntry(const ListChoiceInfo* pInfo, const guid128_t* pStartingListGUID,
                                                 unsigned int) {
  if (pStartingListGUID == nullptr) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return pStartingListGUID;
  PXD::CAttributeHandler* h = sim->Find(*pStartingListGUID);
  bool createdNow = false;
  if (h == nullptr) {
    const PXD::CAttributePacket* packet = sim->GetAttributePacket(*pStartingListGUID);
    if (packet != nullptr && IsAListChooserClass(packet->GetIdOfClassToCreate())) {
      bool found = false;
      h = sim->FindOrCreateAttributeHandler(*pStartingListGUID, found);
      // Only a chooser this call brought into being is deleted below; one that was already there
      // is left alone.
      createdNow = h != nullptr && !found;
    }
  }
  const auto* chooser =
      Framework::_QueryInterface<GenericListChooser>(Framework::Base::SafeCastToBasePtr(h), kClassId);
  // An id that names no chooser is itself the answer.
  const guid128_t* result = pStartingListGUID;
  if (chooser != nullptr) {
    // A chain that leads back to itself would never end.
    if (s_depth >= kMaxChainDepth) {
      Framework::SimManager::ReportChannel().Print("GenericListChooser: a chain of more than %d lists is refused\n",
                                                   kMaxChainDepth);
      result = nullptr;
    } else {
      ++s_depth;
      result = chooser->ChooseEntry(pInfo);
      --s_depth;
    }
  }
  // A chooser made for the question goes after this tick; its entries stay readable until then.
  if (createdNow) PXD::CEventHandler::Delete(Framework::Base::SafeCastToBasePtr(h));
  return result;
}

// Needs SetSize to have run, since m_Size bounds the indexes accepted.
void GenericListChooser::ReadEntries(const PXD::CAttributePacket& packet, std::uint32_t sectionId, int offset) {
  Framework::Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, sectionId); !it.IsFinished(); ++it) {
    // Commands past the list are dropped (any command id, without overflow).
    const std::int64_t index = static_cast<std::int64_t>(it->GetCommandId()) + offset;
    // With offset 1 and size 11, command 0 fills index 1 and command 9 fills index 10, while
    // command 10 gives 11 and is dropped. Command 0xFFFFFFFF gives 4294967296 and is dropped too,
    // where 32-bit arithmetic would wrap to index 0.
    if (index < 0 || index >= static_cast<std::int64_t>(m_Size)) continue;
    const guid128_t id = it->GetAs_PXDGUID();
    AddEntryAtIndex(&id, static_cast<int>(index));
  }
}

namespace {

// Gives -1 when there is no question, which the strength and vendetta choosers treat as level 0.
int FamilyIndex(const ListChoiceInfo* info) { return info != nullptr ? static_cast<int>(info->m_Family) : -1; }

}  // namespace

FamilyListChooser::FamilyListChooser(const PXD::CAttributePacket& packet) : GenericListChooser(packet) {
  SetSize(kSize);
}
PXD::CAttributeHandler* FamilyListChooser::MakeNew(const PXD::CAttributePacket& packet) {
  return new FamilyListChooser(packet);
}
// The offset of 1 matches the family number to the list: family 3 reads index 3, which command 2
// filled.
void FamilyListChooser::HandleAttributes(const PXD::CAttributePacket& packet) { ReadEntries(packet, kClassId, 1); }
const guid128_t* FamilyListChooser::SelectListEntry(const ListChoiceInfo* pInfo) const {
  return GetSpawnGUID_ByIndex(FamilyIndex(pInfo));
}

FamilystrengthListChooser::FamilystrengthListChooser(const PXD::CAttributePacket& packet)
    : GenericListChooser(packet) {
  SetSize(kSize);
}
PXD::CAttributeHandler* FamilystrengthListChooser::MakeNew(const PXD::CAttributePacket& packet) {
  return new FamilystrengthListChooser(packet);
}
void FamilystrengthListChooser::HandleAttributes(const PXD::CAttributePacket& packet) {
  ReadEntries(packet, kClassId, 0);
}
// Without a family manager or a valid family the level is 0, so the first entry is picked.
const guid128_t* FamilystrengthListChooser::SelectListEntry(const ListChoiceInfo* pInfo) const {
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  const int family = FamilyIndex(pInfo);
  const int level = families != nullptr && family >= 0
                        ? families->GetFamilyStrengthOppositionLevel(static_cast<FamilyType>(family))
                        : 0;
  return GetSpawnGUID_ByIndex(level);
}

VendettaListChooser::VendettaListChooser(const PXD::CAttributePacket& packet) : GenericListChooser(packet) {
  SetSize(kSize);
}
PXD::CAttributeHandler* VendettaListChooser::MakeNew(const PXD::CAttributePacket& packet) {
  return new VendettaListChooser(packet);
}
void VendettaListChooser::HandleAttributes(const PXD::CAttributePacket& packet) { ReadEntries(packet, kClassId, 0); }
// Same fallback as the strength chooser, but the level comes from the vendetta with the family.
const guid128_t* VendettaListChooser::SelectListEntry(const ListChoiceInfo* pInfo) const {
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  const int family = FamilyIndex(pInfo);
  const int level = families != nullptr && family >= 0
                        ? families->GetVendettaOppositionLevel(static_cast<FamilyType>(family))
                        : 0;
  return GetSpawnGUID_ByIndex(level);
}

PlayerRankListChooser::PlayerRankListChooser(const PXD::CAttributePacket& packet) : GenericListChooser(packet) {
  SetSize(kSize);
}
PXD::CAttributeHandler* PlayerRankListChooser::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayerRankListChooser(packet);
}
void PlayerRankListChooser::HandleAttributes(const PXD::CAttributePacket& packet) {
  ReadEntries(packet, kClassId, 0);
}
// Ignores the question and looks only at the first player. A missing player or a rank of 6 or more
// gives null, so nothing is spawned, rather than falling back to the first entry.
const guid128_t* PlayerRankListChooser::SelectListEntry(const ListChoiceInfo*) const {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return nullptr;
  const std::uint32_t rank = player->m_properties[kRankProperty];
  return rank < static_cast<std::uint32_t>(kSize) ? GetSpawnGUID_ByIndex(static_cast<int>(rank)) : nullptr;
}

VenueListChooser::VenueListChooser(const PXD::CAttributePacket& packet) : GenericListChooser(packet) {
  SetSize(kSize);
}
PXD::CAttributeHandler* VenueListChooser::MakeNew(const PXD::CAttributePacket& packet) {
  return new VenueListChooser(packet);
}
void VenueListChooser::HandleAttributes(const PXD::CAttributePacket& packet) { ReadEntries(packet, kClassId, 0); }
// Uses only the building of the question. If its store cannot be found, difficulty 0 is assumed
// and the first entry is picked.
const guid128_t* VenueListChooser::SelectListEntry(const ListChoiceInfo* pInfo) const {
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  const BuildingStore* store =
      buildings != nullptr && pInfo != nullptr ? buildings->GetStoreByGUID(pInfo->m_GuidBuilding, false) : nullptr;
  return GetSpawnGUID_ByIndex(store != nullptr ? store->GetDifficultyLevel() : 0);
}

}  // namespace TULM::Modules

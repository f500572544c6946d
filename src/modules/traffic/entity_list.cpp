/*
 * Holds tables of spawn template ids with a fixed capacity and gives entries out by index or at
 * random. A placed list allocates its table in the constructor and fills it when its attributes
 * are handled; until the size is set, AddEntry refuses everything. Reads are bounded by the used
 * count m_Num, writes by index by the capacity m_Size.
 */
#include "modules/traffic/entity_list.h"

#include <new>

#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

bool GenericList::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

EntityList::~EntityList() {
  delete[] mp_GUIDs;
  mp_GUIDs = nullptr;
  m_Num = 0;
  m_Size = 0;
}

bool EntityList::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return GenericList::QueryInterface(interfaceId, out);
}

// The new table is complete before the old one is released, so a failed allocation leaves the list
// as it was. Success drops the former entries, and n = 0 leaves no table.
bool EntityList::SetSize(int n) {
  if (n < 0) return false;
  auto* table = n > 0 ? new (std::nothrow) Common::guid128_t[static_cast<unsigned int>(n)] : nullptr;
  if (n > 0 && table == nullptr) return false;
  for (int i = 0; i < n; ++i) table[i] = Common::guid128_t(0, 0, 0, 0);
  delete[] mp_GUIDs;
  mp_GUIDs = table;
  m_Size = n;
  m_Num = 0;
  return true;
}

bool EntityList::AddEntry(const Common::guid128_t* g) {
  if (g == nullptr || m_Num >= m_Size) return false;
  mp_GUIDs[m_Num++] = *g;
  return true;
}

bool EntityList::AddEntryAtIndex(const Common::guid128_t* g, int i) {
  if (g == nullptr || i < 0 || i >= m_Size) return false;
  mp_GUIDs[i] = *g;
  // Writing at 4 with two entries used makes the count 5, so indices 2 and 3 become readable as
  // clear ids.
  if (m_Num < i + 1) m_Num = i + 1;
  return true;
}

const Common::guid128_t* EntityList::GetSpawnGUID_ByIndex(int i) const {
  if (i < 0 || i >= m_Num) return nullptr;
  return &mp_GUIDs[i];
}

const Common::guid128_t* EntityList::GetSpawnGUID() const {
  if (m_Num <= 0) return nullptr;
  // The unsigned casts keep the remainder within 0 to m_Num - 1 even when the random value is
  // negative.
  return &mp_GUIDs[static_cast<unsigned int>(ZpRandom()) % static_cast<unsigned int>(m_Num)];
}

bool EntityList::FindEntry(const Common::guid128_t* g) const {
  if (g == nullptr) return false;
  for (int i = 0; i < m_Num; ++i)
    if (mp_GUIDs[i] == *g) return true;
  return false;
}

PlacedEntityList::PlacedEntityList(const PXD::CAttributePacket& packet, std::uint32_t sectionId, int capacity)
    : EntityList(packet), m_sectionId(sectionId) {
  SetSize(capacity);
}

void PlacedEntityList::HandleAttributes(const PXD::CAttributePacket& packet) {
  EntityList::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, m_sectionId); !it.IsFinished(); ++it) {
    const Common::guid128_t id = it->GetAs_PXDGUID();
    // A clear id takes no slot, so the stored entries stay contiguous.
    if (!id.IsClear()) AddEntry(&id);
  }
}

PXD::CAttributeHandler* NPCList::MakeNew(const PXD::CAttributePacket& packet) { return new NPCList(packet); }
PXD::CAttributeHandler* VehicleList::MakeNew(const PXD::CAttributePacket& packet) { return new VehicleList(packet); }
PXD::CAttributeHandler* WhiteboxCarList::MakeNew(const PXD::CAttributePacket& packet) {
  return new WhiteboxCarList(packet);
}

bool NPCList::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return EntityList::QueryInterface(interfaceId, out);
}

}  // namespace TULM::Modules

#include "modules/sentient/mru_manager.h"

#include <algorithm>

#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

bool Valid(MRUListType list) { return list >= 0 && list < kNumMRULists; }

}  // namespace

bool MRUManager::IsNPCInList(const NPC* npc, MRUListType list) const {
  if (npc == nullptr || !Valid(list)) return false;
  const auto& entries = m_lists[list];
  return std::any_of(entries.begin(), entries.end(),
                     [&](const SafePtr<Sentient>& e) { return e.Get() == static_cast<const Sentient*>(npc); });
}

void MRUManager::AddNPCToList(NPC* npc, MRUListType list) {
  if (npc == nullptr || !Valid(list) || IsNPCInList(npc, list)) return;
  auto& entries = m_lists[list];
  std::erase_if(entries, [](const SafePtr<Sentient>& e) { return e.Get() == nullptr; });
  entries.emplace_back(npc);
}

void MRUManager::RemoveNPCFromList(NPC* npc, MRUListType list) {
  if (npc == nullptr || !Valid(list)) return;
  std::erase_if(m_lists[list], [&](const SafePtr<Sentient>& e) { return e.Get() == npc; });
}

void MRUManager::RemoveNPCFromAllLists(NPC* npc) {
  for (int list = 0; list < kNumMRULists; ++list) RemoveNPCFromList(npc, static_cast<MRUListType>(list));
}

}  // namespace TULM::Modules

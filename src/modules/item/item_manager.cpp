#include "modules/item/item_manager.h"

#include "framework/core/base.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/item.h"

namespace TULM::Modules {

Item* ItemManager::SpawnItem(const Common::guid128_t& id, std::uint32_t, bool, Framework::Entity*, bool) {
  m_requests.push_back(id);
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  Framework::Base* spawned = Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(id, false));
  return Framework::_QueryInterface<Item>(spawned, Item::kClassId);
}

}  // namespace TULM::Modules

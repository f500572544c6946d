#pragma once
// The level's list of buddy spawns, in registration order.
#include "foundation/array.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class BuddySpawn;

class BuddySpawnerManager : public PXD::CEventHandler, public Singleton<BuddySpawnerManager> {
 public:
  BuddySpawnerManager();
  ~BuddySpawnerManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void RegisterBuddySpawner(BuddySpawn* spawn);
  // Removes the first equal entry, keeping the order.
  void UnRegisterBuddySpawner(BuddySpawn* spawn);

  static inline PXD::CEventId iMsgBuddySpawn;
  Array<BuddySpawn*> m_buddyspawn_arr;
};

}  // namespace TULM::Modules

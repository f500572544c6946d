#pragma once
// A save spot placed in the level: where the player saves the game. Until
// saving at a spot arrives it keeps whether it is active and counts the
// saves asked of it; a save is cleaned up as soon as it is asked.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class SaveGame : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SaveGame");

  explicit SaveGame(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SaveGame(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }

  void StartSaveProcess() { ++m_numSaveProcessesStarted; }
  bool SaveProcessCleanUp() const { return true; }

  bool m_bIsActivated = false;
  int m_numSaveProcessesStarted = 0;
};

}  // namespace TULM::Modules

#pragma once
// The player's saved state: one 104-byte record (big-endian) of where he
// stands, his health, his response-team charge and his hired crew member,
// stored into save points and the save file under the key 0x383225A1 and given back on a load.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/persistable_registry.h"

namespace TULM::Modules {

class PlayerPersistence : public Singleton<PlayerPersistence>, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = 0x383225A1;  // the name hash of "Player"
  static constexpr std::uint32_t kRecordSize = 104;
  // Record layout: byte offsets of its fields.
  static constexpr std::uint32_t kFlagsOffset = 0, kMatrixOffset = 4, kHealthOffset = 68,
                                 kRegenHealthOffset = 72, kMaxHealthOffset = 76,
                                 kResponseCrewTimerOffset = 80, kHiredCrewOffset = 84,
                                 kResponseCrewHireTimeOffset = 100;
  // Record flags: a checkpoint mission that returns on failure was active
  // (the restore leaves the player where he is); a hired crew member is named.
  static constexpr std::uint32_t kFlagCheckpointReturn = 0x1, kFlagRestoringRank = 0x2, kFlagHiredCrew = 0x4;

  // Registers with the persistable registry under `categoryMask`.
  explicit PlayerPersistence(unsigned int categoryMask);
  ~PlayerPersistence() override;
  PlayerPersistence(const PlayerPersistence&) = delete;
  PlayerPersistence& operator=(const PlayerPersistence&) = delete;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  // Nothing unless `size` is the record's and there is a player.
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  // A record of another size, or none, changes nothing, nor does one with a
  // value that is not finite, a maximum health of 0 or less or a matrix that
  // is not a rotation (within 1e-3); always complete.
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size,
                          PXD::CEventId& doneEvent) override;

  std::uint32_t GetFlags() const { return m_flags; }
  // The crew hiring code clears kFlagHiredCrew once it has seen that the
  // member re-created comes from the save.
  void ClearFlags(std::uint32_t bits) { m_flags &= ~bits; }

 private:
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules

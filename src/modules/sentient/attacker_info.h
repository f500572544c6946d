#pragma once
// Melee attackers sharing one target. Every character keeps a register of
// the claims others have made on it and can hold one claim of its own. Of
// the claimants one is the primary attacker and may strike; one other may
// be granted a cheap shot while a timed window is open; the rest wait and
// may support. Claimants also count into twelve sectors around the target
// (fixed in the world, sector 0 starting at +X) so supporters can spread.
#include <cstdint>

#include "foundation/safe_ptr.h"

namespace TULM::Modules {

class Sentient;

// The cheap-shot window of a register with two or more claims:
// closed -> available -> (occupied by a granted cheap shot) -> closed.
class CheapShotWindow {
 public:
  enum WindowState : std::int32_t { WINDOW_STATE_CLOSED = 0, WINDOW_STATE_AVAILABLE = 1, WINDOW_STATE_OCCUPIED = 2 };
  enum OwnerState : std::int32_t { OWNER_STATE_NORMAL = 0, OWNER_STATE_STRANGLING = 1, OWNER_STATE_GRABBING = 2 };

  // One frame of the simulation's frame time: a strangling or grabbing
  // owner's window closes for a shorter time and opens for longer.
  void Update(Sentient* pOwner);
  void ForceClosed();
  // Only while available, by chance: then occupied.
  bool StartCheapShot();
  // base + random x a draw in [0, 1).
  void SetCounter(float baseTimeSec, float randomExtraTimeSec);
  static bool IsStranglingSomeone(Sentient* pOwner);
  static bool IsGrabbingSomeone(Sentient* pOwner);

  std::int32_t m_windowState = WINDOW_STATE_CLOSED;
  std::int32_t m_ownerState = OWNER_STATE_NORMAL;
  float m_countdownSec = 0.0f;
};

class AttackerClaim {
 public:
  static constexpr std::uint16_t kFlagCanAttack = 0x1;
  static constexpr std::uint16_t kFlagAllowSupportingAttackers = 0x2;
  static constexpr std::uint8_t kNoSector = 255;

  AttackerClaim() = default;
  ~AttackerClaim() { ReleaseClaim(); }
  AttackerClaim(const AttackerClaim&) = delete;
  AttackerClaim& operator=(const AttackerClaim&) = delete;

  void SetOwner(Sentient* owner) { m_pOwner = owner; }
  // Claims the target with the value (a null target releases the claim);
  // the target's register decides whether it may attack.
  void MakeClaim(Sentient* pTarget, float claimValue);
  void ReleaseClaim();
  void SetAllowSupportingAttackers(bool allow);
  // Tells the claimant when the permission changes.
  void SetCanAttack(bool canAttack);
  bool CanAttack() const;
  bool CanSupport() const;
  // Whether the neighbouring sectors of the target hold no claimant.
  bool EmptySectorLeft() const;
  bool EmptySectorRight() const;

  Sentient* m_pOwner = nullptr;
  SafePtr<Sentient> m_pTarget;
  float m_claimValue = 0.0f;  // higher is stronger
  std::uint16_t m_flags = 0;
  std::uint8_t m_mySector = kNoSector;
  std::uint8_t m_pad = 0;
};

class AttackerInfo {
 public:
  static constexpr int kNumSectors = 12;

  AttackerInfo() = default;
  // Takes the permission to attack from the primary and the cheap shot.
  ~AttackerInfo();
  AttackerInfo(const AttackerInfo&) = delete;
  AttackerInfo& operator=(const AttackerInfo&) = delete;

  void SetOwner(Sentient* owner) { m_pOwner = owner; }
  // The claimant's sector.
  std::uint8_t AddAttacker(const AttackerClaim* pClaim);
  void RemoveAttacker(const AttackerClaim* pClaim);
  // Decides whether the claim may attack, and says so to it.
  void UpdateAttacker(AttackerClaim* pClaim);
  void SetPrimaryAttacker(AttackerClaim* pClaim);
  void RevokeCheapShotAttacker();
  void UpdateAttackSector(AttackerClaim* pClaim);
  // The world sector of the claimant around the owner; a claimant standing
  // on the owner has no direction and keeps the sector it had.
  std::uint8_t CalcAttackerSector(Sentient* pClaimant) const;
  void IncrementSector(std::uint8_t sector);
  void DecrementSector(std::uint8_t sector);
  // The window's frame, from the owner's tick.
  void RunningTick();

  Sentient* m_pOwner = nullptr;
  AttackerClaim* m_pPrimaryAttacker = nullptr;
  AttackerClaim* m_pCheapShotAttacker = nullptr;
  std::uint32_t m_numAttackers = 0;
  CheapShotWindow* m_pCheapShotWindow = nullptr;  // owned
  std::uint8_t m_sectors[kNumSectors] = {};
};

}  // namespace TULM::Modules

/*
 * Limits who may attack a target at once: one primary attacker, plus at times one cheap shot
 * attacker. A claimant's AttackerClaim names a target and a value; the target's AttackerInfo keeps
 * the count, the sectors around the target and the two roles, and answers through the claim's
 * can-attack flag. Claims are judged when MakeClaim is called, so they must be renewed to gain or
 * lose a role as things change. RunningTick advances the timed window that lets a cheap shot
 * start.
 */
#include "modules/sentient/attacker_info.h"

#include <cmath>

#include "foundation/rand_float.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/cheap_shot_tunable_data.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr int kBehaviorNoAttackers = 37;
constexpr int kBehaviorYieldsPrimary = 35;
constexpr int kBehaviorTakesCheapShots = 66;
constexpr float kYieldingPrimaryMaxValue = 125.0f;

const CheapShotTuning& Tuning() { return CheapShotTunableData::Get(); }

}  // namespace

// ---------------------------------------------------------------------------
// The window

bool CheapShotWindow::IsStranglingSomeone(Sentient* pOwner) {
  if (pOwner == nullptr || pOwner->m_EOITarget == nullptr) return false;
  // The target need not be a Sentient; the query then gives null and the answer is false.
  const Sentient* target = Framework::_QueryInterface<Sentient>(pOwner->m_EOITarget, Sentient::kInterfaceId);
  return target != nullptr && target->IsBeingStrangled();
}

bool CheapShotWindow::IsGrabbingSomeone(Sentient* pOwner) { return pOwner != nullptr && pOwner->IsInGrab(); }

void CheapShotWindow::SetCounter(float baseTimeSec, float randomExtraTimeSec) {
  m_countdownSec = baseTimeSec + randomExtraTimeSec * RandFloat();
}

void CheapShotWindow::ForceClosed() {
  // The owner state is reset as well, since StartCheapShot reads it; the next Update sets it
  // afresh.
  m_windowState = WINDOW_STATE_CLOSED;
  m_ownerState = OWNER_STATE_NORMAL;
  SetCounter(Tuning().m_timeClosedBaseSec, Tuning().m_timeClosedRandomSec);
}

void CheapShotWindow::Update(Sentient* pOwner) {
  const CheapShotTuning& t = Tuning();
  float scaler = 1.0f;
  if (IsStranglingSomeone(pOwner)) {
    m_ownerState = OWNER_STATE_STRANGLING;
    scaler = t.m_timeScalerStrangle;
  } else if (IsGrabbingSomeone(pOwner)) {
    m_ownerState = OWNER_STATE_GRABBING;
    scaler = t.m_timeScalerGrab;
  } else {
    m_ownerState = OWNER_STATE_NORMAL;
  }
  const float dt = Time::g_simFrameTimeInSec;
  // The scaler shortens the closed time and stretches the other two states. With a scaler of 2 and
  // a frame of 0.1 s, a closed window loses 0.2 s, an available or occupied one 0.05 s.
  m_countdownSec -= m_windowState == WINDOW_STATE_CLOSED ? dt * scaler : dt / scaler;
  if (m_countdownSec > 0.0f) return;
  if (m_windowState == WINDOW_STATE_CLOSED) {
    m_windowState = WINDOW_STATE_AVAILABLE;
    SetCounter(t.m_timeAvailableBaseSec, t.m_timeAvailableRandomSec);
  } else {
    // Reached both from an available window nobody used and from an occupied one whose time is up.
    m_windowState = WINDOW_STATE_CLOSED;
    SetCounter(t.m_timeClosedBaseSec, t.m_timeClosedRandomSec);
  }
}

// Rolls for a cheap shot, with a better or worse chance and a different length by the owner state
// of the last Update. A failed roll leaves the window available, so a later claim update can roll
// again until it closes.
bool CheapShotWindow::StartCheapShot() {
  if (m_windowState != WINDOW_STATE_AVAILABLE) return false;
  const CheapShotTuning& t = Tuning();
  float chance = t.m_startChanceBase;
  float occupied = t.m_timeOccupiedBaseSec;
  if (m_ownerState == OWNER_STATE_STRANGLING) {
    chance += t.m_startChanceIncreaseStrangle;
    occupied += t.m_timeOccupiedIncreaseStrangleSec;
  } else if (m_ownerState == OWNER_STATE_GRABBING) {
    chance += t.m_startChanceIncreaseGrab;
    occupied += t.m_timeOccupiedIncreaseGrabSec;
  }
  if (!(chance >= RandFloat())) return false;
  m_windowState = WINDOW_STATE_OCCUPIED;
  SetCounter(occupied, t.m_timeOccupiedRandomSec);
  return true;
}

// ---------------------------------------------------------------------------
// A claim

void AttackerClaim::MakeClaim(Sentient* pTarget, float claimValue) {
  // Claiming nobody is the same as giving the claim up.
  if (pTarget == nullptr) {
    ReleaseClaim();
    return;
  }
  Sentient* current = m_pTarget.Get();
  // The old target may have gone without a release, so its sector and permission are cleared here.
  // A claimant standing exactly on the new target would otherwise carry the old sector over.
  if (current == nullptr) {
    m_mySector = kNoSector;
    SetCanAttack(false);
  } else if (current != pTarget) {
    ReleaseClaim();
  }
  // Stored before UpdateAttacker, which compares it with the primary's value. Renewing a claim on
  // the same target skips AddAttacker, so the attacker is counted once.
  m_claimValue = claimValue;
  if (m_pTarget.Get() == nullptr) {
    m_pTarget = pTarget;
    m_mySector = pTarget->m_attackerInfo.AddAttacker(this);
  }
  pTarget->m_attackerInfo.UpdateAttacker(this);
}

void AttackerClaim::ReleaseClaim() {
  if (Sentient* target = m_pTarget.Get()) {
    // Must run while m_mySector still holds the sector, because RemoveAttacker lowers that
    // sector's count. The permission goes last, so the owner's callback finds the claim already
    // released.
    target->m_attackerInfo.RemoveAttacker(this);
    m_pTarget = nullptr;
  }
  m_mySector = kNoSector;
  SetCanAttack(false);
}

void AttackerClaim::SetCanAttack(bool canAttack) {
  const std::uint16_t before = m_flags;
  m_flags = canAttack ? (m_flags | kFlagCanAttack) : (m_flags & ~kFlagCanAttack);
  // The owner hears only of real changes, so renewing a claim with the same outcome calls nothing.
  if (m_flags != before && m_pOwner != nullptr) m_pOwner->HandleAttackClaimStatusChange();
}

void AttackerClaim::SetAllowSupportingAttackers(bool allow) {
  m_flags = allow ? (m_flags | kFlagAllowSupportingAttackers) : (m_flags & ~kFlagAllowSupportingAttackers);
  Sentient* target = m_pTarget.Get();
  // Only the primary's wish counts: when it withdraws support, the current cheap shot ends and the
  // window closes.
  if (!allow && target != nullptr && target->m_attackerInfo.m_pPrimaryAttacker == this)
    target->m_attackerInfo.RevokeCheapShotAttacker();
}

bool AttackerClaim::CanAttack() const { return m_pTarget.Get() != nullptr && (m_flags & kFlagCanAttack) != 0; }

bool AttackerClaim::CanSupport() const {
  const Sentient* target = m_pTarget.Get();
  const AttackerClaim* primary = target != nullptr ? target->m_attackerInfo.m_pPrimaryAttacker : nullptr;
  return primary != nullptr && (primary->m_flags & kFlagAllowSupportingAttackers) != 0;
}

bool AttackerClaim::EmptySectorLeft() const {
  const Sentient* target = m_pTarget.Get();
  // Left is one sector up and right one down, both wrapping: from sector 11 left is 0, and from
  // sector 0 right is (0 + 11) % 12 = 11.
  return target != nullptr && target->m_attackerInfo.m_sectors[(m_mySector + 1) % AttackerInfo::kNumSectors] == 0;
}

bool AttackerClaim::EmptySectorRight() const {
  const Sentient* target = m_pTarget.Get();
  return target != nullptr && target->m_attackerInfo.m_sectors[(m_mySector + 11) % AttackerInfo::kNumSectors] == 0;
}

// ---------------------------------------------------------------------------
// The register

AttackerInfo::~AttackerInfo() {
  // The claims outlive the register here, so both role holders lose their permission and their
  // owners are told.
  if (m_pPrimaryAttacker != nullptr) m_pPrimaryAttacker->SetCanAttack(false);
  if (m_pCheapShotAttacker != nullptr) m_pCheapShotAttacker->SetCanAttack(false);
  delete m_pCheapShotWindow;
}

std::uint8_t AttackerInfo::AddAttacker(const AttackerClaim* pClaim) {
  // The window exists only from the second attacker on, as a lone attacker is the primary and has
  // nobody to support. A third attacker keeps the running window.
  if (++m_numAttackers == 2) {
    m_pCheapShotWindow = new CheapShotWindow;
    m_pCheapShotWindow->ForceClosed();
  }
  const std::uint8_t sector = CalcAttackerSector(pClaim->m_pOwner);
  IncrementSector(sector);
  return sector;
}

void AttackerInfo::RemoveAttacker(const AttackerClaim* pClaim) {
  // Going from two attackers to one ends the window; going from three to two does not.
  if (m_numAttackers > 0 && --m_numAttackers == 1) {
    delete m_pCheapShotWindow;
    m_pCheapShotWindow = nullptr;
  }
  DecrementSector(pClaim->m_mySector);
  if (m_pPrimaryAttacker == pClaim) m_pPrimaryAttacker = nullptr;
  if (m_pCheapShotAttacker == pClaim) m_pCheapShotAttacker = nullptr;
}

std::uint8_t AttackerInfo::CalcAttackerSector(Sentient* pClaimant) const {
  const std::uint8_t previous = pClaimant != nullptr ? pClaimant->m_attackerClaim.m_mySector : AttackerClaim::kNoSector;
  if (pClaimant == nullptr || m_pOwner == nullptr) return previous;
  const ZwV3d from = m_pOwner->GetPosition();
  const ZwV3d to = pClaimant->GetPosition();
  const ZwV3d d{to.x - from.x, to.y - from.y, to.z - from.z};
  // Without a distance there is no direction to normalize, so the sector stays as it was.
  if (ZwV3dLength(&d) == 0.0f) {
    Sentient::ReportChannel().Print("AttackerInfo %08x: claimant %08x on its target keeps sector %u\n",
                                    m_pOwner->GetUID(), pClaimant->GetUID(), previous);
    return previous;
  }
  ZwV3d dir;
  ZwV3dNormalize(&dir, &d);
  // The angle runs from the x axis towards the z axis in world space, whichever way the target
  // faces. Equal positive x and z give a quarter turn minus an eighth, so 12 * 1/8 = 1.5 and
  // sector 1. The raw result can be negative, hence the wrap into one turn.
  float a = std::atan2(1.0f, 0.0f) - std::atan2(dir.x, dir.z);
  if (a < 0.0f) {
    a += kTwoPi;
  } else if (a >= kTwoPi) {
    a -= kTwoPi;
  }
  const int sector = static_cast<int>(12.0f * a / kTwoPi);
  // Rounding at the top of the turn.
  return static_cast<std::uint8_t>(sector < kNumSectors ? sector : kNumSectors - 1);
}

void AttackerInfo::IncrementSector(std::uint8_t sector) {
  // A sector outside the range, as a claim without a place may carry, is not counted.
  if (sector < kNumSectors) ++m_sectors[sector];
}

void AttackerInfo::DecrementSector(std::uint8_t sector) {
  if (sector < kNumSectors && m_sectors[sector] > 0) --m_sectors[sector];
}

void AttackerInfo::UpdateAttackSector(AttackerClaim* pClaim) {
  const std::uint8_t sector = CalcAttackerSector(pClaim->m_pOwner);
  if (sector == pClaim->m_mySector) return;
  // The old sector is lowered before the claim takes the new one, so each attacker stays counted
  // in one place.
  DecrementSector(pClaim->m_mySector);
  IncrementSector(sector);
  pClaim->m_mySector = sector;
}

void AttackerInfo::SetPrimaryAttacker(AttackerClaim* pClaim) {
  m_pPrimaryAttacker = pClaim;
  // A cheap shot attacker that rises to primary gives up its old role, so one claim does not hold
  // both, and the window starts a new closed spell.
  if (m_pCheapShotAttacker == pClaim) {
    m_pCheapShotAttacker = nullptr;
    if (m_pCheapShotWindow != nullptr) m_pCheapShotWindow->ForceClosed();
  }
}

void AttackerInfo::RevokeCheapShotAttacker() {
  if (m_pCheapShotAttacker != nullptr) {
    m_pCheapShotAttacker->SetCanAttack(false);
    m_pCheapShotAttacker = nullptr;
  }
  if (m_pCheapShotWindow != nullptr) m_pCheapShotWindow->ForceClosed();
}

// Places the claim in its sector, then judges it. The tests run in order: a target that takes no
// attackers, the present primary, a vacant primary role, a higher value, and only then the cheap
// shot. The outcome reaches the claim's flag after the roles are settled.
void AttackerInfo::UpdateAttacker(AttackerClaim* pClaim) {
  UpdateAttackSector(pClaim);
  const auto decide = [&]() {
    if (m_pOwner != nullptr && m_pOwner->GetBehaviorFlag(kBehaviorNoAttackers)) {
      if (m_pPrimaryAttacker == pClaim) m_pPrimaryAttacker = nullptr;
      if (m_pCheapShotAttacker == pClaim) m_pCheapShotAttacker = nullptr;
      return false;
    }
    if (m_pPrimaryAttacker == pClaim) return true;
    if (m_pPrimaryAttacker == nullptr) {
      SetPrimaryAttacker(pClaim);
      return true;
    }
    if (pClaim->m_claimValue > m_pPrimaryAttacker->m_claimValue) {
      // The old primary is stopped before the new one takes over, so its owner is told of the loss
      // first.
      m_pPrimaryAttacker->SetCanAttack(false);
      SetPrimaryAttacker(pClaim);
      return true;
    }
    if (m_pCheapShotAttacker == pClaim) {
      // The holder may attack only while the window is occupied. Once time runs out or the window
      // is gone, this update ends the role, and a new roll waits for a later one.
      if (m_pCheapShotWindow != nullptr &&
          m_pCheapShotWindow->m_windowState == CheapShotWindow::WINDOW_STATE_OCCUPIED)
        return true;
      m_pCheapShotAttacker = nullptr;
      return false;
    }
    const Sentient* claimant = pClaim->m_pOwner;
    if (m_pCheapShotAttacker == nullptr) {
      if (claimant != nullptr && claimant->GetBehaviorFlag(kBehaviorTakesCheapShots) &&
          m_pCheapShotWindow != nullptr && m_pCheapShotWindow->StartCheapShot()) {
        m_pCheapShotAttacker = pClaim;
        return true;
      }
      return false;
    }
    // Someone else holds the cheap shot: a primary that yields gives way to
    // an equal claim, or to any claim while its own is modest.
    const float primaryValue = m_pPrimaryAttacker->m_claimValue;
    const Sentient* primaryClaimant = m_pPrimaryAttacker->m_pOwner;
    // Higher claims were settled above, so this one is at most equal. Against a primary at 100, a
    // claim of 60 is enough; against one at 200, only another 200 is. The behavior flags must also
    // differ, which keeps two yielding claimants from swapping the role back and forth.
    const bool weakEnough = pClaim->m_claimValue == primaryValue ||
                            (pClaim->m_claimValue >= 0.0f && primaryValue <= kYieldingPrimaryMaxValue);
    if (weakEnough && primaryClaimant != nullptr && primaryClaimant->GetBehaviorFlag(kBehaviorYieldsPrimary) &&
        claimant != nullptr && !claimant->GetBehaviorFlag(kBehaviorYieldsPrimary)) {
      m_pPrimaryAttacker->SetCanAttack(false);
      SetPrimaryAttacker(pClaim);
      return true;
    }
    return false;
  };
  pClaim->SetCanAttack(decide());
}

void AttackerInfo::RunningTick() {
  if (m_pCheapShotWindow != nullptr) m_pCheapShotWindow->Update(m_pOwner);
}

}  // namespace TULM::Modules

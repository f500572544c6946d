// The player's controller queries, the nesting of disabled control, and its
// vibration rules.
#include "framework/toolkits/shock_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

// Behaviour flags that keep hits and blows from rumbling.
constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorEvading = 34;

// ProcessAttackVibrations asks this of the character that was hit, ProcessDamagedVibrations of the
// player himself.
bool BlocksOrEvades(const Sentient& s) { return s.GetBehaviorFlag(kBehaviorBlocking) || s.GetBehaviorFlag(kBehaviorEvading); }

}  // namespace

void Player::BuildEventHashTable() {
  for (int i = 0; i < kNumPlayerEvents; ++i) m_eventHashNames[i] = kPlayerEventHashes[i];
}

// Fills the 40 profile entries and then sets the extra last slot to 0, the same value
// GetVibrationHash returns for an index outside the profiles.
void Player::BuildCtrlVibrationHashTable() {
  for (int i = 0; i < kNumPlayerVibrationProfiles; ++i) m_vibrationHashNames[i] = kPlayerVibrationHashes[i];
  m_vibrationHashNames[kNumPlayerVibrationProfiles] = 0;
}

std::uint32_t Player::GetEventHash(int index) const {
  return index >= 0 && index < kNumPlayerEvents ? m_eventHashNames[index] : 0;
}

std::uint32_t Player::GetVibrationHash(int index) const {
  return index >= 0 && index < kNumPlayerVibrationProfiles ? m_vibrationHashNames[index] : 0;
}

// The queries below fetch the manager through here, so clearing ControlEnabled silences them all
// at once. Null means either that control is off or that there is no manager, and callers treat
// both alike.
ControllerManager* Player::GatedControls() const {
  return TestPlayerFlag(PlayerFlags::ControlEnabled) ? ControllerManager::GetSingletonPtr() : nullptr;
}

bool Player::IsEventHappening(std::uint32_t hash) const {
  const ControllerManager* c = GatedControls();
  return c != nullptr && c->IsEventHappening(m_ControllerID, hash);
}

bool Player::IsEventJustTriggered(std::uint32_t hash) const {
  const ControllerManager* c = GatedControls();
  return c != nullptr && c->IsEventJustTriggered(m_ControllerID, hash);
}

// The result tells only whether the setting was passed on, not what the manager made of it.
bool Player::IgnoreMinorVariants(int value) const {
  ControllerManager* c = GatedControls();
  if (c == nullptr) return false;
  c->IgnoreMinorVariants(m_ControllerID, value);
  return true;
}

void Player::GetRawStickDir(eStickIndex stick, float& x, float& y) const {
  // The outputs are cleared first, so a caller reads a centred stick when control is off or the
  // weapon wheel is showing, never stale values.
  x = y = 0.0f;
  const ControllerManager* c = GatedControls();
  if (c != nullptr && !TestPlayerFlag(PlayerFlags::WeaponWheelShowing)) c->GetRawStickDir(m_ControllerID, stick, x, y);
}

// False means that the stick was not read and x and y are 0. True says only that it was read; a
// centred stick also gives true.
bool Player::GetStickDir(eStickIndex stick, float& x, float& y, bool liveZone, bool remap, float deadZone, float slope,
                         float exponent) const {
  x = y = 0.0f;
  const ControllerManager* c = GatedControls();
  if (c == nullptr || TestPlayerFlag(PlayerFlags::WeaponWheelShowing)) return false;
  c->GetStickDir(m_ControllerID, stick, x, y, liveZone, remap, deadZone, slope, exponent);
  return true;
}

float Player::GetStickMag(eStickIndex stick, bool remapped) const {
  const ControllerManager* c = GatedControls();
  if (c == nullptr || TestPlayerFlag(PlayerFlags::WeaponWheelShowing)) return 0.0f;
  return c->GetStickMag(m_ControllerID, stick, remapped);
}

float Player::GetStickHeading(eStickIndex stick, bool remapped) const {
  const ControllerManager* c = GatedControls();
  if (c == nullptr || TestPlayerFlag(PlayerFlags::WeaponWheelShowing)) return 0.0f;
  return c->GetStickHeading(m_ControllerID, stick, remapped);
}

// Without controls the answer is true, where the press and event queries answer false: a stick
// that cannot be read counts as at rest. The weapon wheel does not matter here, unlike for
// direction, magnitude and heading.
bool Player::IsStickCentered(eStickIndex stick) const {
  const ControllerManager* c = GatedControls();
  return c == nullptr || c->IsStickCentered(m_ControllerID, stick);
}

bool Player::IsStickPressed(eStickIndex stick) const {
  const ControllerManager* c = GatedControls();
  return c != nullptr && c->IsStickPressed(m_ControllerID, stick);
}

bool Player::IsButtonPressed(eButtonType button) const {
  const ControllerManager* c = GatedControls();
  return c != nullptr && c->IsButtonPressed(m_ControllerID, button);
}

bool Player::IsButtonHeld(eButtonType button) const {
  const ControllerManager* c = GatedControls();
  return c != nullptr && c->IsButtonHeld(m_ControllerID, button);
}

// Calls nest. Each one adds to the count and needs its own EnablePlayerControl before the player
// can act again; until then the player is also invulnerable.
void Player::DisablePlayerControl() {
  ++m_playerDisableCount;
  ClearPlayerFlag(PlayerFlags::ControlEnabled);
  m_GameplayFlags |= SENTIENT_FLAG_ISINVULNERABLE;
  PlayerReportChannel().Print("Player: control disabled (%d)\n", m_playerDisableCount);
}

void Player::EnablePlayerControl() {
  // After two disables the first enable leaves the count at 1 and control stays off; the second
  // reaches 0 and gives it back. The guard keeps a surplus enable at 0, since a negative count
  // would let a later disable be undone too early or not at all.
  if (m_playerDisableCount > 0) --m_playerDisableCount;
  if (m_playerDisableCount == 0) {
    SetPlayerFlag(PlayerFlags::ControlEnabled);
    m_GameplayFlags &= ~SENTIENT_FLAG_ISINVULNERABLE;
  }
  PlayerReportChannel().Print("Player: control enabled (%d)\n", m_playerDisableCount);
}

// The direction and scale have no effect; the profile alone decides the rumble, so callers pass a
// zero vector and 1.
void Player::ShakeController(unsigned int profile, const ZwV3d& dir, float scale) {
  (void)dir;
  (void)scale;
  if (ShockManager* shocks = ShockManager::GetSingletonPtr()) {
    const bool played = shocks->PlayShockProfile(m_ControllerID, profile);
    PlayerReportChannel().Print("Player: rumble 0x%08X%s\n", profile, played ? "" : " (no profile)");
  }
}

void Player::ProcessWQTVibrationEvent(const char* name) {
  ShockManager* shocks = ShockManager::GetSingletonPtr();
  if (shocks == nullptr || name == nullptr) return;
  const bool played = shocks->PlayShockProfile(m_ControllerID, name);
  PlayerReportChannel().Print("Player: rumble \"%s\"%s\n", name, played ? "" : " (no profile)");
}

void Player::ProcessAttackVibrations(signed char attackCollLoc, Framework::Entity* pHitEntity,
                                     WeaponUtils::DamageLevel level) {
  (void)level;
  const ShockManager* shocks = ShockManager::GetSingletonPtr();
  if (shocks == nullptr || shocks->TestShockClientMuted(m_ControllerID)) return;
  // A target that is not a Sentient fails the query and still rumbles; only a character that
  // blocks or evades suppresses it.
  if (const Sentient* hit = Framework::_QueryInterface<Sentient>(pHitEntity, Sentient::kInterfaceId);
      hit != nullptr && BlocksOrEvades(*hit))
    return;
  // The location is turned into a table entry and that into a profile hash: location 3 gives entry
  // 22, while 10 or -1 gives -1 and no rumble.
  const int index = AttackVibrationIndex(attackCollLoc);
  if (index >= 0) ShakeController(GetVibrationHash(index), ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f);
}

// Burn damage never rumbles, whatever its level, and neither does a hit that the player blocks or
// evades. Otherwise the level picks one of the first three profiles.
void Player::ProcessDamagedVibrations(const DamageData& damage) {
  const ShockManager* shocks = ShockManager::GetSingletonPtr();
  if (shocks == nullptr || shocks->TestShockClientMuted(m_ControllerID) || BlocksOrEvades(*this) ||
      damage.m_type == WeaponUtils::DAMAGE_TYPE_BURN)
    return;
  // Stays -1 for a level without a case, and then nothing is played.
  int index = -1;
  switch (damage.m_level) {
    case WeaponUtils::DAMAGE_LEVEL_LIGHT: index = VIBRATION_HIT_LIGHT; break;
    case WeaponUtils::DAMAGE_LEVEL_MEDIUM: index = VIBRATION_HIT_MEDIUM; break;
    case WeaponUtils::DAMAGE_LEVEL_HEAVY: index = VIBRATION_HIT_HEAVY; break;
    default: break;
  }
  if (index >= 0) ShakeController(GetVibrationHash(index), ZwV3d{0.0f, 0.0f, 0.0f}, 1.0f);
}

}  // namespace TULM::Modules

/*
 * Models a firearm that an attribute packet configures and that a Sentient holds and shoots.
 * HandleGunAttributes fills the tables of stats; choosing the player or NPC version then copies
 * one set into m_stats, which the damage and spread methods read. Rounds live in two places,
 * m_AmmoInClip and the holder's AmmoStore, and Pickup must attach that store before AddAmmo or
 * Reload can move any. Use drives a shot: Fire builds a BulletAttack, spends a round, widens the
 * spread and calls PlayFireSound. The current spread is kept as elapsed shrink time on the holder,
 * not in the gun.
 */
#include <cmath>

#include "audio/audio_containers.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "foundation/math/scalar.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/ai_sound.h"
#include "modules/weapons/bullet_attack.h"

namespace TULM::Modules {

static_assert(AmmoStore::kClassId == 0x082F7D53u);
static_assert(Gun::kClassId == 0x332D5A20u);
// Seven and four fields of four bytes each; HandleGunAttributes walks its command ids in the same
// strides of 7 and 4.
static_assert(sizeof(Gun::WeaponStats) == 28 && sizeof(Gun::LeveledStats) == 16);

const Gun::WeaponStats Gun::kDefaultWeaponStats = {16, 1.0f, 30.0f, 0.01f, 5.0f, 0.5f, 0.2f};
const Gun::LeveledStats Gun::kDefaultLevelStats[kNumLevels] = {
    {30.0f, 0.01f, 8, 100}, {200.0f, 0.01f, 8, 100}, {300.0f, 0.01f, 8, 100}, {400.0f, 0.01f, 8, 100}};

namespace {

// Behaviour flags the gun reads on its holder.
constexpr int kBehaviorStanceCrouched = 1;    // word 0, bit 1
constexpr int kBehaviorWallCoverCorner = 17;  // word 0, bit 17
constexpr int kBehaviorTightAim = 32 + 22;    // word 1, bit 22
constexpr int kBehaviorFreeAim = 32 + 23;     // word 1, bit 23
constexpr int kPlayerFlagPreciseAim = 28;

// Ids 27 to 61 are 35 commands, five NPC sets of seven, stored at indexes 1 to 5 because index 0
// is the base set.
constexpr std::uint32_t kFirstNPCStatsCommand = 27;
// Ids 62 to 73 are three levels of four commands, stored at indexes 1 to 3; level 0 is filled by
// the single commands 4, 5, 6 and 10.
constexpr std::uint32_t kFirstLevelCommand = 62;

// Turns a shrink time into a rate: 5 seconds gives 0.2. Times of 0.01 or less give 0, which avoids
// a huge or infinite rate and leaves the spread at its maximum.
float ReciprocalShrinkTime(float seconds) { return seconds > 0.01f ? 1.0f / seconds : 0.0f; }

float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool Finite(const ZwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A null or empty name becomes id 0 without being hashed.
std::uint32_t AudioIdOfName(const char* name) {
  return name != nullptr && name[0] != '\0' ? Audio::FilenameToAGuid(name) : 0u;
}

}  // namespace

// Each stat set and level starts from the defaults, so one the packet does not mention still holds
// usable numbers. The gun's own commands are read later, in HandleGunAttributes.
Gun::Gun(const PXD::CAttributePacket& packet) : Item(packet) {
  m_itemCategory = kCategoryFirearm;
  m_itemFlags = static_cast<std::uint16_t>(m_itemFlags | kFlagStowed);
  for (WeaponStats& stats : m_weaponStatArr) stats = kDefaultWeaponStats;
  for (int i = 0; i < kNumLevels; ++i) m_levelStats[i] = kDefaultLevelStats[i];
  m_stats = m_weaponStatArr[0];
  m_shakeCameraSettings.m_playerID = 0;
}

// Gives back the message that command 0 registered in m_target.
Gun::~Gun() {
  if (!m_target.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_target);
}

PXD::CAttributeHandler* Gun::MakeNew(const PXD::CAttributePacket& packet) { return new Gun(packet); }

void Gun::LinkTick() { LinkTickCategory(kTickCategory); }

void Gun::UnLinkTick() { UnLinkTickCategory(); }

// The pointer stored in out is a Gun*, so a caller must cast it back to exactly that type. Other
// ids are left to Item.
bool Gun::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Item::QueryInterface(interfaceId, out);
}

void Gun::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base class goes first, so that whatever it fills in is there when the gun part reads item
  // fields such as m_itemHandUse and m_name.
  Item::HandleAttributes(packet);
  HandleGunAttributes(packet);
}

void Gun::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  Item::HandleAttributesFromProxy(packet);
  HandleGunAttributes(packet);
}

void Gun::HandleGunAttributes(const PXD::CAttributePacket& packet) {
  const auto flag = [this](std::uint32_t mask, bool on) { m_gunFlags = on ? (m_gunFlags | mask) : (m_gunFlags & ~mask); };
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    const std::uint32_t id = c.GetCommandId();
    if (id >= kFirstNPCStatsCommand && id < kFirstLevelCommand) {
      // Id 36 is 9 past the first: 9 / 7 picks set 2 and 9 % 7 = 2 picks its damagePerShot.
      WeaponStats& stats = m_weaponStatArr[1 + (id - kFirstNPCStatsCommand) / 7];
      switch ((id - kFirstNPCStatsCommand) % 7) {
        case 0: stats.ammoStart = c.GetAs_u32(); break;
        case 1: stats.reloadSpeedScale = c.GetAs_f32(); break;
        case 2: stats.damagePerShot = c.GetAs_f32(); break;
        case 3: stats.firingRate = c.GetAs_f32(); break;
        case 4: stats.maxSpread = c.GetAs_f32(); break;
        case 5: stats.minSpread = c.GetAs_f32(); break;
        default: stats.reciprocalSpreadShrinkTime = ReciprocalShrinkTime(c.GetAs_f32()); break;
      }
      continue;
    }
    if (id >= kFirstLevelCommand && id < kFirstLevelCommand + 12) {
      // Id 69 is 7 past the first: 7 / 4 picks level 2 and 7 % 4 = 3 picks its ammoLimit.
      LeveledStats& level = m_levelStats[1 + (id - kFirstLevelCommand) / 4];
      switch ((id - kFirstLevelCommand) % 4) {
        case 0: level.damagePerShot = c.GetAs_f32(); break;
        case 1: level.firingRate = c.GetAs_f32(); break;
        case 2: level.ammoClipSize = c.GetAs_u32(); break;
        default: level.ammoLimit = c.GetAs_u32(); break;
      }
      continue;
    }
    switch (id) {
      case 0: PXD::CEventHandler::ReplaceRegisteredMsg(m_target, c.GetAs_char_ptr()); break;
      case 1: m_gunAnimType = c.GetAs_u32(); break;
      case 2: flag(kFlagDesigner, c.GetAs_u32() != 0); break;
      case 3: m_maxEffectiveRange = c.GetAs_f32(); break;
      // Written to the base set and to level 0 alike, so a later SetLevel(0) brings back the
      // packet's number and not the default.
      case 4: m_weaponStatArr[0].damagePerShot = m_levelStats[0].damagePerShot = c.GetAs_f32(); break;
      case 5: m_AmmoClipSize = m_levelStats[0].ammoClipSize = c.GetAs_u32(); break;
      case 6: m_AmmoLimit = m_levelStats[0].ammoLimit = c.GetAs_u32(); break;
      case 7: m_weaponStatArr[0].ammoStart = c.GetAs_u32(); break;
      case 8: m_ammoType = static_cast<AmmoType>(c.GetAs_s32()); break;
      case 9: flag(kFlagAutomatic, c.GetAs_u32() != 0); break;
      case 10: m_weaponStatArr[0].firingRate = m_levelStats[0].firingRate = c.GetAs_f32(); break;
      case 11: m_reloadAnimType = c.GetAs_u32(); break;
      case 12: m_weaponStatArr[0].maxSpread = c.GetAs_f32(); break;
      case 13: m_weaponStatArr[0].minSpread = c.GetAs_f32(); break;
      // The packet carries a time in seconds; the set stores its reciprocal.
      case 14: m_weaponStatArr[0].reciprocalSpreadShrinkTime = ReciprocalShrinkTime(c.GetAs_f32()); break;
      case 15: m_deltaSpreadWhenFired = c.GetAs_f32(); break;
      case 16: m_deltaSpreadWhenDamaged = c.GetAs_f32(); break;
      case 17: m_gunshotVolume = c.GetAs_u32(); break;
      case 18: m_weaponStatArr[0].reloadSpeedScale = c.GetAs_f32(); break;
      case 19: m_numProjectilesPerShot = c.GetAs_u32(); break;
      case 20: {
        const std::int32_t delay = c.GetAs_s32();
        // A negative delay is ignored here, which leaves the fallback below the loop to choose
        // one.
        if (delay >= 0) m_crouchFireDelay = delay;
        break;
      }
      case 21: flag(kFlagPlayerInfiniteAmmo, c.GetAs_u32() != 0); break;
      case 22: m_muzzleOffsetUp = c.GetAs_f32(); break;
      case 23: m_muzzleOffsetFwd = c.GetAs_f32(); break;
      case 24: {
        const float d = c.GetAs_f32();
        // Kept squared, so 10 becomes 100. Zero or less is stored as -1, a value no real squared
        // distance can have.
        m_closeDamageDistanceSq = d > 0.0f ? d * d : -1.0f;
        break;
      }
      case 25: m_closeDamageMultiplier = c.GetAs_f32(); break;
      case 26: m_bNPCStatsReadyToUse = c.GetAs_u32() != 0 ? 1 : 0; break;
      case 74: m_tracerEffectGUID = c.GetAs_PXDGUID(); break;
      case 75: m_tracerFrequency = c.GetAs_f32(); break;
      case 76: m_wizbyChance = c.GetAs_f32(); break;
      case 77: m_whizbyFrontScript = AudioIdOfName(c.GetAs_char_ptr()); break;
      case 78: m_whizbyFrontOffset = c.GetAs_f32(); break;
      case 79: m_whizbyBackScript = AudioIdOfName(c.GetAs_char_ptr()); break;
      case 80: m_whizbyBackOffset = c.GetAs_f32(); break;
      case 81: m_shakeCameraSettings.m_velocity = c.GetAs_f32(); break;
      case 82: m_shakeCameraSettings.m_amplitude = c.GetAs_f32(); break;
      case 83: m_shakeCameraSettings.m_noise = c.GetAs_f32(); break;
      case 84: m_shakeCameraSettings.m_duration = c.GetAs_f32(); break;
      default: break;
    }
  }
  // Runs after the loop so that a delay given by command 20 wins over these fallbacks.
  if (m_crouchFireDelay < 0) m_crouchFireDelay = m_itemHandUse == 2 ? 250 : 150;
  // Shared by all guns: only the first one over the limit is reported. The count itself stays as
  // given, and Fire applies the cap.
  static bool s_reportedPellets = false;
  if (m_numProjectilesPerShot > kMaxProjectilesPerShot && !s_reportedPellets) {
    s_reportedPellets = true;
    Framework::SimManager::ReportChannel().Print("Gun \"%s\": %u pellets per shot, at most %u are fired\n",
                                                 m_name.c_str(), m_numProjectilesPerShot, kMaxProjectilesPerShot);
  }
  // Handling a packet puts the live stats back to the base set, dropping an NPC set chosen
  // earlier.
  m_stats = m_weaponStatArr[0];
}

// --- ammunition ---

std::uint32_t Gun::GetAmmoStoreAmount() const { return m_pAmmoStore != nullptr ? m_pAmmoStore->GetAmmo(m_ammoType) : 0u; }

// Without a store the answer is 0 even if rounds sit in the clip; Reload relies on this as its
// null check.
std::uint32_t Gun::GetTotalAmmo() const {
  if (m_pAmmoStore == nullptr) return 0;
  // Added in 64 bits, since two 32-bit counts could wrap to a small total.
  const std::uint64_t total = static_cast<std::uint64_t>(GetAmmoStoreAmount()) + m_AmmoInClip;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

// Adds to the store only up to m_AmmoLimit and returns what went in; the clip does not count
// towards the limit. With a limit of 100 and 95 stored, asking for 20 adds and returns 5.
std::uint32_t Gun::AddAmmo(std::uint32_t n) {
  if (m_pAmmoStore == nullptr) return 0;
  const std::uint32_t count = m_pAmmoStore->GetAmmo(m_ammoType);
  if (count < m_AmmoLimit) {
    // Comparing n with the free room avoids count + n, which could overflow; the subtraction
    // cannot wrap because count is below the limit.
    const std::uint32_t added = m_AmmoLimit - count < n ? m_AmmoLimit - count : n;
    m_pAmmoStore->AddAmmo(m_ammoType, added);
    return added;
  }
  // A store above the limit, for instance after SetLevel lowered it, is cut down to it.
  if (count > m_AmmoLimit) m_pAmmoStore->SetAmmo(m_ammoType, m_AmmoLimit);
  return 0;
}

void Gun::SetTotalAmmoForDroppedGun(std::uint32_t total) {
  // Only the base set is changed. Pickup spends m_stats.ammoStart, so the total reaches a new
  // holder once a SetStats method has copied the base set.
  m_weaponStatArr[0].ammoStart = total;
  if (m_pAmmoStore != nullptr) m_pAmmoStore->SetAmmo(m_ammoType, 0);
}

std::uint32_t Gun::MultiplyAmmo(std::uint32_t n) {
  // A double holds any 32-bit count exactly, and the product is clamped instead of wrapping.
  return Common::SaturatingToU32(static_cast<double>(n) * static_cast<double>(s_ammoPickupMultiplier));
}

// Moves the smallest of store, clip size and free room into the clip. With a clip of 8 holding 3
// and 20 stored, 5 move, leaving 8 and 15.
void Gun::Reload() {
  if (GetTotalAmmo() == 0) return;
  const std::uint32_t store = GetAmmoStoreAmount();
  // A clip already over its size gives room 0; the plain subtraction would wrap to a huge number.
  const std::uint32_t room = m_AmmoClipSize > m_AmmoInClip ? m_AmmoClipSize - m_AmmoInClip : 0u;
  std::uint32_t n = store < m_AmmoClipSize ? store : m_AmmoClipSize;
  if (room < n) n = room;
  // Infinite ammunition only skips the charge to the store. The amount moved is still bounded by
  // what the store holds.
  if ((m_gunFlags & kFlagInfiniteAmmo) == 0) m_pAmmoStore->UseAmmo(m_ammoType, n);
  m_AmmoInClip += n;
}

void Gun::Pickup(Sentient* by) {
  Item::Pickup(by);
  // Points into the sentient itself, so it must not be used after that sentient is gone.
  m_pAmmoStore = by != nullptr ? &by->m_ammoStore : nullptr;
  AddAmmo(m_stats.ammoStart);
  // Both copies of the starting ammunition are cleared, so picking the gun up again grants nothing
  // twice. Rounds that did not fit under the limit are lost.
  m_stats.ammoStart = 0;
  m_weaponStatArr[0].ammoStart = 0;
  Reload();
  Framework::SimManager::ReportChannel().Print("Gun \"%s\": %u rounds in the clip, %u stored\n", m_name.c_str(),
                                               m_AmmoInClip, GetAmmoStoreAmount());
}

void Gun::AddInventoryBonus(Item* other) {
  Gun* gun = other != nullptr ? Framework::_QueryInterface<Gun>(other, kClassId) : nullptr;
  if (gun == nullptr || m_pAmmoStore == nullptr) return;
  // Reads the other gun's starting rounds without reducing them; the caller has to dispose of that
  // gun, as InventoryManager::AddGun does.
  const std::uint32_t added = AddAmmo(MultiplyAmmo(gun->m_weaponStatArr[0].ammoStart));
  Framework::SimManager::ReportChannel().Print("Gun \"%s\": takes %u rounds from \"%s\", %u stored\n", m_name.c_str(),
                                               added, gun->m_name.c_str(), GetAmmoStoreAmount());
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowItemPickup(this, added);
}

// --- statistics ---

void Gun::SetStatsToPlayerVersion(bool multiply) {
  m_stats = m_weaponStatArr[0];
  // Only the live copy is scaled. The base set stays as it was, so repeated calls do not compound
  // the multiplier.
  if (multiply) m_stats.ammoStart = MultiplyAmmo(m_stats.ammoStart);
  m_gunFlags |= kFlagPlayersGun;
  // Also clears an infinite flag left over from SetStatsToNPCVersion unless the player flag grants
  // it.
  m_gunFlags = (m_gunFlags & kFlagPlayerInfiniteAmmo) != 0 ? (m_gunFlags | kFlagInfiniteAmmo)
                                                           : (m_gunFlags & ~kFlagInfiniteAmmo);
}

// Levels 0 and 1 both use set 1, and level 3 uses set 3. A level past the table, or sets not
// marked ready, falls back to the base set.
void Gun::SetStatsToNPCVersion(std::uint32_t npcLevel) {
  m_gunFlags |= kFlagInfiniteAmmo;
  if (m_bNPCStatsReadyToUse != 0 && npcLevel < kNumWeaponStats)
    m_stats = m_weaponStatArr[npcLevel > 1 ? npcLevel : 1];
  else
    m_stats = m_weaponStatArr[0];
}

void Gun::SetLevel(std::uint32_t level) {
  if (level >= static_cast<std::uint32_t>(kNumLevels)) return;
  const LeveledStats& stats = m_levelStats[level];
  // Base set and live stats change together; otherwise the next SetStatsToPlayerVersion would copy
  // the old level's damage back.
  m_weaponStatArr[0].damagePerShot = m_stats.damagePerShot = stats.damagePerShot;
  m_weaponStatArr[0].firingRate = m_stats.firingRate = stats.firingRate;
  m_AmmoClipSize = stats.ammoClipSize;
  m_AmmoLimit = stats.ammoLimit;
  m_level = level;
  if (m_AmmoInClip > m_AmmoClipSize) m_AmmoInClip = m_AmmoClipSize;
  // Calls the base version because m_level is already set. The slot is worked out from the old
  // type, then combined with the level into the new type.
  Item::SetItemType(InventoryManager::GetItemTypeFromGunLevel(InventorySlotOfType(m_itemType), level));
}

void Gun::SetItemType(std::uint8_t type) {
  Item::SetItemType(type);
  // The reverse of SetLevel: the type decides m_level. Damage, clip size and limit are not loaded
  // here, and a type without a gun level leaves m_level alone.
  const int level = GunLevelOfType(type);
  if (level >= 0) m_level = static_cast<std::uint32_t>(level);
}

float Gun::GetDamagePerShot() const {
  // The multiplier is applied on each read, so m_stats keeps the unscaled damage.
  return m_stats.damagePerShot * (IsPlayersGun() ? s_damageFromPlayerMultiplier : s_damageFromNPCMultiplier);
}

float Gun::GetBurstFiringRate() const {
  switch (InventorySlotOfType(m_itemType)) {
    case 0: return 0.4f;
    case 1: return 0.5f;
    case 2: return 0.75f;
    default: return GetFiringRate();
  }
}

// --- spread ---

void Gun::GetMinMaxSpread(float& minSpread, float& maxSpread, float& rate) const {
  // Raw values are returned for an NPC's gun or when there is no player; only a player's gun gets
  // the reticule tuners.
  minSpread = m_stats.minSpread;
  maxSpread = m_stats.maxSpread;
  rate = m_stats.reciprocalSpreadShrinkTime;
  const Player* player = IsPlayersGun() ? GetFirstPlayer() : nullptr;
  if (player == nullptr) return;
  maxSpread *= player->m_playerSettings.m_reticuleMaxSizeTuner;
  minSpread *= player->m_playerSettings.m_reticuleMinSizeTuner;
  if (player->GetBehaviorFlag(kBehaviorFreeAim) || player->TestPlayerFlag(kPlayerFlagPreciseAim)) {
    // With a maximum of 5, a minimum of 0.5 and a rate of 0.2, newMin is 0.15 and the rate becomes
    // 0.2 * 4.5 / 4.85, about 0.186. The spread thus still falls by 0.9 per second.
    const float newMin = 0.3f * minSpread;
    // The shrink to the lower minimum takes as long as before.
    if (maxSpread - newMin > 0.0f) rate *= (maxSpread - minSpread) / (maxSpread - newMin);
    minSpread = newMin;
  }
}

// Slides from maximum to minimum as the shrink time passes: from 5 to 0.5 at rate 0.2, 2.5 seconds
// give t = 0.5 and a spread of 2.75. Without a holder it stays at the maximum.
float Gun::CalculateSpreadAtMaxRange() const {
  float minSpread = 0.0f, maxSpread = 0.0f, rate = 0.0f;
  GetMinMaxSpread(minSpread, maxSpread, rate);
  const Sentient* holder = GetOwner();
  float t = holder != nullptr ? holder->GetReticuleElapsedShrinkTime() * rate : 0.0f;
  // Written so that a NaN also ends up as 0.
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
  return maxSpread + (minSpread - maxSpread) * t;
}

// Inverts CalculateSpreadAtMaxRange: finds the elapsed time that yields the wanted spread. In the
// same example, 2.75 plus 1 is 3.75, and (5 - 3.75) / 0.9 sets about 1.39 seconds.
void Gun::BumpSpreadAtMaxRange(float delta) {
  float minSpread = 0.0f, maxSpread = 0.0f, rate = 0.0f;
  GetMinMaxSpread(minSpread, maxSpread, rate);
  const float k = rate * (maxSpread - minSpread);
  // k is a divisor below. A rate of 0 or equal limits end here, and the negated test catches NaN
  // as well.
  if (!(k > 1.19209e-07f)) return;
  float s = CalculateSpreadAtMaxRange() + delta;
  s = s < minSpread ? minSpread : (s > maxSpread ? maxSpread : s);
  if (Sentient* holder = GetOwner()) holder->SetReticuleElapsedShrinkTime((maxSpread - s) / k);
}

float Gun::CalculateSpreadAtAimPos() const {
  const Sentient* holder = GetOwner();
  ZwV3d muzzle{0.0f, 0.0f, 0.0f};
  GetMuzzlePosition(&muzzle, nullptr, nullptr, nullptr);
  float d = 0.0f;
  if (holder != nullptr) {
    const ZwV3d v{holder->m_AimPos.x - muzzle.x, holder->m_AimPos.y - muzzle.y, holder->m_AimPos.z - muzzle.z};
    d = Length(v);
  }
  // -1 tells the caller that the aim point is out of range. A free-aiming holder instead gets a
  // spread extrapolated past the range.
  if (d > m_maxEffectiveRange && (holder == nullptr || !holder->GetBehaviorFlag(kBehaviorFreeAim))) return -1.0f;
  // The spread grows linearly with distance, so half the effective range gives half the spread.
  if (m_maxEffectiveRange > 0.0f) return d * CalculateSpreadAtMaxRange() / m_maxEffectiveRange;
  return 0.0f;
}

// --- firing ---

void Gun::GetMuzzlePosition(ZwV3d* pos, ZwV3d* fwd, ZwV3d* right, ZwV3d* up) const {
  // Without a matrix the item's position and the world axes stand in. Each output may be null.
  const ZwMatrix* m = GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d r = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const ZwV3d u = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
  if (pos != nullptr) {
    float f = m_muzzleOffsetFwd;
    const Sentient* holder = GetOwner();
    // Pulls the muzzle point back along the barrel by 0.3 when crouched or 0.15 at a cover corner;
    // crouching wins if both flags are set.
    if (holder != nullptr && IsPlayersGun() && m_itemHandUse == 1 && holder->GetBehaviorFlag(kBehaviorTightAim)) {
      if (holder->GetBehaviorFlag(kBehaviorStanceCrouched))
        f -= 0.3f;
      else if (holder->GetBehaviorFlag(kBehaviorWallCoverCorner))
        f -= 0.15f;
    }
    const ZwV3d p = m != nullptr ? m->pos : GetPosition();
    *pos = ZwV3d{p.x + m_muzzleOffsetUp * u.x + f * at.x, p.y + m_muzzleOffsetUp * u.y + f * at.y,
                 p.z + m_muzzleOffsetUp * u.z + f * at.z};
  }
  if (fwd != nullptr) *fwd = at;
  if (right != nullptr) *right = r;
  if (up != nullptr) *up = u;
}

void Gun::Use(int) {
  Sentient* holder = GetOwner();
  if (holder == nullptr) return;
  // An NPC with an empty clip spends this use on reloading and fires on a later one. A player's
  // empty gun is not reloaded here.
  if (m_AmmoInClip != 0) {
    Fire();
    PlayUseEffect();
  } else if (!IsPlayersGun() && HasAmmo()) {
    Reload();
  }
  if (IsPlayersGun()) {
    if (auto* player = Framework::_QueryInterface<Player>(holder, Player::kInterfaceId)) player->PlayerShotWithGun();
  }
}

void Gun::Fire() {
  Sentient* holder = GetOwner();
  if (holder == nullptr) return;
  // Read before the bump at the end, so a shot's own recoil affects only the next one.
  float spread = CalculateSpreadAtMaxRange();
  holder->ModifySpread(this, spread);
  float range = m_maxEffectiveRange;
  ZwV3d origin{0.0f, 0.0f, 0.0f}, direction{0.0f, 0.0f, 1.0f}, right{1.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
  if (holder->ShouldUseAimPos()) {
    GetMuzzlePosition(&origin, nullptr, nullptr, &up);
    direction = ZwV3d{holder->m_AimPos.x - origin.x, holder->m_AimPos.y - origin.y, holder->m_AimPos.z - origin.z};
    // Cross product of direction and up, scaled to unit length. It is zero when aiming straight
    // along up, hence the length check before dividing.
    right = ZwV3d{direction.y * up.z - direction.z * up.y, direction.z * up.x - direction.x * up.z,
                  direction.x * up.y - direction.y * up.x};
    const float rightLength = Length(right);
    if (rightLength > 0.0f) right = ZwV3d{right.x / rightLength, right.y / rightLength, right.z / rightLength};
    const float distance = Length(direction);
    // Free aim may stretch the range to 3 past the aim point. At distance 110 the range becomes
    // 113 and the spread gains 3 * 10 / 25 = 1.2; from 125 on nothing is stretched.
    if (holder->GetBehaviorFlag(kBehaviorFreeAim) && range < distance + 3.0f) {
      if (distance < 100.0f) {
        range = distance + 3.0f;
      } else if (distance < 125.0f) {
        range = distance + 3.0f;
        spread += 3.0f * (distance - 100.0f) / 25.0f;
      }
    }
  } else {
    GetMuzzlePosition(&origin, &direction, &right, &up);
  }
  const Player* player = GetFirstPlayer();
  if (player != nullptr && holder->m_EOITarget == player && player->GetBehaviorFlag(kBehaviorWallCoverCorner))
    spread *= 4.0f;
  // A shot with no direction, or one made of NaN or infinities, never
  // reaches the physics; the pellets stay within the window mask's width.
  const bool sound = Finite(origin) && Finite(direction) && Length(direction) > 0.0f && std::isfinite(range) &&
                     std::isfinite(spread);
  if (sound) {
    const std::uint32_t pellets =
        m_numProjectilesPerShot < kMaxProjectilesPerShot ? m_numProjectilesPerShot : kMaxProjectilesPerShot;
    WeaponUtils::BulletAttack attack(holder, this, pellets, range, GetDamagePerShot(), m_itemScariness, 0.0f, -1,
                                     origin, direction, right, up, spread, spread, 0, m_ammoType,
                                     m_closeDamageDistanceSq, m_closeDamageMultiplier, &m_tracerEffectGUID,
                                     m_tracerFrequency, nullptr, m_whizbyFrontScript, m_whizbyBackScript,
                                     m_whizbyFrontOffset, m_whizbyBackOffset, m_wizbyChance);
    attack.Execute(0, 0);
  }
  // The round, the spread bump, the message and the sound are spent even if no attack was made.
  // The check keeps a direct call with an empty clip from wrapping the count.
  if (m_AmmoInClip > 0) --m_AmmoInClip;
  BumpSpreadAtMaxRange(m_deltaSpreadWhenFired);
  if (!m_target.IsNull()) PXD::SendMsg(m_target, nullptr);
  PlayFireSound();
}

void Gun::PlayFireSound() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Unsigned subtraction stays right when the millisecond clock wraps. A shot at exactly the
  // interval is still dropped, along with its disturbance update.
  if (now - m_lastTimeSoundSent <= kGunshotSoundInterval) return;
  const ZwV3d at = GetPosition();
  Framework::SimManager::ReportChannel().Print("Gun \"%s\": iMsgAISound (gunshot, volume %u)\n", m_name.c_str(),
                                               m_gunshotVolume);
  AISound::SendAISound(this, &at, AISound::AISOUNDTYPE_GUNSHOT, m_gunshotVolume, 0);
  m_lastTimeSoundSent = now;
  if (Player* player = GetFirstPlayer()) {
    const ZwV3d p = player->GetPosition();
    const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
    // Compared squared, which spares a square root. The disturbance is noted whoever fired.
    if (dx * dx + dy * dy + dz * dz < player->m_NearbyDisturbancePlayerRangeDistSqred) {
      player->m_LastNearbyDisturbanceLocation = at;
      player->m_LastNearbyDisturbanceTime = Time::g_simTimeElapsedInSec;
    }
  }
}

}  // namespace TULM::Modules

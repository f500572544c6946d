// The player's items: pickups of health packs, money and film canisters, the
// desired item, throws and plants refilled from the inventory, one use per
// simulation millisecond, the ammunition of a gun execution, and the aim and
// reticule bookkeeping.
#include <cfloat>

#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/buildings/building_manager.h"
#include "modules/destructible/destructible.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "physics/collision_filter.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/player/player_use_item_sm.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorFreeAiming = 55;
constexpr int kPlayerFlagReplacementEquipped = 20;
// Player flags 51 (the next reveal attaches the disposable item) and 52 (it
// is attached).
constexpr int kPlayerFlagAttachDisposable = 51;
constexpr int kPlayerFlagDisposableAttached = 52;
// Bit of m_ListItemFlags: EquipItem touches the HUD only for items that have it.
constexpr std::uint16_t kListFlagShowOnHUD = 0x0001;
constexpr std::uint8_t kTypeStranglingA = 5;
constexpr std::uint8_t kTypeStranglingB = 6;
constexpr std::uint8_t kHandUseTwoHanded = 2;
// A held disposable item fights as combat type 3.
constexpr std::uint8_t kDisposableCombatAnimType = 3;
// A level to fill up to, not a limit: GiveFullAmmo leaves a higher count alone.
constexpr std::uint32_t kFullAmmo = 99999;
// The same slots that ReplacementSlot gives for the molotov, the dynamite and the bomb.
constexpr unsigned kThrowableSlots[] = {6, 7, 8};
constexpr const char* kWeaponBone = "JO_weapon_R";
constexpr float kWeaponPointRadius = 10.0f, kWeaponPointFactor = 400.0f;
constexpr float kWeaponPointMinTime = 1.0f, kWeaponPointMaxTime = 2.5f;
constexpr std::uint32_t kWeaponPointType = InterestPoint::kTypeNPCs;
// The held disposable item's collision: layer 19, subsystem 21.
constexpr unsigned kDisposableLayer = 19, kDisposableSubsystem = 21;
// Parts inventory items from world items. The first go into the inventory on pickup and are hidden
// when put away; the others are held directly and dropped when put away.
constexpr std::uint16_t kFlagInventoryItem = 0x0010;
// Bit of m_ListItemFlags: money that has it also counts in the two money scores.
constexpr std::uint16_t kListFlagCounted = 0x0002;
// Item types with a pickup rule of their own.
constexpr std::uint8_t kTypeMolotov = 43;
constexpr std::uint8_t kTypeBomb = 44;
constexpr std::uint8_t kTypeDynamite = 45;
constexpr std::uint8_t kTypeMoney = 46;
constexpr std::uint8_t kTypeHealthPack = 47;
constexpr std::uint8_t kTypeFilmCanister = 49;
// Handled as the other money type, with a score event of its own on top.
constexpr std::uint8_t kTypeMoneyScored = 52;
// Score events and values.
constexpr std::uint32_t kScoreEventHealthPack = 0x15B19BDC;
constexpr std::uint32_t kScoreEventMoney = 0xFA52974F;
constexpr std::uint32_t kScoreEventCanister = 0x2776EB25;
constexpr std::uint32_t kScoreMoneyPicked = 0x4E1862F5;
constexpr std::uint32_t kScoreMoneyPickups = 0x93CDF5E0;
constexpr std::uint32_t kScoreCanisters = 0xD1515D40;
constexpr std::uint32_t kScoreCanistersMax = 0x451AB5A2;
// Scores that each hold a number of canisters; reaching one of these numbers changes the HUD text
// to the one for unlocked film.
constexpr std::uint32_t kCanisterThresholds[] = {0xDCE91DEA, 0xF3157F29, 0x0941E068, 0x1F6E41A7,
                                                 0x359AA2E6, 0x4BC70425, 0x61F36564, 0x781FC6A3};
constexpr std::uint32_t kTextFirstCanister = 0xC7B38B3F;
constexpr std::uint32_t kTextFilmUnlocked = 0xC7B38B40;
// The entity data chunk that keeps a used-up canister gone.
constexpr int kCanisterGoneSubId = 0x137726B7;

// Gives 0 both when there is no score keeper and when the score is not known, so callers cannot
// tell these from a real 0.
float ScoreValue(std::uint32_t hash) {
  float v = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr || !scores->GetScoreValue(hash, v)) return 0.0f;
  return v;
}

void IssueScoreEvent(std::uint32_t hash) {
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(hash);
}

// The item is used up: picked-up message, pickup sound, no longer to be
// picked up, and gone (deleted after the tick, as entities are).
void ConsumeItem(Item& item, bool sound) {
  item.SendPickedUpMessage();
  if (sound) item.PlayPickupItemSound();
  // The item lives on until the tick is over, so it is marked as taken now rather than left open
  // to a second pickup.
  item.m_itemFlags &= static_cast<std::uint16_t>(~Item::kFlagCanPickup);
  PXD::CEventHandler::Delete(&item);
}

// The inventory slot that refills a thrown or planted item, or -1.
int ReplacementSlot(const Item* item) {
  if (item == nullptr) return -1;
  switch (item->m_itemType) {
    case kTypeMolotov: return 6;
    case kTypeBomb: return 8;
    case kTypeDynamite: return 7;
    default: return -1;
  }
}

// Registers the name on first use only; the caller keeps the id in a static, so later calls just
// return it.
PXD::CEventId& Message(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}

}  // namespace

// Inventory items go to the inventory manager, whose answer is returned. Health packs, money and
// canisters take effect at once and are used up. Whatever is left becomes the item in hand, or
// leads to a swap prompt when something is drawn already, and that prompt counts as true too.
bool Player::PickupItem(Item* item, bool bIssueScoreEvents) {
  if (item == nullptr) return false;
  if ((item->m_itemFlags & kFlagInventoryItem) != 0) return m_inventoryManager.AddItemToInventory(item);
  Qmhud* hud = Qmhud::GetSingletonPtr();

  if (item->m_itemType == kTypeHealthPack && item->CanPickup()) {
    // A pack does not bring back a dead player: it is refused and stays where it is.
    if (m_health <= FLT_EPSILON || TestPlayerFlag(PlayerFlags::Dead)) return false;
    const float max = GetMaxHealth();
    CombatNPC* crew = GetPrimaryHiredCrew();
    const bool crewHurt = crew != nullptr && crew->GetHealth() < crew->GetMaxHealth();
    // The pack is of use if either the player or the first hired crew member is hurt, so a player
    // at full health can still take it for the crew. Only when neither needs it is it left lying,
    // with a text on the HUD.
    if (!(m_health < max) && !crewHurt) {
      if (hud != nullptr) hud->ShowFullHealthText();
      return false;
    }
    if (bIssueScoreEvents) IssueScoreEvent(kScoreEventHealthPack);
    const float amount = static_cast<float>(item->m_value);
    m_regenHealth = max;
    // Capped at the maximum: with 80 of 100 and a pack of 50, health becomes 100 and the other 30
    // are lost. The amount is not shared out, so a hurt crew member gets the full 50 as well.
    SetHealth(std::min(max, m_health + amount));
    if (crew != nullptr && crew->GetMaxHealth() > crew->GetHealth()) {
      crew->m_regenHealth = crew->GetMaxHealth();
      crew->SetHealth(std::min(crew->GetMaxHealth(), crew->GetHealth() + amount));
    }
    PlayerReportChannel().Print("Player: health pack of %d, health %.2f\n", item->m_value,
                                static_cast<double>(m_health));
    ConsumeItem(*item, true);
    return true;
  }

  if ((item->m_itemType == kTypeMoney || item->m_itemType == kTypeMoneyScored) && item->CanPickup()) {
    MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
    // Money worth less than 1 adds nothing to the ledger, but the item is used up all the same.
    if (item->m_value >= 1 && ledger != nullptr) ledger->AddMoney(item->m_value);
    if ((item->m_ListItemFlags & kListFlagCounted) != 0) {
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
        // One score sums the money and the other counts the pickups: an item worth 50 adds 50 to
        // the first and 1 to the second.
        scores->OffsetScoreValue(kScoreMoneyPicked, static_cast<float>(item->m_value), false);
        scores->OffsetScoreValue(kScoreMoneyPickups, 1.0f, false);
      }
    }
    if (item->m_itemType == kTypeMoneyScored) IssueScoreEvent(kScoreEventMoney);
    PlayerReportChannel().Print("Player: money of %d picked up, ledger %d\n", item->m_value,
                                ledger != nullptr ? static_cast<int>(ledger->GetMoney()) : 0);
    ConsumeItem(*item, false);
    return true;
  }

  if (item->m_itemType == kTypeFilmCanister && item->CanPickup()) {
    const Common::guid128_t id = item->GetInstanceId();
    // The chunk's presence is itself the mark, so nothing is written into it and an existing one
    // is not allocated again. An item without a usable instance id cannot be marked.
    if (Framework::EntityDataManager* data = Framework::EntityDataManager::GetSingletonPtr();
        data != nullptr && !id.IsClear() && id.IsValid() && data->Get(id, kCanisterGoneSubId) == nullptr) {
      if (Framework::EntityDataManager::Chunk* chunk = data->Allocate(0, id, kCanisterGoneSubId))
        chunk->SetPersistable(true);
    }
    // Issued before the count is read below, so a change it makes to the score is in the numbers
    // shown.
    IssueScoreEvent(kScoreEventCanister);
    ConsumeItem(*item, true);
    const float count = ScoreValue(kScoreCanisters);
    const float max = ScoreValue(kScoreCanistersMax);
    // The thresholds are checked after this, so if the first canister also reaches one, the text
    // for unlocked film wins.
    std::uint32_t text = count == 1.0f ? kTextFirstCanister : 0;
    for (std::uint32_t threshold : kCanisterThresholds)
      if (count == ScoreValue(threshold)) text = kTextFilmUnlocked;
    if (hud != nullptr) hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_FILM_CANISTER, count, max, 0, text);
    PlayerReportChannel().Print("Player: film canister %.0f of %.0f\n", static_cast<double>(count),
                                static_cast<double>(max));
    return true;
  }

  Item* active = m_pActiveItem.Get();
  if (active != nullptr && GetBehaviorFlag(kBehaviorItemDrawn)) {
    // With something drawn nothing changes hands yet; the player is asked about the swap first.
    m_inventoryManager.InitPromptForSwap(item, active, nullptr);
  } else {
    // Nothing is drawn here, so SetActiveItem only stores the item. That has to come before
    // RevealActiveItem, which draws whatever is active.
    SetActiveItem(item);
    item->Pickup(this);
    RevealActiveItem();
  }
  return true;
}

void Player::SetActiveItem(Item* item) {
  // The item already in hand stays there: concealing a world item would let
  // go of it (and the reveal take the dropped item up again).
  if (!GetBehaviorFlag(kBehaviorItemDrawn) || item == m_pActiveItem.Get()) {
    m_pActiveItem = item;
    return;
  }
  // Drawn: the new item is drawn at once.
  ConcealActiveItem();
  // Stands between the two calls because both work on m_pActiveItem: concealing needs the old item
  // there, revealing the new one.
  m_pActiveItem = item;
  RevealActiveItem();
}

// Makes the item the desired one, not the active one; SwitchItem or the inventory browser
// completes the change.
void Player::EquipItem(Item* item) {
  m_pDesiredItem = item;
  if (item != nullptr) {
    if ((item->m_ListItemFlags & kListFlagShowOnHUD) != 0) {
      m_pHUDItem = item;
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
        hud->Show("weaponDisplayIcon", 0, false);
        // The same rule as in the inventory browser: these items show their icon without the
        // weapon display.
        const bool noDisplay = item->m_itemType == kTypeStranglingA || item->m_itemType == kTypeStranglingB ||
                               (item->m_itemHandUse == kHandUseTwoHanded && item->m_itemCategory != Item::kCategoryFirearm);
        if (noDisplay) {
          hud->Hide("weaponDisplay", false);
        } else {
          hud->Show("weaponDisplay", 0, false);
        }
      }
    }
    if (Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId)) gun->SetStatsToPlayerVersion(false);
  }
  Sentient::EquipItem(item);
}

void Player::RemoveItem(Item* item) {
  // Read before the base class removes the item, so the test at the end compares with what was in
  // hand at the start.
  Item* active = m_pActiveItem.Get();
  if (item != nullptr && m_pDesiredItem.Get() == item) m_pDesiredItem = nullptr;
  Sentient::RemoveItem(item);
  if (item == nullptr) return;
  m_inventoryManager.RemoveItem(item);
  // If the item in hand was removed, what its slot holds now takes its place; the slot is asked
  // only after the inventory has let the item go.
  if (active == item) m_pActiveItem = m_inventoryManager.GetItemInSlot(InventoryManager::GetSlotIndex(item));
}

// Draws the active item, unless player flag 51 asks for the disposable one, which is then attached
// instead and the rest skipped.
void Player::RevealActiveItem() {
  if (TestPlayerFlag(kPlayerFlagAttachDisposable)) {
    AttachDisposableItem();
    return;
  }
  Sentient::RevealActiveItem();
  const Item* item = m_pActiveItem.Get();
  if (item == nullptr) return;
  // Whatever drew it (the reveal machine, the browser's draw, a switch), a
  // pending reveal request is met: left set, it would draw the item again
  // the next time it is put away.
  if (GetBehaviorFlag(kBehaviorItemDrawn)) ClearPlayerFlag(kPlayerFlagReplacementEquipped);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    // The weapon display goes with throwables and firearms; other items show only the icon.
    if ((item->m_itemFlags & Item::kFlagThrowable) != 0 || item->m_itemCategory == Item::kCategoryFirearm) {
      hud->Show("weaponDisplay", 0, false);
    } else {
      hud->Hide("weaponDisplay", false);
    }
    hud->Show("weaponDisplayIcon", 0, false);
  }
}

// Puts the active item away. Without an item, or with one that has no owner, only the drawn state
// is cleared and the HUD stays as it is.
void Player::ConcealActiveItem(bool bConcealHUDDisplay) {
  Sentient::ConcealActiveItem();
  SetBehaviorFlag(kBehaviorItemDrawn, false);
  Item* item = m_pActiveItem.Get();
  if (item == nullptr || item->GetOwner() == nullptr) return;
  if ((item->m_itemFlags & kFlagInventoryItem) != 0) {
    // It stays in the inventory, out of sight.
    item->HideItemModel();
    item->UnBind();
  } else {
    // A world item is let go of where it is.
    if (Item* previous = Framework::_QueryInterface<Item>(m_pPreviouslyHeldItem.Get(), Item::kClassId)) {
      // The item held before the world item is wanted again, so it can come back into the hand.
      // This overwrites m_pDesiredItem, so callers that still need the old value must read it
      // first.
      m_pDesiredItem = previous;
      m_pPreviouslyHeldItem = nullptr;
    }
    RemoveRevealedWeaponAsInterestPoint();
    item->Drop(nullptr, true, 1.0f, 0.0f);
    item->UnBind();
    item->ActivatePhantom();
  }
  if (bConcealHUDDisplay) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
      hud->Hide("weaponDisplay", false);
      hud->Hide("weaponDisplayIcon", false);
    }
  }
}

void Player::Disable() {
  if (m_pActiveItem.Get() != nullptr && GetBehaviorFlag(kBehaviorItemDrawn)) ConcealActiveItem(true);
  if (Framework::Base* held = m_pDisposableAttackItem.Get()) {
    // Cleared before the deletion is asked for, so the player no longer refers to an item that is
    // on its way out.
    m_pDisposableAttackItem = nullptr;
    PXD::CEventHandler::Delete(held);
  }
  Sentient::Disable();
}

float Player::GetFistModifier() const { return m_inventoryManager.GetFistDamageModifier(); }

std::uint8_t Player::GetActiveCombatAnimType() const {
  const std::uint8_t type = Sentient::GetActiveCombatAnimType();
  // Only a type of 0 gives way to the held disposable item: 0 becomes 3, while a 2 from the base
  // class stays 2.
  if (type == 0 && m_pDisposableAttackItem.Get() != nullptr) return kDisposableCombatAnimType;
  return type;
}

void Player::GiveFullAmmo() {
  for (int type = AMMO_TYPE_DEFAULT; type < AMMO_NUM_TYPES; ++type) {
    // Ammunition is only ever raised here, type by type; the throwables are not in the ammo store
    // and are filled by slot.
    const AmmoType t = static_cast<AmmoType>(type);
    if (m_ammoStore.GetAmmo(t) < kFullAmmo) m_ammoStore.SetAmmo(t, kFullAmmo);
  }
  for (unsigned slot : kThrowableSlots) m_inventoryManager.FillInventorySlot(slot);
}

void Player::AttachDisposableItem() {
  // Cleared before the item is looked up, so a request with nothing to attach is dropped rather
  // than tried on each reveal.
  ClearPlayerFlag(kPlayerFlagAttachDisposable);
  Destructible* item = Framework::_QueryInterface<Destructible>(m_pDisposableAttackItem.Get(), Destructible::kClassId);
  if (item == nullptr) return;
  SetPlayerFlag(kPlayerFlagDisposableAttached);
  item->Bind(this, kWeaponBone, nullptr, 0);
  item->SetPickedUp();
  // The item's own deletion policy is taken off while it is held; its lifetime is tied to the
  // player's stream at the end instead.
  item->SetDeletionPolicy(nullptr);
  if (Framework::MetaModelInstance* instance = item->GetMetaModelInstance())
    instance->SetVariable(Framework::CollisionPart::kFilterInfoVariableId,
                          static_cast<std::uint32_t>(Havok::CalcFilterInfo(kDisposableLayer, kDisposableSubsystem, 0)));
  SetExcludeEntity(item);
  if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr())
    sim->AssociateEntityLifetimeWithStream(item, Framework::SimManager::StreamHandleForEntity(this));
}

// Registers the weapon bone as a point of interest. An earlier point is removed first, so the
// player has one at most and none is left behind without a reference.
void Player::AddRevealedWeaponAsInterestPoint() {
  if (m_weaponInterestPoint.Get() != nullptr) RemoveRevealedWeaponAsInterestPoint();
  if (InterestPointManager* manager = InterestPointManager::GetSingletonPtr()) {
    InterestPoint point(this, ZwV3d{0.0f, 0.0f, 0.0f}, kWeaponPointRadius, kWeaponPointFactor, false);
    point.SetBoneInfo(kWeaponBone);
    point.m_minTime = kWeaponPointMinTime;
    point.m_maxTime = kWeaponPointMaxTime;
    point.m_type = kWeaponPointType;
    m_weaponInterestPoint = manager->RegisterInterestPoint(point);
  }
}

void Player::RemoveRevealedWeaponAsInterestPoint() {
  InterestPoint* point = m_weaponInterestPoint.Get();
  if (point == nullptr) return;
  // Cleared first, so a second call finds nothing to do, and the reference goes even when there is
  // no manager.
  m_weaponInterestPoint = nullptr;
  if (InterestPointManager* manager = InterestPointManager::GetSingletonPtr()) manager->UnregisterInterestPoint(point);
}

// Needs both an active and a desired item; otherwise nothing changes.
void Player::SwitchItem() {
  // Read before the concealing, which can put the previously held item into m_pDesiredItem.
  Item* desired = Framework::_QueryInterface<Item>(m_pDesiredItem.Get(), Item::kClassId);
  if (m_pActiveItem.Get() == nullptr || desired == nullptr) return;
  ConcealActiveItem();
  // Concealing has cleared the drawn state, so this only stores the item and the reveal below
  // draws it once.
  SetActiveItem(desired);
  RevealActiveItem();
  m_pDesiredItem = nullptr;
  m_pHUDItem = nullptr;
}

void Player::ThrowActiveItem() {
  // A disposable object in the hands is thrown by its own machine's rule.
  if (Framework::Base* object = m_pDisposableAttackItem.Get()) {
    PlayerAimLog::Print("Aim: throws disposable %08x at %u ms\n", object->GetUID(), Time::g_simTimeElapsedMSec);
    PlayerUseDisposableItemSM::ThrowItem();
    return;
  }
  // Only a throwable leaves the hand: a throw event that comes when the
  // object it was for has gone (a disposable object thrown and the weapon
  // drawn again before the clip ends) must not use the gun now in hand.
  if (GetActiveThrowableItem() == nullptr) {
    PlayerAimLog::Print("Aim: nothing to throw at %u ms\n", Time::g_simTimeElapsedMSec);
    return;
  }
  PlayerAimLog::Print("Aim: throws %s at %u ms\n", PlayerAimLog::NameOf(m_pActiveItem.Get()),
                      Time::g_simTimeElapsedMSec);
  // Worked out before the throw, while the thrown item is still the active one; afterwards its
  // type could no longer be read from there.
  const int slot = ReplacementSlot(m_pActiveItem.Get());
  Sentient::ThrowActiveItem();
  EquipReplacement(slot);
}

// The next item of the thrown or planted item's slot becomes active; a
// replacement not already in hand is to be drawn (player flag 20). One
// drawn at once (the thrown item was still out) needs no request.
void Player::EquipReplacement(int slot) {
  // A slot of -1 stands for an item that is not refilled, and the player is then left with no
  // active item.
  Item* replacement = slot >= 0 ? m_inventoryManager.GetItemInSlot(static_cast<unsigned>(slot)) : nullptr;
  SetActiveItem(replacement);
  if (replacement != nullptr && !GetBehaviorFlag(kBehaviorItemDrawn)) SetPlayerFlag(kPlayerFlagReplacementEquipped);
}

// Reads the type from the planted item, so it must run while that item is still the active one.
void Player::ReplenishPlantItem() { EquipReplacement(ReplacementSlot(m_pActiveItem.Get())); }

void Player::UseActiveItem() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // A second use in the same millisecond is ignored: after one at 5000 ms, another at 5000 returns
  // here and one at 5001 goes through. A nonzero m_ItemFirstUse lets a use pass even if the times
  // match.
  if (m_ItemFirstUse == 0 && m_ItemUseStartTime == now) return;
  Sentient::UseActiveItem();
  if (PlayerAimLog::IsOn()) {
    const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
    if (gun != nullptr)
      PlayerAimLog::Print("Aim: shot %s at %u ms, %u in the clip\n", PlayerAimLog::NameOf(gun), now,
                          static_cast<unsigned>(gun->m_AmmoInClip));
    else
      PlayerAimLog::Print("Aim: uses %s at %u ms\n", PlayerAimLog::NameOf(m_pActiveItem.Get()), now);
  }
  ShakeCameraForGun();
  m_ItemFirstUse = 0;
  m_ItemUseStartTime = now;
  // Static, so each name is registered once and the ids are shared by all later uses.
  static PXD::CEventId copPatrol, usedItem;
  if (IsInside()) {
    if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->PutBuildingsOnAlert();
  }
  PXD::SendMsg(Message(copPatrol, "iMsgNotifyCopPatrolCarOfPlayerCrime"));
  PXD::SendMsg(Message(usedItem, "iMsgPlayerUsedItem"));
  if (const Sentient* target = Framework::_QueryInterface<Sentient>(m_EOITarget, Sentient::kInterfaceId)) {
    // Nothing is counted without a sentient target, nor for one of the Vantorre or innocent
    // families.
    if (target->m_familyType != FAMILY_TYPE_VANTORRE && target->m_familyType != FAMILY_TYPE_INNOCENT) {
      if (ViolenceTracking* violence = ViolenceTracking::GetSingletonPtr()) violence->CountGunshotsFromPlayer(1);
    }
  }
}

// Tells whether the drawn gun's clip holds enough for an execution: 3 rounds for an automatic,
// otherwise 1, or 2 for a gun of hand use 1 on a target in posture 0. With a single round, such a
// gun is refused in posture 0 and accepted in any other.
bool Player::HasAmmoReqForExecution(const Sentient* target) const {
  const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
  if (gun == nullptr || !GetBehaviorFlag(kBehaviorItemDrawn) || target == nullptr) return false;
  // Only the rounds in the clip count, not those in the ammo store.
  const int n = gun->m_AmmoInClip;
  if (gun->IsAutomatic()) return n >= 3;
  if (target->m_posture == 0) return gun->m_itemHandUse == 1 ? n >= 2 : n >= 1;
  return n >= 1;
}

// True when locked on, or when the behavior flag and the player flag for free aiming are both set.
// Blocking overrules either.
bool Player::ShouldUseAimPos() const {
  return (TestPlayerFlag(PlayerFlags::TargetLockedOn) ||
          (GetBehaviorFlag(kBehaviorFreeAiming) && TestPlayerFlag(PlayerFlags::FreeAiming))) &&
         !GetBehaviorFlag(kBehaviorBlocking);
}

// The stored offset plus the seconds since the start time, scaled by the tuner. With an offset of
// 0.5, 250 ms gone and a tuner of 2, the result is 1.5.
float Player::GetReticuleElapsedShrinkTime() const {
  const float since = 0.001f * static_cast<float>(Time::g_simTimeElapsedMSec - m_ReticuleShrinkStartTime);
  return (m_ReticuleTimeOffset + since) * m_playerSettings.m_reticuleElapsedShrinkTimeTuner;
}

void Player::SetReticuleElapsedShrinkTime(float t) {
  m_ReticuleShrinkStartTime = Time::g_simTimeElapsedMSec;
  const float tuner = m_playerSettings.m_reticuleElapsedShrinkTimeTuner;
  // Divided here because the getter multiplies: setting 0.6 with a tuner of 2 stores 0.3, and
  // reading it at once gives 0.6 again. A tuner of 0 or less is not divided by.
  m_ReticuleTimeOffset = tuner > 0.0f ? t / tuner : t;
}

// Starts the count again from zero, whatever the tuner is.
void Player::ResetReticuleElapsedShrinkTime() {
  m_ReticuleShrinkStartTime = Time::g_simTimeElapsedMSec;
  m_ReticuleTimeOffset = 0.0f;
}

}  // namespace TULM::Modules

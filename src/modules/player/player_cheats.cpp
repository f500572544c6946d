/*
 * Runs three player cheats, for health, ammunition and money, each behind its own cool-down timer.
 * The system tick counts the timers down; a cheat asks whether its timer has run out, does its
 * work, restarts the timer and plays the success sound. A refused cheat changes nothing and plays
 * the two refusal sounds. The cheats act on the first player and return false when there is none,
 * so true means the request was answered, not that it was granted.
 */
#include "modules/player/player_cheats.h"

#include "framework/core/system.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"

namespace TULM::Modules {

namespace {

constexpr float kAvailableTime = 1.1920929e-07f;

void PlayDone(Player& player) { player.PlaySound(PlayerCheats::kSoundDone); }
void PlayRefused(Player& player) {
  player.PlaySound(PlayerCheats::kSoundRefusedLeft);
  player.PlaySound(PlayerCheats::kSoundRefusedRight);
}

}  // namespace

PlayerCheats::PlayerCheats() { LinkMsg(Framework::System::iMsgSystemTick); }

PlayerCheats::~PlayerCheats() { UnLinkMsg(Framework::System::iMsgSystemTick); }

// A timer may end slightly below zero: 0.010 less a frame of 0.016 leaves -0.006. It is then no
// longer counted, and Available accepts it because it compares with <=.
void PlayerCheats::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(Framework::System::iMsgSystemTick)) return;
  for (float& t : m_timer)
    if (t > 0.0f) t -= Time::g_frameTimeSec;
}

bool PlayerCheats::Available(CheatType type) const {
  return type >= 0 && type < CHEAT_Count && m_timer[type] <= kAvailableTime;
}

void PlayerCheats::Reset(CheatType type) {
  if (type >= 0 && type < CHEAT_Count) m_timer[type] = kCoolDown;
}

// A player with no health left gets false and no sound, so this cannot revive.
bool Player::RefillHealth(void*) {
  Player* player = GetFirstPlayer();
  if (player == nullptr || player->GetHealth() <= 0.0f) return false;
  if (player->m_cheats.Available(PlayerCheats::CHEAT_Health)) {
    player->SetHealth(player->m_initialHealth);
    player->m_regenHealth = player->m_initialHealth;
    player->m_cheats.Reset(PlayerCheats::CHEAT_Health);
    PlayDone(*player);
  } else {
    PlayRefused(*player);
  }
  return true;
}

bool Player::FullAmmo(void*) {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  // Set only once a gun has been filled. A player who carries no firearm hears the refusal and
  // keeps the cool-down unspent.
  bool filled = false;
  if (player->m_cheats.Available(PlayerCheats::CHEAT_Ammo)) {
    const int count = player->m_inventory.GetCapacity();
    for (int i = 0; i < count; ++i) {
      Item* item = player->m_inventory.GetItemByIndex(static_cast<std::uint32_t>(i));
      if (item == nullptr || item->m_itemCategory != Item::kCategoryFirearm) continue;
      Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId);
      if (gun == nullptr) continue;
      gun->AddAmmo(gun->m_AmmoLimit);
      gun->SetAmmoInClip(gun->m_AmmoClipSize);
      filled = true;
    }
  }
  if (filled) {
    player->m_cheats.Reset(PlayerCheats::CHEAT_Ammo);
    PlayDone(*player);
  } else {
    PlayRefused(*player);
  }
  return true;
}

bool Player::AddSomeMoney(void*) {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  // The ceiling is tested before the payment: a balance of 999999 still gets the 5000, while
  // 1000000 is refused.
  if (ledger != nullptr && player->m_cheats.Available(PlayerCheats::CHEAT_Money) &&
      ledger->GetMoney() < PlayerCheats::kMoneyCeiling) {
    // The ledger saturates at its range instead of wrapping.
    ledger->AddMoney(PlayerCheats::kMoneyAmount);
    player->m_cheats.Reset(PlayerCheats::CHEAT_Money);
    PlayDone(*player);
  } else {
    PlayRefused(*player);
  }
  return true;
}

}  // namespace TULM::Modules

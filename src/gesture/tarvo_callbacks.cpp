/*
 * Turns recognised gestures into short time windows in the shared TarvoGestureEvent table and
 * answers whether such a window is open. A callback takes a sample record, reports it, tests the
 * player's state and nearby windows, may close competing ones, then arms its own slot with a start
 * tick and a length in samples. IsGestureTriggered runs a slot's hook before reading it, so a
 * strangle, garrote or charge window can close early once its condition has ended. GestureUpdate
 * reads the same table and turns slam gestures, or combinations that stand for one, into a slam.
 * The order of callbacks matters, because a window armed earlier can drop a later gesture or be
 * closed by it.
 */
#include "gesture/tarvo_callbacks.h"

#include <cstdint>

#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "gesture/machine.h"
#include "gesture/tarvo_executions.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/ui_tutorial_pip.h"

namespace KZ::Tarvo {

using TULM::Modules::Player;
using TULM::Modules::Sentient;

// Slots that a two-handed move closes when it is recognised. Keep the array size equal to the
// number of entries: a larger size would be filled up with index 0, and that slot would then be
// suppressed along with the listed ones.
const GestureIDX gestureOneHanded[32] = {
    GESTURE_IDX_THROW_ITEM_START, GESTURE_IDX_THROW_ITEM_MAINTAIN, GESTURE_IDX_THROW_ITEM_FINISH,
    GESTURE_IDX_OPEN_DOORS, GESTURE_IDX_RELOAD_NORMAL, GESTURE_IDX_RELOAD_SHOTGUN, GESTURE_IDX_EXECUTE_GENERIC,
    GESTURE_IDX_PISTOL_WHIP, GESTURE_IDX_JAB_LEFT, GESTURE_IDX_JAB_RIGHT, GESTURE_IDX_CROSS_LEFT,
    GESTURE_IDX_CROSS_RIGHT, GESTURE_IDX_UPPERCUT_LEFT, GESTURE_IDX_UPPERCUT_RIGHT,
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN,
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START,
    GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH,
    GESTURE_IDX_KNEE_LEFT, GESTURE_IDX_KNEE_RIGHT, GESTURE_IDX_KICK, GESTURE_IDX_STOMP,
    GESTURE_IDX_SWING_OVERHEAD_1HAND, GESTURE_IDX_CLAVICLE_LEFT, GESTURE_IDX_CLAVICLE_RIGHT, GESTURE_IDX_SWING_LEFT,
    GESTURE_IDX_SWING_RIGHT, GESTURE_IDX_JAB_GUT, GESTURE_IDX_NECK_SNAP, GESTURE_IDX_WEAPON_BUTT_ATTACK,
};

// Two-handed moves made without a grabbed character. A recent window of either one drops most
// one-handed gestures; the knees and the neck snap do not test this list.
const GestureIDX gestureTwoHanded_NotGrabbed[2] = {GESTURE_IDX_OVERHAND_SMASH, GESTURE_IDX_SWING_OVERHEAD_2HAND};

// Two-handed moves on a grabbed character. Punches test this list only while the grab buttons are
// held, while knees and most melee swings test it regardless of the buttons.
const GestureIDX gestureTwoHanded_Grabbed[16] = {
    GESTURE_IDX_HEAD_BUTT, GESTURE_IDX_SWING_NPC_LEFT, GESTURE_IDX_SWING_NPC_RIGHT, GESTURE_IDX_TABLE_SLAM_LEFT,
    GESTURE_IDX_TABLE_SLAM_RIGHT, GESTURE_IDX_WALL_SLAM, GESTURE_IDX_THROW_NPC_LEFT, GESTURE_IDX_THROW_NPC_RIGHT,
    GESTURE_IDX_THROW_NPC_FORWARD, GESTURE_IDX_PULL_TO_STANDING, GESTURE_IDX_LEDGE_LEAN_NPC,
    GESTURE_IDX_LEDGE_UNLEAN_NPC, GESTURE_IDX_LEDGE_PUSH_NPC, GESTURE_IDX_STRANGLE_A, GESTURE_IDX_STRANGLE_B,
    GESTURE_IDX_GARROTE_MAINTAIN,
};

namespace {

// Guards the table against the results of a hash lookup as well as bad enum values;
// GESTURE_IDX_LAST itself is out of range.
bool ValidIndex(int idx) { return idx >= 0 && idx < GESTURE_IDX_LAST; }

// Slot active at T, in 64 bits so that no window end overflows.
bool ActiveAt(const GestureState_t& slot, std::int64_t t) {
  // The window is half open: tick 100 with ttl 2 is active at 100 and 101 but not at 102. A ttl of
  // 0 is therefore active at no sample, which is how windows are closed throughout.
  return slot.tick <= t && t < static_cast<std::int64_t>(slot.tick) + slot.ttl;
}

template <std::size_t N>
bool S(const GestureIDX (&list)[N], unsigned back, unsigned ahead, GestureSuppressType type) {
  // The list length comes from the array type, so this wrapper takes real arrays and not pointers.
  // The result means "drop the caller" for SUPPRESS_TYPE_ME and "something was closed" for
  // SUPPRESS_TYPE_OTHER.
  return GestureSuppression(list, static_cast<int>(N), back, ahead, type);
}

// Leaving out the hook passes null, so a slot armed this way stays open for its full ttl unless
// another gesture closes it.
void Arm(GestureIDX idx, std::int32_t tick, std::int32_t ttl, GestureHook hook = nullptr) {
  setTarvoGestureEvent(&TarvoGestureEvent[idx], tick, ttl, hook);
}

// Every call reaches the report channel with its sample; a call without a
// record (the channel had no history) has no sample to arm and is ignored.
bool Begin(const char* name, const TarvoOutput* out) {
  // Callers put Begin first in their conditions, because the tests that follow it read the record
  // through out.
  if (out == nullptr) return false;
  GestureReportChannel().Print("gesture: %s at sample %d\n", name, static_cast<int>(out->mTicks));
  return true;
}

Sentient* AsSentient(TULM::Framework::Entity* entity) {
  return TULM::Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId);
}

// The buttons come from the sample record, not from the live controller, so FireSlam can satisfy
// this test with a record it builds itself. A true result also proves that a player exists, which
// CB_Pull_To_Standing relies on when it dereferences GesturePlayer().
bool GrabHeld(const TarvoOutput* out) {
  return GesturePlayer() != nullptr && out->mButtonOutput.mPressed[BUTTON_B] != 0 &&
         out->mButtonOutput.mPressed[BUTTON_Z] != 0;
}

// One of the three flag bits is enough. This says nothing about which item is held; callers test
// the gun or the active item themselves.
bool WeaponReady(const Player& player) {
  return (player.m_behaviorFlags[0] & 0x00000200u) != 0 || (player.m_PlayerFlags[0] & 0x00100000u) != 0 ||
         (player.m_behaviorFlags[0] & 0x08000000u) != 0;
}

bool GunReady(const Player& player) { return player.GetActiveGun() != nullptr && WeaponReady(player); }

// The pistol whip's and the butt attack's precondition.
bool CanHitWithGun() {
  // The tutorial test comes before the player test, so during the tutorial the hit is allowed even
  // without a player, a gun or a target. HasMeleeWeaponOut uses the other order and needs a player
  // in both cases.
  if (IsInTutorialScreen()) return true;
  const Player* player = GesturePlayer();
  if (player == nullptr || !GunReady(*player)) return false;
  return AsSentient(player->m_EOITarget) != nullptr &&
         player->CheckEntityRange(player->m_EOITarget, player->m_trackMaxDistance);
}

// The checks every one-handed punch starts with.
bool PunchDropped(const TarvoOutput* out) {
  // Grabbed moves count against a punch only while the grab is held, so a punch soon after letting
  // go is not dropped by the move just made. The test below applies in both cases.
  if (GrabHeld(out) && S(gestureTwoHanded_Grabbed, 10, 0, SUPPRESS_TYPE_ME)) return true;
  return S(gestureTwoHanded_NotGrabbed, 10, 0, SUPPRESS_TYPE_ME);
}

bool NotGrabbedDropped() { return S(gestureTwoHanded_NotGrabbed, 10, 0, SUPPRESS_TYPE_ME); }

template <std::size_t N>
bool AnyActiveNow(const GestureIDX (&list)[N]) {
  // Reads the windows without running their hooks, so a strangle or charge whose condition has
  // ended still counts here until IsGestureTriggered is asked about it.
  for (GestureIDX g : list)
    if (isGestureActive(g, 0)) return true;
  return false;
}

constexpr GestureIDX kStrangles[] = {GESTURE_IDX_STRANGLE_A, GESTURE_IDX_STRANGLE_B};
// All six charge windows, the finishing ones included. CB_Charge_Attack_Right_Start tests this
// list, so a new charge has to wait until the last finish window has run out.
constexpr GestureIDX kChargeSlots[] = {
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_START,        GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN,
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH,       GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START,
    GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH};
// The start and maintain windows alone: one of them must be open for a charge to be maintained or
// finished, and these are the ones closed when the charge ends.
constexpr GestureIDX kChargeRunning[] = {
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START,
    GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN};

// A grab move: grab held (when `needsGrab`), then pending one-handed gestures
// are cancelled and the slot is armed for two samples.
void GrabMove(const TarvoOutput* out, GestureIDX idx, bool needsGrab) {
  if (needsGrab && !GrabHeld(out)) return;
  // Looks ahead because punches, reloads and swings open five samples late. With the clock at 100,
  // a jab armed for 105 lies between 100 and 110 and is closed before it was ever active.
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  Arm(idx, out->mTicks, 2);
}

// A melee swing: the weapon must be out; `others` are the competing swings.
template <std::size_t N>
void MeleeSwing(const TarvoOutput* out, GestureIDX idx, const GestureIDX (&others)[N]) {
  if (!HasMeleeWeaponOut()) return;
  // Both ranges look ten samples ahead as well as back, so a competing swing that is armed but not
  // yet open already blocks this one: the first swing recognised wins. The swing's own slot is not
  // in its list, so repeating the same swing simply arms it again.
  if (S(others, 10, 10, SUPPRESS_TYPE_ME)) return;
  if (S(gestureTwoHanded_Grabbed, 10, 10, SUPPRESS_TYPE_ME)) return;
  // The five-sample delay leaves time for a two-handed move to cancel the swing through
  // gestureOneHanded. At sample 100 the window covers 105 and 106.
  Arm(idx, out->mTicks + 5, 2);
}

// Whether the strangle or garrote goes on: event 74 happening and a grabbed
// character still alive.
bool HoldGoesOn(const Player* player) {
  if (player == nullptr) return false;
  if (!player->IsEventHappening(player->GetEventHash(74))) return false;
  const TULM::Modules::GrabInfo& grab = player->m_pGrabInfo;
  // Health of exactly zero already ends the hold.
  return grab.m_pGrabbedSentient != nullptr && grab.m_pGrabbedSentient->GetHealth() > 0.0f;
}

// The hooks' common start: nothing without a player manager; a missing player
// is reported and counts as failed tests; in tutorial nothing changes.
bool HookRuns(const Player* player) {
  // False leaves the slot as it is, so in the tutorial a window runs for its whole ttl whatever
  // the player's state.
  if (TULM::Framework::PlayerManager::GetSingletonPtr() == nullptr) return false;
  Platform()->PlatformAssert(player != nullptr, "We need a player");
  return !IsInTutorialScreen();
}

void SloppyFollowUp(const TarvoOutput* out, GestureIDX anti, CallbackFn swingNpc, CallbackFn tableSlam) {
  static constexpr GestureIDX kPending[] = {GESTURE_IDX_CROSS_RIGHT, GESTURE_IDX_SWING_RIGHT, GESTURE_IDX_CROSS_LEFT,
                                           GESTURE_IDX_SWING_LEFT};
  // The swings and crosses near this sample are taken as part of the two-handed move and closed.
  // Having closed one is enough to go on; otherwise the matching anti-sloppy gesture must lie
  // within ten samples.
  const bool cancelled = S(kPending, 10, 10, SUPPRESS_TYPE_OTHER);
  if (!cancelled && !isGestureActive_Range(anti, 10, 10)) return;
  // The three callbacks share this record and do their own tests, so without the grab buttons none
  // of them arms a slot. With them held, several windows may open from the one gesture, as grabbed
  // moves do not close each other.
  swingNpc(out, nullptr);
  tableSlam(out, nullptr);
  CB_Garrote_Maintain(out, nullptr);
}

}  // namespace

Player* GesturePlayer() { return TULM::Modules::GetFirstPlayer(); }

int GestureNow() {
  // Without a machine manager the clock reads 0. The window tests below check for the manager
  // themselves and answer false instead of comparing against that 0.
  if (!MachineManager::Exists()) return 0;
  return MachineManager::GetInstance()->GetNewTimestamp(0);
}

// Tests one sample, offset from the current one, and does not run the slot's hook. Game code that
// needs the hook's checks goes through IsGestureTriggered.
bool isGestureActive(GestureIDX idx, int offset) {
  if (!MachineManager::Exists() || !ValidIndex(idx)) return false;
  return ActiveAt(TarvoGestureEvent[idx], static_cast<std::int64_t>(GestureNow()) + offset);
}

bool isGestureActive_Range(GestureIDX idx, unsigned back, unsigned ahead) {
  if (!MachineManager::Exists() || !ValidIndex(idx)) return false;
  const GestureState_t& slot = TarvoGestureEvent[idx];
  // Needed because the last test of this method looks at the opening tick alone: a closed slot
  // keeps its tick and would still be found there.
  if (slot.ttl == 0) return false;
  const std::int64_t now = GestureNow();
  // A look back past sample 0 stops at sample 0.
  if (static_cast<std::int64_t>(back) > now) back = static_cast<unsigned>(now);
  const std::int64_t from = now - back;
  const std::int64_t to = now + ahead;
  // Both ends of the range count. These two tests catch windows covering an end; the last one
  // catches short windows lying wholly inside. With the clock at 100 and 10 each way, a window at
  // 95 and 96 covers neither 90 nor 110 but opens between them, so it is found.
  if (ActiveAt(slot, from) || ActiveAt(slot, to)) return true;
  // The far end compares unsigned, as a window opening at a negative tick
  // never counts as ahead.
  return slot.tick > from && static_cast<std::uint32_t>(slot.tick) < static_cast<std::uint32_t>(to);
}

bool GestureSuppression(const GestureIDX* list, int count, unsigned back, unsigned ahead, GestureSuppressType type) {
  if (list == nullptr) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    const GestureIDX g = list[i];
    if (!isGestureActive_Range(g, back, ahead)) continue;
    switch (type) {
      case SUPPRESS_TYPE_ME:
        // Stops at the first match and changes nothing, so the caller can still give up without
        // side effects.
        return true;
      case SUPPRESS_TYPE_OTHER:
        // Closes the slot but keeps its tick and hook. The loop goes on, so every listed window in
        // range is closed, not just the first.
        TarvoGestureEvent[g].ttl = 0;
        found = true;
        break;
      default:
        Platform()->PlatformAssert(false, "Bad Suppress Type");
        break;
    }
  }
  return found;
}

bool IsGestureTriggered(int hash) {
  // This hash has no slot of its own but stands for two others, asked in turn. When the first is
  // triggered the second is not asked, and its hook does not run.
  if (static_cast<std::uint32_t>(hash) == kAnyReloadHash)
    return IsGestureTriggered(static_cast<int>(0x7FD14C2Du)) || IsGestureTriggered(static_cast<int>(0xD136B6C0u));
  const int idx = getTarvoGestureIndex(hash);
  if (!ValidIndex(idx)) return false;
  GestureState_t& slot = TarvoGestureEvent[idx];
  // The hook must run before the window is read, since it may close it. With the order swapped, a
  // strangle would be reported once more after the hold had ended.
  if (slot.cb != nullptr) slot.cb(&slot);
  return isGestureActive(static_cast<GestureIDX>(idx), 0);
}

bool IsInTutorialScreen() { return TULM::UI::UITutorialPiPScreen::IsShowing(); }

bool HasMeleeWeaponOut() {
  const Player* player = GesturePlayer();
  if (player == nullptr) return false;
  // In the tutorial a player is enough; the held item, its flags and the animation type are not
  // looked at.
  if (IsInTutorialScreen()) return true;
  if (player->m_pActiveItem == nullptr || !WeaponReady(*player)) return false;
  const int combat = player->GetActiveCombatAnimType();
  return combat == 3 || combat == 4;
}

void CB_Throw_Item(const TarvoOutput* out, void*) {
  if (!Begin("CB_Throw_Item", out) || NotGrabbedDropped()) return;
  // One gesture opens all three phases of the throw with the same window, so the phase the game
  // asks about is triggered whichever it is.
  Arm(GESTURE_IDX_THROW_ITEM_START, out->mTicks, 2);
  Arm(GESTURE_IDX_THROW_ITEM_MAINTAIN, out->mTicks, 2);
  Arm(GESTURE_IDX_THROW_ITEM_FINISH, out->mTicks, 2);
}

void CB_Open_Doors(const TarvoOutput* out, void*) {
  if (!Begin("CB_Open_Doors", out) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_OPEN_DOORS, out->mTicks, 2);
}

namespace {
void Reload(const TarvoOutput* out, GestureIDX idx) {
  const Player* player = GesturePlayer();
  // Outside the tutorial a gun must be active and ready. The player is required in both cases.
  if (player == nullptr || !(GunReady(*player) || IsInTutorialScreen())) return;
  if (NotGrabbedDropped()) return;
  // Five samples ahead, so that a two-handed move recognised meanwhile can
  // still cancel it.
  Arm(idx, out->mTicks + 5, 2);
}
}  // namespace

void CB_Reload_Normal(const TarvoOutput* out, void*) {
  if (Begin("CB_Reload_Normal", out)) Reload(out, GESTURE_IDX_RELOAD_NORMAL);
}

void CB_Reload_Shotgun(const TarvoOutput* out, void*) {
  if (Begin("CB_Reload_Shotgun", out)) Reload(out, GESTURE_IDX_RELOAD_SHOTGUN);
}

void CB_Execute_Generic(const TarvoOutput* out, void*) {
  if (!Begin("CB_Execute_Generic", out) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_EXECUTE_GENERIC, out->mTicks, 2);
}

namespace {
void GunHit(const TarvoOutput* out, GestureIDX idx) {
  static constexpr GestureIDX kReloads[] = {GESTURE_IDX_RELOAD_NORMAL, GESTURE_IDX_RELOAD_SHOTGUN};
  // Runs before the drop test below, so a recent reload is closed even when the hit itself is then
  // dropped by a two-handed move.
  S(kReloads, 10, 0, SUPPRESS_TYPE_OTHER);
  if (NotGrabbedDropped()) return;
  Arm(idx, out->mTicks, 2);
}
}  // namespace

void CB_Pistol_Whip(const TarvoOutput* out, void*) {
  if (Begin("CB_Pistol_Whip", out) && CanHitWithGun()) CB_Pistol_Whip_Body(out);
}

// Skips the report and the gun test, and does not check out for null; a direct caller must have a
// valid record and have settled the precondition itself.
void CB_Pistol_Whip_Body(const TarvoOutput* out) { GunHit(out, GESTURE_IDX_PISTOL_WHIP); }

void CB_Weapon_Butt_Attack(const TarvoOutput* out, void*) {
  if (Begin("CB_Weapon_Butt_Attack", out) && CanHitWithGun()) CB_Weapon_Butt_Attack_Body(out);
}

void CB_Weapon_Butt_Attack_Body(const TarvoOutput* out) { GunHit(out, GESTURE_IDX_WEAPON_BUTT_ATTACK); }

namespace {
// A jab, cross or uppercut: `same` are the punches of that hand that drop it
// when one is near (none for the jab), `cancels` the ones it cancels.
template <std::size_t N>
void Punch(const TarvoOutput* out, GestureIDX idx, bool checkSame, const GestureIDX (&hand)[3], const GestureIDX (&cancels)[N],
           int delay) {
  // The hand's list includes the punch itself, so a repeat within the range is dropped too.
  // Looking ahead by five matches the jab's delay: with the clock at 100, a jab armed for 105 is
  // found at the far end and the cross gives way.
  if (checkSame && S(hand, 5, 5, SUPPRESS_TYPE_ME)) return;
  if (PunchDropped(out)) return;
  // Reached only by a punch that was not dropped, so a dropped punch closes nothing. For a cross
  // at 100, a same-hand jab at 93 and 94 is too old to drop it in the five-sample range but is
  // still closed by this ten-sample one.
  S(cancels, 10, 0, SUPPRESS_TYPE_OTHER);
  Arm(idx, out->mTicks + delay, 2);
}

constexpr GestureIDX kLeftHand[3] = {GESTURE_IDX_JAB_LEFT, GESTURE_IDX_CROSS_LEFT, GESTURE_IDX_UPPERCUT_LEFT};
constexpr GestureIDX kRightHand[3] = {GESTURE_IDX_JAB_RIGHT, GESTURE_IDX_CROSS_RIGHT, GESTURE_IDX_UPPERCUT_RIGHT};
}  // namespace

void CB_Jab_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_CROSS_LEFT, GESTURE_IDX_UPPERCUT_LEFT};
  // Passing false skips the same-hand test: a jab is not dropped by a cross or uppercut near it
  // but closes those that are recent.
  if (Begin("CB_Jab_Left", out)) Punch(out, GESTURE_IDX_JAB_LEFT, false, kLeftHand, kCancels, 5);
}

void CB_Jab_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_CROSS_RIGHT, GESTURE_IDX_UPPERCUT_RIGHT};
  if (Begin("CB_Jab_Right", out)) Punch(out, GESTURE_IDX_JAB_RIGHT, false, kRightHand, kCancels, 5);
}

void CB_Cross_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_JAB_LEFT, GESTURE_IDX_UPPERCUT_LEFT};
  if (Begin("CB_Cross_Left", out)) Punch(out, GESTURE_IDX_CROSS_LEFT, true, kLeftHand, kCancels, 5);
}

void CB_Cross_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_JAB_RIGHT, GESTURE_IDX_UPPERCUT_RIGHT};
  if (Begin("CB_Cross_Right", out)) Punch(out, GESTURE_IDX_CROSS_RIGHT, true, kRightHand, kCancels, 5);
}

void CB_Uppercut_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_JAB_LEFT, GESTURE_IDX_CROSS_LEFT};
  // Uppercuts open at once, with no delay, so a two-handed move recognised a few samples later
  // comes too late to keep them from being seen.
  if (Begin("CB_Uppercut_Left", out)) Punch(out, GESTURE_IDX_UPPERCUT_LEFT, true, kLeftHand, kCancels, 0);
}

void CB_Uppercut_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kCancels[] = {GESTURE_IDX_JAB_RIGHT, GESTURE_IDX_CROSS_RIGHT};
  if (Begin("CB_Uppercut_Right", out)) Punch(out, GESTURE_IDX_UPPERCUT_RIGHT, true, kRightHand, kCancels, 0);
}

void CB_Charge_Attack_Right_Start(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kPunches[] = {GESTURE_IDX_JAB_LEFT,      GESTURE_IDX_JAB_RIGHT,
                                           GESTURE_IDX_CROSS_LEFT,    GESTURE_IDX_CROSS_RIGHT,
                                           GESTURE_IDX_UPPERCUT_LEFT, GESTURE_IDX_UPPERCUT_RIGHT};
  if (!Begin("CB_Charge_Attack_Right_Start", out) || AnyActiveNow(kChargeSlots)) return;
  if (PunchDropped(out)) return;
  S(kPunches, 10, 0, SUPPRESS_TYPE_OTHER);
  // The plain and the grab variant open together, leaving the choice to whoever asks. Three
  // samples is the time the maintain gesture has to follow: a start at 100 is open through 102.
  Arm(GESTURE_IDX_CHARGE_ATTACK_RIGHT_START, out->mTicks, 3, CB_Charge_Perpetuating);
  Arm(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START, out->mTicks, 3, CB_Charge_Perpetuating);
}

void CB_Charge_Attack_Right_Maintain(const TarvoOutput* out, void*) {
  // A charge cannot begin here; a start or an earlier maintain must still be open. Repeated
  // maintains carry the charge on by moving the three-sample window forward.
  if (!Begin("CB_Charge_Attack_Right_Maintain", out) || !AnyActiveNow(kChargeRunning)) return;
  if (PunchDropped(out)) return;
  Arm(GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN, out->mTicks, 3, CB_Charge_Perpetuating);
  Arm(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN, out->mTicks, 3, CB_Charge_Perpetuating);
}

void CB_Charge_Attack_Right_Finish(const TarvoOutput* out, void*) {
  if (!Begin("CB_Charge_Attack_Right_Finish", out) || !AnyActiveNow(kChargeRunning)) return;
  if (PunchDropped(out)) return;
  // Start and maintain close before the finish windows open, so the charge is no longer seen as
  // running while it is being released, and a second finish is refused.
  for (GestureIDX g : kChargeRunning) Arm(g, 0, 0);
  // The long window gives the game 30 samples to act on the release. A finish at 200 stays open
  // through 229 and blocks a new start until 230.
  Arm(GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH, out->mTicks, 30);
  Arm(GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH, out->mTicks, 30);
}

void CB_Overhand_Smash(const TarvoOutput* out, void*) {
  if (Begin("CB_Overhand_Smash", out)) GrabMove(out, GESTURE_IDX_OVERHAND_SMASH, false);
}

void CB_Knee_Left(const TarvoOutput* out, void*) {
  // Knees give way to grabbed moves instead of the ungrabbed two-handed ones that stop the kick
  // and the stomp.
  if (!Begin("CB_Knee_Left", out) || S(gestureTwoHanded_Grabbed, 10, 0, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_KNEE_LEFT, out->mTicks, 2);
}

void CB_Knee_Right(const TarvoOutput* out, void*) {
  if (!Begin("CB_Knee_Right", out) || S(gestureTwoHanded_Grabbed, 10, 0, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_KNEE_RIGHT, out->mTicks, 2);
}

void CB_Head_Butt(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kSelf[] = {GESTURE_IDX_HEAD_BUTT};
  if (!Begin("CB_Head_Butt", out) || !GrabHeld(out)) return;
  if (checkHeadButtSelfSuppression && S(kSelf, 32, 32, SUPPRESS_TYPE_ME)) return;
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  Arm(GESTURE_IDX_HEAD_BUTT, out->mTicks, 2);
  checkHeadButtSelfSuppression = false;
}

void CB_Kick(const TarvoOutput* out, void*) {
  if (!Begin("CB_Kick", out) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_KICK, out->mTicks, 2);
}

void CB_Stomp(const TarvoOutput* out, void*) {
  if (!Begin("CB_Stomp", out) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_STOMP, out->mTicks, 2);
}

void CB_Swing_Npc_Left(const TarvoOutput* out, void*) {
  if (Begin("CB_Swing_Npc_Left", out)) GrabMove(out, GESTURE_IDX_SWING_NPC_LEFT, true);
}
void CB_Swing_Npc_Right(const TarvoOutput* out, void*) {
  if (Begin("CB_Swing_Npc_Right", out)) GrabMove(out, GESTURE_IDX_SWING_NPC_RIGHT, true);
}
void CB_Table_Slam_Left(const TarvoOutput* out, void*) {
  if (Begin("CB_Table_Slam_Left", out)) GrabMove(out, GESTURE_IDX_TABLE_SLAM_LEFT, true);
}
void CB_Table_Slam_Right(const TarvoOutput* out, void*) {
  if (Begin("CB_Table_Slam_Right", out)) GrabMove(out, GESTURE_IDX_TABLE_SLAM_RIGHT, true);
}
void CB_Wall_Slam(const TarvoOutput* out, void*) {
  if (Begin("CB_Wall_Slam", out)) GrabMove(out, GESTURE_IDX_WALL_SLAM, true);
}
void CB_Throw_Npc_Left(const TarvoOutput* out, void*) {
  if (Begin("CB_Throw_Npc_Left", out)) GrabMove(out, GESTURE_IDX_THROW_NPC_LEFT, true);
}
void CB_Throw_Npc_Right(const TarvoOutput* out, void*) {
  if (Begin("CB_Throw_Npc_Right", out)) GrabMove(out, GESTURE_IDX_THROW_NPC_RIGHT, true);
}
void CB_Throw_Npc_Forward(const TarvoOutput* out, void*) {
  // Passes false, so unlike the other NPC throws it is armed whether or not the grab buttons are
  // held.
  if (Begin("CB_Throw_Npc_Forward", out)) GrabMove(out, GESTURE_IDX_THROW_NPC_FORWARD, false);
}
void CB_Ledge_Lean_Npc(const TarvoOutput* out, void*) {
  if (Begin("CB_Ledge_Lean_Npc", out)) GrabMove(out, GESTURE_IDX_LEDGE_LEAN_NPC, true);
}
void CB_Ledge_Unlean_Npc(const TarvoOutput* out, void*) {
  if (Begin("CB_Ledge_Unlean_Npc", out)) GrabMove(out, GESTURE_IDX_LEDGE_UNLEAN_NPC, true);
}
void CB_Ledge_Push_Npc(const TarvoOutput* out, void*) {
  if (Begin("CB_Ledge_Push_Npc", out)) GrabMove(out, GESTURE_IDX_LEDGE_PUSH_NPC, true);
}

void CB_Pull_To_Standing(const TarvoOutput* out, void*) {
  if (!Begin("CB_Pull_To_Standing", out) || !GrabHeld(out)) return;
  if (!IsInTutorialScreen()) {
    // GrabHeld has already shown that the player is not null. Outside the tutorial the target must
    // be a Sentient with posture 1.
    const Sentient* target = AsSentient(GesturePlayer()->m_EOITarget);
    if (target == nullptr || target->m_posture != 1) return;
  }
  // The grab was tested above, so GrabMove need not test it again.
  GrabMove(out, GESTURE_IDX_PULL_TO_STANDING, false);
}

void CB_Strangle_Start(const TarvoOutput* out, void*) {
  if (!Begin("CB_Strangle_Start", out) || !GrabHeld(out)) return;
  // A strangle already under way is not started afresh, which would reset its window; the tutorial
  // accepts the repeat.
  if (!IsInTutorialScreen() && AnyActiveNow(kStrangles)) return;
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  // Two slots open for one gesture and share a hook that closes both together. The 120 samples are
  // an upper limit, since the hook ends them as soon as the hold does.
  Arm(GESTURE_IDX_STRANGLE_A, out->mTicks, 120, CB_Strangle_Perpetuating);
  Arm(GESTURE_IDX_STRANGLE_B, out->mTicks, 120, CB_Strangle_Perpetuating);
  Arm(GESTURE_IDX_TUTORIAL_STRANGLE_START, out->mTicks, 2);
}

void CB_Strangle_Maintain(const TarvoOutput* out, void*) {
  if (!Begin("CB_Strangle_Maintain", out) || !GrabHeld(out)) return;
  if (!AnyActiveNow(kStrangles) && !IsInTutorialScreen()) return;
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  // The new window replaces the old one instead of adding to it. A start at 100 lasts through 219;
  // a maintain at 110 moves the end to 169, so further maintains are needed to hold on.
  Arm(GESTURE_IDX_STRANGLE_A, out->mTicks, 60, CB_Strangle_Perpetuating);
  Arm(GESTURE_IDX_STRANGLE_B, out->mTicks, 60, CB_Strangle_Perpetuating);
  Arm(GESTURE_IDX_TUTORIAL_STRANGLE_MAINTAIN, out->mTicks, 2);
}

void CB_Garrote_Maintain(const TarvoOutput* out, void*) {
  if (!Begin("CB_Garrote_Maintain", out)) return;
  const Player* player = GesturePlayer();
  // Outside the tutorial the strangler must be equipped. The sloppy gestures call this on their
  // own account, so these tests also keep an ordinary swing from opening the garrote window.
  if (player == nullptr || !(player->IsStranglerEquipped() || IsInTutorialScreen()) || !GrabHeld(out)) return;
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  Arm(GESTURE_IDX_GARROTE_MAINTAIN, out->mTicks, 60, CB_Garrote_Perpetuating);
}

void CB_Neck_Snap(const TarvoOutput* out, void*) {
  if (!Begin("CB_Neck_Snap", out) || !GrabHeld(out)) return;
  // This slot belongs to gestureOneHanded, so a grab move recognised at the same time or just
  // after can close it.
  Arm(GESTURE_IDX_NECK_SNAP, out->mTicks, 2);
}

void CB_Swing_Start(const TarvoOutput* out, void*) {
  if (Begin("CB_Swing_Start", out)) (void)HasMeleeWeaponOut();
}

void CB_Swing_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_RIGHT, GESTURE_IDX_SWING_OVERHEAD_1HAND,
                                          GESTURE_IDX_CLAVICLE_LEFT, GESTURE_IDX_CLAVICLE_RIGHT, GESTURE_IDX_JAB_GUT};
  if (Begin("CB_Swing_Left", out)) MeleeSwing(out, GESTURE_IDX_SWING_LEFT, kOthers);
}

void CB_Swing_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_LEFT, GESTURE_IDX_SWING_OVERHEAD_1HAND,
                                          GESTURE_IDX_CLAVICLE_LEFT, GESTURE_IDX_CLAVICLE_RIGHT, GESTURE_IDX_JAB_GUT};
  if (Begin("CB_Swing_Right", out)) MeleeSwing(out, GESTURE_IDX_SWING_RIGHT, kOthers);
}

void CB_Swing_Overhead_2hand(const TarvoOutput* out, void*) {
  if (!Begin("CB_Swing_Overhead_2hand", out) || !HasMeleeWeaponOut()) return;
  // Closes one-handed swings on both sides of the sample, while the one-handed overhead gives way
  // to this move. The two-handed swing therefore wins in either order.
  S(gestureOneHanded, 10, 10, SUPPRESS_TYPE_OTHER);
  Arm(GESTURE_IDX_SWING_OVERHEAD_2HAND, out->mTicks + 5, 2);
}

void CB_Swing_Overhead_1hand(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_LEFT, GESTURE_IDX_SWING_RIGHT, GESTURE_IDX_CLAVICLE_LEFT,
                                          GESTURE_IDX_CLAVICLE_RIGHT, GESTURE_IDX_JAB_GUT};
  if (!Begin("CB_Swing_Overhead_1hand", out) || !HasMeleeWeaponOut()) return;
  if (S(kOthers, 10, 10, SUPPRESS_TYPE_ME)) return;
  if (S(gestureTwoHanded_NotGrabbed, 10, 10, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_SWING_OVERHEAD_1HAND, out->mTicks + 5, 2);
}

void CB_Clavicle_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_LEFT, GESTURE_IDX_SWING_RIGHT,
                                          GESTURE_IDX_SWING_OVERHEAD_1HAND, GESTURE_IDX_CLAVICLE_RIGHT,
                                          GESTURE_IDX_JAB_GUT};
  if (Begin("CB_Clavicle_Left", out)) MeleeSwing(out, GESTURE_IDX_CLAVICLE_LEFT, kOthers);
}

void CB_Clavicle_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_LEFT, GESTURE_IDX_SWING_RIGHT,
                                          GESTURE_IDX_SWING_OVERHEAD_1HAND, GESTURE_IDX_CLAVICLE_LEFT,
                                          GESTURE_IDX_JAB_GUT};
  if (Begin("CB_Clavicle_Right", out)) MeleeSwing(out, GESTURE_IDX_CLAVICLE_RIGHT, kOthers);
}

void CB_Jab_Gut(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOthers[] = {GESTURE_IDX_SWING_LEFT, GESTURE_IDX_SWING_RIGHT,
                                          GESTURE_IDX_SWING_OVERHEAD_1HAND, GESTURE_IDX_CLAVICLE_LEFT,
                                          GESTURE_IDX_CLAVICLE_RIGHT};
  if (Begin("CB_Jab_Gut", out)) MeleeSwing(out, GESTURE_IDX_JAB_GUT, kOthers);
}

void CB_Vehicle_Sharpturn(const TarvoOutput* out, void*) {
  if (!Begin("CB_Vehicle_Sharpturn", out)) return;
  S(gestureOneHanded, 0, 10, SUPPRESS_TYPE_OTHER);
  // A ttl of 1 makes the turn visible for a single sample.
  Arm(GESTURE_IDX_VEHICLE_SHARPTURN, out->mTicks, 1);
}

void CB_Vehicle_Horn(const TarvoOutput* out, void*) {
  if (!Begin("CB_Vehicle_Horn", out) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_VEHICLE_HORN, out->mTicks, 2);
}

void CB_Vehicle_Crew_Left(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOther[] = {GESTURE_IDX_VEHICLE_CREW_RIGHT};
  // Left and right exclude each other for ten samples both ways, so the first one recognised
  // stands.
  if (!Begin("CB_Vehicle_Crew_Left", out) || S(kOther, 10, 10, SUPPRESS_TYPE_ME) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_VEHICLE_CREW_LEFT, out->mTicks, 2);
}

void CB_Vehicle_Crew_Right(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kOther[] = {GESTURE_IDX_VEHICLE_CREW_LEFT};
  if (!Begin("CB_Vehicle_Crew_Right", out) || S(kOther, 10, 10, SUPPRESS_TYPE_ME) || NotGrabbedDropped()) return;
  Arm(GESTURE_IDX_VEHICLE_CREW_RIGHT, out->mTicks, 2);
}

void CB_Vehicle_GetIntoCar(const TarvoOutput* out, void*) {
  if (Begin("CB_Vehicle_GetIntoCar", out)) Arm(GESTURE_IDX_VEHICLE_GET_INTO_CAR, out->mTicks, 2);
}

void CB_Vehicle_GetOutOfCar(const TarvoOutput* out, void*) {
  if (Begin("CB_Vehicle_GetOutOfCar", out)) Arm(GESTURE_IDX_VEHICLE_GET_OUT_OF_CAR, out->mTicks, 2);
}

void CB_Any(const TarvoOutput* out, void*) {
  if (Begin("CB_Any", out)) Arm(GESTURE_IDX_ANY, out->mTicks, 2);
}

// Not reported: it completes on every sample while both controllers are still.
void CB_AtRest(const TarvoOutput* out, void*) {
  if (out != nullptr) Arm(GESTURE_IDX_ATREST, out->mTicks, 2);
}

void CB_SloppyLeft(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kAnti[] = {GESTURE_IDX_ANTI_SLOPPY_RIGHT};
  if (!Begin("CB_SloppyLeft", out) || S(kAnti, 10, 10, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_SLOPPY_LEFT, out->mTicks, 2);
  // Swing and table slam are passed for the same side as the gesture, so one body serves both
  // directions.
  SloppyFollowUp(out, GESTURE_IDX_ANTI_SLOPPY_LEFT, CB_Swing_Npc_Left, CB_Table_Slam_Left);
}

void CB_SloppyRight(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kAnti[] = {GESTURE_IDX_ANTI_SLOPPY_LEFT};
  if (!Begin("CB_SloppyRight", out) || S(kAnti, 10, 10, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_SLOPPY_RIGHT, out->mTicks, 2);
  SloppyFollowUp(out, GESTURE_IDX_ANTI_SLOPPY_RIGHT, CB_Swing_Npc_Right, CB_Table_Slam_Right);
}

void CB_Anti_SloppyLeft(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kSloppy[] = {GESTURE_IDX_SLOPPY_RIGHT};
  if (!Begin("CB_Anti_SloppyLeft", out) || S(kSloppy, 10, 10, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_ANTI_SLOPPY_LEFT, out->mTicks, 2);
  // Makes the pair work in either order. If the sloppy gesture came first, at 100, and this one
  // follows at 104, the sloppy callback runs again and now finds the anti-sloppy window it needs
  // for the follow-up. It does not call back here, so there is no endless recursion.
  if (isGestureActive_Range(GESTURE_IDX_SLOPPY_LEFT, 10, 10)) CB_SloppyLeft(out, nullptr);
}

void CB_Anti_SloppyRight(const TarvoOutput* out, void*) {
  static constexpr GestureIDX kSloppy[] = {GESTURE_IDX_SLOPPY_LEFT};
  if (!Begin("CB_Anti_SloppyRight", out) || S(kSloppy, 10, 10, SUPPRESS_TYPE_ME)) return;
  Arm(GESTURE_IDX_ANTI_SLOPPY_RIGHT, out->mTicks, 2);
  if (isGestureActive_Range(GESTURE_IDX_SLOPPY_RIGHT, 10, 10)) CB_SloppyRight(out, nullptr);
}

void CB_Strangle_Perpetuating(GestureState_t* slot) {
  const Player* player = GesturePlayer();
  // A null player makes HoldGoesOn false, so outside the tutorial the windows are closed rather
  // than left open.
  if (slot == nullptr || !HookRuns(player) || HoldGoesOn(player)) return;
  // Taken before arming, because slot is normally one of the two entries rewritten below.
  const std::int32_t tick = slot->tick;
  Arm(GESTURE_IDX_STRANGLE_A, tick, 0);
  Arm(GESTURE_IDX_STRANGLE_B, tick, 0);
}

void CB_Garrote_Perpetuating(GestureState_t* slot) {
  const Player* player = GesturePlayer();
  if (slot == nullptr || !HookRuns(player) || HoldGoesOn(player)) return;
  Arm(GESTURE_IDX_GARROTE_MAINTAIN, slot->tick, 0);
}

void CB_Charge_Perpetuating(GestureState_t* slot) {
  const Player* player = GesturePlayer();
  if (slot == nullptr || !HookRuns(player)) return;
  // While this flag is set the charge goes on and its windows stay as they are. Otherwise all four
  // running windows close; the finish windows carry no hook and are not touched.
  if (player != nullptr && (player->m_PlayerFlags[0] & 0x00000010u) != 0) return;
  const std::int32_t tick = slot->tick;
  for (GestureIDX g : kChargeRunning) Arm(g, tick, 0);
}

namespace {
// Fires a slam: every window closes, then the slam's callback arms its slot
// again with a record that holds the grab.
void FireSlam(GestureIDX idx, CallbackFn callback, std::int32_t now) {
  TarvoOutput out{};
  const GestureState_t& slot = TarvoGestureEvent[idx];
  // Must be read before the windows are closed below. Keeping the old tick stops the slam from
  // extending itself on each update: armed at 99 with two samples and fired at 100, it is armed
  // again at 99 and still ends after 100.
  out.mTicks = ActiveAt(slot, now) ? slot.tick : now;
  out.mButtonOutput.mPressed[BUTTON_B] = 1;
  out.mButtonOutput.mPressed[BUTTON_Z] = 1;
  // Clears the gestures that led to the slam, so that they neither fire it again on the next
  // update nor trigger another move.
  for (GestureState_t& s : TarvoGestureEvent) s.ttl = 0;
  callback(&out, nullptr);
}
}  // namespace

void GestureUpdate() {
  Player* player = GesturePlayer();
  if (player == nullptr || !MachineManager::Exists()) return;
  const std::int32_t now = GestureNow();
  auto activeNow = [now](GestureIDX g) { return ActiveAt(TarvoGestureEvent[g], now); };
  auto near = [](GestureIDX g) { return isGestureActive_Range(g, 10, 10); };

  // Executions go first, as a slam below closes every window in the table.
  GestureUpdate_Executions();

  const TULM::Modules::PlayerActionableInfo& actions = player->m_ActionableInfo;
  // A slam is tried only while its action is enabled on the HUD. Besides the slam's own gesture, a
  // swing toward a side the player cannot rotate to, both jabs close together or a head butt will
  // fire it.
  if (actions.IsHUDEnabled(TULM::Modules::ACTION_SLAM_FORWARD)) {
    const bool fire =
        activeNow(GESTURE_IDX_WALL_SLAM) ||
        (activeNow(GESTURE_IDX_SWING_NPC_LEFT) &&
         !TULM::Modules::PlayerGrappleSM::CanRotate(player, TULM::Modules::ROTATE_LEFT)) ||
        (activeNow(GESTURE_IDX_SWING_NPC_RIGHT) &&
         !TULM::Modules::PlayerGrappleSM::CanRotate(player, TULM::Modules::ROTATE_RIGHT)) ||
        (near(GESTURE_IDX_JAB_LEFT) && near(GESTURE_IDX_JAB_RIGHT)) || near(GESTURE_IDX_HEAD_BUTT);
    const bool strangling = player->IsEventHappening(player->GetEventHash(43)) ||
                            player->IsEventHappening(player->GetEventHash(44));
    // During either of the two events the gestures are left alone, and the side slams below are
    // still tested against them.
    if (fire && !strangling) FireSlam(GESTURE_IDX_WALL_SLAM, CB_Wall_Slam, now);
  }
  // If the forward slam has just fired, the windows tested here were closed by it, so one update
  // does not fire a second slam from the same gestures. The same holds for the right side after
  // the left.
  if (actions.IsHUDEnabled(TULM::Modules::ACTION_SLAM_LEFT)) {
    if (activeNow(GESTURE_IDX_TABLE_SLAM_LEFT) || (near(GESTURE_IDX_CROSS_RIGHT) && near(GESTURE_IDX_SLOPPY_LEFT)) ||
        near(GESTURE_IDX_SWING_NPC_LEFT))
      FireSlam(GESTURE_IDX_TABLE_SLAM_LEFT, CB_Table_Slam_Left, now);
  }
  if (actions.IsHUDEnabled(TULM::Modules::ACTION_SLAM_RIGHT)) {
    if (activeNow(GESTURE_IDX_TABLE_SLAM_RIGHT) || (near(GESTURE_IDX_CROSS_LEFT) && near(GESTURE_IDX_SLOPPY_RIGHT)) ||
        near(GESTURE_IDX_SWING_NPC_RIGHT))
      FireSlam(GESTURE_IDX_TABLE_SLAM_RIGHT, CB_Table_Slam_Right, now);
  }
}

}  // namespace KZ::Tarvo

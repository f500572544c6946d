#pragma once
// The player's control data: the "player" controller event configuration
// with the player's 93 events and the free-aim toggle, and one vibration
// profile for each of the player's 40 profile hashes. Rows known only by
// their hash get a placeholder name ("player_event_N"). Inline so that tests
// of any subsystem can build them in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/player/player_controls.h"
#include "writers/controller_event_writer.h"
#include "writers/shock_profile_writer.h"

namespace quillmoor::writers {

// Pad masks of the remote's buttons as the controller manager sees them.
inline constexpr std::uint16_t kPadA = 0x0020;
inline constexpr std::uint16_t kPadB = 0x0400;
inline constexpr std::uint16_t kPadC = 0x0200;
inline constexpr std::uint16_t kPadZ = 0x0100;
inline constexpr std::uint16_t kPadOne = 0x0080;
inline constexpr std::uint16_t kPadTwo = 0x0010;
inline constexpr std::uint16_t kPadLeft = 0x0004;
inline constexpr std::uint16_t kPadRight = 0x0008;
inline constexpr std::uint16_t kPadUp = 0x0001;
inline constexpr std::uint16_t kPadDown = 0x0002;
inline constexpr std::uint16_t kPadMinus = 0x0040;
inline constexpr std::uint16_t kPadPlus = 0x0800;

// A button pressed with no stick condition; `ignored` are other buttons that
// may be held with it without spoiling it.
inline CecPattern PadPress(std::uint16_t mask, std::uint16_t ignored = 0) {
  return CecPattern{33, 33, 33, 33, 0, -1, mask, ignored};
}
// The button held, whatever else is held with it.
inline CecPattern PadHeld(std::uint16_t mask) { return PadPress(mask, static_cast<std::uint16_t>(0xFFFF & ~mask)); }

// Longest press of C that is a tap: C held for the weapon wheel's 185 ms
// opens the wheel instead. The tap is the crouch for the frames of its
// release.
inline constexpr std::int16_t kCrouchTapMs = 184;
inline constexpr std::int16_t kCrouchReleaseMs = 50;

// The buttons every map of the sample disc shares; every other event needs
// all buttons at once, which no frame holds. The test maps build on these.
inline std::vector<CecPattern> SharedEventPattern(int index) {
  const auto press = [](std::uint16_t mask) { return PadPress(mask); };
  // The button with others held that do not spoil it: fire and browse
  // while the lock is held, keep the lock held while firing or browsing.
  const auto with = [](std::uint16_t mask, std::uint16_t ignored) { return PadPress(mask, ignored); };
  // Face to face and the shop answer with 2, the d-pad's left and plus
  // while the lock stays held on the one talked to (1 is the pause, which
  // must not open over a choice).
  constexpr std::uint16_t kAlongsideLock =
      kPadB | kPadLeft | kPadRight | kPadUp | kPadDown | kPadA | kPadTwo | kPadOne | kPadPlus;
  // A and B together are the grab and its hold; the grab's moves are a
  // third button pressed while both stay held, whatever else is.
  constexpr std::uint16_t kGrabHold = kPadA | kPadB;
  const auto grabbing = [](std::uint16_t mask) {
    return PadHeld(static_cast<std::uint16_t>(mask | kGrabHold));
  };
  switch (index) {
    case 1:  // walk_run: the movement stick pushed any way
      return {CecPattern{34, 34, 33, 33, 0, -1, 0, 0}};
    case 2:  // sprint
      return {press(kPadB)};
    case 4:  // crouch toggle: a tap of C, on its release
      return {CecPattern{33, 33, 33, 33, 0, kCrouchTapMs, kPadC, 0},
              CecPattern{33, 33, 33, 33, 0, kCrouchReleaseMs, 0, static_cast<std::uint16_t>(0xFFFF & ~kPadC)}};
    case 24:  // Grab
    case 25:  // GrabIdle: the hold kept
      return {PadHeld(kGrabHold)};
    case 27:  // GrabQuickAttackA
      return {grabbing(kPadUp)};
    case 28:  // GrabQuickAttackB
      return {grabbing(kPadDown)};
    case 31:  // GrabChargeAttackStart: minus held with the hold
    case 32:  // GrabChargeAttackHold
      return {grabbing(kPadMinus)};
    case 33:  // GrabChargeAttackFinish: minus let go after it was held
      return {grabbing(kPadMinus), CecPattern{33, 33, 33, 33, 0, 100, kGrabHold,
                                              static_cast<std::uint16_t>(0xFFFF & ~(kGrabHold | kPadMinus))}};
    case 35:  // GrabPullup
      return {grabbing(kPadC)};
    case 41:  // GrabThrowLeft
      return {grabbing(kPadLeft)};
    case 42:  // GrabThrowRight
      return {grabbing(kPadRight)};
    case 43:  // the strangle's two hands
    case 44:
    case 92:  // the garrotte's neck snap
      return {grabbing(kPadPlus)};
    case 46:  // garotteGrab: the wire kept while the lock is held too
      return {grabbing(kPadZ)};
    case 50:  // the slam forward, into a wall
    case 53:  // the lean over a ledge
      return {grabbing(kPadTwo)};
    case 57:  // the push over it
      return {grabbing(kPadOne)};
    case 58:  // F2FActivate: 2 with the lock held (2 alone is activate)
      return {press(kPadZ | kPadTwo)};
    case 59:  // accept, the left answer; in the shop, leave it
      return {press(kPadZ | kPadLeft)};
    case 60:  // decline; in the shop, buy
      return {press(kPadZ | kPadPlus)};
    case 61:  // the shop's quantity up and down: plus with the d-pad's side
    case 62:  // (plus alone is a blow, which no conversation takes)
      return {press(static_cast<std::uint16_t>(kPadPlus | (index == 61 ? kPadRight : kPadLeft)))};
    case 66:  // activate
      return {press(kPadTwo)};
    case 69:  // useItem, also while the lock is held
      return {with(kPadB, kPadZ)};
    case 70:  // revealItem: the d-pad's up alone
      return {press(kPadUp)};
    case 71:  // concealItem: the d-pad's down alone
      return {press(kPadDown)};
    case 72:  // nextitem
      return {with(kPadRight, kPadZ)};
    case 73:  // previousitem
      return {with(kPadLeft, kPadZ)};
    case 74:  // targetLock
      return {with(kPadZ, kAlongsideLock)};
    case 75:  // the lock pressed again: a switch request while locked
      return {with(kPadZ, kAlongsideLock)};
    case 76:  // the camera reset: minus, which nothing else takes (the
              // d-pad turns and tilts the chase camera)
      return {press(kPadMinus)};
    default:
      return {press(0xFFFF)};
  }
}

// The city player's map (player.cec): the shared buttons and the fist fight.
// A strikes and, pressed again in a blow's window, carries the combo on;
// plus is the second quick attack, A and plus together the third, each with
// or without the lock. The right hand charges while minus is held with the
// lock and lands when minus is let go; C with the lock raises the guard, a
// d-pad direction on top dodges. The lock stays held through all of them.
inline std::vector<CecPattern> PlayerEventPattern(int index) {
  const auto with = [](std::uint16_t mask, std::uint16_t ignored) { return PadPress(mask, ignored); };
  // The lock stays held through the blows, the charge and the guard as well
  // as through face to face's answers.
  constexpr std::uint16_t kAlongsideLock = kPadB | kPadLeft | kPadRight | kPadUp | kPadDown | kPadA | kPadTwo |
                                           kPadOne | kPadPlus | kPadMinus | kPadC;
  constexpr std::uint16_t kDodges = kPadLeft | kPadRight | kPadDown;
  switch (index) {
    case 6:  // QuickAttackA
    case 9:  // the combo
      return {with(kPadA, kPadZ)};
    case 7:  // QuickAttackB
      return {with(kPadPlus, kPadZ)};
    case 8:  // QuickAttackC
      return {with(kPadA | kPadPlus, kPadZ)};
    case 10:  // ChargeAttackRightStart
    case 11:  // ChargeAttackRightHold
      return {PadPress(kPadZ | kPadMinus)};
    case 13:  // ChargeAttackRightFinish: minus let go after it was held
      return {PadPress(kPadZ | kPadMinus),
              CecPattern{33, 33, 33, 33, 0, 100, 0, static_cast<std::uint16_t>(0xFFFF & ~kPadMinus)}};
    case 18:  // block
    case 19:  // BlockIdle
      return {with(kPadZ | kPadC, kDodges)};
    case 20:  // BlockDodgeLeft
      return {PadPress(kPadZ | kPadC | kPadLeft)};
    case 21:  // BlockDodgeRight
      return {PadPress(kPadZ | kPadC | kPadRight)};
    case 22:  // BlockDodgeBack
      return {PadPress(kPadZ | kPadC | kPadDown)};
    case 74:  // targetLock
    case 75:  // the lock pressed again: a switch request while locked
      return {with(kPadZ, kAlongsideLock)};
    default:
      return SharedEventPattern(index);
  }
}

// The player's events bound by pattern(index), with the free-aim toggle
// and the targeting machine's flicks.
template <typename Pattern>
inline CecContents PlayerControllerEventsWith(Pattern pattern) {
  using TULM::Modules::kNumPlayerEvents;
  CecContents contents;
  contents.name = "player";
  contents.location = "data/controller/player";
  for (int i = 0; i < kNumPlayerEvents; ++i) {
    CecEvent e;
    const char* name = TULM::Modules::kPlayerEventNames[i];
    e.name = name != nullptr ? name : "player_event_" + std::to_string(i);
    e.hash = TULM::Modules::kPlayerEventHashes[i];
    e.category = "player";
    e.sequence = pattern(i);
    contents.events.push_back(e);
  }
  CecEvent freeAim;
  freeAim.name = "free_aim_toggle";
  freeAim.hash = TULM::Modules::kFreeAimToggleEventHash;
  freeAim.category = "player";
  freeAim.sequence = {PadPress(kPadOne)};
  contents.events.push_back(freeAim);
  // The targeting machine's flicks and its switch confirmation, asked for
  // by hash: up, down and A with the lock held.
  const std::uint32_t targetingHashes[3] = {0xCFD0F663, 0x6CE72C60, 0xB301FB70};
  const char* targetingNames[3] = {"target_flick_left", "target_flick_right", "target_switch_confirm"};
  const std::uint16_t targetingButtons[3] = {kPadZ | kPadUp, kPadZ | kPadDown, kPadZ | kPadA};
  for (int i = 0; i < 3; ++i) {
    CecEvent e;
    e.name = targetingNames[i];
    e.hash = targetingHashes[i];
    e.category = "player";
    e.sequence = {PadPress(targetingButtons[i], kPadB)};
    contents.events.push_back(e);
  }
  return contents;
}

inline CecContents PlayerControllerEvents() { return PlayerControllerEventsWith(&PlayerEventPattern); }

// The context map's player: the shared events with the vault (event 5) on A,
// so that a press of A vaults where the actionable record offers it, and
// concealItem (event 71) on 2 beside activate, so that 2 holsters a drawn
// gun where nothing is offered.
inline CecContents ContextPlayerControllerEvents() {
  CecContents contents = PlayerControllerEventsWith(&SharedEventPattern);
  constexpr int kEventVault = 5;
  constexpr int kEventConcealItem = 71;
  contents.events[kEventVault].sequence = {PadPress(kPadA)};
  contents.events[kEventConcealItem].sequence = {PadPress(kPadTwo)};
  return contents;
}

// Profile i runs motor 0 for 100 ms plus 20 ms per index, so each one can be
// told apart.
inline std::vector<ShockProfileContents> PlayerVibrationProfiles() {
  std::vector<ShockProfileContents> profiles;
  for (int i = 0; i < TULM::Modules::kNumPlayerVibrationProfiles; ++i) {
    ShockProfileContents p;
    p.name = "player_vibration_" + std::to_string(i);
    p.hash = TULM::Modules::kPlayerVibrationHashes[i];
    p.commands = {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{static_cast<std::uint16_t>(100 + 20 * i), 0, 0}};
    profiles.push_back(p);
  }
  return profiles;
}

}  // namespace quillmoor::writers

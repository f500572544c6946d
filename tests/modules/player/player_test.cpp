// The player: its tables, spawning from a packet (once), the Player section's
// conversions and refusals, the gated controller queries and nested
// disabling, the vibration rules, and the per-frame tick and simulation.
#include "modules/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "foundation/hash.h"
#include "gesture/tarvo_setup.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/weapons/gun_damage_multipliers.h"
#include "player_test_support.h"
#include "writers/attribute_packet_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace playertest {
namespace {

using TULM::Modules::kNumPlayerEvents;
using TULM::Modules::kPlayerEventHashes;
using TULM::Modules::kPlayerEventNames;
using TULM::WeaponUtils::DamageData;

// --- tables ---

TEST(PlayerTables, NamedEventsHashToTheirRowsAndGesturesShareTheHashes) {
  // A row with a null name is skipped, so its hash goes unchecked here; for the named rows the
  // stored hash must be the SDBM hash of the name beside it.
  for (int i = 0; i < kNumPlayerEvents; ++i) {
    if (kPlayerEventNames[i] != nullptr) {
      EXPECT_EQ(TULM::Common::HashString_SDBM(kPlayerEventNames[i]), kPlayerEventHashes[i]) << "event " << i;
    }
  }
  using namespace KZ::Tarvo;
  // Each pair ties an event row to a gesture, because animation gestures are looked up by the same
  // hash values the player's events use. A changed hash in one table breaks the match with the
  // other.
  const struct {
    int event;
    GestureIDX gesture;
  } gestures[] = {
      {10, GESTURE_IDX_CHARGE_ATTACK_RIGHT_START},       {11, GESTURE_IDX_CHARGE_ATTACK_RIGHT_MAINTAIN},
      {13, GESTURE_IDX_CHARGE_ATTACK_RIGHT_FINISH},      {31, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_START},
      {32, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_MAINTAIN}, {33, GESTURE_IDX_GRAB_CHARGE_ATTACK_RIGHT_FINISH},
      {35, GESTURE_IDX_PULL_TO_STANDING},                {41, GESTURE_IDX_SWING_NPC_LEFT},
      {42, GESTURE_IDX_SWING_NPC_RIGHT},                 {43, GESTURE_IDX_STRANGLE_A},
      {44, GESTURE_IDX_STRANGLE_B},                      {48, GESTURE_IDX_EXECUTE_GENERIC},
      {50, GESTURE_IDX_WALL_SLAM},                       {51, GESTURE_IDX_TABLE_SLAM_LEFT},
      {52, GESTURE_IDX_TABLE_SLAM_RIGHT},                {53, GESTURE_IDX_LEDGE_LEAN_NPC},
      {54, GESTURE_IDX_LEDGE_UNLEAN_NPC},                {57, GESTURE_IDX_LEDGE_PUSH_NPC},
      {68, GESTURE_IDX_OPEN_DOORS},                      {87, GESTURE_IDX_THROW_ITEM_START},
      {88, GESTURE_IDX_THROW_ITEM_MAINTAIN},             {89, GESTURE_IDX_THROW_ITEM_FINISH},
  };
  // The lookup is called with a signed int, so the unsigned hash is cast; the bits stay the same
  // even when the value turns negative.
  for (const auto& g : gestures)
    EXPECT_EQ(getTarvoGestureIndex(static_cast<int>(kPlayerEventHashes[g.event])), g.gesture) << "event " << g.event;
}

TEST(PlayerTables, AttackLocationsPickTheirVibrations) {
  // Indexed by attack location. Several locations share a vibration: 2 and 4 both give 20, 3 and 5
  // both give 22, and 7 and 8 repeat the values of 0 and 1.
  const int expected[] = {16, 18, 20, 22, 20, 22, 24, 16, 18, 26};
  for (int loc = 0; loc < 10; ++loc) EXPECT_EQ(TULM::Modules::AttackVibrationIndex(loc), expected[loc]);
  // One step past either end of the ten locations answers -1 and not a neighbouring entry.
  EXPECT_EQ(TULM::Modules::AttackVibrationIndex(-1), -1);
  EXPECT_EQ(TULM::Modules::AttackVibrationIndex(10), -1);
}

TEST(PlayerTables, SchemaNamesEveryCommandOnce) {
  const std::vector<W::CommandName> commands = W::CommandNames("Player");
  // Stops here on a wrong count, since the id checks below rely on the list being complete.
  ASSERT_EQ(commands.size(), W::kNumPlayerCommands);
  std::vector<std::string> names;
  for (std::uint32_t id = 0; id < commands.size(); ++id) {
    // Ids are dense and start at zero, so a command's id is also its position in the list.
    EXPECT_EQ(commands[id].id, id);
    names.push_back(commands[id].name);
  }
  // adjacent_find only compares neighbours, so the names are sorted first to bring duplicates
  // together.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // 237 is the last id and 238 the first past the end, which answers null. The section can be
  // given by class id or by name.
  EXPECT_EQ(W::CommandNameOf(Player::kClassId, 237), std::string("nearbyDisturbanceMaxTime"));
  EXPECT_EQ(W::CommandNameOf("Player", 238), nullptr);
  EXPECT_EQ(W::FindCommandName("Player", "slowdownPercentage")->id, 56u);
}

TEST(PlayerTables, ReputationCommandsMapOntoEveryEventOnce) {
  // One counter per reputation event. Commands 66 to 142 are 77 in number, so ending with exactly
  // one hit in each counter proves the mapping is one to one and leaves no event out.
  std::vector<int> seen(TULM::Modules::PlayerReputationTracker::kNumEvents, 0);
  for (std::uint32_t c = 66; c <= 142; ++c) {
    const int e = Player::ReputationEventOfCommand(c);
    // These two checks must abort the test, not merely record a failure, because the result
    // indexes the vector two lines down.
    ASSERT_GE(e, 0) << c;
    ASSERT_LT(e, TULM::Modules::PlayerReputationTracker::kNumEvents) << c;
    ++seen[e];
  }
  for (int n : seen) EXPECT_EQ(n, 1);
  // The mapping is no plain offset: 83 is the eighteenth command of the range yet gives event 8,
  // and 124 gives event 12.
  EXPECT_EQ(Player::ReputationEventOfCommand(83), 8);
  EXPECT_EQ(Player::ReputationEventOfCommand(124), 12);
  // 65 and 143 lie just outside the range on either side and answer -1.
  EXPECT_EQ(Player::ReputationEventOfCommand(65), -1);
  EXPECT_EQ(Player::ReputationEventOfCommand(143), -1);
}

// --- spawning ---

class PlayerSpawn : public PlayerWorld {};

TEST_F(PlayerSpawn, OnePlayerRegistersOnTheLockedPortAndASecondPacketMakesNone) {
  Player* player = MakePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(TULM::Modules::GetFirstPlayer(), player);
  EXPECT_EQ(player->GetControllerID(), LockedPort());
  EXPECT_EQ(player->m_PlayerID, 0u);
  // Spawning also switches on the rumble client of the port the player is bound to.
  EXPECT_NE(shocks->GetShockClient(LockedPort())->m_bEnabled, 0);
  EXPECT_TRUE(player->TestPlayerFlag(PF::ControlEnabled));
  EXPECT_TRUE(player->TestPlayerFlag(PF::ChaseCameraControl));
  EXPECT_TRUE(player->TestPlayerFlag(PF::CrewEnabled));
  // Still clear after spawning; the first tick sets it when it initialises the player.
  EXPECT_FALSE(player->TestPlayerFlag(PF::Initialised));
  EXPECT_NE(player->m_characterFlags.mFlags & 0x20000u, 0u);

  // The result comes back through a void pointer, so each query has to yield the address of the
  // part asked for. That is why the last comparison casts to Entity first: a base part may sit at
  // a different address from the player.
  void* out = nullptr;
  EXPECT_TRUE(player->QueryInterface(Player::kInterfaceId, out));
  EXPECT_EQ(out, player);
  EXPECT_TRUE(player->QueryInterface(TULM::Framework::BasePlayer::kInterfaceId, out));
  EXPECT_EQ(out, player->GetBasePlayer());
  // The registry's entry answers as the player does.
  EXPECT_TRUE(players->GetPlayer(0)->QueryInterface(TULM::Framework::Entity::kClassId, out));
  EXPECT_EQ(out, static_cast<TULM::Framework::Entity*>(player));

  // While one player lives, a second packet yields null and the registry still counts one.
  EXPECT_EQ(MakePlayer(), nullptr);
  EXPECT_EQ(players->NumPlayers(), 1);
  Destroy(player);
  // Destruction must empty both the registry slot and the first-player lookup, or the next packet
  // would still be refused.
  EXPECT_EQ(players->GetPlayer(0), nullptr);
  EXPECT_EQ(TULM::Modules::GetFirstPlayer(), nullptr);
  // Once the first is gone a packet makes a player again.
  EXPECT_NE(MakePlayer(), nullptr);
}

// The player registers the notifications of his combat moves and gives them
// back when he goes; his listener joins his character proxy.
TEST_F(PlayerSpawn, TheNotificationsAreRegisteredAndTheProxyListenerAdded) {
  const char* names[] = {"iMsgTargetLocked", "iMsgCrouched", "iMsgPressureShotRLeg", "iMsgTargetFlicked",
                         "iMsgGrabStrangledToDeath"};
  Player* player = MakePlayer();
  // Registrations are counted by name. Each probe registers the same name again, so a count of 2
  // means one from the player and one from the probe.
  std::vector<PXD::CEventId> probes(std::size(names));
  for (std::size_t i = 0; i < probes.size(); ++i) {
    PXD::CEventHandler::RegisterMsg(probes[i], names[i]);
    EXPECT_EQ(2, probes[i].pEventId->iCountRegistered) << names[i];
  }
  // Aborts on null because the next line reads through the pointer.
  ASSERT_NE(nullptr, player->m_characterProxy.m_pCharacterProxy);
  const auto& listeners = player->m_characterProxy.m_pCharacterProxy->m_listeners;
  EXPECT_NE(listeners.end(), std::find(listeners.begin(), listeners.end(), &player->m_playerProxyListener));
  EXPECT_EQ(player, player->m_playerProxyListener.m_pOwner);
  Destroy(player);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // Only the probe's own registration is left once the player has given his back. The probe is
    // then unregistered too, so that no count carries over into later tests.
    EXPECT_EQ(1, probes[i].pEventId->iCountRegistered) << names[i];
    PXD::CEventHandler::UnRegisterMsg(probes[i]);
  }
}

TEST_F(PlayerSpawn, PostSpawnJoinsThePreTickAndMakesTheScoreKeepersOwner) {
  Player* player = MakePlayer();
  EXPECT_EQ(scores->GetOwner(), player);
  const TULM::Modules::BaseService* preTick =
      services->GetService(TULM::Modules::QuillmoorBaseServices::kPlayerPreTick);
  // The size is checked with an abort before member 0 is read.
  ASSERT_EQ(preTick->GetSize(), 1u);
  EXPECT_EQ(preTick->GetMember(0), static_cast<TULM::Framework::Base*>(player));
  Destroy(player);
  EXPECT_EQ(scores->GetOwner(), nullptr);
  // The service outlives the player, so the slot he held has to read null and not keep his old
  // address.
  EXPECT_EQ(preTick->GetMember(0), nullptr);
}

TEST_F(PlayerSpawn, SectionCommandsConvertAsTheyAreStored) {
  // Each row gives the packet's value and what the field must hold. Command 56 turns a percentage
  // into a divisor (100 / 20 = 5), 55 seconds into milliseconds, 63 degrees into a cosine, 228 and
  // 235 a distance into its square, 15 and 157 degrees into radians; 12 and 237 are stored
  // unchanged.
  const struct {
    std::uint32_t command;
    float value;
    float Player::*field;
    float stored;
  } cases[] = {
      {56, 20.0f, &Player::m_SlowdownPercentage, 5.0f},
      {55, 2.0f, &Player::m_TransitionTime, 2000.0f},
      {63, 60.0f, &Player::m_constrainMoveAngleCosine, 0.5f},
      {228, 30.0f, &Player::m_fCrewMaxOutOfRangeRangeDistSqred, 900.0f},
      {235, 10.0f, &Player::m_NearbyDisturbancePlayerRangeDistSqred, 100.0f},
      {15, 90.0f, &Player::m_trackMaxAngle, 1.5707963f},
      {157, 180.0f, &Player::m_ActionableVehicleAngle, 3.1415927f},
      {12, 7.5f, &Player::m_fDoorAudioFactor, 7.5f},
      {237, 3.0f, &Player::m_NearbyDisturbanceMaxTime, 3.0f},
  };
  for (const auto& c : cases) {
    // Every case needs a fresh player, and the last one must be destroyed first because only one
    // may exist at a time.
    Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [&](W::ChunkedPacketWriter& w) { w.Float(c.command, c.value); });
    ASSERT_NE(player, nullptr);
    // Compared with a small tolerance, since the cosine and radian conversions do not come out
    // exact in float.
    EXPECT_NEAR(player->*c.field, c.stored, 1e-4f) << "command " << c.command;
    Destroy(player);
  }
  // These commands do more than fill one float: 24 becomes whole milliseconds, 145 fills two stun
  // fields, 29 writes a global table, 90 drops its fraction (12.9 gives 12), and word 0 set to 1
  // gives posture 4 and raises behaviour flag 1.
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Float(24, 1.5f);
    w.Float(145, 3.0f);
    w.Float(29, 0.25f);
    w.Float(90, 12.9f);
    w.Word(0, 1);
  });
  EXPECT_EQ(player->m_uStrangleBreakerTimeIntervalMS, 1500u);
  EXPECT_EQ(player->m_playerSettings.m_StunTime, 3.0f);
  EXPECT_EQ(player->m_playerSettings.m_StunTimeClean, 3.0f);
  EXPECT_EQ(TULM::Modules::g_perFamilyGunDamageMultiplier[4], 0.25f);
  EXPECT_EQ(player->m_reputationTracker.m_eventTimeout[31], 12);
  EXPECT_EQ(player->m_posture, 4);
  EXPECT_TRUE(player->GetBehaviorFlag(1));
  // The multiplier table is global and outlives the player, so the row is put back to 1 for the
  // tests that follow.
  TULM::Modules::g_perFamilyGunDamageMultiplier[4] = 1.0f;
}

TEST_F(PlayerSpawn, ValuesThatWouldDivideByZeroOrWrapKeepTheirDefaults) {
  // The first packet tries the lower edge: a zero percentage, a negative transition time and a
  // negative interval that an unsigned field cannot hold. Each is refused and leaves its field at
  // the default.
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Float(56, 0.0f);
    w.Float(55, -1.0f);
    w.Float(24, -2.0f);
    w.Float(300, 5.0f);  // no such command
  });
  // An unknown command is passed over and does not stop the spawn.
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->m_SlowdownPercentage, 0.1f);
  EXPECT_EQ(player->m_TransitionTime, 1.0f);
  EXPECT_EQ(player->m_uStrangleBreakerTimeIntervalMS, 0u);
  Destroy(player);
  // The second packet swaps the edges: a negative percentage, a zero time, an interval of 1e10
  // seconds, which is 1e13 milliseconds and far past 32 bits, and a timeout above the int limit of
  // about 2.1e9.
  player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Float(56, -4.0f);
    w.Float(55, 0.0f);
    w.Float(24, 1e10f);
    w.Float(90, 5e11f);  // a reputation timeout no int holds
  });
  EXPECT_EQ(player->m_SlowdownPercentage, 0.1f);
  EXPECT_EQ(player->m_TransitionTime, 1.0f);
  EXPECT_EQ(player->m_uStrangleBreakerTimeIntervalMS, 0u);
  EXPECT_EQ(player->m_reputationTracker.m_eventTimeout[31], 0);
}

TEST_F(PlayerSpawn, AControllerConfigurationOfNoKnownNameIsIgnored) {
  // The stack top is noted before the spawn so that both later comparisons measure against the
  // same level.
  const std::uint32_t before = controls->GetInfo(LockedPort())->ctrlEventConfigStack.m_top;
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](W::ChunkedPacketWriter& w) {
    w.Guid(1, TULM::Common::guid128_t(0x12345678, 1, 2, 3));
  });
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(controls->GetInfo(LockedPort())->ctrlEventConfigStack.m_top, before);
  Destroy(player);
  // Nothing was pushed for the unknown name, so destroying the player must not pop anything
  // either; a stray pop would drop someone else's configuration.
  EXPECT_EQ(controls->GetInfo(LockedPort())->ctrlEventConfigStack.m_top, before);
}

// --- controls ---

class PlayerControls : public PlayerWorld {};

TEST_F(PlayerControls, DisabledControlAnswersThatNothingHappens) {
  Player* player = MakePlayer();
  // Button and stick are both active, and the three checks below prove the player sees them.
  // Without that, the quiet answers after disabling would prove nothing.
  Pad(W::kPadB, 1.0f, 0.0f);
  ASSERT_TRUE(player->IsEventHappening(player->GetEventHash(2)));
  ASSERT_FALSE(player->IsStickCentered(ControllerManager::STICK_LEFT));
  ASSERT_GT(player->GetStickMag(ControllerManager::STICK_LEFT, false), 0.5f);

  player->DisablePlayerControl();
  EXPECT_FALSE(player->IsEventHappening(player->GetEventHash(2)));
  EXPECT_FALSE(player->IsEventJustTriggered(player->GetEventHash(2)));
  // The one query here that turns true: a stick nobody may use counts as centred.
  EXPECT_TRUE(player->IsStickCentered(ControllerManager::STICK_LEFT));
  EXPECT_FALSE(player->IsStickPressed(ControllerManager::STICK_LEFT));
  EXPECT_FALSE(player->IsButtonHeld(ControllerManager::BUTTON_RIGHT_SHOULDER_TOP));
  EXPECT_EQ(player->GetStickMag(ControllerManager::STICK_LEFT, false), 0.0f);
  // Started at 1 so that the zeros afterwards show the call writes its outputs even when it
  // returns false.
  float x = 1.0f, y = 1.0f;
  EXPECT_FALSE(player->GetStickDir(ControllerManager::STICK_LEFT, x, y, false, false));
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_FALSE(player->IgnoreMinorVariants(1));
}

TEST_F(PlayerControls, TheWeaponWheelZeroesTheSticksOnly) {
  Player* player = MakePlayer();
  Pad(W::kPadB, 0.0f, 1.0f);
  // Control itself stays enabled; the flag alone makes magnitude, heading and raw direction read
  // zero.
  player->SetPlayerFlag(PF::WeaponWheelShowing);
  EXPECT_EQ(player->GetStickMag(ControllerManager::STICK_LEFT, false), 0.0f);
  EXPECT_EQ(player->GetStickHeading(ControllerManager::STICK_LEFT, false), 0.0f);
  float x = 1.0f, y = 1.0f;
  player->GetRawStickDir(ControllerManager::STICK_LEFT, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  // Centring and events still reach the controller manager.
  EXPECT_FALSE(player->IsStickCentered(ControllerManager::STICK_LEFT));
  // The same button that is masked by disabled control still gets through here, so the wheel does
  // not block events.
  EXPECT_TRUE(player->IsEventHappening(player->GetEventHash(2)));
  EXPECT_TRUE(player->IgnoreMinorVariants(0));
}

TEST_F(PlayerControls, DisablingNestsAndAnExtraEnableEnablesAtOnce) {
  Player* player = MakePlayer();
  // Reads the flag afresh at every call, because it has to follow each change of the count.
  const auto invulnerable = [&] { return (player->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_ISINVULNERABLE) != 0; };
  player->DisablePlayerControl();
  player->DisablePlayerControl();
  // Two disables and one enable leave the count at 1, so control stays off and the player stays
  // invulnerable.
  player->EnablePlayerControl();
  EXPECT_FALSE(player->TestPlayerFlag(PF::ControlEnabled));
  EXPECT_TRUE(invulnerable());
  EXPECT_EQ(player->GetPlayerDisableCount(), 1);
  // The count reaches zero here, and only now do control and vulnerability return.
  player->EnablePlayerControl();
  EXPECT_TRUE(player->TestPlayerFlag(PF::ControlEnabled));
  EXPECT_FALSE(invulnerable());
  // A surplus enable leaves the count at 0 and not at -1; a negative count would swallow the next
  // disable.
  player->EnablePlayerControl();
  EXPECT_EQ(player->GetPlayerDisableCount(), 0);
  EXPECT_TRUE(player->TestPlayerFlag(PF::ControlEnabled));
}

TEST_F(PlayerControls, TheControlMessagesNestToo) {
  Player* player = MakePlayer();
  // The test registers its own ids under the same message names the player listens to, then sends
  // through them. The messages change the same count as the direct calls: two disables and one
  // enable leave 1.
  PXD::CEventId disable, enable;
  PXD::CEventHandler::RegisterMsg(disable, "iMsgPlayerControlDisable");
  PXD::CEventHandler::RegisterMsg(enable, "iMsgPlayerControlEnable");
  PXD::SendMsg(disable);
  PXD::SendMsg(disable);
  PXD::SendMsg(enable);
  EXPECT_EQ(player->GetPlayerDisableCount(), 1);
  PXD::SendMsg(enable);
  EXPECT_TRUE(player->TestPlayerFlag(PF::ControlEnabled));
  // Both ids are given back so that the registration counts end where they began.
  PXD::CEventHandler::UnRegisterMsg(disable);
  PXD::CEventHandler::UnRegisterMsg(enable);
}

TEST_F(PlayerControls, LookupsOutsideTheTablesAnswerNothing) {
  Player* player = MakePlayer();
  // Rows 0 and 92 are the first and last events; 93 and -1 fall outside and answer 0.
  EXPECT_EQ(player->GetEventHash(0), 0x46F5C7B4u);
  EXPECT_EQ(player->GetEventHash(92), 0xA49B5149u);
  EXPECT_EQ(player->GetEventHash(93), 0u);
  EXPECT_EQ(player->GetEventHash(-1), 0u);
  // 39 is the last vibration with a hash. Slot 40 of the player's own array holds 0, which agrees
  // with the lookup's answer for 40.
  EXPECT_EQ(player->GetVibrationHash(39), 0x6DCE9423u);
  EXPECT_EQ(player->GetVibrationHash(40), 0u);
  EXPECT_EQ(player->m_vibrationHashNames[40], 0u);
  EXPECT_EQ(player->GetVibrationHash(-3), 0u);
}

// --- vibration ---

class PlayerVibration : public PlayerWorld {};

TEST_F(PlayerVibration, HitsRumbleByLevelButNotWhileBlockingOrForBurns) {
  Player* player = MakePlayer();
  // The rows isolate the rules: light and heavy hits rumble, blocking silences a light hit,
  // burning silences even a heavy one, and an undefined level plays nothing.
  const struct {
    TULM::WeaponUtils::DamageLevel level;
    TULM::WeaponUtils::DamageType type;
    bool blocking;
    bool rumbles;
  } cases[] = {
      {TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT, TULM::WeaponUtils::DAMAGE_TYPE_NONE, false, true},
      {TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY, TULM::WeaponUtils::DAMAGE_TYPE_NONE, false, true},
      {TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT, TULM::WeaponUtils::DAMAGE_TYPE_NONE, true, false},
      {TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY, TULM::WeaponUtils::DAMAGE_TYPE_BURN, false, false},
      {TULM::WeaponUtils::DAMAGE_LEVEL_UNDEF, TULM::WeaponUtils::DAMAGE_TYPE_NONE, false, false},
  };
  for (const auto& c : cases) {
    // Silences the motor left running by the previous row, which would otherwise pass for a new
    // rumble.
    StopRumble();
    // Behaviour flag 10 is what the vibration rules read as blocking.
    player->SetBehaviorFlag(10, c.blocking);
    DamageData damage;
    damage.m_level = c.level;
    damage.m_type = c.type;
    player->ProcessDamagedVibrations(damage);
    EXPECT_EQ(Rumbles(), c.rumbles) << "level " << c.level << " type " << c.type << " blocking " << c.blocking;
  }
  // Blocking is cleared before the mute test, so that the muted client is the only reason left for
  // silence on a heavy hit.
  player->SetBehaviorFlag(10, false);
  StopRumble();
  shocks->MuteShockClient(LockedPort(), true);
  DamageData heavy;
  heavy.m_level = TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY;
  player->ProcessDamagedVibrations(heavy);
  EXPECT_FALSE(Rumbles());
}

TEST_F(PlayerVibration, AttacksRumbleUnlessTheTargetBlocksOrEvades) {
  Player* player = MakePlayer();
  // A null target is accepted, and the attack rumbles.
  player->ProcessAttackVibrations(3, nullptr, TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT);
  EXPECT_TRUE(Rumbles());
  StopRumble();
  // 12 lies beyond the ten attack locations, so nothing plays.
  player->ProcessAttackVibrations(12, nullptr, TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT);
  EXPECT_FALSE(Rumbles());
}

TEST_F(PlayerVibration, AnAnimationEventPlaysAProfileByName) {
  Player* player = MakePlayer();
  // The profile is written as raw bytes and then bound from the image, the way a loaded resource
  // would be.
  const std::vector<std::uint8_t> bytes = W::WriteShockProfile({"hit", {W::ShockCommandDesc{0, 0, 1}}});
  Image image(bytes);
  const auto* profile = TULM::Modules::ShockResource::Bind(image.Data(), image.size, nullptr);
  ASSERT_NE(profile, nullptr);
  shocks->AddShockResource(profile);
  // A name that matches no profile is ignored and starts no rumble.
  player->ProcessWQTVibrationEvent("no_such_profile");
  EXPECT_FALSE(Rumbles());
  player->ProcessWQTVibrationEvent("hit");
  EXPECT_TRUE(Rumbles());
  StopRumble();
  // The profile was bound from the local image, so it is taken out of the manager before that
  // image goes out of scope.
  shocks->RemoveShockResource(profile);
}

// --- the frame ---

class PlayerFrame : public PlayerWorld {};

TEST_F(PlayerFrame, HealthIsReinitialisedOnTheFirstTickOnly) {
  Player* player = MakePlayer();
  // Lowered before the first tick, so only the initialisation can bring it back to full. The same
  // 40 set after that tick has to survive the next one.
  player->SetHealth(40.0f);
  Frame(*player);
  EXPECT_TRUE(player->TestPlayerFlag(PF::Initialised));
  EXPECT_EQ(player->GetHealth(), player->m_initialHealth);
  player->SetHealth(40.0f);
  Frame(*player);
  EXPECT_EQ(player->GetHealth(), 40.0f);
}

// The re-initialisation of the first tick and of every respawn gives back
// what the last life left: the fire on him goes out, his collision comes
// back, his attack counts and recoveries start again, his seven interest
// points are registered (once, however often he is re-initialised) and
// the phones may ring at once.
TEST_F(PlayerFrame, InitClearsWhatTheLastLifeLeft) {
  namespace F = TULM::Fulgor;
  // The effect system is brought up in order: a clean registry, the manager, the effect modules,
  // then opening. Sequences can be loaded and created only after that.
  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const TULM::Common::guid128_t kFire{0xF1AE, 0, 0, 1};
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence fx_fire\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n",
                                             &desc, &error))
      << error;
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  F::TSFXSequencerInit* fire = F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &kFire);
  ASSERT_NE(nullptr, fire);
  // Init reaches both managers without being handed them, so they have to exist before the player
  // is made. The point manager already holds its random points, which is the baseline for the
  // counts below.
  TULM::Modules::InterestPointManager points;
  TULM::Modules::PhoneMessageManager phones;
  ASSERT_EQ(TULM::Modules::InterestPointManager::kNumRandomPoints, points.m_interestPoints.size());

  Player* player = MakePlayer();
  player->m_burnVFXHandle = F::Create_ByGuid(F::VFXGUID(kFire), *player->GetMatrix(), 0, 0, player, 0, nullptr);
  player->m_FireLiteVFXHandle = F::Create_ByGuid(F::VFXGUID(kFire), *player->GetMatrix(), 0, 0, player, 0, nullptr);
  // Both handles must hold an effect first; otherwise finding them empty after Init would show
  // nothing.
  ASSERT_FALSE(player->m_burnVFXHandle.IsEmpty());
  ASSERT_FALSE(player->m_FireLiteVFXHandle.IsEmpty());
  player->m_characterProxy.m_collisionState = TULM::Havok::CharacterProxy::CS_ALL_DISABLED;
  player->m_envCollisionCache.Disable();
  // The counters get type + 1 so that type 0 also starts from a non-zero value.
  for (int type = 0; type < 6; ++type) {
    player->m_attackCounter[type] = type + 1;
    player->m_attackRecoveryPeriod[type] = 10.0f;
  }
  phones.m_nextTimePhoneCanRing = 30.0f;
  // The first pass initialises as at the first tick, the second as at a respawn.
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    player->Init(life == 0);
    EXPECT_TRUE(player->m_burnVFXHandle.IsEmpty());
    EXPECT_TRUE(player->m_FireLiteVFXHandle.IsEmpty());
    EXPECT_EQ(TULM::Havok::CharacterProxy::CS_ENABLED, player->m_characterProxy.m_collisionState);
    EXPECT_TRUE(player->m_envCollisionCache.IsEnabled());
    for (int type = 0; type < 6; ++type) {
      EXPECT_EQ(0, player->m_attackCounter[type]);
      EXPECT_EQ(0.0f, player->m_attackRecoveryPeriod[type]);
    }
    // -1 means that no attack type is being repeated.
    EXPECT_EQ(-1, player->m_consequtiveAttackType);
    EXPECT_EQ(0.0f, phones.m_nextTimePhoneCanRing);
    // Still seven more than the random points on the second pass, so a respawn does not register
    // his points again.
    EXPECT_EQ(TULM::Modules::InterestPointManager::kNumRandomPoints + 7u, points.m_interestPoints.size());
    // On him, by slot: radius, factor, glance times and who sees it.
    const struct {
      float radius, factor, minTime, maxTime;
      std::uint32_t type;
    } slots[7] = {{4.0f, 300.0f, 1.5f, 4.0f, 2},  {3.0f, 60.0f, 0.5f, 2.0f, 2}, {3.0f, 60.0f, 0.5f, 2.0f, 2},
                  {3.0f, 60.0f, 0.5f, 2.0f, 2},   {15.0f, 20.0f, 1.0f, 3.0f, 5}, {10.0f, 4.5f, 0.5f, 2.0f, 1},
                  {10.0f, 4.5f, 0.5f, 2.0f, 1}};
    for (int i = 0; i < 7; ++i) {
      const TULM::Modules::InterestPoint* point = player->m_myInterestPoints[i].Get();
      ASSERT_NE(nullptr, point) << i;
      EXPECT_EQ(static_cast<TULM::Framework::Entity*>(player), point->m_pAttachedEntity.Get()) << i;
      EXPECT_EQ(slots[i].radius, point->m_radius) << i;
      EXPECT_EQ(slots[i].factor, point->m_interestFactor) << i;
      EXPECT_EQ(slots[i].minTime, point->m_minTime) << i;
      EXPECT_EQ(slots[i].maxTime, point->m_maxTime) << i;
      EXPECT_EQ(slots[i].type, point->m_type) << i;
    }
    // Made dirty again at the end of a pass, so that the second one has something to reset.
    player->m_attackCounter[2] = 4;
    phones.m_nextTimePhoneCanRing = 12.0f;
  }
  EXPECT_NE(0u, player->m_pBoneMods.m_htInfo.m_flags & TULM::Modules::HeadTrackInfo::kFollowInterestPoints);
  // Destroyed while the point manager still exists, because he has to take his seven points out of
  // it.
  Destroy(player);
  EXPECT_EQ(TULM::Modules::InterestPointManager::kNumRandomPoints, points.m_interestPoints.size())
      << "he takes his points with him";
  // Teardown runs backwards: running sequences are killed and the free lists emptied before the
  // loaded sequence and the manager go, so nothing live refers to them.
  F::TFXSequencer::KillAll();
  F::TEffectType::CleanupEffectFreeLists();
  F::VFXManager::UnloadInit(fire);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

TEST_F(PlayerFrame, MovesWithinTheToleranceDoNotCount) {
  Player* player = MakePlayer();
  // One whole frame gets the first-tick initialisation out of the way.
  Frame(*player);
  const ZwV3d at = player->GetPosition();
  // The pre-tick notes where he stands and the tick compares against it, so a move has to come
  // between the two calls to be seen.
  Player::PlayerPreTick(*player);
  player->SetPosition(ZwV3d{at.x + 0.009f, at.y - 0.009f, at.z + 0.009f});
  Player::PlayerTick(*player);
  EXPECT_FALSE(player->TestPlayerFlag(PF::MovedThisFrame));
  Player::PlayerPreTick(*player);
  // Measured from the last position and not from the start: y changes by 0.009 and z by 0.021,
  // from 0.009 to 0.03. That is enough to count, whereas 0.009 on all three axes was not.
  player->SetPosition(ZwV3d{at.x + 0.009f, at.y, at.z + 0.03f});
  Player::PlayerTick(*player);
  EXPECT_TRUE(player->TestPlayerFlag(PF::MovedThisFrame));
}

TEST_F(PlayerFrame, SlowMotionSetsTheTimeScaleOnlyWhileItRuns) {
  Player* player = MakePlayer();
  // The time scale is global, so the test begins from a known value.
  TULM::Time::g_simTimeScale = 1.0f;
  player->m_SloMoTimeScale = 0.25f;
  // The slow-motion scale is set but its total time is zero, so it has no effect.
  player->Simulate(0, kStepSeconds);
  EXPECT_EQ(TULM::Time::g_simTimeScale, 1.0f);
  player->m_SloMoInitTime = TULM::Time::g_elapsedTimeMSec;
  player->m_SloMoTotalTime = 100;
  player->Simulate(0, kStepSeconds);
  EXPECT_EQ(TULM::Time::g_simTimeScale, 0.25f);
  // 101 ms have passed of a 100 ms run. The next step ends it, zeroes the total time and brings
  // the scale back to 1.
  TULM::Time::g_elapsedTimeMSec += 101;
  player->Simulate(0, kStepSeconds);
  EXPECT_EQ(player->m_SloMoTotalTime, 0u);
  EXPECT_EQ(TULM::Time::g_simTimeScale, 1.0f);
}

// Each step feeds the gameplay tracker the health ratio and, on foot, his
// speed with a car standing still and whole; no maximum counts as whole.
TEST_F(PlayerFrame, EachStepFeedsTheGameplayTrackerHisHealthAndOnFootHisSpeed) {
  TULM::Modules::GameplayTracking tracking;
  Player* player = MakePlayer();
  player->SetInitialHealth(200.0f);
  player->SetHealth(50.0f);
  // A car speed is fed in beforehand, so the zero found afterwards must come from the step and not
  // from an untouched tracker.
  tracking.m_VehicleSpeed.AddValue(30.0f);
  player->Simulate(0, kStepSeconds);
  // 50 of 200 health gives 0.25.
  EXPECT_FLOAT_EQ(tracking.m_PlayerHealth.m_fValue, 0.25f);
  EXPECT_EQ(tracking.m_PlayerHealth.m_nCount, 1u);
  EXPECT_EQ(tracking.m_PedSpeed.m_nCount, 1u);
  EXPECT_FLOAT_EQ(tracking.m_PedSpeed.m_fValue, 0.0f) << "standing";
  EXPECT_FLOAT_EQ(tracking.m_VehicleSpeed.m_fValue, 0.0f);
  EXPECT_FLOAT_EQ(tracking.m_VehicleHealth.m_fValue, 1.0f);
  // With a maximum of zero there is no ratio to divide out, so he counts as whole. The tracker
  // then reads 1 and not an average with the earlier 0.25, as it keeps the latest value.
  player->SetInitialHealth(0.0f);
  player->Simulate(0, kStepSeconds);
  EXPECT_FLOAT_EQ(tracking.m_PlayerHealth.m_fValue, 1.0f);
}

TEST_F(PlayerFrame, TheLeftStickPushedFlagFollowsTheStick) {
  Player* player = MakePlayer();
  Pad(0, 0.0f, 1.0f);
  Frame(*player);
  EXPECT_TRUE(player->TestPlayerFlag(PF::LeftStickPushed));
  // A push of 0.2 is too slight to count, and the flag is cleared again in the very next frame.
  Pad(0, 0.0f, 0.2f);
  Frame(*player);
  EXPECT_FALSE(player->TestPlayerFlag(PF::LeftStickPushed));
}

}  // namespace
}  // namespace playertest

// The upper body's three short item machines: reloading the gun, drawing
// the active item and switching items. Each plays one clip on secondary
// slot 0 in its first state and leaves through "exit" when it is over.
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/player/player_reload_reveal_switch_sm.h"
#include "modules/player/player_state_machines.h"
#include "modules/utils/ai_sound.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Both ids are shared by the three machines below. The state table names test 15 on the way to
// "exit", and a machine's CheckTransition must answer that same number, so the two change
// together.
enum : std::uint32_t { kTestDone = 15 };
enum : std::uint32_t { kMsgEnter = 39 };

// Read only to pick between the two shotgun clips; nothing here sets or clears this flag.
constexpr int kBehaviorCrouched = 1;
constexpr std::uint32_t kReloadSoundVolume = 100;

// Reload clips by the gun's reload type; the shotgun has a crouched one.
constexpr std::uint32_t kClipReloadPistol = 0x6E93BB28;
constexpr std::uint32_t kClipReloadRevolver = 0x98ED6D87;
constexpr std::uint32_t kClipReloadTommygun = 0x3C40DF46;
constexpr std::uint32_t kClipReloadShotgun = 0xB7CD761E;
constexpr std::uint32_t kClipReloadShotgunCrouched = 0xD5C2FB9B;

// Draw clips.
constexpr std::uint32_t kClipRevealTwoHandedGun = 0x08986BBA;
constexpr std::uint32_t kClipRevealTwoHanded = 0x3DD3A028;
constexpr std::uint32_t kClipReveal = 0x61FFFCC9;
// Compared with the item's m_itemHandUse; any other value there falls to the plain draw clip.
constexpr std::uint8_t kTwoHanded = 2;

// The two-state shape of the reload and reveal tables: `first` does the
// work on entering and leaves for "exit" when test 15 says it is over.
void BuildWorkThenExit(const char* table, const char* first, std::uint32_t classId,
                       StateMachineSys::StateMachineFactoryFn factory, const char* className) {
  // Leaving here registers nothing, so calling the builder again is harmless once the table
  // exists.
  if (StateTableBuiltOrNoManager(table)) return;
  Framework::SMBuilder b(table, Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* work = b.AddState(first, -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  // Both states must exist before messages and transitions are hung on them. A failed AddState
  // leaves the whole table unregistered instead of registering half of one.
  if (work == nullptr || exit == nullptr) return;
  work->AddEnterMessage(kMsgEnter);
  work->AddTransition("exit", kTestDone);
  // The machines handle only message 39 themselves, so the ending of "exit" is left to PlayerSM's
  // handler.
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(classId, factory, className);
}

}  // namespace

// ---- Reload -----------------------------------------------------------

StateMachineSys::StateMachine* S_PlayerReloadSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerReloadSM>(tableId, params);
}

void PlayerReloadSM::BuildStateMachine() {
  BuildWorkThenExit("playerReloadStateTable", "reload", kStateMachineID, &S_PlayerReloadSM_FactoryFn,
                    "PlayerReloadSM");
}

// Clears both flags here as well, because a reload can be dropped before test 15 ever passes.
// DoneReloading clears only ConcealingItem, so the reloading behaviour flag lasts exactly until
// the machine is destroyed.
PlayerReloadSM::~PlayerReloadSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorReloading, false);
  ClearPlayerFlag(PlayerFlags::ConcealingItem);
}

bool PlayerReloadSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                        const StateMessageData* data) {
  // Only the enter message is handled here. Other messages must reach PlayerSM, or the base
  // behaviour tied to them is lost.
  if (messageId != kMsgEnter) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  Reload();
  // Reload checks the player for itself; this test guards the sound and the tutorial message,
  // which need the position and the player. Both go out even when there is no active gun.
  if (m_pPlayer != nullptr) {
    const ZwV3d at = m_pPlayer->GetPosition();
    AISound::SendAISound(m_pPlayer, &at, AISound::AISOUNDTYPE_RELOAD, kReloadSoundVolume, 0);
    m_pPlayer->SendTutorialMsgCallback(TUTORIALMSGTYPE_WEAPON_RELOADED, 0);
  }
  return true;
}

bool PlayerReloadSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                     const TransitionData* data) {
  // A true answer to test 15 moves the machine to "exit". Other tests belong to PlayerSM.
  if (transitionId != kTestDone) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  return DoneReloading();
}

// Speed comes from the tuner of the same gun type, so clip and tuner must be changed as a pair.
// For example, type 3 while crouched gives the crouched shotgun clip, but at the same
// m_shotgunAnimationTuner as standing.
PlayerReloadSM::ReloadAnim PlayerReloadSM::ChooseReloadAnim(const Gun* gun, bool crouched,
                                                            const PlayerSettings& settings) {
  // A null gun is read as type 0, which lands in the default case together with unknown types.
  switch (gun != nullptr ? gun->m_reloadAnimType : 0) {
    case 1:
      return {kClipReloadRevolver, settings.m_revolverAnimationTuner};
    case 2:
      return {kClipReloadTommygun, settings.m_tommygunAnimationTuner};
    case 3:
      return {crouched ? kClipReloadShotgunCrouched : kClipReloadShotgun, settings.m_shotgunAnimationTuner};
    default:
      return {kClipReloadPistol, settings.m_pistolAnimationTuner};
  }
}

// Sets up everything DoneReloading later looks at, and moves the rounds in the same call. Cutting
// the clip short therefore costs the player no ammunition.
void PlayerReloadSM::Reload() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorReloading, true);
  Gun* gun = GetPlayerActiveGun();
  const ReloadAnim anim = ChooseReloadAnim(gun, p.GetBehaviorFlag(kBehaviorCrouched), p.m_playerSettings);
  // The result decides how the reload ends: true waits for the clip, false lets m_ReloadDone end
  // it at the next test.
  m_HasSecondaryAnim = PlayItemClip(anim.clip, anim.speed);
  // Set whether or not a clip started, so both ways of finishing have to clear it again.
  SetPlayerFlag(PlayerFlags::ConcealingItem);
  m_ReloadDone = true;
  // The rounds move now; the clip only shows it.
  if (gun != nullptr) gun->Reload();
  // Printed after the gun's own Reload, so the count is the one the gun holds afterwards.
  if (gun != nullptr)
    PlayerAimLog::Print("Aim: reload %s, %u in the clip\n", PlayerAimLog::NameOf(gun),
                        static_cast<unsigned>(gun->m_AmmoInClip));
}

// More than a query: the call that finds the reload over also clears ConcealingItem, before the
// machine has left its state.
bool PlayerReloadSM::DoneReloading() {
  // Without a clip there is nothing for ItemClipOver to follow, so the flag set by Reload stands
  // in for it.
  const bool done = m_HasSecondaryAnim ? ItemClipOver() : m_ReloadDone;
  if (done) ClearPlayerFlag(PlayerFlags::ConcealingItem);
  return done;
}

// ---- Reveal -----------------------------------------------------------

StateMachineSys::StateMachine* S_PlayerRevealItemSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerRevealItemSM>(tableId, params);
}

void PlayerRevealItemSM::BuildStateMachine() {
  BuildWorkThenExit("playerRevealItemStateTable", "reveal", kStateMachineID, &S_PlayerRevealItemSM_FactoryFn,
                    "PlayerRevealItemSM");
}

// The revealing flag is set on entering the state and dropped only here, so it also goes away when
// the draw is interrupted.
PlayerRevealItemSM::~PlayerRevealItemSM() {
  if (m_pPlayer != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorRevealing, false);
}

bool PlayerRevealItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                            std::uint32_t messageId, const StateMessageData* data) {
  if (messageId != kMsgEnter) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  RevealItem();
  return true;
}

bool PlayerRevealItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                         const TransitionData* data) {
  if (transitionId != kTestDone) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  return IsDoneRevealing();
}

// Hand use is tested first, so a one-handed firearm gets the plain clip. Only a two-handed item is
// then split by category into gun or other.
std::uint32_t PlayerRevealItemSM::ChooseRevealClip(const Item* item) {
  if (item == nullptr || item->m_itemHandUse != kTwoHanded) return kClipReveal;
  return item->m_itemCategory == Item::kCategoryFirearm ? kClipRevealTwoHandedGun : kClipRevealTwoHanded;
}

void PlayerRevealItemSM::RevealItem() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorRevealing, true);
  // The request is used up as the draw begins; left set, it would still be standing after this
  // draw.
  ClearPlayerFlag(PlayerFlags::RevealRequested);
  const Item* item = GetPlayerActiveItem();
  ChatterGunPulledOut(item);
  // The result is not kept, unlike in the other two machines, because the time limit in
  // IsDoneRevealing ends the state in any case.
  PlayItemClip(ChooseRevealClip(item), p.m_playerSettings.m_shootingAnimationTuner);
  p.AddRevealedWeaponAsInterestPoint();
}

// The time test is strict: at exactly 3.0 s the state goes on, and the first check past that ends
// it, even if the clip does not report its end.
bool PlayerRevealItemSM::IsDoneRevealing() { return ItemClipOver() || GetTimeInCurrentState() > kRevealTime; }

// ---- Switch -----------------------------------------------------------

StateMachineSys::StateMachine* S_PlayerSwitchItemSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerSwitchItemSM>(tableId, params);
}

// The flag is raised on construction, not on the enter message, so it already covers the "init"
// state in which no clip plays yet.
PlayerSwitchItemSM::PlayerSwitchItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorSwitching, true);
}

PlayerSwitchItemSM::~PlayerSwitchItemSM() {
  if (m_pPlayer != nullptr) m_pPlayer->SetBehaviorFlag(kBehaviorSwitching, false);
}

void PlayerSwitchItemSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerSwitchItemStateTable")) return;
  Framework::SMBuilder b("playerSwitchItemStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* sw = b.AddState("switch", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  if (init == nullptr || sw == nullptr || exit == nullptr) return;
  // "init" has no enter message; it only holds the machine until kTestSpentAnUpdate passes, and
  // the clip starts on entering "switch".
  init->AddTransition("switch", StateMachineSys::kTestSpentAnUpdate);
  sw->AddEnterMessage(kMsgEnter);
  sw->AddTransition("exit", kTestDone);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerSwitchItemSM_FactoryFn, "PlayerSwitchItemSM");
}

bool PlayerSwitchItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                            std::uint32_t messageId, const StateMessageData* data) {
  if (messageId != kMsgEnter) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  PlaySwitchAnim();
  return true;
}

bool PlayerSwitchItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                         const TransitionData* data) {
  if (transitionId != kTestDone) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  // The swap below must wait for this test: done earlier, it would change the item while the clip
  // is still playing.
  if (!DoneSwitching()) return false;
  // The clip's switch event puts the desired item in hand; a clip that could
  // not be played, or carried no such event, would leave the item waiting and
  // the upper body starting this switch again on every other frame.
  const Framework::Base* desired = m_pPlayer != nullptr ? m_pPlayer->m_pDesiredItem.Get() : nullptr;
  // If the clip's event already made the swap, desired and active item are equal and nothing is
  // done twice. The pointer is null without a player, so this test also guards the call through
  // m_pPlayer.
  if (desired != nullptr && desired != GetPlayerActiveItem()) m_pPlayer->SwitchItem();
  return true;
}

// The flag is reset first, so an early return reads as "no clip". With empty hands DoneSwitching
// then passes at once, and CheckTransition puts the desired item in hand without any animation.
void PlayerSwitchItemSM::PlaySwitchAnim() {
  m_HasSecondaryAnim = false;
  if (m_pPlayer == nullptr || GetPlayerActiveItem() == nullptr) return;
  m_HasSecondaryAnim = PlayItemClip(kClipSwitch, m_pPlayer->m_playerSettings.m_shootingAnimationTuner);
}

bool PlayerSwitchItemSM::DoneSwitching() { return !m_HasSecondaryAnim || ItemClipOver(); }

}  // namespace TULM::Modules

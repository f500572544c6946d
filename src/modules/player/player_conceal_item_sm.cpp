// The player's item-concealing machine, the upper body's child in
// "concealItem" and the grapple's before a grab: the holster clip on the
// secondary layer, the weapon HUD hidden, done when the clip is or after 3 s.
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

enum : std::uint32_t { kTestDone = 15 };
enum : std::uint32_t { kMsgEnter = 39 };

// Player flag cleared when concealing starts.
constexpr int kPlayerFlagClearedOnConceal = 60;

}  // namespace

StateMachineSys::StateMachine* S_PlayerConcealItemSM_FactoryFn(std::uint32_t tableId,
                                                               StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerConcealItemSM>(tableId, params);
}

PlayerConcealItemSM::~PlayerConcealItemSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorConcealing, false);
  ClearPlayerFlag(PlayerFlags::ConcealingItem);
}

void PlayerConcealItemSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerConcealItemStateTable")) return;
  Framework::SMBuilder b("playerConcealItemStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* conceal = b.AddState("conceal", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  if (conceal == nullptr || exit == nullptr) return;
  conceal->AddEnterMessage(kMsgEnter);
  conceal->AddTransition("exit", kTestDone);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerConcealItemSM_FactoryFn, "PlayerConcealItemSM");
}

bool PlayerConcealItemSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                             std::uint32_t messageId, const StateMessageData* data) {
  if (messageId != kMsgEnter) return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  ConcealItem();
  return true;
}

bool PlayerConcealItemSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                          const TransitionData* data) {
  if (transitionId != kTestDone) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  return IsDoneConcealing();
}

void PlayerConcealItemSM::ConcealItem() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  p.SetBehaviorFlag(kBehaviorConcealing, true);
  PlaySecondaryAnim(static_cast<int>(kClipHolster), 0, -1, true, false, true, false,
                    p.m_playerSettings.m_shootingAnimationTuner);
  SetPlayerFlag(PlayerFlags::ConcealingItem);
  ClearPlayerFlag(kPlayerFlagClearedOnConceal);
  // The item leaves the hand on the clip's "item detach" event: a model
  // without the clip puts it away at once (it would never send the event,
  // and the item would stay drawn).
  if (!IsPlayingSecondaryAnim(0) && p.GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) p.ConcealActiveItem();
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide("weaponDisplay", false);
    hud->Hide("weaponDisplayIcon", false);
  }
  PlayerReportChannel().Print("Player: concealing the drawn item\n");
}

bool PlayerConcealItemSM::IsDoneConcealing() {
  const bool clipDone = SecondaryAnimDone(0) || !IsPlayingSecondaryAnim(0);
  const bool done = clipDone || GetTimeInCurrentState() > kConcealTime;
  if (done && TestPlayerFlag(PlayerFlags::ConcealingItem))
    PlayerReportChannel().Print(clipDone ? "Player: concealed, the holster clip done\n"
                                         : "Player: concealed after %.1f s\n",
                                static_cast<double>(kConcealTime));
  if (done) ClearPlayerFlag(PlayerFlags::ConcealingItem);
  return done;
}

}  // namespace TULM::Modules

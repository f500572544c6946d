/*
 * Builds and runs small state machines that draw, holster and reload an NPC's gun, hold it in a
 * combat idle, and prepare it for a fight. Each registers a state table once; the table's states
 * send message ids to HandleStateMessage, which acts, and transition ids to CheckTransition, which
 * decides when to move on. CombatIdleSM and PrepCombatSM run DrawGunSM as a child and hand it the
 * NPC's best gun in InitializeChild. The machines share state through the NPC, mainly its active
 * item and behaviour flags. Ids a machine does not know go on to CombatSM.
 */
#include "modules/npc/state_machines/gun_handling_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
constexpr int kBehaviorCrouched = 1;

// Dereferences the manager singleton without a check, so each table builder tests the singleton
// for null before it calls this.
KZ::Allocator::IAllocator* Allocator() { return StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator(); }

// Each builder calls this before it wires any transition, because the AddState results are
// dereferenced straight after. One null state abandons the table before anything is registered.
bool AllMade(std::initializer_list<Framework::SMBuilderState*> states) {
  for (auto* s : states)
    if (s == nullptr) return false;
  return true;
}

}  // namespace

// The chain stops at the first builder that fails, so the tables after it stay unregistered while
// those before it remain. Calling again is harmless: a table that is already registered reports
// success at once. If the reload table fails, for example, draw and holster are in place, and a
// second call passes over them and retries reload.
bool BuildGunHandlingStateTables() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return DrawGunSM::BuildDrawGunStateTable() && HolsterGunSM::BuildHolsterStateTable() &&
         ReloadGunSM::BuildReloadGunStateTable() && CombatIdleSM::BuildCombatIdleStateTable() &&
         PrepCombatSM::BuildPrepCombatStateTable();
}

// --- DrawGunSM ---

bool DrawGunSM::BuildDrawGunStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // An existing registration counts as success, which lets several callers ask for the same table
  // without registering it twice.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* draw = builder.AddState("drawGun", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({init, draw, done})) return false;
  // Only an NPC in the normal posture goes through the animated draw. Any other goes straight to
  // done, and the destructor then makes the gun active without a clip. The unconditional
  // transition has to stay behind the posture test, or the draw state would lose its way in.
  init->AddTransition("drawGun", kTestNormalPosture);
  init->AddTransition("done", StateMachineSys::kTestAlways);
  draw->AddEnterMessage(kMsgDraw);
  draw->AddUpdateMessage(kMsgUpdate);
  draw->AddTransition("done", kTestAnimFinished);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_DrawGunSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* DrawGunSM::S_DrawGunSM_FactoryFn(std::uint32_t tableId,
                                                                StateMachineSys::StateMachineParams* params) {
  return new DrawGunSM(tableId, params);
}

// Makes the gun active however the machine ends: after a full draw, after the posture shortcut, or
// when it is destroyed halfway through the clip. The owner test keeps a gun that has passed to
// someone else during the draw from being put in this NPC's hands.
DrawGunSM::~DrawGunSM() {
  Gun* gun = m_pTargetGun.Get();
  if (m_pNPC != nullptr && gun != nullptr && gun->GetOwner() == m_pNPC) m_pNPC->SetActiveItem(gun);
}

// Has to be called before the draw state is entered. With no target gun, GetDrawGunAnim returns 0
// and the draw message sets the active item to null.
void DrawGunSM::SetTargetGun(Gun* gun) { m_pTargetGun = gun; }

// Picks the clip by gun type and stance. Type 1 has its own standing and crouched pair and every
// other type shares the second pair, so a type 1 gun drawn while crouched gives 0x33639151.
// Returns 0 when the gun or the NPC is missing.
std::uint32_t DrawGunSM::GetDrawGunAnim() const {
  const Gun* gun = m_pTargetGun.Get();
  if (gun == nullptr || m_pNPC == nullptr) return 0;
  const bool crouched = m_pNPC->GetBehaviorFlag(kBehaviorCrouched);
  if (gun->GetGunAnimType() == 1) return crouched ? 0x33639151 : 0x3C45AF0B;
  return crouched ? 0x45E137E7 : 0x25F945F8;
}

bool DrawGunSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                   std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgDraw: {
      PlayAnim(static_cast<int>(GetDrawGunAnim()), true, true, false, 1.0f);
      if (m_pNPC == nullptr) return true;
      Gun* gun = m_pTargetGun.Get();
      Item* active = m_pNPC->m_pActiveItem.Get();
      // ConcealActiveItem takes no argument, so it has to run while m_pActiveItem still names the
      // old item. When the gun is already the active item, nothing is put away.
      if (active != nullptr && active != gun) m_pNPC->ConcealActiveItem();
      m_pNPC->m_pActiveItem = gun;
      return true;
    }
    // Nothing to do per frame, but the id is claimed here so that it doesn't fall through to
    // CombatSM.
    case kMsgUpdate:
      return true;
    case kMsgDone:
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool DrawGunSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestAnimFinished:
      // A draw clip the model lacks ends the draw rather than waiting on it.
      return AnimDone() || AnimRefused();
    // Posture 0 is the one that allows the draw clip. A missing NPC fails the test and so takes
    // the unconditional way to done.
    case kTestNormalPosture:
      return m_pNPC != nullptr && m_pNPC->m_posture == 0;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// --- HolsterGunSM ---

bool HolsterGunSM::BuildHolsterStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* holster = builder.AddState("holster", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({holster, done})) return false;
  // Both messages belong to entry, so the turn towards the target is asked for once here, unlike
  // in the reload and idle states, which turn on each update.
  holster->AddEnterMessage(kMsgPlay);
  holster->AddEnterMessage(kMsgTurn);
  holster->AddTransition("done", kTestHolstered);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_HolsterGunSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* HolsterGunSM::S_HolsterGunSM_FactoryFn(std::uint32_t tableId,
                                                                      StateMachineSys::StateMachineParams* params) {
  return new HolsterGunSM(tableId, params);
}

// Covers a machine destroyed before its done state was reached: if the NPC still has its item
// drawn, it is put away here without waiting for the clip.
HolsterGunSM::~HolsterGunSM() {
  if (m_pNPC != nullptr && m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) m_pNPC->ConcealActiveItem();
}

bool HolsterGunSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                      std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgPlay:
      if (m_pNPC != nullptr && m_pNPC->GetActiveGunAnimType() != 0)
        m_bFoundHolsterAnim = PlayAnim(static_cast<int>(m_pNPC->GetHolsterGunAnim()), true, true, false, 1.0f);
      return true;
    case kMsgTurn:
      TurnToTargetEntity(dt);
      return true;
    case kMsgDone:
      if (m_pNPC != nullptr) m_pNPC->ConcealActiveItem();
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool HolsterGunSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                   const StateMachineSys::TransitionData* data) {
  // The second half ends the wait when PlayAnim reported that no holster clip was started;
  // AnimDone alone would then have no clip of this machine's to report on.
  if (transitionId == kTestHolstered) return AnimDone() || !m_bFoundHolsterAnim;
  return CombatSM::CheckTransition(context, dt, transitionId, data);
}

// --- ReloadGunSM ---

bool ReloadGunSM::BuildReloadGunStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* reload = builder.AddState("reload", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({reload, done})) return false;
  reload->AddEnterMessage(kMsgReload);
  reload->AddUpdateMessage(kMsgTurn);
  reload->AddTransition("done", kTestReloaded);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_ReloadGunSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* ReloadGunSM::S_ReloadGunSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new ReloadGunSM(tableId, params);
}

bool ReloadGunSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgReload: {
      if (m_pNPC == nullptr) return true;
      const std::uint32_t r = m_pNPC->GetReloadAnim();
      m_reloadAnim = false;
      if (r != 0) m_reloadAnim = PlayAnim(static_cast<int>(r), true, true, false, 1.0f);
      // With no reload clip, or one that PlayAnim refuses, the NPC holds its idle pose instead.
      // m_reloadAnim stays false, which makes CheckTransition time the reload rather than wait for
      // a clip.
      if (!m_reloadAnim) PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      // The clip fills at once; the animation and the wait only show it.
      if (Gun* gun = m_pNPC->GetActiveGun()) gun->Reload();
      return true;
    }
    case kMsgTurn:
      TurnToTargetEntity(dt);
      return true;
    case kMsgDone:
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ReloadGunSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (transitionId != kTestReloaded) return CombatSM::CheckTransition(context, dt, transitionId, data);
  // A gun lost during the reload ends the machine.
  Gun* gun = m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr;
  if (gun == nullptr) return true;
  // Turns the speed scale into a duration factor for the timed reload: a scale of 2 gives 0.5 and
  // a wait of 0.75, a scale of 1 gives 1.5. Scales under 0.1 are held at a factor of 10, a wait of
  // 15, which also keeps a zero scale out of the division.
  const float s = gun->m_stats.reloadSpeedScale;
  const float c = s < 0.1f ? 10.0f : 1.0f / s;
  // When a reload clip is playing its end alone decides, and the speed scale has no effect on this
  // test.
  if (m_reloadAnim) return AnimDone();
  return GetTimeInCurrentState() > 1.5f * c;
}

// --- CombatIdleSM ---

bool CombatIdleSM::BuildCombatIdleStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* draw = builder.AddState("drawGun", -1);
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  if (!AllMade({init, draw, idle})) return false;
  // A gun that needs drawing is drawn by the child machine first, and idle follows once that child
  // is gone. The idle state has no transition out, and no handler here calls Terminate, so ending
  // this machine is left to whoever runs it.
  init->AddTransition("drawGun", kTestShouldDraw);
  init->AddTransition("idle", StateMachineSys::kTestAlways);
  draw->AddChild(DrawGunSM::kTableName, true);
  draw->AddTransition("idle", StateMachineSys::kTestNoChildren);
  idle->AddEnterMessage(kMsgIdle);
  idle->AddUpdateMessage(kMsgTurn);
  return builder.CompileAndRegister(kStateMachineID, &S_CombatIdleSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CombatIdleSM::S_CombatIdleSM_FactoryFn(std::uint32_t tableId,
                                                                      StateMachineSys::StateMachineParams* params) {
  return new CombatIdleSM(tableId, params);
}

bool CombatIdleSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                      std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgIdle:
      if (m_pNPC == nullptr) return true;
      // The stance is set before GetIdleAnim is called, so the clip is chosen with the NPC already
      // in the stance asked for by m_bCrouched.
      m_pNPC->SetCrouching(m_bCrouched);
      PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      return true;
    case kMsgTurn:
      TurnToTargetEntity(dt);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool CombatIdleSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                   const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestShouldDraw) return m_pNPC != nullptr && m_pNPC->ShouldDrawGun();
  return CombatSM::CheckTransition(context, dt, transitionId, data);
}

void CombatIdleSM::InitializeChild(StateMachine& child) {
  // The id check is what makes the static_cast valid, since any other child type would be misread
  // as a DrawGunSM.
  if (child.GetStateMachineID() == DrawGunSM::kStateMachineID && m_pNPC != nullptr)
    static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
}

// --- PrepCombatSM ---

bool PrepCombatSM::BuildPrepCombatStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, Allocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* draw = builder.AddState("drawGun", -1);
  Framework::SMBuilderState* signal = builder.AddState("signalEnemy", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (!AllMade({init, draw, signal, done})) return false;
  // Drawing is considered first, then signalling, and done is the fallback. An NPC that needs no
  // draw but has an enemy and two unalerted friends goes init, signalEnemy, done; with no
  // unalerted friends it goes straight to done.
  init->AddTransition("drawGun", kTestDraw);
  init->AddTransition("signalEnemy", kTestSignal);
  init->AddTransition("done", kTestAlways);
  draw->AddChild(DrawGunSM::kTableName, false);
  draw->AddTransition("signalEnemy", kTestDrawnSignal);
  draw->AddTransition("done", kTestDrawnDone);
  signal->AddEnterMessage(kMsgSignal);
  signal->AddUpdateMessage(kMsgUpdateSignal);
  signal->AddTransition("done", kTestSignalled);
  done->AddEnterMessage(kMsgDone);
  return builder.CompileAndRegister(kStateMachineID, &S_PrepCombatSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* PrepCombatSM::S_PrepCombatSM_FactoryFn(std::uint32_t tableId,
                                                                      StateMachineSys::StateMachineParams* params) {
  return new PrepCombatSM(tableId, params);
}

// Calls out to other NPCs, broadcasts an alert about the target, then shares the target itself as
// an enemy. Without a target entity nothing is said or sent, and the state still moves on to done.
void PrepCombatSM::InitSignalEnemy() {
  if (m_pNPC == nullptr) return;
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  if (target == nullptr) return;
  m_pNPC->PlayChatterEvent(eCHATTER_MESSAGE_CALL_OTHER_NPCS, 0, VoiceoverStatusCallbackFunctor());
  m_pCombatKnowledge->BroadcastCombatEvent(target, AISound::AISOUNDTYPE_ALERT);
  m_pCombatKnowledge->BroadcastEnemy(target);
}

bool PrepCombatSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                      std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgSignal:
      InitSignalEnemy();
      return true;
    case kMsgUpdateSignal:
      UpdateSignalEnemy(dt);
      return true;
    // Every route through the table ends here, so the refill also reaches an NPC whose gun was
    // already out when the machine started. A gun still put away is left as it is.
    case kMsgDone:
      // The fight opens with a full clip.
      if (m_pNPC != nullptr && m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn))
        if (Gun* gun = m_pNPC->GetActiveGun()) gun->Reload();
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool PrepCombatSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                   const StateMachineSys::TransitionData* data) {
  // The cases below dereference the NPC, so without one even the ids of this machine are passed to
  // CombatSM.
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  const CombatKnowledge& k = *m_pCombatKnowledge;
  switch (transitionId) {
    // With no cover available the answer is always to draw. With cover, a random roll above the
    // run-to-cover share draws: at a share of 0.3, a roll of 0.5 draws now, while 0.2 leaves the
    // gun for later unless the enemy is threatening.
    case kTestDraw:
      if (!m_pNPC->ValidRangedAttack() || !m_pNPC->ShouldDrawGun()) return false;
      if (!k.TestSituationFlag(SIT_AVAILCOVERNODE)) return true;
      // Run to the available cover first, by its chance, unless threatened.
      return PXD::RealRand() > m_pNPC->GetCombatControl().GetRunToCoverFirstPercentage() ||
             k.TestSituationFlag(SIT_THREATNINGENEMY);
    case kTestSignal:
      return k.TestSituationFlag(SIT_HASENEMY) && k.NumFriendsUnAlerted() != 0;
    // The signal state has no condition to wait for; its work is done on entry, so it may leave at
    // the first check.
    case kTestAlways:
    case kTestSignalled:
      return true;
    // Both tests out of the draw state wait until the DrawGunSM child is gone. This one also needs
    // an enemy and unalerted friends, so it has to be tried before kTestDrawnDone, which would
    // otherwise accept the same moment and skip the signal.
    case kTestDrawnSignal:
      return GetFirstChild() == nullptr && k.TestSituationFlag(SIT_HASENEMY) && k.NumFriendsUnAlerted() != 0;
    case kTestDrawnDone:
      return GetFirstChild() == nullptr;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Gives the draw child its gun, chosen when the child is set up rather than when this machine was
// created.
void PrepCombatSM::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() == DrawGunSM::kStateMachineID && m_pNPC != nullptr)
    static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
}

}  // namespace TULM::Modules

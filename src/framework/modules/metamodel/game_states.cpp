/*
 * Starts and ends the visual effects of metamodel states and hands the factories of these states
 * and of the minimap part to the metamodel manager. The constructors read the effect ids from the
 * state's attributes, OnEnter keeps the handle of the effect it starts, Sync moves that effect to
 * the client's frame and the destructor kills it. Exit effects are released as soon as they are
 * created, so nothing here moves or kills them later. A milestone state tests its health
 * predicates before it plays its exit effect.
 */
#include "framework/modules/metamodel/game_states.h"

#include <new>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "framework/core/entity.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/minimap_part.h"
#include "framework/modules/vfx/vfx_effects.h"

namespace TULM::Framework {

namespace {

// These hashes are compared with the attribute's m_ID, so the strings must match the names used in
// the data exactly.
constexpr std::uint32_t kOnEnterVFXId = Common::HashString_SDBM("OnEnterVFX");
constexpr std::uint32_t kOnExitVFXId = Common::HashString_SDBM("OnExitVFX");

// The world matrix of the client's frame (identity without a frame).
ZwMatrix ClientWorldMatrix(const MetaModelInstance& instance) {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  MetaModelInstance::Client* client = instance.GetClient();
  ZwFrame* frame = client != nullptr ? client->GetFrame() : nullptr;
  if (frame != nullptr) {
    // Copied by value: the result is a snapshot, and a caller that follows the frame has to ask
    // again, as the Sync methods do.
    if (const ZwMatrix* ltm = ZwFrameGetLTM(frame)) m = *ltm;
  }
  return m;
}

// Reads the asset attributes "OnEnterVFX" and "OnExitVFX" of the state object.
template <typename Id>
void ReadStateEffects(const MM_State& state, Id& onEnter, Id& onExit) {
  // An id whose attribute is missing keeps the value it came with. The loop does not stop at a
  // match, so the last of several equal attributes wins.
  for (std::uint32_t i = 0, n = state.m_nAttributes; i < n; ++i) {
    const MM_Attribute* a = state.GetAttribute(i);
    if (a == nullptr || a->m_valueType != MM_VALUE_TYPE_ASSET) continue;
    const MM_Asset* asset = a->m_value.GetAsset();
    if (asset == nullptr) continue;
    if (a->m_ID == kOnEnterVFXId) onEnter = asset->m_GUID.Get();
    else if (a->m_ID == kOnExitVFXId) onExit = asset->m_GUID.Get();
  }
}

}  // namespace

// --- DestructibleState ---

NS_MetaModel::State* DestructibleState::Factory(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) DestructibleState(state, instance);
}

DestructibleState::DestructibleState(const MM_State& state, MetaModelInstance& instance) : State(state, instance) {
  ReadStateEffects(state, m_onEnterVFX, m_onExitVFX);
}

// Only the enter effect has a kept handle, so it is the one that ends with the state.
DestructibleState::~DestructibleState() { m_hOnEnter.Kill(); }

void DestructibleState::OnEnter() {
  if (!m_bVFXEnabled || !m_onEnterVFX.IsValid()) return;
  MetaModelInstance::Client* client = m_instance->GetClient();
  Entity* owner = client != nullptr ? client->AsEntity() : nullptr;
  const ZwMatrix m = ClientWorldMatrix(*m_instance);
  ++m_enterEffectsStarted;
  // The emitter location is 0 when the client is not an entity.
  m_hOnEnter = TULM::Modules::VFX::CreateEffect(m_onEnterVFX, m, owner != nullptr ? owner->GetEmitterLocation() : 0);
}

void DestructibleState::OnExit() {
  if (!m_bVFXEnabled || !m_onExitVFX.IsValid()) return;
  MetaModelInstance::Client* client = m_instance->GetClient();
  Entity* owner = client != nullptr ? client->AsEntity() : nullptr;
  const ZwMatrix m = ClientWorldMatrix(*m_instance);
  ++m_exitEffectsStarted;
  // Runs on its own: the handle goes at once.
  TULM::Fulgor::VFXHandle h =
      TULM::Modules::VFX::CreateEffect(m_onExitVFX, m, owner != nullptr ? owner->GetEmitterLocation() : 0);
  h.Release();
}

void DestructibleState::Sync() {
  // Nothing was started or the library gave no effect, so there is no matrix to update.
  if (m_hOnEnter.IsEmpty()) return;
  m_hOnEnter.SetMatrix(ClientWorldMatrix(*m_instance));
}

void DestructibleState::SetVariable(std::uint32_t id, std::uint8_t value) {
  // The flag is read when a state is entered or left; changing it does not stop an effect that is
  // already playing.
  if (id == kEnableVFXId) m_bVFXEnabled = value != 0;
}

NS_MetaModel::State* BuildingDestructibleState::Factory(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) BuildingDestructibleState(state, instance);
}

NS_MetaModel::State* BuildingState::Factory(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) BuildingState(state, instance);
}

// --- MilestoneState ---

NS_MetaModel::State* MilestoneState::Factory(const MM_State& state, MetaModelInstance& instance) {
  return new (std::nothrow) MilestoneState(state, instance);
}

MilestoneState::MilestoneState(const MM_State& state, MetaModelInstance& instance) : LodState(state, instance) {
  ReadStateEffects(state, m_onEnter, m_onExit);
}

MilestoneState::~MilestoneState() { m_hOnEnter.Kill(); }

void MilestoneState::OnEnter() {
  if (m_onEnter.IsClear()) return;
  ++m_enterEffectsStarted;
  m_hOnEnter = TULM::Modules::VFX::CreateEffect(m_onEnter, ClientWorldMatrix(*m_instance), 0);
}

// The predicates are joined by "and", and those on other variables are skipped. A state with no
// predicate on health yields true, so its exit effect does not play.
bool MilestoneState::HealthPredicatesHold(float health) const {
  for (std::uint32_t i = 0, n = m_mmState->m_nPredicates; i < n; ++i) {
    const MM_Predicate* p = m_mmState->GetPredicate(i);
    const MM_Variable* var = p != nullptr ? p->m_pVariable.get() : nullptr;
    if (var == nullptr || var->m_ID != kHealthId) continue;
    // With a predicate "greater than 50", a health of 30 gives false and OnExit plays the effect,
    // while 80 gives true and it stays silent.
    if (!MM_Predicate::EvalCompareOp(p->m_compareOp, health, p->m_value.GetFloat())) return false;
  }
  return true;
}

void MilestoneState::OnExit() {
  if (m_onExit.IsClear()) return;
  const MetaModelInstance::InstanceVar* health = m_instance->GetVar(kHealthId);
  // Without a float health variable the cause of the exit cannot be told, so no effect is played.
  if (health == nullptr || health->var == nullptr || health->var->m_valueType != MM_VALUE_TYPE_FLOAT) return;
  // Still healthy enough for this state: left for another reason (distance).
  if (HealthPredicatesHold(health->value.floatVal)) return;
  ++m_exitEffectsStarted;
  TULM::Fulgor::VFXHandle h = TULM::Modules::VFX::CreateEffect(m_onExit, ClientWorldMatrix(*m_instance), 0);
  h.Release();
}

void MilestoneState::Sync() {
  if (m_hOnEnter.IsEmpty()) return;
  m_hOnEnter.SetMatrix(ClientWorldMatrix(*m_instance));
}

void RegisterGameMetaModelClasses(MetaModelMgr& mgr) {
  mgr.RegisterStateFactory(DestructibleState::CLASS_ID(), &DestructibleState::Factory);
  // BuildingDestructibleState redeclares CLASS_ID and Factory; without its own versions these
  // names would resolve to those of DestructibleState.
  mgr.RegisterStateFactory(BuildingDestructibleState::CLASS_ID(), &BuildingDestructibleState::Factory);
  mgr.RegisterStateFactory(BuildingState::CLASS_ID(), &BuildingState::Factory);
  mgr.RegisterStateFactory(MilestoneState::CLASS_ID(), &MilestoneState::Factory);
  mgr.RegisterStateFactory(Modules::KnobState::CLASS_ID(), &Modules::KnobState::Factory);
  mgr.RegisterPartFactory(MinimapPart::CLASS_ID(), &MinimapPart::Create);
}

}  // namespace TULM::Framework

namespace TULM::Modules {

Framework::NS_MetaModel::State* KnobState::Factory(const Framework::MM_State& state,
                                                   Framework::MetaModelInstance& instance) {
  return new (std::nothrow) KnobState(state, instance);
}

}  // namespace TULM::Modules

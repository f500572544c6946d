#pragma once
// The game's own metamodel state classes. Destructible and building states
// play an effect when entered (and another when left) at the client frame;
// milestone states are level-of-detail states that play their exit effect
// only when "Health" moved the object out of the state.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace TULM::Framework {

class MetaModelMgr;

class DestructibleState : public NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("DestructibleState"); }
  static constexpr std::uint32_t kEnableVFXId = Common::HashString_SDBM("EnableVFX");
  static NS_MetaModel::State* Factory(const MM_State& state, MetaModelInstance& instance);

  DestructibleState(const MM_State& state, MetaModelInstance& instance);
  ~DestructibleState() override;

  bool RequiresSyncs() const override { return true; }
  bool AcceptsStateVariables() const override { return true; }
  void OnEnter() override;
  void OnExit() override;
  void Sync() override;
  using NS_MetaModel::State::SetVariable;
  void SetVariable(std::uint32_t id, std::uint8_t value) override;

  Common::guid128_t m_onEnterVFX;  // invalid when absent
  Common::guid128_t m_onExitVFX;
  TULM::Fulgor::VFXHandle m_hOnEnter;
  bool m_bVFXEnabled = true;
  // Effects asked for on entering and leaving (the effects library may
  // answer with an empty handle when the sequence is not loaded).
  std::uint32_t m_enterEffectsStarted = 0, m_exitEffectsStarted = 0;
};

class BuildingDestructibleState : public DestructibleState {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("BuildingDestructibleState"); }
  static NS_MetaModel::State* Factory(const MM_State& state, MetaModelInstance& instance);
  using DestructibleState::DestructibleState;
};

class BuildingState : public NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("BuildingState"); }
  static NS_MetaModel::State* Factory(const MM_State& state, MetaModelInstance& instance);
  using NS_MetaModel::State::State;
};

class MilestoneState : public NS_MetaModel::LodState {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("MilestoneState"); }
  static constexpr std::uint32_t kHealthId = Common::HashString_SDBM("Health");
  static NS_MetaModel::State* Factory(const MM_State& state, MetaModelInstance& instance);

  MilestoneState(const MM_State& state, MetaModelInstance& instance);
  ~MilestoneState() override;

  void OnEnter() override;
  void OnExit() override;
  void Sync() override;

  TULM::Fulgor::VFXGUID m_onEnter;
  TULM::Fulgor::VFXGUID m_onExit;
  TULM::Fulgor::VFXHandle m_hOnEnter;
  std::uint32_t m_enterEffectsStarted = 0, m_exitEffectsStarted = 0;

 private:
  // Whether every predicate of this state on "Health" holds for the value.
  bool HealthPredicatesHold(float health) const;
};

// Registers the four state classes, the door knob's state and the minimap
// part with the manager.
void RegisterGameMetaModelClasses(MetaModelMgr& mgr);

}  // namespace TULM::Framework

namespace TULM::Modules {

// The state of door models: its variable "KnobState" (0 highlighted, 1
// plain) is the knob highlight the door drives.
class KnobState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return Common::HashString_SDBM("KnobState"); }
  static Framework::NS_MetaModel::State* Factory(const Framework::MM_State& state,
                                                 Framework::MetaModelInstance& instance);
  KnobState(const Framework::MM_State& state, Framework::MetaModelInstance& instance) : State(state, instance) {}

  bool AcceptsStateVariables() const override { return true; }
  bool HasVariable(std::uint32_t id) const override { return id == CLASS_ID(); }
  using Framework::NS_MetaModel::State::SetVariable;
  void SetVariable(std::uint32_t id, std::uint8_t value) override {
    if (id == CLASS_ID()) m_knobState = value;
  }

  std::uint8_t m_knobState = 0;
};
static_assert(KnobState::CLASS_ID() == 0x6F74AF5B);

}  // namespace TULM::Modules

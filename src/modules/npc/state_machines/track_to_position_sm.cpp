#include "modules/npc/state_machines/track_to_position_sm.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

bool TrackToPositionAndDirectionSM::BuildStateMachine() {
  auto* manager = StateMachineSys::StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  const std::uint32_t id = StateMachineSys::StateMachineManager::GetStateTableIDFromName(kTableName);
  if (manager->GetStateTableFromID(id) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  return builder.AddState("track", -1) != nullptr &&
         builder.CompileAndRegister(kStateMachineID, &S_TrackToPositionAndDirectionSM_FactoryFn, kTableName);
}

StateMachineSys::StateMachine* TrackToPositionAndDirectionSM::S_TrackToPositionAndDirectionSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams*) {
  return new TrackToPositionAndDirectionSM(tableId);
}

void TrackToPositionAndDirectionSM::SetupTrackToPositionAndDirection(const ZwV3d& pos, const ZwV3d& dir,
                                                                     unsigned int flags, float trackTime,
                                                                     bool turnImmediately, bool useProxy) {
  m_position = pos;
  m_direction = dir;
  m_flags = flags;
  m_trackTime = trackTime;
  m_turnImmediately = turnImmediately;
  m_useProxy = useProxy;
}

StateMachineSys::StateMachine* TrackToPositionAndDirectionSM::Update(StateMachineSys::Context context, float dt,
                                                                     std::uint32_t actorFlags,
                                                                     std::uint32_t& changedDepth,
                                                                     std::uint32_t depth) {
  if (!IsTerminated()) {
    if (auto* owner = reinterpret_cast<Sentient*>(context)) {
      owner->SetPosition(m_position);
      if (m_useProxy && owner->m_characterProxy.m_pCharacterProxy != nullptr)
        owner->m_characterProxy.SetPosition(m_position);
      // A zero direction keeps the owner's heading.
      if (m_direction.x != 0.0f || m_direction.z != 0.0f)
        owner->SetRotation(ZwV3d{0.0f, 1.0f, 0.0f}, std::atan2(m_direction.x, m_direction.z));
    }
    // Ended as from inside the update, which then frees it.
    m_evalFlags |= kEvalUpdating;
    Terminate();
  }
  return StateMachine::Update(context, dt, actorFlags, changedDepth, depth);
}

}  // namespace TULM::Modules

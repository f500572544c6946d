#pragma once
// Gets an NPC out of the way of an approaching vehicle: it picks a side
// from the vehicle's heading, tests it with one ray, and dives facing the
// vehicle, runs cowering three metres to that side, dives the other way or
// cowers on the spot; when the animation ends it reports danger about the
// vehicle. Collision changes are undone however the machine ends.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class NPC;

class VehicleDodgeStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xBD0065C8;
  static constexpr const char* kTableName = "vehicleDodgeStateTable";

  enum eDodgeDirection : std::int32_t {
    eDODGE_INVALID = -1,
    eDODGE_RIGHT = 0,
    eDODGE_LEFT = 1,
    eDODGE_COWER = 2,
    eDODGE_END = 3,
  };
  enum eTestTraceOrder : std::int32_t {
    eTestTrace_First = 0,
    eTestTrace_Second = 1,
    eTestTrace_Alternate = 2,
    eTestTrace_Invalid = 3,
  };

  // m_flags.
  static constexpr std::uint8_t kFlagDive = 0x1;
  static constexpr std::uint8_t kFlagBoxCompensation = 0x2;
  static constexpr std::uint8_t kFlagRaycastOff = 0x4;

  static constexpr std::uint32_t kAnimDiveRight = 0x46B13011;
  static constexpr std::uint32_t kAnimDiveLeft = 0xD755F672;
  static constexpr std::uint32_t kAnimCower = 0xABDB8E78;
  static constexpr float kEyeLift = 0.45731708f;
  static constexpr float kStraightAt = 0.02617994f;
  static constexpr unsigned int kTraceLayers = 0x40336;
  static constexpr unsigned int kTraceMaterials = 0x00020001;

  enum : std::uint32_t {
    kMsgStandUp = 11,
    kMsgChoose = 12,
    kMsgDodgeRight = 13,
    kMsgDodgeLeft = 14,
    kMsgResetGraph = 16,
    kMsgReportDanger = 17,
  };
  enum : std::uint32_t { kTestRight = 9, kTestLeft = 10, kTestCower = 11, kTestInvalid = 12 };

  VehicleDodgeStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~VehicleDodgeStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_VehicleDodgeStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildVehicleDodgeStateTable();

  void ChooseDirectionToDodge();
  // The signed horizontal angle from the vehicle-to-NPC direction to the
  // vehicle's velocity, in (-pi, pi].
  float GetEntityAngleToMe(const Framework::Entity& vehicle) const;
  // The right and left points three metres to the sides of p across the
  // line to the vehicle at v.
  void GenerateDodgeEndpoints(const ZwV3d& p, const ZwV3d& v, ZwV3d& right, ZwV3d& left) const;
  eTestTraceOrder TestTrace(const ZwV3d& from, const ZwV3d& to) const;
  static eDodgeDirection INVERSE_DIR(eDodgeDirection dir);

  NPC* m_pNPC = nullptr;
  SafePtr<Framework::Entity> m_pTargetEntity;
  eDodgeDirection m_eDodgeDir = eDODGE_INVALID;
  ZwV3d m_vDodgeEndPoint{0.0f, 0.0f, 0.0f};
  std::uint8_t m_flags = 0;

 private:
  void StartDodge(std::uint32_t diveAnim);
};

}  // namespace TULM::Modules

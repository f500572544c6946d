#pragma once
// A placed point that NPCs nearby may notice and go to use. Every 60
// running ticks it advertises itself (through its filter when it has one)
// to the NPCs near the player; it keeps up to four users, spaces usages by
// a cool-down, changes its users' motives while they use it or when they
// finish, and makes them glance at it.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/event_scheduler.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace TULM::Modules {
class NPC;
}

namespace TULM::Modules::NPCDecisionMaking {

class NPCDM_InterestingObjectAdvertisementFilter;

class NPCDM_InterestingObject : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xE43D9742;  // "NPCDM_InterestingObject"
  static constexpr int kMaxUsers = 4;
  static constexpr int kNumMotives = 5;
  static constexpr int kFramesBetweenAdvertisements = 60;
  static constexpr int kMaxFilterSearches = 5;
  static constexpr float kAdvertiseRangeSq = 3600.0f;
  static constexpr float kFacingCos = 0.25f;
  // m_flags.
  static constexpr std::uint32_t kFlagFacingToDetect = 0x01;
  static constexpr std::uint32_t kFlagNoPedestrians = 0x02;
  static constexpr std::uint32_t kFlagNoGangsters = 0x04;
  static constexpr std::uint32_t kFlagNoLawOfficers = 0x08;
  static constexpr std::uint32_t kFlagDisabled = 0x10;
  static constexpr std::uint32_t kFlagFacingToUse = 0x20;
  static constexpr std::uint32_t kFlagCheckpointDisables = 0x40;
  static constexpr std::uint32_t kFlagGroundLevel = 0x80;
  static constexpr std::uint32_t MOTIVE_UPDATE_TYPE__ONCE =
      static_cast<std::uint32_t>(::TULM::Modules::NPCDecisionMaking::MOTIVE_UPDATE_TYPE__ONCE);
  static constexpr std::uint32_t MOTIVE_UPDATE_TYPE__ONGOING =
      static_cast<std::uint32_t>(::TULM::Modules::NPCDecisionMaking::MOTIVE_UPDATE_TYPE__ONGOING);

  explicit NPCDM_InterestingObject(const PXD::CAttributePacket& packet);
  ~NPCDM_InterestingObject() override;
  NPCDM_InterestingObject(const NPCDM_InterestingObject&) = delete;
  NPCDM_InterestingObject& operator=(const NPCDM_InterestingObject&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  const ZwV3d& GetPosition() const { return m_pos; }
  bool IsDisabled() const { return (m_flags & kFlagDisabled) != 0; }
  // Not disabled, and the NPC a user already, or not cooling down with
  // room for another user.
  bool CheckAvailability(const NPC* npc) const;
  bool DetectionCheck(NPC* npc) const;
  bool PreUsageCheck(NPC* npc) const;
  bool UseObject(NPC* npc, float usageTime);
  void DoneUsingObject(NPC* npc);
  int FindUser(const NPC* npc) const;
  void UpdateUsers();
  void UpdateNPCMotives(NPC* npc, float t) const;
  void Enable(bool enable);
  void SearchForFilter();
  void ScheduleInitialAdvertisement();
  void NPCDM_BroadcastAvailability();
  void NPCDM_BroadcastAvailabiltyToCurrentUsers();
  // One advertisement cycle (the 60th running tick).
  void RunCycle();

  std::uint32_t m_flags = 0;
  float m_timeBetweenUsages = 5.0f;
  float m_timeUntilNextUsage = 0.0f;
  float m_maxUsageRadiusSquared = 1.5f;
  float m_maxAdvertisementRadius = 2.22f;
  float m_maxAdvertisementRadiusSquared = 5.0f;
  float m_maxAdvertisementHeight = 0.0f;
  float m_runningProbability = 0.0f;
  std::uint32_t m_motiveUpdateType = MOTIVE_UPDATE_TYPE__ONCE;
  float m_advertisedMotiveModifiers[kNumMotives] = {};
  float m_motiveModifiers[kNumMotives] = {};
  Common::guid128_t m_scriptedSequenceGUID{0, 0, 0, 0};
  std::uint32_t m_lastTickTime = 0;
  int m_numUsers = 0;
  int m_maxUsers = 1;
  int m_numAnimLoops = 1;
  SafePtr<NPC> m_userList[kMaxUsers];
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  ZwV3d m_fwd{0.0f, 0.0f, 1.0f};
  std::uint32_t m_animationStringHash = 0;
  int m_advFilterNumSearchAttempts = 0;
  Common::guid128_t m_advFilterGUID{0, 0, 0, 0};
  SafePtr<NPCDM_InterestingObjectAdvertisementFilter> m_pAdvertisement;
  PXD::CEventId m_DisableMsg;
  PXD::CEventId m_EnableMsg;
  int m_framesUntilNextAdvertisement = 0;
  // Data asking for more users than the list holds, reported on read.
  int m_numUserLimitReports = 0;

 private:
  bool Faces(const NPC& npc) const;
  void RemoveUser(int index);
  PXD::CEventId m_runningTick;
  PXD::CEventId m_postSpawn;
};

// The payload of "iMsgInterestingObjectAdvertisementEvent": the object
// advertising (readable as a base pointer by every listener).
class InterestingObjectAdvertisementEventData : public Framework::BasePtrMsgData {
 public:
  explicit InterestingObjectAdvertisementEventData(NPCDM_InterestingObject* object)
      : BasePtrMsgData(object), m_pInterestingObject(object) {}
  SafePtr<NPCDM_InterestingObject> m_pInterestingObject;
};

}  // namespace TULM::Modules::NPCDecisionMaking

/*
 * Declares a mission type configured by attribute packets and a singleton that points at the hit
 * in progress. Outside code reaches the hit through the singleton, which holds it by SafePtr and
 * resets it before letting it go. A success request does not complete the hit: it sets a bit in
 * the inherited mission flags, and the mission then waits for the base class's ConfirmComplete or
 * DenyComplete. MissionManager also drives the singleton during a restore, first clearing the old
 * hit and then raising the from-save mark.
 */
#pragma once
// Contract hits: a target, a required kill style, normal and bonus rewards;
// the per-level system holds the one active hit and passes the characters'
// kill reports to it.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "modules/missions/mission_manager.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class NPC;
class Player;

class HitMission : public Mission {
 public:
  static constexpr std::uint32_t kSectionId = Common::HashString_SDBM("HitMission");
  enum : std::uint32_t {
    kCmdInitialWeapon = 0,
    kCmdTarget = 1,
    kCmdTargetRank = 2,
    kCmdTargetFamily = 3,
    kCmdKillStyle = 4,
    kCmdTitle = 5,
    kCmdBonusCondition = 6,
    kCmdDescription = 7,
    kCmdBegin = 8,
    kCmdInitd = 9,
    kCmdCompletion = 10,
    kCmdOptimalCompletion = 11,
    kCmdKillConfirmed = 12,
    kCmdRetryHit = 13,
    kCmdAbortHit = 14,
    kCmdRewardClothing = 15,
    kCmdRewardWeapon = 16,
    kCmdRewardCash = 17,
    kCmdBonusCash = 18,
    kCmdRewardRespect = 19,
    kCmdBonusRespect = 20,
    kCmdNormalVendetta = 21,
    kCmdBonusVendetta = 22,
  };
  // Bits of m_flags.
  enum : std::uint32_t {
    // These bits belong in m_flags and not in the inherited m_bmMissionFlags. The three pressure
    // point bits are consecutive, so point n is kFlagPressurePoint0 << n: for n = 2, 0x100 << 2
    // gives 0x400.
    kFlagOptimal = 0x1,
    kFlagPressurePoint0 = 0x100,
    kFlagPressurePoint1 = 0x200,
    kFlagPressurePoint2 = 0x400,
    kFlagStrangled = 0x800,
    kFlagCrewDriveBy = 0x1000,
  };
  static constexpr std::uint32_t kMaxKillStyle = 13;
  static constexpr std::uint32_t kRewardText = 0x68F3B087;
  static constexpr std::uint32_t kBonusText = 0xA4652CC7;
  static constexpr std::uint32_t kCompleteText = 0x1C2B9395;
  static constexpr std::uint32_t kAcceptText = 0x42C7612D;
  static constexpr std::uint32_t kRetryText = 0xA53ED9E1;
  static constexpr std::uint32_t kConfirmText = 0x7F69AB62;
  static constexpr std::uint32_t kRespectScore = 0x2EE9CB06;
  static constexpr std::uint32_t kVendettaScore = 0x7B970530;
  static constexpr std::uint32_t kOptimalScoreEvent = 0x6CF14725;
  static constexpr std::uint32_t kVendettaScoreEvent = 0xDD4E8F12;
  static constexpr std::uint32_t kHitScoreEvent = 0x0191D8E5;
  static constexpr std::uint32_t kRetryTeleportOptions = 0x184;

  explicit HitMission(const PXD::CAttributePacket& packet);
  ~HitMission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Only marks the success as awaiting confirmation.
  void RequestSucceed() override { m_bmMissionFlags |= kFlagSucceedAwaitingConfirm; }

  void FindTarget();
  void ResetHit();
  void Activate();
  void Deactivate();
  void LocalizeText();
  void DisplayInfo();
  bool WasOptimalKill() const;
  void ReportSuccess(bool optimal);
  void RecordHitComplete();
  void RetryHit();
  // Static, with the hit passed as an untyped pointer, so it fits a plain function pointer that
  // cannot carry a this. The pointer handed over must be a HitMission.
  static void AccomplishmentScreenCB(void* hit, bool accepted);
  void ReportNPCPressurePointDamage(NPC* npc);
  void ReportNPCBareHandedStrangleDeath(NPC* npc);
  void ReportNPCCrewDriveByKill(NPC* npc);
  // The name hash of a text key, a leading "$" skipped; 0 for null.
  static std::uint32_t GetTextAttributeHashID(const char* key);
  NPC* GetTarget() const;

  Common::guid128_t m_initialWeapon{0, 0, 0, 0};
  std::uint32_t m_titleHashID = 0;
  std::uint32_t m_descriptionHashID = 0;
  std::uint32_t m_bonusConditionHashID = 0;
  String m_sTitle, m_sDescription, m_sBonusCondition;
  Common::guid128_t m_TargetGUID{0, 0, 0, 0};
  SafePtr<NPC> m_spawnedTarget;
  std::uint32_t m_targetFamily = 0;
  std::uint32_t m_targetRank = 0;
  Common::guid128_t m_rewardWeapon{0, 0, 0, 0};
  PXD::CEventId m_msgBegin;
  PXD::CEventId m_msgInitd;
  PXD::CEventId m_msgCompletion;
  PXD::CEventId m_msgOptimalCompletion;
  PXD::CEventId m_msgKillConfirmed;
  PXD::CEventId m_msgRetryHit;
  PXD::CEventId m_msgAbortHit;
  std::uint32_t m_killStyle = 0;
  std::uint32_t m_rewardCash = 0, m_bonusCash = 0;
  std::uint32_t m_rewardRespect = 0, m_bonusRespect = 0;
  // Signed, unlike the cash and respect amounts, so a reward can also be a negative vendetta
  // change.
  std::int32_t m_normalVendetta = 0, m_bonusVendetta = 0;
  String m_rewardClothing;
  PXD::CEventId m_hitSuccessAudioEvent;
  PXD::CEventId m_hitFailureAudioEvent;
  PXD::CEventId m_hitGivenAudioEvent;
  // Holds the kFlag bits declared in this class. The awaiting-confirmation state set by
  // RequestSucceed is kept in m_bmMissionFlags instead.
  std::uint32_t m_flags = 0;

 private:
  void LinkRunningTick();
  void UnlinkRunningTick();
  PXD::CEventId m_runningTick;
};

class HitMissionGenerationSystem : public Singleton<HitMissionGenerationSystem>, public PXD::CEventHandler {
 public:
  // A null allocator takes the default one.
  explicit HitMissionGenerationSystem(KZ::Allocator::IAllocator* allocator);
  ~HitMissionGenerationSystem() override;
  HitMissionGenerationSystem(const HitMissionGenerationSystem&) = delete;
  HitMissionGenerationSystem& operator=(const HitMissionGenerationSystem&) = delete;
  // Messages have no effect here; the state changes through direct calls.
  void HandleEvents(PXD::CMsg&) override {}

  // Replaces the pointer only. A hit held before gets no ResetHit here, so end it with
  // ClearActiveMission first if it must be reset.
  void SetActiveMission(HitMission* mission) { m_pActiveMission = mission; }
  HitMission* GetActiveHitMission() const { return m_pActiveMission.Get(); }
  // Asks the SafePtr anew at each call, so the answer should not be cached. MissionManager tests
  // this before it passes GetActiveHitMission to ClearActiveMission.
  bool IsMissionActive() const { return m_pActiveMission.Get() != nullptr; }
  // ResetHit on the given hit, then no hit is active and the from-save mark
  // clears.
  void ClearActiveMission(HitMission* mission);
  // Returned by reference, like the two texts below, so a caller that needs the text later should
  // take a copy.
  const String& GetTitle() const;
  const String& GetJobDescription() const;
  const String& GetBonusCondition() const;
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  // What the characters report of how they were hurt, passed to the active
  // hit.
  static void ReportNPCPressurePointDamage(NPC* npc);
  static void ReportNPCCrewDriveByKill(NPC* npc);
  static void ReportNPCBareHandedStrangleDeath(NPC* npc);

  // MissionManager::PersistableRestore raises this after clearing the old hit and lowers it before
  // returning. The order matters because ClearActiveMission lowers it too.
  std::uint8_t m_bHitFromSave = 0;
  KZ::Allocator::IAllocator* m_pAllocator;
  SafePtr<HitMission> m_pActiveMission;
};

}  // namespace TULM::Modules

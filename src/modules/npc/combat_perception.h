#pragma once
// The senses of a combat NPC: where its eyes are, which zone of its field
// of view a point lies in, whether it sees or can shoot a point or an entity
// (rays through the physics world), after what delay a newly visible entity
// is noticed, whether a friend stands in the line of fire, and what it hears
// (AI sounds and combat events), handed to the NPC's combat knowledge.
// The hearing table and the reaction time are process-wide tuning that the
// combat constants overwrite.
#include <array>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "modules/npc/perception.h"
#include "modules/utils/ai_sound.h"

namespace TULM::Modules {

class CombatNPC;
class Sentient;

using AISound::AISoundData;
using AISound::AISoundTypes;
using AISound::AISOUNDTYPE_NONE;
using AISound::AISOUNDTYPE_GUNSHOT;
using AISound::AISOUNDTYPE_EXPLOSION;
using AISound::AISOUNDTYPE_DOOR;
using AISound::AISOUNDTYPE_MOVEMENT;
using AISound::AISOUNDTYPE_IMPACT;
using AISound::AISOUNDTYPE_PAIN;
using AISound::AISOUNDTYPE_FIGHTING;
using AISound::AISOUNDTYPE_ALERT;
using AISound::AISOUNDTYPE_RELOAD;
using AISound::AISOUNDTYPE_LAST;

// How far one sound type carries (metres) and the alertness it brings.
struct AISoundAlertClass {
  float m_minRange = 20.0f;
  float m_maxRange = 30.0f;
  float m_alertVal = 0.0f;
};

// One character attacking another, sent as "iMsgAICombatEvent".
struct AICombatEventData {
  SafePtr<Framework::Entity> m_attacker;
  SafePtr<Sentient> m_victim;
  AISoundTypes m_soundType = AISOUNDTYPE_NONE;
  ZwV3d m_location{0.0f, 0.0f, 0.0f};
};

extern PXD::CEventId iMsgAICombatEvent;

// Builds the event (the victim's position as its location) and sends it.
void SendNPCCombatEvent(Framework::Entity* attacker, Sentient* victim, AISoundTypes type);

class CombatPerception : public IPerception {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CombatPerception");
  // The volume of a sound heard at its full range.
  static constexpr std::uint32_t MAX_VOLUME = 100;
  static constexpr float kDefaultReactionDelay = 1.0f;
  static constexpr float kMinReactionDelay = 0.01f;
  static constexpr unsigned int kNumVisionRecords = 8;
  // Ray masks of the physics layer's filter: sight, fire, walking.
  static constexpr unsigned int kSightLayerMask = 0x40122;
  static constexpr unsigned int kShootLayerMask = 0x40002;
  static constexpr unsigned int kWalkLayerMask = 0x42102;
  static constexpr unsigned int kRayMaterialMask = 0x01000001;
  // Commands of the section.
  static constexpr std::uint32_t kCmdVisionRange = 0;
  static constexpr std::uint32_t kCmdVisionFOV = 1;
  static constexpr std::uint32_t kCmdPeripheralFOV = 2;
  static constexpr std::uint32_t kCmdPeriphTime = 3;
  static constexpr std::uint32_t kCmdAutoDetectRange = 4;
  static constexpr std::uint32_t kCmdAutoTime = 5;

  static inline std::array<AISoundAlertClass, AISOUNDTYPE_LAST> m_ssoundAlertValues{};
  // Seconds before a drawn weapon or a newly visible entity is surely noticed.
  static inline float COMBAT_REACTION_DELAY = kDefaultReactionDelay;

  // Types at or beyond the table's end are refused.
  static void SetMaxHearingRange(float range, unsigned int type);
  static void SetHearingAlertValue(float alert, unsigned int type);
  static void SetCombatReactionTime(float seconds);
  // Metres at which a sound of this type and volume is still heard; 0 for
  // a type outside the table.
  static float GetSoundRange(unsigned int type, unsigned int volume);

  struct VisionRecord {
    float m_initTime = -1.0f;
    Zone m_zn = NONE;
    SafePtr<Framework::Entity> m_ent;
    // Whether m_initTime holds the start time yet. The delay before first
    // use may be 0 (an alert NPC, or a zero draw), which as a time would
    // mean noticed since the clock began.
    bool m_started = false;
    bool IsFree() const { return m_ent.Get() == nullptr || m_zn == NONE; }
  };

  explicit CombatPerception(CombatNPC* owner);
  ~CombatPerception() override;
  CombatPerception(const CombatPerception&) = delete;
  CombatPerception& operator=(const CombatPerception&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  bool CanReach(const ZwV3d& position) override;
  bool CanReach(Framework::Entity* entity) override;
  bool CanSee(const ZwV3d& position, bool ignoreRange, const ZwV3d* from) override;
  bool CanSee(Framework::Entity* entity, bool ignoreRange, const ZwV3d* from) override;
  bool CanObserve(Framework::Entity* entity, bool ignoreRange, const ZwV3d* from, Zone& zone) override;
  bool ProximityCheck(const ZwV3d& position) override;
  void HandlePerceptionAttributes(const PXD::CAttributePacket& packet) override;
  void SetDeaf(bool on) override;
  float GetPerceptionTimeSecs() override { return COMBAT_REACTION_DELAY; }
  bool CanShoot(const ZwV3d& position, bool ignoreRange, const ZwV3d* from);
  bool CanShoot(Framework::Entity* entity, bool ignoreRange, const ZwV3d* from);
  void GetEyePosition(ZwV3d& pos, ZwV3d& dir);

  // Hearing.
  void StartHearing();
  void StopHearing();
  bool CanPerceiveSound(const AISoundData* s) const;
  void ProcessHeardSound(const AISoundData* s);
  bool CanPerceiveCombat(const AICombatEventData* ev) const;

  // Sight.
  Zone IsInFOV(const ZwV3d& p, bool ignoreRange);
  VisionRecord* GetVisionRecord(Framework::Entity* e);
  bool CanSeePeripheral(Framework::Entity* e, Zone zone);
  bool CanUseCheapLOS(Framework::Entity* e) const;
  bool CanPerceiveVision(Framework::Entity* e);
  void CalculateTargetPosition(const Framework::Entity& e, ZwV3d& out) const;
  bool CLOSTest(const ZwV3d& position, bool ignoreRange, const ZwV3d* from, const Framework::Entity* exclude);
  bool CLOSTest(Framework::Entity* e, bool ignoreRange, const ZwV3d* from);
  bool CanShootTest(const ZwV3d& position, bool ignoreRange, const ZwV3d* from, const Framework::Entity* exclude);
  bool CanShootTest(Framework::Entity* e, bool ignoreRange, const ZwV3d* from);
  bool TraceTest(const ZwV3d& target, unsigned int layerMask, bool ignoreRange, const ZwV3d* from,
                 const Framework::Entity* exclude, bool shoot);

  // Fire safety.
  bool ClearLOFForTime(const ZwV3d& from, const ZwV3d& to, float time, Framework::Entity* target) const;
  bool ClearLOFForTimeIndividual(const ZwV3d& from, const ZwV3d& to, float time, Sentient* c, const ZwV3d& dir) const;
  // May the owner step to pos without blocking a firing teammate or walking
  // into its fire?
  bool ClearLOFFromPos(const ZwV3d& pos);

  // Rays cast so far (all perceptions), and whether another NPC's fresh
  // record may stand in for a ray; for measurements.
  static inline std::uint64_t s_raysCast = 0;
  static inline bool s_useCheapLOS = true;

  CombatNPC* m_pOwner = nullptr;
  AISoundData m_lastHeardSoundData;
  float m_lastHeardSoundTime = -1.0f;
  float m_visionRange = 30.0f;
  float m_cosVisionFov = 0.0f;
  float m_cosPeripheralFov = -1.0f;
  float m_periphTime = 5.0f;
  float m_autoDetectRange = 1.5f;
  float m_autoTime = 1.25f;
  bool m_forceVisionCache = false;
  ZwV3d m_eyePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_eyeDir{0.0f, 0.0f, 0.0f};
  std::int32_t m_eyePosTime = -1;
  VisionRecord m_visRecords[kNumVisionRecords];

 private:
  bool Zoned(const ZwV3d& p, bool ignoreRange);
  void TargetingPosition(Framework::Entity& e, ZwV3d& out) const;
  PXD::CEventId m_iMsgAISound;
};

}  // namespace TULM::Modules

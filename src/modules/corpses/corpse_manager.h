#pragma once
// Corpses: when a character dies its body is handed to a corpse, a plain
// animated entity that keeps the last pose, lies with a fixed capsule for
// collision and fades by the mission's setting. The manager keeps the list
// (a capacity fixed when the level opens), culls corpses far away and off
// camera and, when the list is full, makes room by force. The settings
// entity of a level gives the corpse template and the distances and times.
// Main thread only.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/animated_entity.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"

class hkCapsuleShape;
class hkRigidBody;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules::NPCDecisionMaking {
class NPCDM_InterestingObject;
}

namespace TULM::Modules {

enum CorpseFade : int { CORPSE_FADE_NONE = 0, CORPSE_FADE_NORMAL = 1, CORPSE_FADE_QUICK = 2 };

class Corpse : public Framework::Animated {
 public:
  using CorpseFade = Modules::CorpseFade;
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Corpse");
  static constexpr float kQuickFadeMax = 5.0f;
  static constexpr float kFadeSeconds = 2.5f;
  static constexpr float kCapsuleRadius = 0.15f;
  static constexpr unsigned int kCollisionLayer = 21;
  static constexpr unsigned int kCollisionSubsystem = 31;

  explicit Corpse(const PXD::CAttributePacket& packet);
  ~Corpse() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new Corpse(packet); }

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void SetPosition(const ZwV3d& pos) override;
  void SetMatrix(const ZwMatrix& matrix) override;

  void SetCorpseFade(CorpseFade fade);
  void SetupReplace(Framework::Entity* entityToReplace);
  void PlaySameAnimation(Framework::Animated* other);
  void SpawnParticleEffect(const Fulgor::VFXGUID* id);
  // A fixed capsule from the left ankle to the neck; none when they meet.
  void ConstructCollision();

  std::uint32_t m_Flags = 0;
  Fulgor::VFXHandle m_hFX;
  SafePtr<Framework::Entity> m_pEntityToReplace;
  hkCapsuleShape* m_collisionCapsule = nullptr;
  hkRigidBody* m_rigidBody = nullptr;
  Common::guid128_t m_InterestingObjectGuid{0, 0, 0, 0};
  Common::guid128_t m_InterestingObjectGuid2{0, 0, 0, 0};
  Common::guid128_t m_InterestingObjectGuid3{0, 0, 0, 0};
  SafePtr<NPCDecisionMaking::NPCDM_InterestingObject> m_pInterestingObject;
  SafePtr<NPCDecisionMaking::NPCDM_InterestingObject> m_pInterestingObject2;
  SafePtr<NPCDecisionMaking::NPCDM_InterestingObject> m_pInterestingObject3;
  float m_dieFadeTimer = -1.0f;
  float m_dieDeleteTimer = -1.0f;
  CorpseFade m_corpseFade = CORPSE_FADE_NONE;

 private:
  void MoveInterestingObjects();
  void CorpseTick();
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_runningTick;
  bool m_modelReferenced = false;
};

class CorpseManager : public PXD::CEventHandler, public Singleton<CorpseManager> {
 public:
  CorpseManager(int maxCorpses, KZ::Allocator::IAllocator* allocator);
  ~CorpseManager() override;
  CorpseManager(const CorpseManager&) = delete;
  CorpseManager& operator=(const CorpseManager&) = delete;

  void Init(int maxCorpses, KZ::Allocator::IAllocator* allocator);
  void HandleEvents(PXD::CMsg& msg) override;
  // The corpse that took the entity's place, or null (the list is full and
  // nothing could be culled, no template, or the spawn failed).
  Corpse* CreateCorpse(Framework::Entity& entity, CorpseFade fade, const Fulgor::VFXGUID* effect);
  // The culling pass; with the force flag at least one corpse goes when
  // there is one.
  void Update(float, bool forceDeletionOfAtLeastOneCorpse);
  void DeleteCorpse(int which);
  void DeleteAllCorpses();
  bool RemoveCorpse(const Framework::Entity* corpse);
  float GetCorpseTimeUntilFade() const;
  int GetNumCorpses() const { return m_numCorpses; }
  Corpse* GetCorpse(int i) const { return i >= 0 && i < m_numCorpses ? m_pCorpseList[i].Get() : nullptr; }

  float m_minDespawnDistance = 100.0f;
  Common::guid128_t m_defaultCorpseGuid{0, 0, 0, 0};
  int m_numCorpses = 0;
  int m_maxNumCorpses = 0;
  SafePtr<Corpse>* m_pCorpseList = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  float m_corpseTimeUntilFadeInMission = 0.0f;
  float m_corpseTimeUntilFadeNotInMission = 0.0f;
  // Requests made, and the pose (a sentient's corpse pose, else 0) and fade
  // of the last one.
  int m_numRequests = 0;
  std::int8_t m_lastPose = 0;
  CorpseFade m_lastFade = CORPSE_FADE_NONE;

 private:
  void FreeList();
  PXD::CEventId m_runningTick;
};

class CorpseManagerSettings : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CorpseManagerSettings");
  explicit CorpseManagerSettings(const PXD::CAttributePacket& packet);
  ~CorpseManagerSettings() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CorpseManagerSettings(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

 private:
  PXD::CEventId m_runningTick;
};

// Creates the manager (unless one exists); deletes it.
void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator);
void CorpseManager_Close();

}  // namespace TULM::Modules

#pragma once
// A placed object that watches whether the player locks on to one
// character within a range and sends the level's own messages on that lock
// and on the unlock that follows it.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class NPC;

enum TargetLockNotifyFlags : std::uint32_t {
  TARGETLOCKNOTIFY_FLAG_ISACTIVE = 1,
};

class TargetLockNotify : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xEB6AF905;  // "TargetLockNotify"
  static constexpr float kDefaultRangeSq = 100000000.0f;
  // Commands of its section.
  enum : std::uint32_t {
    kCmdActivateEvent = 0,
    kCmdDeactivateEvent = 1,
    kCmdTargetNPC = 2,
    kCmdRangeSq = 3,
    kCmdLockedEvent = 4,
    kCmdUnlockedEvent = 5,
    kCmdFlags = 6,
  };

  explicit TargetLockNotify(const PXD::CAttributePacket& packet);
  ~TargetLockNotify() override;
  TargetLockNotify(const TargetLockNotify&) = delete;
  TargetLockNotify& operator=(const TargetLockNotify&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  static int GetNumActiveNotifies() { return m_numActiveNotifies; }

  PXD::CEventId m_targetLockedEvent;
  PXD::CEventId m_targetUnLockedEvent;
  std::uint32_t m_flags = 0;
  SafePtr<Framework::Base> m_pLastLockedEntity;
  PXD::CEventId m_activateEvent;
  PXD::CEventId m_deactivateEvent;
  float m_rangeSq = kDefaultRangeSq;
  SafePtr<NPC> m_pTargetNPC;
  Common::guid128_t m_targetNPCGuid{0, 0, 0, 0};
  PXD::CEventId m_lockedEvent;
  PXD::CEventId m_unlockedEvent;

 private:
  void Listen();
  void StopListening();
  void Report(const PXD::CEventId& id);

  PXD::CEventId m_postSpawn;
  bool m_reporting = false;
  static inline int m_numActiveNotifies = 0;
};

}  // namespace TULM::Modules

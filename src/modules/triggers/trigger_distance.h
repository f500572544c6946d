#pragma once
// A watcher without a volume: fires its message when two entities come
// closer than a radius (or move farther apart), at most once per wait, a
// limited number of times.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class TriggerDistance : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TriggerDistance");
  enum : std::uint32_t {
    kCmdTarget1 = 0,
    kCmdTarget2 = 1,
    kCmdActivate = 2,
    kCmdDeactivate = 3,
    kCmdTarget = 4,
    kCmdRadius = 5,
    kCmdDelay = 6,
    kCmdCount = 7,
    kCmdOptions = 8,
    kCmdWait = 9,
  };
  // m_options.
  static constexpr std::uint32_t kOptionActive = 0x1;
  static constexpr std::uint32_t kOptionCloser = 0x2;

  // The watcher's delayed message to itself.
  static inline PXD::CEventId iMsgDistanceTrigger;

  explicit TriggerDistance(const PXD::CAttributePacket& packet);
  ~TriggerDistance() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // One running tick's test.
  void Test();

  Common::guid128_t m_target1EntityGUID;
  Common::guid128_t m_target2EntityGUID;
  SafePtr<Framework::Entity> m_pTarget1Entity;
  SafePtr<Framework::Entity> m_pTarget2Entity;
  PXD::CEventId m_targetName;
  PXD::CEventId m_activate;
  PXD::CEventId m_deactivate;
  PXD::CEventId m_target;
  float m_radiusSq = 100.0f;
  float m_delay = 0.0f;
  std::int32_t m_count = 1;
  std::uint32_t m_options = 0;
  float m_wait = 0.2f;
  std::uint32_t m_lastActivationTime = 0;
};

}  // namespace TULM::Modules

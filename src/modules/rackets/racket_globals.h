#pragma once
// The level's racket settings (the loot bag, the chase configurations started
// when a family's truck is attacked, the delay range of such chases) and the
// delayed start of a truck chase. The level data's one "RacketGlobals" entry
// is handed to ClassHandler instead of creating an object.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "modules/sentient/sentient.h"
#include "modules/chasemanager/chase_config.h"

namespace TULM::Modules {

class RacketGlobals : public Singleton<RacketGlobals>, public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("RacketGlobals");
  // Pending-chase bits.
  static constexpr std::uint32_t kPendingRubecca = 0x1;
  static constexpr std::uint32_t kPendingPelizzo = 0x2;
  static constexpr std::uint32_t kPendingOstarro = 0x4;
  static constexpr std::uint32_t kPendingMaldessi = 0x8;
  static constexpr std::uint32_t kPendingZuzuzav = 0x10;
  static constexpr std::uint32_t kPendingCriminal = 0x20;

  RacketGlobals();
  ~RacketGlobals() override;
  RacketGlobals(const RacketGlobals&) = delete;
  RacketGlobals& operator=(const RacketGlobals&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  // The class handler: fills the singleton for operations 0 and 1.
  static bool ClassHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                           const PXD::CAttributePacket& packet, std::uint32_t operation);
  void ReadAttributes(const PXD::CAttributePacket& packet);

  // A racket truck's thug was attacked: the family's chase starts after the
  // delay. Callable without a level (then only the request is recorded).
  static void TriggerTruckChase(int family);
  void EndTruckChase();
  // The chase configuration of a family, null for a family without one.
  ChaseConfig* GetChaseConfig(FamilyType family) const;
  static std::uint32_t PendingBitOf(int family);
  bool IsWaiting() const { return m_waiting; }

  Common::guid128_t m_racketLootBagGUID{0, 0, 0, 0};
  SafePtr<ChaseConfig> m_rChaseConfig;
  SafePtr<ChaseConfig> m_pChaseConfig;
  SafePtr<ChaseConfig> m_oChaseConfig;
  SafePtr<ChaseConfig> m_mChaseConfig;
  SafePtr<ChaseConfig> m_chChaseConfig;
  SafePtr<ChaseConfig> m_crChaseConfig;
  SafePtr<ChaseConfig> m_chaseConfigEnd;
  float m_fRandomChaseDelay = 0.0f;
  float m_fDelayCounter = 0.0f;
  float m_fMinDelay = 10.0f;
  float m_fMaxDelay = 20.0f;
  std::uint32_t m_uiFlags = 0;

  // The last request and how many came, level or not.
  static inline int s_lastTruckChaseFamily = -1;
  static inline int s_numTruckChases = 0;

 private:
  void StartWait(int family);
  void StopWait();
  void Tick(float dt);
  bool m_waiting = false;
};

}  // namespace TULM::Modules

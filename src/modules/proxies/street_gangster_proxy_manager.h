#pragma once
// Street gangsters: persistent building gangster proxies that choose their
// gangster by the family controlling a business of their venue and respawn
// him some time after he was killed. The manager registers every live proxy
// under its 32-bit id and turns deaths into delayed respawn messages that
// outlive the proxy's zone: a proxy loaded again before the respawn takes
// over the registration and the pending respawn.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/msg.h"
#include "modules/proxies/entity_proxy.h"

namespace TULM::Modules {

class StreetGangsterProxy;

// The payload of "iMsgRespawnStreetGangsterFromProxy": the proxy's 32-bit id.
class RespawnStreetGangsterMsgData : public PXD::IMsgData {
 public:
  explicit RespawnStreetGangsterMsgData(Common::guid32_t id) : m_ProxyID(id) {}
  Common::guid32_t m_ProxyID;
};

class StreetGangsterProxy : public BuildingGangsterProxy {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("StreetGangsterProxy");
  static_assert(kClassId == 0x28DFE4AA);
  enum : std::uint32_t { kCmdRespawnDelay = 0, kCmdVenue = 1, kCmdFlags = 2, kCmdCreateMessage = 3 };
  // m_Flags of the street proxy.
  static constexpr std::uint32_t kFlagArmed = 0x80000000;
  static constexpr std::uint32_t kFlagRegistryPurged = 0x40000000;
  static constexpr std::uint32_t kFlagFreshEntry = 0x20000000;
  static constexpr std::uint32_t kFlagForcedRespawn = 0x10000000;
  static constexpr std::uint32_t kFlagTiedToBuilding = 0x0008;
  static constexpr std::uint32_t kStoreTypeMask = 0x0007;
  static constexpr std::uint32_t kStoreTypeShift = 6;  // x 64
  // The retry after a refused request, in seconds.
  static constexpr float kRetrySeconds = 5.0f;

  explicit StreetGangsterProxy(const PXD::CAttributePacket& packet);
  ~StreetGangsterProxy() override;
  StreetGangsterProxy(const StreetGangsterProxy&) = delete;
  StreetGangsterProxy& operator=(const StreetGangsterProxy&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  CreationResult Create(PXD::CAttributeHandler** out) override;
  BuildingStore* FindStore() override;
  bool IsTiedToBuilding() const override { return (m_Flags & kFlagTiedToBuilding) != 0; }

  // The sum of the first two words of the proxy's 128-bit id.
  Common::guid32_t GetProxyID() const;
  // A negative delay is the proxy's own.
  void ScheduleRespawnEvent(float delaySeconds) const;
  void TryRespawn();

  PXD::CEventId m_EventSendOnEntityCreate;
  float m_RespawnDelay = 0.0f;
  std::uint32_t m_VenueID = 0;
  // The street proxy's own flags (the entity proxy's are EntityProxy::m_Flags).
  std::uint32_t m_Flags = kFlagArmed;
};

class StreetGangsterProxyManager : public PXD::CEventHandler, public Singleton<StreetGangsterProxyManager> {
 public:
  // Pending respawns from which a new one first delivers some of the
  // respawns of proxies that are gone, and how many at most.
  static constexpr std::uint32_t kPurgeThreshold = 150;
  static constexpr int kPurgeCount = 10;
  // Delivered on running time, surviving a clear of the scheduler.
  static constexpr unsigned kRespawnEventFlags = 4;
  // The respawn of a gangster his budget manager removed to keep its limit.
  static constexpr float kInstanceOverflowRespawnSeconds = 5.0f;
  // The shortest wait of a queued respawn: one that is due at once waits for
  // the next running tick, so a respawn that fails and asks again (a delay
  // of 0) never calls itself.
  static constexpr float kMinRespawnDelaySeconds = 0.001f;

  struct ProxyEntry {
    StreetGangsterProxy* m_pProxy = nullptr;
  };

  StreetGangsterProxyManager();
  ~StreetGangsterProxyManager() override;
  StreetGangsterProxyManager(const StreetGangsterProxyManager&) = delete;
  StreetGangsterProxyManager& operator=(const StreetGangsterProxyManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Whether an entry for the proxy's id already existed; it now points at the proxy.
  bool RegisterProxy(StreetGangsterProxy& proxy);
  void UnregisterProxy(StreetGangsterProxy& proxy);
  // A gangster of a street proxy died (its 128-bit id is the proxy's).
  void PrimeRespawnEvent(const Common::guid128_t& npcId);
  void ScheduleRespawnEvent(const Common::guid128_t& npcId, float respawnDelay, bool bInstanceOverflow);
  void ScheduleRespawnEvent(const StreetGangsterProxy& proxy, float respawnDelay);
  void PurgeOldestRespawnEvents();
  void PurgeAllRespawnEvents();

  const ProxyEntry* FindEntry(Common::guid32_t id) const;
  std::uint32_t NumEntries() const { return m_RegisteredProxies.Size(); }

  PXD::CEventId m_respawnMsg;
  RegArr<ProxyEntry, Common::guid32_t> m_RegisteredProxies;
  std::uint32_t m_NumProxiesAwaitingRespawn = 0;
};

}  // namespace TULM::Modules

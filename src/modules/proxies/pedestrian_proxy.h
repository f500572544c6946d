#pragma once
// A pedestrian proxy: a persistent entity proxy at a spot in the street,
// tied to an ambient traffic manager. While the player is in the ring
// around it (beyond the inner radius to spawn, within the outer radius to
// keep) it holds one pedestrian the traffic manager chose; the pedestrian
// goes when the player leaves the ring, and the proxy goes for good when
// its pedestrian is lost to anything else or the traffic manager goes.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "modules/proxies/entity_proxy.h"

namespace TULM::Modules {

class TrafficManager;

class PedestrianProxy : public EntityProxy {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PedestrianProxy");
  static_assert(kClassId == 0x3E8BF7B3);
  enum : std::uint32_t { kCmdTrafficManager = 0, kCmdMinSpawnRadius = 1, kCmdMaxSpawnRadius = 2 };
  // m_Flags of the pedestrian proxy.
  static constexpr std::uint8_t kFlagHasPedestrian = 0x02;
  static constexpr std::uint8_t kFlagRequestPending = 0x08;
  static constexpr std::uint8_t kFlagTickLinked = 0x10;
  // The range check runs on every third tick.
  static constexpr std::uint16_t kTicksBetweenChecks = 2;

  struct Range {
    bool outsideInner;
    bool insideOuter;
  };

  explicit PedestrianProxy(const PXD::CAttributePacket& packet);
  ~PedestrianProxy() override;
  PedestrianProxy(const PedestrianProxy&) = delete;
  PedestrianProxy& operator=(const PedestrianProxy&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  CreationResult Create(PXD::CAttributeHandler** out) override;
  bool ProxyResultIsValid(const PXD::CAttributeHandler* entity) const override;
  const Common::guid128_t* GetSpawnGUID() override;
  std::uint32_t GetClassIDToSpawn() const override { return kNPCSectionId; }

  bool BindToTrafficManager();
  Range WithinPlayerSpawnRange() const;
  void LinkTick() override;
  void UnLinkTick() override;
  // The live-object registry's call for category 22.
  static void PedestrianProxyTick(Framework::Base& base);
  void PedestrianProxyTick();

  ZwV3d m_Position{0.0f, 0.0f, 0.0f};
  float m_MinSpawnRadiusSqr = 4.0f;
  float m_MaxSpawnRadiusSqr = 30.0f;
  Common::guid128_t m_TrafficManagerGUID{0, 0, 0, 0};
  SafePtr<NPC> m_pNPC;
  SafePtr<TrafficManager> m_pTrafficManager;
  float m_NumSecondsPendingStateChange = 0.0f;
  std::uint16_t m_ticksSinceLastCheck = kTicksBetweenChecks;
  std::uint8_t m_Flags = 0;

 private:
  void DeletePedestrian();
  PXD::CEventId m_postSpawn;
};

}  // namespace TULM::Modules

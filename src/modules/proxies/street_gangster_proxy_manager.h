#pragma once
// Registry of street-gangster proxies and their respawn events; none is
// placed yet.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class StreetGangsterProxyManager : public Singleton<StreetGangsterProxyManager> {
 public:
  StreetGangsterProxyManager() = default;
  ~StreetGangsterProxyManager() override = default;

  // Drops the proxies' pending respawns; none is pending yet, so it only
  // counts the calls.
  void PurgeAllRespawnEvents() { ++m_purges; }
  int m_purges = 0;
  // A proxy's gangster died: its respawn is due. No proxy is placed yet, so
  // the ids are only kept.
  static void PrimeRespawnEvent(std::uint32_t npcId) { s_lastPrimedRespawn = npcId, ++s_numPrimedRespawns; }
  static inline std::uint32_t s_lastPrimedRespawn = 0;
  static inline int s_numPrimedRespawns = 0;
};

}  // namespace TULM::Modules

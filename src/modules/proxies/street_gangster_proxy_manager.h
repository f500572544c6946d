#pragma once
// Registry of street-gangster proxies and their respawn events; none is
// placed yet.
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
};

}  // namespace TULM::Modules

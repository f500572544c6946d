#pragma once
// Registry of street-gangster proxies and their respawn events; none is
// placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class StreetGangsterProxyManager : public Singleton<StreetGangsterProxyManager> {
 public:
  StreetGangsterProxyManager() = default;
  ~StreetGangsterProxyManager() override = default;
};

}  // namespace TULM::Modules

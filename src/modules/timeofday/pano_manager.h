#pragma once
// Resource handler of panorama tables (the far city's day and night
// streams). No panorama table loads yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class PanoManager : public Singleton<PanoManager> {
 public:
  PanoManager(unsigned int maxEntries, unsigned int maxUnload) : m_maxEntries(maxEntries), m_maxUnload(maxUnload) {}
  ~PanoManager() override = default;

  // Flushes the unload queue and unloads every loaded panorama; nothing is
  // loaded yet.
  static void Disable() {}

  unsigned int m_maxEntries;
  unsigned int m_maxUnload;
};

}  // namespace TULM::Modules

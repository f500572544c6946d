#pragma once
// Per-stream forced-load reference counts by context mask, saved with the
// game. No stream is forced yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class StreamEnableManager : public Singleton<StreamEnableManager> {
 public:
  StreamEnableManager() = default;
  ~StreamEnableManager() override = default;
};

}  // namespace TULM::Modules

#pragma once
// Registry of up to 16 rackets and their nodes; none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class RacketManager : public Singleton<RacketManager> {
 public:
  explicit RacketManager(unsigned int) {}
  ~RacketManager() override = default;
};

}  // namespace TULM::Modules

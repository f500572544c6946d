#pragma once
// Cover nodes of the loaded world sections in a spatial grid; none is loaded
// yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class CoverHintNodeManager : public Singleton<CoverHintNodeManager> {
 public:
  CoverHintNodeManager() = default;
  ~CoverHintNodeManager() override = default;
};

}  // namespace TULM::Modules

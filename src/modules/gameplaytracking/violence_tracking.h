#pragma once
// Statistics of violence per second by family group; nothing is tracked yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ViolenceTracking : public Singleton<ViolenceTracking> {
 public:
  ViolenceTracking() = default;
  ~ViolenceTracking() override = default;
};

}  // namespace TULM::Modules

#pragma once
// Builds NPC names per family and gender from rotating name parts; no name
// part is loaded yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class NameGenerator : public Singleton<NameGenerator> {
 public:
  NameGenerator() = default;
  ~NameGenerator() override = default;
};

}  // namespace TULM::Modules

#pragma once
// The crime families: strength, vendettas, mob wars, bribes; no family data
// is loaded yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class FamilyManager : public Singleton<FamilyManager> {
 public:
  explicit FamilyManager(unsigned int) {}
  ~FamilyManager() override = default;
};

}  // namespace TULM::Modules

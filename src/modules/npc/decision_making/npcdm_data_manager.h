#pragma once
// The stimulus and action tables of decision making; none is loaded yet.
#include "foundation/singleton.h"

namespace TULM::Modules::NPCDecisionMaking {

class NPCDM_DataManager : public Singleton<NPCDM_DataManager> {
 public:
  NPCDM_DataManager() = default;
  ~NPCDM_DataManager() override = default;
};

}  // namespace TULM::Modules::NPCDecisionMaking

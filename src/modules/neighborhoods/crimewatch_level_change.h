#pragma once
// The payload of "iMsgCrimewatchLevelChangeEvent": the neighbourhood whose
// crime-watch level changed. The crime-watch levels come with the economy.
#include "framework/core/msg.h"
#include "modules/neighborhoods/neighborhood_manager.h"

namespace TULM::Modules {

struct CrimewatchLevelChangeData : PXD::IMsgData {
  NeighborhoodType m_neighborhood = NEIGHBORHOOD_NONE;
};

}  // namespace TULM::Modules

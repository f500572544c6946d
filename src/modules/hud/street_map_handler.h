#pragma once
// The street map (street and cross street for a position). Its resource
// comes with the HUD's minimap; until then no map is known.
#include "foundation/singleton.h"

namespace TULM {

class StreetMapHandler : public Singleton<StreetMapHandler> {
 public:
  StreetMapHandler();
};

}  // namespace TULM

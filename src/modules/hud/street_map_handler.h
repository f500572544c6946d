#pragma once
// The street map (street and cross street for a position). Its resource
// comes with the HUD's minimap; until then no map is known.
#include "engine/core/vector.h"
#include "foundation/singleton.h"

namespace TULM {

class StreetMapHandler : public Singleton<StreetMapHandler> {
 public:
  StreetMapHandler();
  // Starts the street look-up at a position (after a teleport); without a
  // map it only keeps the position.
  void Init(const ZwV3d* position) {
    if (position != nullptr) m_initPosition = *position;
    ++m_inits;
  }

  ZwV3d m_initPosition{0.0f, 0.0f, 0.0f};
  int m_inits = 0;
};

}  // namespace TULM

#pragma once
// Per-object lighting. Light tables are not built yet: an object's lighting
// finds no lights.
#include "foundation/singleton.h"

namespace TULM {

class LightingContext;

class LightingManager : public Singleton<LightingManager> {
 public:
  LightingManager() = default;

  // Computes the object's lighting into `context` (`parent` may be null);
  // true when the context ends with at least one light.
  bool CalcObjectLighting(LightingContext* context, LightingContext* parent);
};

}  // namespace TULM

// The kit's layer filter: a table of 32 layer masks, entry i holding the
// layers that layer i collides with, changed a pair of layer sets at a time.
#pragma once

#include "physkit/world.h"

class hkGroupFilter : public hkCollisionFilter {
 public:
  // Every layer collides with every layer.
  hkGroupFilter();

  // For every layer i in `layerBitsA`, entry i gains `layerBitsB`, and for
  // every layer j in `layerBitsB`, entry j gains `layerBitsA`.
  void enableCollisionsUsingBitfield(hkUint32 layerBitsA, hkUint32 layerBitsB);
  // The same pairs, taken away.
  void disableCollisionsUsingBitfield(hkUint32 layerBitsA, hkUint32 layerBitsB);

  hkUint32 m_collisionLookupTable[32];
};

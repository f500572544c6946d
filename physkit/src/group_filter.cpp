/*
 * Keeps one 32-bit mask of colliding layers for each of 32 layers, and edits both sides of a pair
 * so that (a, b) and (b, a) stay in step.
 */
#include "physkit/group_filter.h"

hkGroupFilter::hkGroupFilter() {
  // Until something is disabled, each layer collides with all 32, itself included.
  for (hkUint32& mask : m_collisionLookupTable) mask = 0xFFFFFFFFu;
}

void hkGroupFilter::enableCollisionsUsingBitfield(hkUint32 layerBitsA, hkUint32 layerBitsB) {
  for (int i = 0; i < 32; ++i) {
    const hkUint32 bit = 1u << i;
    if (layerBitsA & bit) m_collisionLookupTable[i] |= layerBitsB;
    if (layerBitsB & bit) m_collisionLookupTable[i] |= layerBitsA;
  }
}

void hkGroupFilter::disableCollisionsUsingBitfield(hkUint32 layerBitsA, hkUint32 layerBitsB) {
  for (int i = 0; i < 32; ++i) {
    const hkUint32 bit = 1u << i;
    if (layerBitsA & bit) m_collisionLookupTable[i] &= ~layerBitsB;
    if (layerBitsB & bit) m_collisionLookupTable[i] &= ~layerBitsA;
  }
}

#pragma once
// Occluder tables and the occlusion frusta the scene manager culls against.
// No occluder table is loaded yet: the table of occluder copies stays empty
// and no view has occlusion frusta.
#include <cstdint>

#include "foundation/hash_table.h"
#include "foundation/singleton.h"
#include "framework/core/graphics/primitives.h"

struct ZwCamera;

namespace KZ::Allocator {
class IAllocator;
}  // namespace KZ::Allocator

namespace TULM::Framework::Modules {

struct Occluder {
  bool bInverted;
  std::uint8_t invertedActiveFaces;  // six face bits
  AABB aabb;
};

struct OcclusionFrustum {
  std::uint16_t m_numPlanes;  // front planes
  std::uint8_t m_numFrontalPlanes;
  std::uint8_t m_numBackPlanes;
  Occluder* mp_genOccluder;
  float* mp_planeEqns;  // 4 floats per plane: front planes, then back planes
};

struct OccluderListSet;

class OccluderMgr : public Singleton<OccluderMgr> {
 public:
  static constexpr unsigned int kMaxFrusta = 16;

  static constexpr std::uint32_t kHashBuckets = 1024;

  explicit OccluderMgr(KZ::Allocator::IAllocator* allocator)
      : m_OccluderHashTable(kHashBuckets, nullptr), m_pAllocator(allocator) {}

  // Empties the occluder table when no occluder table is loaded.
  void GarbageCollect();
  // The view's frusta (at most kMaxFrusta) and their count; null and 0 when
  // the list names no occluder.
  OcclusionFrustum* GetOcclusionFrustaForView(unsigned int& count, const ZwCamera* camera,
                                              const OccluderListSet* set, int index);

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  // The manager's copy of every occluder a loaded table names, by 32-bit guid.
  TULM::Common::HashTable<Occluder, 256, unsigned int> m_OccluderHashTable;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;  // occluder tables come from here
};

}  // namespace TULM::Framework::Modules

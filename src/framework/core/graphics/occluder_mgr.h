#pragma once
// Occluders and the occluder manager. Occluder tables (resource type "OCC",
// occluder_table_format.h) name invisible solids by 32-bit guid: axis-aligned
// boxes, oriented boxes and small closed meshes. The manager keeps one copy
// of every occluder a loaded table names, shared by reference count between
// tables, and builds each view's occlusion frusta from the copies
// (occlusion_frusta.cpp), which the scene walk culls against.
#include <cstddef>
#include <cstdint>

#include "foundation/hash_table.h"
#include "foundation/intrusive_list.h"
#include "foundation/singleton.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/resource_handler.h"

struct ZwCamera;

namespace KZ::Allocator {
class IAllocator;
}  // namespace KZ::Allocator

namespace TULM::Framework::Modules {

// An occluder's world box: m_min and m_max are its vmin and vmax corners,
// whose fourth floats are equal.
using OccluderAABB = AABB;

// Header of every kind of occluder copy.
struct Occluder {
  std::uint32_t magicNumber = 0;
  std::uint32_t version = 0;
  std::uint8_t type = 0;  // 0 axis-aligned box, 1 oriented box, 2 mesh
  std::uint8_t bShowContainedObjects = 0;
  std::uint8_t bInverted = 0;            // a shell the eye can enter (box kinds)
  std::uint8_t invertedActiveFaces = 0;  // six face bits of an inverted box: set = closed
  std::uint32_t refCount = 0;
  OccluderAABB aabb = {};

  // False when the count is 0 already; otherwise one reference less, true when none is left.
  bool Release();
};

struct OccluderOOBB {
  float xfrm[4][4];  // rows 0-2 the unit axes, row 3 the centre
  float irot[3][4];  // world direction to box axes
  float hsze[4];     // half sizes, then an unused float
};

struct OrientedBoxOccluder : Occluder {
  OccluderOOBB oobb;
};

struct OccluderFace {
  std::uint16_t* aEdgeRecords;  // edge index in bits 0-14, reversed direction in bit 15
  std::uint16_t numEdges;
  std::uint16_t pad;
};

struct OccluderEdge {
  std::uint16_t aVertexIndices[2];
};

struct MeshOccluder : Occluder {
  std::uint16_t numFaces = 0;
  std::uint16_t numEdges = 0;  // at most 256
  std::uint16_t numVerts = 0;  // at most 128
  std::uint16_t padMesh0 = 0;
  OccluderFace* aFaces = nullptr;
  float (*aFacePlanes)[4] = nullptr;  // nx, ny, nz, d: positive outside the face
  OccluderEdge* aEdges = nullptr;
  float (*aVerts)[4] = nullptr;  // x, y, z, 0
};

// A frustum bounding the region one occluder hides from the eye. A point is
// on the occluded side of a plane when n.p + d < 0 there.
struct OcclusionFrustum {
  std::uint16_t m_numPlanes;
  std::uint8_t m_numFrontalPlanes;
  std::uint8_t m_numBackPlanes;  // follow the m_numPlanes planes
  const Occluder* mp_genOccluder;
  float* mp_planeEqns;  // 4 floats per plane, in the scratch block
};

struct OccluderListSet;

// One loaded table: the guids of its entries, in order, kept for its unloading.
struct OccluderTocListNode : DoubleLinkedListNodeMixin<OccluderTocListNode> {
  const void* m_pOccluderToc = nullptr;  // what the load returned for the table
  std::uint32_t numOccluders = 0;
  std::uint32_t* guids = nullptr;
};

// Nearest first, inverted occluders before all others.
struct OccluderSortRecord {
  const Occluder* pOccluder;
  float zdist;
};

class OccluderMgr : public Singleton<OccluderMgr>, public PXD::CResourceHandler {
 public:
  static constexpr unsigned int kMaxFrusta = 16;
  static constexpr unsigned int kMaxSortRecords = 32;
  static constexpr std::uint32_t kHashBuckets = 1024;
  // The console's scratch block: frusta records of 12 bytes, then planes.
  static constexpr std::size_t kScratchBytes = 3328;
  static constexpr std::size_t kConsoleFrustumBytes = 12;
  // The most frustum slots a view reserves: every sort record and 6 more.
  static constexpr std::size_t kMaxFrustumSlots = kMaxSortRecords + 6;
  // The host block keeps the console's plane room whatever its records' size.
  static constexpr std::size_t kHostScratchBytes =
      kScratchBytes + kMaxFrustumSlots * (sizeof(OcclusionFrustum) - kConsoleFrustumBytes);

  explicit OccluderMgr(KZ::Allocator::IAllocator* allocator);
  ~OccluderMgr() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Checks the table in data (size bytes) and takes references to copies of
  // its occluders; null, with a report, for a table that fails its checks.
  // The bytes are not used afterwards.
  OccluderTocListNode* AddToc(const void* data, std::size_t size);
  // Releases the table's references; a node that is not loaded does nothing.
  void RemoveToc(OccluderTocListNode* node);

  // Releases the hash table's pooled storage once no occluder is left; true then.
  bool GarbageCollect();

  // The view's frusta (at most kMaxFrusta) in the scratch block, valid until
  // the next call, and their count; null and 0 when no candidate builds one.
  OcclusionFrustum* GetOcclusionFrustaForView(unsigned int& count, const ZwCamera* camera,
                                              const OccluderListSet* set, int index);
  // Whether a box is hidden by one of the first count frusta; frusta built by
  // self are passed over.
  static bool TestAABBoxForOcclusion(const OcclusionFrustum* frusta, unsigned int count, const OccluderAABB* box,
                                     const Occluder* self);
  static bool TestOOBBoxForOcclusion(const OcclusionFrustum* frusta, unsigned int count, const OccluderOOBB* box,
                                     const OccluderAABB* bounds, const Occluder* self);

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  std::uint32_t GetTotalOccluderTocs() const { return m_iTotalOccluderTocs; }
  std::uint32_t GetGrandTotalOccluders() const { return m_iGrandTotalOccluders; }

  // The scratch block every view overwrites; null before and after the manager.
  static inline unsigned char* spMemoryBuffer = nullptr;

 private:
  Occluder* CopyOccluder(const void* record);
  void FreeOccluder(Occluder* occluder);

  KZ::Allocator::IAllocator* m_pAllocator;
  DoubleInternalLinkedList<OccluderTocListNode> m_MasterList;
  std::uint32_t m_iTotalOccluderTocs = 0;
  std::uint32_t m_iGrandTotalOccluders = 0;

 public:
  // The manager's copy of every occluder a loaded table names, by 32-bit guid.
  TULM::Common::HashTable<Occluder, 256, unsigned int> m_OccluderHashTable;
};

}  // namespace TULM::Framework::Modules

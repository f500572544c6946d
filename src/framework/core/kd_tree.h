#pragma once
// Zone trees (resource type "BSP"): a tree of boxes over one city zone whose
// leaves list the zone's world atomics, material meshes, world lights and an
// occluder list, plus the scene objects linked into them; and the per-frame
// visibility walk (view-frustum planes with per-path masks, occlusion against
// the occluder frusta of the view, world atomics marked in bit vectors).
//
// The resource image stays where it was loaded and is only read; everything
// the game changes at run time (object lists, atomic and light pointers,
// run-time flags, visibility bits, the cached occluder leaf) lives in host
// records built when the image is imported.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/scene_obj.h"

struct ZpAtomic;
struct ZpClump;
struct ZpLight;

namespace TULM::Framework::Modules {

// A zone tree's occluder list set as the occluder manager reads it.
struct OccluderListSet {
  std::uint16_t combinedOccluderListSize;  // bytes
  std::uint16_t numOccluderGuids;
  const std::uint8_t* combinedOccluderList;
  const unsigned char* occluderGuids;  // numOccluderGuids big-endian 32-bit ids
};

}  // namespace TULM::Framework::Modules

namespace TULM {

using Common::guid128_t;

class KdTree;
class SceneObj;

using OccluderListSet = Framework::Modules::OccluderListSet;
using OcclusionFrustum = Framework::Modules::OcclusionFrustum;

// An object linked into a leaf.
struct SceneObjListNode {
  SceneObj* obj;
  SceneObjListNode* next;
};

struct KdNode {
  // A free-standing node: empty box, no links, no objects, list indices -1.
  KdNode();

  bool IsLeaf() const { return m_pFront == nullptr; }

  // Adds the object to the front of this leaf's list and the leaf to the front
  // of the object's list; false (nothing linked) when a list node cannot be had.
  bool LinkObj(SceneObj* obj);
  // Removes the object from this leaf's list (not the leaf from the object's).
  void UnlinkObj(SceneObj* obj);
  // Frees the leaf's object list.
  void FreeObjList();

  AABB m_extents;
  KdNode* m_pParent = nullptr;
  KdNode* m_pBack = nullptr;
  KdNode* m_pFront = nullptr;      // null at a leaf
  KdTree* m_pParentTree = nullptr; // a leaf's zone tree; null when free-standing
  SceneObjListNode* m_pDynamicObjList = nullptr;
  std::uint16_t m_numDynamicObjs = 0;
  std::int16_t m_worldAtomicListIndex = -1;
  std::int16_t m_worldMaterialMeshListIndex = -1;
  std::int16_t m_worldLightListIndex = -1;
  std::int32_t m_occluderListIndex = -1;
};

// One index list of a zone tree, checked against its pool and table.
struct ZoneIndexList {
  std::uint16_t count;
  const unsigned char* indices;  // count big-endian u16 values
  std::uint16_t Index(std::uint32_t i) const {
    return static_cast<std::uint16_t>((indices[2 * i] << 8) | indices[2 * i + 1]);
  }
};

struct WorldAtomic {
  AABB box;
  ZpAtomic* pAtomic = nullptr;
  std::uint16_t meshIdx = 0;
  std::uint16_t nMeshes = 0;
};

struct WorldLight {
  ZpLight* pLight = nullptr;
  guid128_t guid;
};

// The engine operations through which zone trees and the scene manager reach
// clumps and atomics: the clump's atomic walk, the render flag and the render
// callback.
struct WorldAtomicOps {
  // Calls fn for every atomic of the clump in its list order.
  void (*forAllAtomics)(ZpClump* clump, ZpAtomicCallBack fn, void* data);
  // Whether the atomic carries the engine's render flag (bit 2 of its flags).
  bool (*hasRenderFlag)(const ZpAtomic* atomic);
  // The atomic's render callback.
  void (*render)(ZpAtomic* atomic);
};
const WorldAtomicOps* GetWorldAtomicOps();

// The occlusion state of the current view, built by SetOcclusionFrusta.
namespace Occlusion {
inline constexpr std::uint32_t kMaxFrusta = 16;
inline constexpr std::uint32_t kMaxPlanes = 192;
inline constexpr std::uint32_t kBoxValid = 0x10000;

struct PlaneData {
  const float* planes[kMaxFrusta];  // front planes, then back planes, 4 floats each
  float planeStore[kMaxPlanes][4];
  AABB occluderBox;  // the inverted first occluder's box
  std::uint32_t flags;  // kBoxValid; bits 0-5: the inverted occluder's inactive faces
};

struct Params {
  std::uint32_t occluderMask;
  std::uint32_t numOccluders;
  std::uint16_t numFrontPlanes[kMaxFrusta];
  std::uint16_t numBackPlanes[kMaxFrusta];
};

// Copies the frusta's planes into the plane data, keeping as many frusta as
// fit into 192 planes; returns the number kept. Null or 0 clears it.
std::uint32_t SetOcclusionFrusta(const OcclusionFrustum* frusta, std::uint32_t count);
std::uint32_t NumOccluders();
const PlaneData& GetPlaneData();
const Params& GetParams();
// The frusta the plane data were copied from (for the inverted first occluder).
const OcclusionFrustum* GetFrusta();

// True when the box is hidden by an occluder of the mask; narrows the masks
// for the nodes below as the box's relation to each plane allows.
bool IsWorldTreeNodeOccluded(std::uint32_t& occluderMask, std::uint32_t* planeMasks, const AABB& box);
// True when the box or sphere is hidden by an occluder of the current leaf's mask.
bool IsConvexShapeOccluded(const AABB& box);
bool IsConvexShapeOccluded(const ZwSphere& sphere);
}  // namespace Occlusion

// One entry of a traversal stack.
struct KdTraversalEntry {
  const void* node;
  std::uint32_t planeMask;
  std::uint32_t occluderMask;
  std::uint32_t planeMasks[Occlusion::kMaxFrusta];
};
inline constexpr std::uint32_t kTraversalStackSize = 32;

// Tests the box against the view planes of the mask: false when it lies
// outside one; planes it lies wholly inside are dropped from the mask.
bool ClipAgainstView(const ClipFrustum& frustum, std::uint32_t& planeMask, const AABB& box);

// A low-n-bits mask (0 for n = 0).
std::uint32_t UTIL_BuildBitMask(std::uint32_t n);

// Frame serial of the visibility walk (wraps).
std::uint16_t& DEFAULT_SERIALNUM_TEST_VALUE();

// Objects marked for drawing by the current zone-tree walk.
inline constexpr std::uint32_t kMaxMarkedSceneObjs = 512;

class KdTree {
 public:
  // Bits of the run-time flags (bit 0 comes from the file).
  static constexpr std::uint32_t kRenderEnabled = 0x1;
  static constexpr std::uint32_t kWorldAtomicsResolved = 0x2;
  static constexpr std::uint32_t kWorldLightsResolved = 0x4;

  // Checks the image (version 11, every offset, count and index against the
  // image and its tables, node links forming one tree) and builds the host
  // records. The image must outlive the tree. Null, with the reason in
  // `error` when given, on any fault.
  static KdTree* Import(const void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);
  ~KdTree();
  KdTree(const KdTree&) = delete;
  KdTree& operator=(const KdTree&) = delete;

  const KdNode* GetRoot() const { return m_nodes; }
  KdNode* GetRoot() { return m_nodes; }
  std::uint32_t GetNumNodes() const { return m_numNodes; }
  KdNode* GetNode(std::uint32_t i) { return i < m_numNodes ? &m_nodes[i] : nullptr; }
  std::uint32_t GetFlags() const { return m_flags; }
  bool IsRenderEnabled() const { return (m_flags & kRenderEnabled) != 0; }
  void Enable(bool enable);

  std::uint32_t GetNumWorldAtomics() const { return m_numWorldAtomics; }
  const WorldAtomic& GetWorldAtomic(std::uint32_t i) const { return m_worldAtomics[i]; }
  std::uint32_t GetNumWorldLights() const { return m_numWorldLights; }
  const WorldLight& GetWorldLight(std::uint32_t i) const { return m_worldLights[i]; }
  std::uint32_t GetNumZoneGeometryGUIDs() const { return m_numGeometryGUIDs; }
  guid128_t GetZoneGeometryGUID(std::uint32_t i) const;
  // Bit 2i: visible this frame; bit 2i + 1: tested this frame.
  bool IsWorldAtomicVisible(std::uint32_t i) const { return TestBit(m_worldAtomicBits, 2 * i); }
  bool IsWorldAtomicTested(std::uint32_t i) const { return TestBit(m_worldAtomicBits, 2 * i + 1); }
  const ZoneIndexList* GetWorldAtomicIndexList(std::int32_t index) const;
  const ZoneIndexList* GetWorldLightIndexList(std::int32_t index) const;
  void* GetZoneMeshEntity() const { return m_pZoneMeshEntity; }
  // Sets the tested bit of world atomic i, and its visible bit when asked.
  void MarkWorldAtomic(std::uint32_t i, bool visible);

  // Stores the atomics in table order (null entries stay null), the mesh
  // entity, and marks the atomics resolved.
  void ResolveWorldAtomics(ZpAtomic* const* atomics, std::uint32_t count, void* meshEntity);
  // Empties the world atomics, forgets the mesh entity and clears the
  // resolved mark: their owner is going.
  void ReleaseWorldAtomics();

  // The occluder list set; caches the root as the occluder leaf.
  void SetOccluderListSet(const OccluderListSet* set);
  const OccluderListSet* GetOccluderListSet() const { return m_pOccluderListSet; }
  // The set parsed from the image (null when the image has none).
  const OccluderListSet* GetImageOccluderListSet() const { return m_hasOccluderListSet ? &m_occluderListSet : nullptr; }

  // Links the object into every leaf its sphere touches; whether one took it.
  bool LinkObj(SceneObj* obj);
  // Orphans every linked object (the owner decides, the holding area takes
  // those that are then linked nowhere) and frees the leaves' lists.
  void Release();

  void ResolveWorldLightGUIDs();
  void ReleaseWorldLights();
  bool GetWorldLightsFromNode(KdNode* node, const WorldLight*& table, const ZoneIndexList*& list);
  bool GetWorldLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list);
  // The leaf holding the point, from the cached leaf (then cached); false
  // when the root does not hold it.
  bool GetOccluderList(const ZwV3d& pos, const OccluderListSet*& set, std::int32_t& index, KdNode*& leaf);

  // Draws the zone's visible part: world atomics not yet tested, then the
  // marked objects, then the visible world atomics in table order.
  void Render(const ClipFrustum& frustum, std::uint32_t planeMask, std::uint32_t occluderMask,
              const std::uint32_t* planeMasks);

 private:
  KdTree() = default;
  bool Build(const void* data, std::size_t size, char* error, std::size_t errorSize);
  static bool TestBit(const std::uint8_t* bits, std::uint32_t i) { return (bits[i >> 3] >> (i & 7)) & 1u; }

  std::uint32_t m_flags = 0;
  void* m_pZoneMeshEntity = nullptr;
  const unsigned char* m_geometryGUIDs = nullptr;
  std::uint32_t m_numGeometryGUIDs = 0;
  KdNode* m_nodes = nullptr;
  std::uint32_t m_numNodes = 0;
  WorldAtomic* m_worldAtomics = nullptr;
  std::uint32_t m_numWorldAtomics = 0;
  std::uint8_t* m_worldAtomicBits = nullptr;
  ZoneIndexList* m_worldAtomicLists = nullptr;
  std::uint32_t m_numWorldAtomicLists = 0;
  ZoneIndexList* m_materialMeshLists = nullptr;
  std::uint32_t m_numMaterialMeshLists = 0;
  WorldLight* m_worldLights = nullptr;
  std::uint32_t m_numWorldLights = 0;
  std::uint8_t* m_worldLightBits = nullptr;
  ZoneIndexList* m_worldLightLists = nullptr;
  std::uint32_t m_numWorldLightLists = 0;
  OccluderListSet m_occluderListSet = {};
  bool m_hasOccluderListSet = false;
  const OccluderListSet* m_pOccluderListSet = nullptr;
  KdNode* m_pCachedOccluderListNode = nullptr;
};

// Drawing of one leaf's contents: world atomics (when a list is given) and
// scene objects, each once per frame. MarkForRender appends visible objects
// to the marked list; RenderNode calls their OnRender at once.
void MarkForRender(KdNode& leaf, const ClipFrustum& frustum, std::uint32_t planeMask, KdTree* atomicsOf,
                   const ZoneIndexList* atomicList);
void RenderNode(KdNode& leaf, const ClipFrustum& frustum, std::uint32_t planeMask);

}  // namespace TULM

#pragma once
// The scene manager decides what of the world is drawn. Zones arrive as zone
// trees (resource type "BSP"); up to 64 of them are kept in a world tree, a
// binary tree over their root boxes. Movable drawable things (scene objects)
// are linked into the zone-tree leaves their bounding sphere touches, or wait
// in the holding area when no loaded zone takes them. Each rendered frame the
// objects that moved are relinked and each camera's pass walks the world tree
// and the zone trees for what is in view and not occluded.
#include <cstdint>

#include "engine/core/camera.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/event_id.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/kd_tree.h"
#include "framework/core/resource_handler.h"
#include "framework/core/scene_obj.h"

struct ZpClump;
struct ZpLight;

namespace TULM {

using Common::guid128_t;
using Common::guid32_t;

class ZoneMesh;

// Objects in no loaded zone, and objects excluded from the zones.
struct HoldingArea {
  KdNode* m_pKdNode;
  KdNode* m_pExcludedObjsNode;
  void* m_pLightList = nullptr;  // nothing fills it
  std::uint32_t m_numLights = 0;

  HoldingArea();
  ~HoldingArea();
  HoldingArea(const HoldingArea&) = delete;
  HoldingArea& operator=(const HoldingArea&) = delete;
};

struct WorldTreeNode;

struct ZoneTreeListNode {
  KdTree* tree;
  ZoneTreeListNode* next;
};

struct WorldTreeNode {
  ZoneTreeListNode* m_pZoneTreeList = nullptr;
  std::uint32_t m_numZoneTrees = 0;
  AABB m_box;
  WorldTreeNode* m_pParent = nullptr;
  WorldTreeNode* m_pBack = nullptr;
  WorldTreeNode* m_pFront = nullptr;
  std::uint32_t m_axis = 3;  // 0 x, 1 y, 2 z, 3 none

  WorldTreeNode() { m_box.Clear(); }
  bool IsLeaf() const { return m_pFront == nullptr && m_pBack == nullptr; }
};

class WorldTree {
 public:
  static constexpr std::uint32_t kMaxZones = 64;
  // Zones whose box centres lie no further apart than this stay in one leaf.
  static constexpr float kMinSplitSpread = 8.0f;

  struct ZoneTree {
    guid32_t zoneGUID;
    KdTree* pKdTree;
  };

  WorldTree() = default;
  ~WorldTree();
  WorldTree(const WorldTree&) = delete;
  WorldTree& operator=(const WorldTree&) = delete;

  // False with 64 zones present; otherwise the zone is appended, the tree
  // rebuilt and "iMsgSceneManagerZoneAttached" sent with the 32-bit id.
  bool AttachZone(KdTree* tree, const guid128_t& id);
  // Releases the zone tree's objects, drops its entry and rebuilds.
  void RemoveZone(KdTree* tree);
  void Regenerate();
  void Build();
  void Clear();
  bool LinkObj(SceneObj* obj);
  KdTree* GetZoneTree(const guid128_t& id) const;
  bool GetOccluderList(const ZwV3d& pos, const OccluderListSet*& set, std::int32_t& index, KdNode*& leaf);
  bool GetWorldLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list);
  // Walks the tree with the view and draws each render-enabled zone tree of the leaves reached.
  void Render(const ClipFrustum& frustum, std::uint32_t planeMask);

  const WorldTreeNode* GetRoot() const { return m_pRoot; }
  std::uint32_t GetNumZones() const { return m_pZoneTreeArr.m_size; }
  const ZoneTree& GetZone(std::uint32_t i) const { return m_pZoneTreeArr.m_arr[i]; }

  // Whether the node splits and where (the split rule of the world tree).
  static bool Split(const WorldTreeNode& node, std::uint32_t& axis, float& position);

 private:
  void DeleteNode(WorldTreeNode* node);

  StaticArray<ZoneTree, kMaxZones> m_pZoneTreeArr;
  WorldTreeNode* m_pRoot = nullptr;
  bool m_stackInUse = false;
  WorldTreeNode* m_pCachedOccluderListNode = nullptr;
};

class SceneManager : public Singleton<SceneManager>, public PXD::CResourceHandler {
 public:
  static constexpr std::uint32_t kMaxDirtySceneObjs = 1536;
  // Relinking follows a move or growth of more than this in a coordinate.
  static constexpr float kRelinkTolerance = 0.005f;

  SceneManager();
  ~SceneManager() override;

  SceneObj* CreateSceneObject();
  void ReleaseSceneObject(SceneObj& obj);
  bool AddObjToScene(SceneObj& obj);
  void RemoveObjFromScene(SceneObj& obj);
  void MarkForRelink(SceneObj* obj);
  void DepositIntoHoldingArea(SceneObj* obj);
  void UpdateSceneObjects();
  void RePopulateWorldTree();

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  // The zone tree of the loaded image, or null (reported) when it is unusable.
  KdTree* ImportBSPData(const void* data, std::size_t size);
  // What a "BSP" load and unload do with the bound image: import, give the
  // tree its occluder list set, attach it under the first word of `id` and
  // re-place the held objects (null when importing or attaching fails); and
  // remove the zone, re-place the held objects, release its world lights.
  KdTree* LoadZone(const void* data, std::size_t size, const guid128_t& id);
  void UnloadZone(KdTree* tree);

  void ResolveBSPWorldAtomicPtrs(const guid128_t& zone, ZpClump** clumps, std::uint32_t count, ZoneMesh* mesh);
  // Empties the zone tree's world atomics when they were resolved for that
  // zone mesh (whose atomics are going); true when they were.
  bool ReleaseBSPWorldAtomicPtrs(const guid128_t& zone, const ZoneMesh* mesh);

  void SetupViewAndOcclusionInfoFromCamera(ZwCamera* camera, bool unused);
  void Render();

  std::uint32_t GetZoneGUIDsFromPosition(const ZwV3d& pos, guid32_t* out, std::uint32_t max) const;
  void EnableZoneRender(const guid128_t& zone, bool enable);
  bool GetSceneTreeLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list);
  bool GetSceneTreeLights(SceneObj& obj, const WorldLight*& table, const ZoneIndexList*& list);
  // Files a light with the lighting manager: directional and ambient lights
  // that are not box lights as global lights, lights with the dynamic bit as
  // dynamic lights; any other light is only marked as in the world (the zone
  // trees' light tables reach it). RemoveLightFromScene undoes it for a light
  // in the world. The id may be null.
  void AddLightToScene(ZpLight* light, const guid128_t* id);
  void RemoveLightFromScene(ZpLight* light, const guid128_t* id);
  bool IsWithinShadowRange(const ZwV3d& p) const { return m_ShadowRangeMin <= p.y && p.y <= m_ShadowRangeMax; }

  WorldTree& GetWorldTree() { return *m_pYggdrasil; }
  HoldingArea& GetHoldingArea() { return *m_pLimbo; }
  const ClipFrustum& GetViewClipFrustum() const { return m_viewClipFrustum; }
  std::uint32_t GetNumDirtySceneObjs() const { return m_pDirtySceneObjArr.m_size; }
  std::uint32_t GetNumOccluderFrusta() const { return m_numOccluderFrusta; }

  static PXD::CEventId& iMsgSceneManagerZoneAttached();

 private:
  bool LinkIntoHoldingArea(SceneObj& obj, bool excluded);

  WorldTree* m_pYggdrasil;
  HoldingArea* m_pLimbo;
  StaticArray<SceneObj*, kMaxDirtySceneObjs> m_pDirtySceneObjArr;
  float m_ShadowRangeMin = -1000.0f;
  float m_ShadowRangeMax = 1000.0f;
  std::uint32_t m_numOccluderFrusta = 0;
  OcclusionFrustum* m_pOccluderFrusta = nullptr;
  ZwMatrix m_occlusionCamMatrix;
  std::uint8_t m_occlusionCamFrustumPlanes[120] = {};
  ClipFrustum m_viewClipFrustum;
};

}  // namespace TULM

// The frame-sync callback the scene gives world atomics: re-interpolates a
// morphing atomic's sphere when it is marked dirty, then marks the world
// bounding sphere for recomputation.
ZwObjectHasFrame* TULM_WorldAtomicSync(ZwObjectHasFrame* atomic);

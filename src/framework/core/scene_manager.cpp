/*
 * Tracks which loaded zones each scene object lies in, and draws and queries the world through
 * them. WorldTree sorts the zones into a binary tree of boxes that is thrown away and rebuilt
 * whenever a zone comes or goes. Objects that no zone takes wait in the HoldingArea. Movement and
 * zone changes only put objects on a list, and UpdateSceneObjects relinks them later.
 * SetupViewAndOcclusionInfoFromCamera has to run before Render, which uses the frustum and
 * occluders it leaves behind. Zone trees are created and deleted by the manager's load and unload
 * calls, not by the world tree's nodes.
 */
#include "framework/core/scene_manager.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/frame.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_light.h"
#include "platform/debug/debug_channel.h"

namespace TULM {
namespace {

// Built on first use, so it does not depend on the order in which static objects are initialised.
KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("SceneManager");
  return channel;
}

PXD::CEventId g_zoneAttached;

// The id of the game light behind an engine light, for the log.
std::string LightName(const ZpLight* light) {
  const TULMLightingPluginData* data = TULMLightingPlugin_GetData(const_cast<ZpLight*>(light));
  if (data == nullptr || data->m_tulmLight == nullptr) return "(no game light)";
  return data->m_tulmLight->GetGuid().guid_str().c_str();
}

float Centre(const AABB& box, std::uint32_t axis) { return 0.5f * (box.m_min[axis] + box.m_max[axis]); }

// Has to run whenever a node's list is filled, because the walks below skip a whole branch on the
// strength of this box.
void UnionOfZones(WorldTreeNode& node) {
  node.m_box.Clear();
  for (ZoneTreeListNode* z = node.m_pZoneTreeList; z != nullptr; z = z->next) {
    node.m_box.AddAABB(z->tree->GetRoot()->m_extents);
  }
}

// Each component is compared on its own, so a small shift on several axes at once still counts as
// no change.
bool Differs(const ZwSphere& a, const ZwSphere& b) {
  const float tolerance = SceneManager::kRelinkTolerance;
  return std::fabs(a.center.x - b.center.x) > tolerance || std::fabs(a.center.y - b.center.y) > tolerance ||
         std::fabs(a.center.z - b.center.z) > tolerance || std::fabs(a.radius - b.radius) > tolerance;
}

// Whether two more nodes fit the 32-entry walk stack; a deeper tree stops
// descending there, with a report.
bool RoomFor(std::uint32_t top) {
  // A walk pops one node and pushes two, so each level costs one slot net. With 32 entries, top =
  // 30 still passes and top = 31 does not.
  if (top + 2 <= kTraversalStackSize) return true;
  Report().Print("SceneManager: the world tree is deeper than the %u-entry walk stack; a branch is skipped\n",
                 kTraversalStackSize);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Holding area

HoldingArea::HoldingArea()
    : m_pKdNode(new (std::nothrow) KdNode()), m_pExcludedObjsNode(new (std::nothrow) KdNode()) {}

HoldingArea::~HoldingArea() {
  for (KdNode* node : {m_pKdNode, m_pExcludedObjsNode}) {
    if (node != nullptr) node->FreeObjList();
    delete node;
  }
}

// ---------------------------------------------------------------------------
// World tree

WorldTree::~WorldTree() { Clear(); }

// On false the tree still belongs to the caller, and LoadZone then deletes it. The message goes
// out after the rebuild, so a receiver can already find the zone. It carries only the first word
// of the id, the same word that GetZoneTree compares.
bool WorldTree::AttachZone(KdTree* tree, const guid128_t& id) {
  if (tree == nullptr || m_pZoneTreeArr.m_size >= kMaxZones) {
    Report().Print("SceneManager: zone 0x%08X refused: %u zones are loaded already\n", id.m_data[0],
                   m_pZoneTreeArr.m_size);
    return false;
  }
  m_pZoneTreeArr.Add(ZoneTree{guid32_t(id.m_data[0]), tree});
  Regenerate();
  guid32_t zone(id.m_data[0]);
  PXD::SendMsg(g_zoneAttached, &zone);
  return true;
}

// Takes the zone out but does not delete the tree; UnloadZone does that afterwards. The nodes are
// rebuilt at once because their lists still point at the removed zone.
void WorldTree::RemoveZone(KdTree* tree) {
  for (std::uint32_t i = 0; i < m_pZoneTreeArr.m_size; ++i) {
    if (m_pZoneTreeArr.m_arr[i].pKdTree != tree) continue;
    tree->Release();
    m_pZoneTreeArr.Delete(i);
    Regenerate();
    return;
  }
}

// Makes one root that lists the zones of the array, then lets Build divide it. Clear runs even
// when no zones are left, so no node goes on pointing at a zone that has gone.
void WorldTree::Regenerate() {
  Clear();
  if (m_pZoneTreeArr.m_size == 0) return;
  m_pRoot = new (std::nothrow) WorldTreeNode();
  if (m_pRoot == nullptr) {
    Report().Print("SceneManager: no memory for the world tree\n");
    return;
  }
  // tail is the address of the pointer to fill next, so zones are appended in array order and the
  // first needs no special case.
  ZoneTreeListNode** tail = &m_pRoot->m_pZoneTreeList;
  for (std::uint32_t i = 0; i < m_pZoneTreeArr.m_size; ++i) {
    auto* link = new (std::nothrow) ZoneTreeListNode{m_pZoneTreeArr.m_arr[i].pKdTree, nullptr};
    if (link == nullptr) {
      Report().Print("SceneManager: no memory for the world tree; zone 0x%08X is left out\n",
                     m_pZoneTreeArr.m_arr[i].zoneGUID.m_data);
      // The zone stays in the array, so GetZoneTree still finds it although no walk reaches it,
      // and the next rebuild tries it again.
      continue;
    }
    *tail = link;
    tail = &link->next;
    ++m_pRoot->m_numZoneTrees;
  }
  UnionOfZones(*m_pRoot);
  Build();
}

// Chooses the axis along which the box is longest, with a tie between x and y going to x, and cuts
// at the middle. If the zone centres all lie on one side, the cut moves midway between the lowest
// and the highest centre, provided they are more than kMinSplitSpread apart. False leaves the node
// a leaf.
bool WorldTree::Split(const WorldTreeNode& node, std::uint32_t& axis, float& position) {
  if (node.m_numZoneTrees < 2) return false;
  const float ex = node.m_box.m_max[0] - node.m_box.m_min[0];
  const float ey = node.m_box.m_max[1] - node.m_box.m_min[1];
  const float ez = node.m_box.m_max[2] - node.m_box.m_min[2];
  axis = (ez > ex && ez > ey) ? 2u : (ey > ex ? 1u : 0u);
  position = Centre(node.m_box, axis);
  bool below = false;
  bool above = false;
  float lo = 0.0f;
  float hi = 0.0f;
  bool first = true;
  for (const ZoneTreeListNode* z = node.m_pZoneTreeList; z != nullptr; z = z->next) {
    const float c = Centre(z->tree->GetRoot()->m_extents, axis);
    if (c <= position) below = true;
    if (c > position) above = true;
    if (first || c < lo) lo = c;
    if (first || c > hi) hi = c;
    first = false;
  }
  if (below && above) return true;
  // Zones spanning 0 to 100 and 0 to 40 have centres 50 and 20. The box is cut at 50 and neither
  // centre lies above that, so the cut falls back to 0.5 * (20 + 50) = 35, which parts them if a
  // spread of 30 is enough.
  if (hi - lo > kMinSplitSpread) {
    position = 0.5f * (lo + hi);
    return true;
  }
  return false;
}

// Works from a pending list instead of recursing. A split hands the parent's existing links over
// to the children, so only the two nodes are allocated.
void WorldTree::Build() {
  if (m_pRoot == nullptr) return;
  // At most 64 zones: every split moves at least one zone to each side, so
  // the pending list never holds more than 64 nodes.
  WorldTreeNode* pending[kMaxZones + 1];
  std::uint32_t top = 0;
  pending[top++] = m_pRoot;
  while (top > 0) {
    WorldTreeNode* node = pending[--top];
    std::uint32_t axis = 3;
    float position = 0.0f;
    if (!Split(*node, axis, position)) continue;
    auto* front = new (std::nothrow) WorldTreeNode();
    auto* back = new (std::nothrow) WorldTreeNode();
    // One of the two allocations may have succeeded, so both are deleted. The node's list has not
    // been touched yet, so the node still serves as a leaf.
    if (front == nullptr || back == nullptr) {
      delete front;
      delete back;
      Report().Print("SceneManager: no memory to split a world-tree node; it stays a leaf\n");
      continue;
    }
    ZoneTreeListNode* list = node->m_pZoneTreeList;
    // From here on the zones belong to the children. The inner node keeps its box, which still
    // covers both of them.
    node->m_pZoneTreeList = nullptr;
    node->m_numZoneTrees = 0;
    ZoneTreeListNode** frontTail = &front->m_pZoneTreeList;
    ZoneTreeListNode** backTail = &back->m_pZoneTreeList;
    while (list != nullptr) {
      ZoneTreeListNode* next = list->next;
      list->next = nullptr;
      // The same comparison as in Split, with a centre exactly on the cut going to the back. The
      // two have to agree, or a child could end up empty.
      WorldTreeNode* child = Centre(list->tree->GetRoot()->m_extents, axis) > position ? front : back;
      // A reference to the chosen tail pointer, so that moving it on below advances that child's
      // own list.
      ZoneTreeListNode**& tail = child == front ? frontTail : backTail;
      *tail = list;
      tail = &list->next;
      ++child->m_numZoneTrees;
      list = next;
    }
    UnionOfZones(*front);
    UnionOfZones(*back);
    node->m_axis = axis;
    node->m_pFront = front;
    node->m_pBack = back;
    front->m_pParent = node;
    back->m_pParent = node;
    pending[top++] = front;
    pending[top++] = back;
  }
}

// Deletes the children before their parent, then the list links. The zone trees behind the links
// are left alone because they outlive a rebuild.
void WorldTree::DeleteNode(WorldTreeNode* node) {
  if (node == nullptr) return;
  DeleteNode(node->m_pBack);
  DeleteNode(node->m_pFront);
  while (node->m_pZoneTreeList != nullptr) {
    ZoneTreeListNode* next = node->m_pZoneTreeList->next;
    delete node->m_pZoneTreeList;
    node->m_pZoneTreeList = next;
  }
  delete node;
}

void WorldTree::Clear() {
  DeleteNode(m_pRoot);
  m_pRoot = nullptr;
  // The cached leaf was one of the nodes just deleted; GetOccluderList would otherwise start from
  // freed memory.
  m_pCachedOccluderListNode = nullptr;
}

// Offers the object to each zone in the leaves its sphere touches, not just to the first, so an
// object across a border belongs to both sides. False means that no zone took it, and
// AddObjToScene then uses the holding area.
bool WorldTree::LinkObj(SceneObj* obj) {
  if (m_pRoot == nullptr) return false;
  const ZwSphere& sphere = obj->m_worldBoundingSphere;
  WorldTreeNode* stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top++] = m_pRoot;
  bool linked = false;
  while (top > 0) {
    WorldTreeNode* node = stack[--top];
    if (Primitives::Intersect(node->m_box, sphere) == ITR_OUTSIDE) continue;
    if (node->IsLeaf()) {
      for (ZoneTreeListNode* z = node->m_pZoneTreeList; z != nullptr; z = z->next) {
        // The call stands to the left of || so that it runs even when an earlier zone has already
        // taken the object.
        linked = z->tree->LinkObj(obj) || linked;
      }
      continue;
    }
    if (!RoomFor(top)) continue;
    stack[top++] = node->m_pFront;
    stack[top++] = node->m_pBack;
  }
  return linked;
}

KdTree* WorldTree::GetZoneTree(const guid128_t& id) const {
  for (std::uint32_t i = 0; i < m_pZoneTreeArr.m_size; ++i) {
    if (m_pZoneTreeArr.m_arr[i].zoneGUID.m_data == id.m_data[0]) return m_pZoneTreeArr.m_arr[i].pKdTree;
  }
  return nullptr;
}

// Begins at the leaf that answered last time and climbs until a box holds the position or the root
// is reached. It then searches downwards from there and remembers the leaf that answers.
bool WorldTree::GetOccluderList(const ZwV3d& pos, const OccluderListSet*& set, std::int32_t& index, KdNode*& leaf) {
  set = nullptr;
  index = 0;
  leaf = nullptr;
  if (m_pRoot == nullptr) return false;
  WorldTreeNode* node = m_pCachedOccluderListNode != nullptr ? m_pCachedOccluderListNode : m_pRoot;
  while (!node->m_box.Contains(pos) && node->m_pParent != nullptr) node = node->m_pParent;
  // Sibling boxes can overlap, because a zone is sorted by its centre but counts with its full
  // extent. When both hold the position, the search starts at the parent so that the sibling is
  // tried too.
  if (node->m_pParent != nullptr && node->m_box.Contains(pos)) {
    const WorldTreeNode* parent = node->m_pParent;
    const WorldTreeNode* sibling = parent->m_pFront == node ? parent->m_pBack : parent->m_pFront;
    if (sibling != nullptr && sibling->m_box.Contains(pos)) node = node->m_pParent;
  }
  WorldTreeNode* stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top++] = node;
  while (top > 0) {
    WorldTreeNode* n = stack[--top];
    if (!n->m_box.Contains(pos)) continue;
    if (n->IsLeaf()) {
      for (ZoneTreeListNode* z = n->m_pZoneTreeList; z != nullptr; z = z->next) {
        if (z->tree->GetOccluderList(pos, set, index, leaf)) {
          m_pCachedOccluderListNode = n;
          return true;
        }
      }
      continue;
    }
    if (!RoomFor(top)) continue;
    stack[top++] = n->m_pFront;
    stack[top++] = n->m_pBack;
  }
  // The zones were given these outputs to fill, so they are reset; a failed search then looks the
  // same as one in an empty world.
  set = nullptr;
  index = 0;
  leaf = nullptr;
  return false;
}

// Stops at the first zone that answers. The outputs are not reset here, so a caller may read them
// only after true.
bool WorldTree::GetWorldLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list) {
  if (m_pRoot == nullptr) return false;
  WorldTreeNode* stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top++] = m_pRoot;
  while (top > 0) {
    WorldTreeNode* n = stack[--top];
    if (!n->m_box.Contains(pos)) continue;
    if (n->IsLeaf()) {
      for (ZoneTreeListNode* z = n->m_pZoneTreeList; z != nullptr; z = z->next) {
        if (z->tree->GetWorldLights(pos, table, list)) return true;
      }
      continue;
    }
    if (!RoomFor(top)) continue;
    stack[top++] = n->m_pFront;
    stack[top++] = n->m_pBack;
  }
  return false;
}

void WorldTree::Render(const ClipFrustum& frustum, std::uint32_t planeMask) {
  if (m_pRoot == nullptr) return;
  m_stackInUse = true;
  KdTraversalEntry stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top] = KdTraversalEntry{m_pRoot, planeMask, UTIL_BuildBitMask(Occlusion::NumOccluders()), {}};
  ++top;
  while (top > 0) {
    KdTraversalEntry e = stack[--top];
    auto* node = static_cast<WorldTreeNode*>(const_cast<void*>(e.node));
    if (!ClipAgainstView(frustum, e.planeMask, node->m_box)) continue;
    if (e.occluderMask != 0 && Occlusion::IsWorldTreeNodeOccluded(e.occluderMask, e.planeMasks, node->m_box)) {
      continue;
    }
    if (node->IsLeaf()) {
      for (ZoneTreeListNode* z = node->m_pZoneTreeList; z != nullptr; z = z->next) {
        // Only this walk asks whether a zone is enabled; linking and the light and occluder
        // searches go on using a disabled one.
        if (z->tree->IsRenderEnabled()) z->tree->Render(frustum, e.planeMask, e.occluderMask, e.planeMasks);
      }
      continue;
    }
    if (!RoomFor(top)) continue;
    // Both children are pushed as copies of e, so they start with the masks as they stand after
    // this node's tests, not with those of the root.
    e.node = node->m_pFront;
    stack[top++] = e;
    e.node = node->m_pBack;
    stack[top++] = e;
  }
  m_stackInUse = false;
}

// ---------------------------------------------------------------------------
// Scene manager

PXD::CEventId& SceneManager::iMsgSceneManagerZoneAttached() { return g_zoneAttached; }

SceneManager::SceneManager()
    : m_pYggdrasil(new (std::nothrow) WorldTree()), m_pLimbo(new (std::nothrow) HoldingArea()) {
  _zwMatrixSetIdentity(&m_occlusionCamMatrix);
  AddHandledResourceType("BSP", 0, 2);
  PXD::CEventHandler::RegisterMsg(g_zoneAttached, "iMsgSceneManagerZoneAttached");
}

SceneManager::~SceneManager() {
  PXD::CEventHandler::UnRegisterMsg(g_zoneAttached);
  delete m_pLimbo;
  delete m_pYggdrasil;
}

SceneObj* SceneManager::CreateSceneObject() { return new (std::nothrow) SceneObj(); }

// An object on the update list has to leave it before being deleted, or UpdateSceneObjects would
// follow a dead pointer. The two pending flags tell whether it is there, and since no object is
// listed twice, removing one entry is enough.
void SceneManager::ReleaseSceneObject(SceneObj& obj) {
  if (obj.IsInScene()) RemoveObjFromScene(obj);
  if ((obj.m_flags & (SceneObj::kRelinkPending | SceneObj::kRePlacePending)) != 0) {
    const int at = m_pDirtySceneObjArr.Find(&obj);
    if (at >= 0) m_pDirtySceneObjArr.Delete(static_cast<unsigned int>(at));
    obj.m_flags &= static_cast<std::uint8_t>(~(SceneObj::kRelinkPending | SceneObj::kRePlacePending));
  }
  delete &obj;
}

bool SceneManager::LinkIntoHoldingArea(SceneObj& obj, bool excluded) {
  KdNode* node = excluded ? m_pLimbo->m_pExcludedObjsNode : m_pLimbo->m_pKdNode;
  return node != nullptr && node->LinkObj(&obj);
}

// Three kinds of object end up in the holding area: excluded ones, which have a node of their own;
// those with radius 0, which have no volume to place yet; and those no zone accepts. kInScene is
// set for them too, so removal and relinking work the same wherever the object sits.
bool SceneManager::AddObjToScene(SceneObj& obj) {
  bool linked;
  if ((obj.m_flags & SceneObj::kExcluded) != 0) {
    linked = LinkIntoHoldingArea(obj, true);
  } else {
    linked = obj.m_worldBoundingSphere.radius != 0.0f && m_pYggdrasil->LinkObj(&obj);
    if (!linked) linked = LinkIntoHoldingArea(obj, false);
  }
  if (linked) obj.m_flags |= SceneObj::kInScene;
  return linked;
}

// Takes links off the front until none is left, whether they lead to zone leaves or to the holding
// area. The successor is stored before the link is deleted.
void SceneManager::RemoveObjFromScene(SceneObj& obj) {
  while (obj.m_pSceneNodeLinks != nullptr) {
    SceneNodeLink* link = obj.m_pSceneNodeLinks;
    obj.m_pSceneNodeLinks = link->next;
    link->node->UnlinkObj(&obj);
    delete link;
  }
  obj.m_flags &= static_cast<std::uint8_t>(~SceneObj::kInScene);
}

void SceneManager::MarkForRelink(SceneObj* obj) {
  if (obj == nullptr || !obj->IsInScene()) return;
  // One entry per object: a second mark would leave a stale entry behind
  // when the object is released.
  if ((obj->m_flags & (SceneObj::kRePlacePending | SceneObj::kRelinkPending)) != 0) return;
  if (!m_pDirtySceneObjArr.Add(obj)) {
    Report().Print("SceneManager: the update list holds %u objects; a relink is refused\n", kMaxDirtySceneObjs);
    return;
  }
  // Set only after Add has succeeded, because the flag stands for an entry in the list. An object
  // that was refused can therefore be marked again later.
  obj->m_flags |= SceneObj::kRelinkPending;
}

void SceneManager::DepositIntoHoldingArea(SceneObj* obj) {
  if (obj != nullptr) LinkIntoHoldingArea(*obj, false);
}

// Only queues the objects, since moving them here would unlink them from the very list being
// walked. Excluded objects sit in the other node and are not retried.
void SceneManager::RePopulateWorldTree() {
  KdNode* node = m_pLimbo->m_pKdNode;
  if (node == nullptr) return;
  for (SceneObjListNode* n = node->m_pDynamicObjList; n != nullptr; n = n->next) {
    SceneObj* obj = n->obj;
    if ((obj->m_flags & (SceneObj::kRelinkPending | SceneObj::kRePlacePending)) != 0) continue;
    if (!m_pDirtySceneObjArr.Add(obj)) {
      Report().Print("SceneManager: the update list holds %u objects; an object stays in the holding area\n",
                     kMaxDirtySceneObjs);
      return;
    }
    obj->m_flags |= SceneObj::kRePlacePending;
  }
}

// The list size is read afresh on each turn, so an object that a callback adds is still handled in
// this pass. The flags are also cleared for objects that have left the scene, because the list is
// emptied at the end.
void SceneManager::UpdateSceneObjects() {
  for (std::uint32_t i = 0; i < m_pDirtySceneObjArr.m_size; ++i) {
    SceneObj* obj = m_pDirtySceneObjArr.m_arr[i];
    if (obj->IsInScene() && obj->m_pObjInterface != nullptr) {
      // Objects waiting for a place are linked anew even if they have not moved, because what
      // changed is the set of zones around them.
      if (obj->m_worldBoundingSphere.radius == 0.0f || (obj->m_flags & SceneObj::kRePlacePending) != 0) {
        obj->m_pObjInterface->OnGetBoundingVolume(obj->m_worldBoundingSphere);
        RemoveObjFromScene(*obj);
        AddObjToScene(*obj);
      } else {
        ZwSphere sphere = obj->m_worldBoundingSphere;
        obj->m_pObjInterface->OnGetBoundingVolume(sphere);
        // After a small change the stored sphere is left as it was. Slow drift is thus measured
        // against the sphere last used for linking and does lead to a relink in time.
        if (Differs(sphere, obj->m_worldBoundingSphere)) {
          obj->m_worldBoundingSphere = sphere;
          RemoveObjFromScene(*obj);
          AddObjToScene(*obj);
        }
      }
    }
    obj->m_flags &= static_cast<std::uint8_t>(~(SceneObj::kRelinkPending | SceneObj::kRePlacePending));
  }
  m_pDirtySceneObjArr.m_size = 0;
}

KdTree* SceneManager::ImportBSPData(const void* data, std::size_t size) { return KdTree::Import(data, size); }

// The tree returned here is what UnloadResource later receives as m_pData. A resource without an
// id is filed under a default guid128_t.
void* SceneManager::LoadResource(CResourceLoadInfo& info) {
  static const KZ::TagValuePair kTags(2, 16);
  void* data = info.BindResourceData(nullptr, kTags, 0);
  if (data == nullptr) return nullptr;
  return LoadZone(data, info.m_dataSize, info.m_pGUID != nullptr ? *info.m_pGUID : guid128_t());
}

// Returns null, with nothing left attached, when the data cannot be imported or the world tree
// refuses the zone. After a success the objects in the holding area are queued again, since the
// new zone may cover them.
KdTree* SceneManager::LoadZone(const void* data, std::size_t size, const guid128_t& id) {
  KdTree* tree = ImportBSPData(data, size);
  if (tree == nullptr) return nullptr;
  tree->SetOccluderListSet(tree->GetImageOccluderListSet());
  if (!m_pYggdrasil->AttachZone(tree, id)) {
    delete tree;
    return nullptr;
  }
  RePopulateWorldTree();
  return tree;
}

void SceneManager::UnloadResource(CResourceUnloadInfo& info) { UnloadZone(static_cast<KdTree*>(info.m_pData)); }

// The zone leaves the world tree before anything else is freed, so no walk can reach it while it
// is being taken apart.
void SceneManager::UnloadZone(KdTree* tree) {
  if (tree == nullptr) return;
  m_pYggdrasil->RemoveZone(tree);
  RePopulateWorldTree();
  tree->ReleaseWorldLights();
  delete tree;
}

// Collects the atomics of the clumps in order into a temporary array and passes that to the zone's
// tree. Null clumps are skipped, and a zone that is not loaded is ignored.
void SceneManager::ResolveBSPWorldAtomicPtrs(const guid128_t& zone, ZpClump** clumps, std::uint32_t count,
                                             ZoneMesh* mesh) {
  KdTree* tree = m_pYggdrasil->GetZoneTree(zone);
  if (tree == nullptr) return;
  struct Gather {
    ZpAtomic** atomics;
    std::uint32_t capacity;
    std::uint32_t count;
  };
  const std::uint32_t capacity = tree->GetNumWorldAtomics();
  auto* atomics = new (std::nothrow) ZpAtomic*[capacity == 0 ? 1 : capacity]();
  if (atomics == nullptr) {
    Report().Print("SceneManager: no memory to resolve the world atomics of zone 0x%08X\n", zone.m_data[0]);
    return;
  }
  Gather gather{atomics, capacity, 0};
  const WorldAtomicOps* ops = GetWorldAtomicOps();
  if (ops != nullptr && ops->forAllAtomics != nullptr) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (clumps[i] == nullptr) continue;
      ops->forAllAtomics(
          clumps[i],
          [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
            auto* g = static_cast<Gather*>(data);
            // Storing stops at the capacity but the count runs on. With room for 10 and 12 atomics
            // found, 10 are stored, the report gives both numbers and 10 are passed on.
            if (g->count < g->capacity) g->atomics[g->count] = atomic;
            ++g->count;
            return atomic;
          },
          &gather);
    }
  }
  if (gather.count > capacity) {
    Report().Print("SceneManager: zone 0x%08X has %u atomics for %u world atomics; the rest are left out\n",
                   zone.m_data[0], gather.count, capacity);
  }
  tree->ResolveWorldAtomics(atomics, gather.count < capacity ? gather.count : capacity, mesh);
  delete[] atomics;
}

// Refuses unless the zone is loaded, its atomics are resolved and the mesh is the one the tree
// holds, so one mesh cannot release what was resolved for another.
bool SceneManager::ReleaseBSPWorldAtomicPtrs(const guid128_t& zone, const ZoneMesh* mesh) {
  KdTree* tree = m_pYggdrasil->GetZoneTree(zone);
  if (tree == nullptr || (tree->GetFlags() & KdTree::kWorldAtomicsResolved) == 0 || tree->GetZoneMeshEntity() != mesh)
    return false;
  tree->ReleaseWorldAtomics();
  return true;
}

// The occluders are dropped before any early exit, so without a camera, a frame or an occluder
// list nothing is hidden by those of the previous view. A null camera leaves the clip frustum with
// its former planes.
void SceneManager::SetupViewAndOcclusionInfoFromCamera(ZwCamera* camera, bool) {
  m_numOccluderFrusta = 0;
  m_pOccluderFrusta = nullptr;
  Occlusion::SetOcclusionFrusta(nullptr, 0);
  if (camera == nullptr) return;
  ZwFrame* frame = ZwCameraGetFrame(camera);
  if (frame != nullptr) {
    const ZwV3d pos = ZwFrameGetLTM(frame)->pos;
    const OccluderListSet* set = nullptr;
    std::int32_t index = 0;
    KdNode* leaf = nullptr;
    auto* occluders = Framework::Modules::OccluderMgr::GetSingletonPtr();
    if (m_pYggdrasil->GetOccluderList(pos, set, index, leaf) && set != nullptr && occluders != nullptr) {
      unsigned int count = 0;
      m_pOccluderFrusta = occluders->GetOcclusionFrustaForView(count, camera, set, index);
      m_numOccluderFrusta = Occlusion::SetOcclusionFrusta(m_pOccluderFrusta, count);
    }
  }
  for (std::uint32_t i = 0; i < ClipFrustum::NUM_PLANES; ++i) {
    const ZwPlane& p = camera->frustumPlanes[i].plane;
    // The normal is kept and the distance changes sign, so 5 is stored as -5.
    m_viewClipFrustum.SetPlane(i, ZwPlane{p.normal, -p.distance});
  }
  m_viewClipFrustum.m_planeMask = ClipFrustum::kAllPlanes;
}

void SceneManager::Render() {
  // Raised once before anything is drawn, so the zones and the holding area share one new value in
  // this pass.
  ++DEFAULT_SERIALNUM_TEST_VALUE();
  m_pYggdrasil->Render(m_viewClipFrustum, m_viewClipFrustum.m_planeMask);
  for (KdNode* node : {m_pLimbo->m_pKdNode, m_pLimbo->m_pExcludedObjsNode}) {
    if (node != nullptr) RenderNode(*node, m_viewClipFrustum, m_viewClipFrustum.m_planeMask);
  }
}

// Tests each zone's root box directly instead of walking the nodes. Zones may overlap, so one
// position can yield several ids; they come in array order and stop at `max`.
std::uint32_t SceneManager::GetZoneGUIDsFromPosition(const ZwV3d& pos, guid32_t* out, std::uint32_t max) const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < m_pYggdrasil->GetNumZones() && n < max; ++i) {
    const WorldTree::ZoneTree& zone = m_pYggdrasil->GetZone(i);
    if (zone.pKdTree->GetRoot()->m_extents.Contains(pos)) out[n++] = zone.zoneGUID;
  }
  return n;
}

void SceneManager::EnableZoneRender(const guid128_t& zone, bool enable) {
  if (KdTree* tree = m_pYggdrasil->GetZoneTree(zone)) tree->Enable(enable);
}

bool SceneManager::GetSceneTreeLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list) {
  return m_pYggdrasil->GetWorldLights(pos, table, list);
}

// An object with a radius of 25 or more is looked up from the root by its centre. A smaller one
// uses the leaves it is already linked to, which saves the walk, and nodes without a parent tree
// are passed over. The first leaf that holds the centre decides, even if its answer is false.
bool SceneManager::GetSceneTreeLights(SceneObj& obj, const WorldLight*& table, const ZoneIndexList*& list) {
  const ZwSphere& s = obj.m_worldBoundingSphere;
  if (s.radius >= 25.0f) return m_pYggdrasil->GetWorldLights(s.center, table, list);
  for (SceneNodeLink* link = obj.m_pSceneNodeLinks; link != nullptr; link = link->next) {
    KdNode* leaf = link->node;
    if (leaf->m_pParentTree != nullptr && leaf->m_extents.Contains(s.center)) {
      return leaf->m_pParentTree->GetWorldLightsFromNode(leaf, table, list);
    }
  }
  return false;
}

// A directional or ambient light counts as global unless it has the box flag; with that flag it
// goes on to the dynamic test like any other type. A light that fits neither list is only marked
// with kTULMLightInWorld, which RemoveLightFromScene looks for.
void SceneManager::AddLightToScene(ZpLight* light, const guid128_t*) {
  TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  if (data == nullptr) return;
  const std::int32_t type = ZpLightGetType(light);
  LightingManager* lighting = LightingManager::GetSingletonPtr();
  if ((type == zpLIGHTDIRECTIONAL || type == zpLIGHTAMBIENT) && (data->m_flags & kTULMLightBox) == 0) {
    if (lighting != nullptr) lighting->AddGlobalLight(light);
    LightingManager::ReportChannel().Print("SceneManager: light %s filed as global\n", LightName(light).c_str());
  } else if ((data->m_flags & kTULMLightDynamicList) != 0) {
    if (lighting != nullptr) lighting->AddDynamicLight(light);
    LightingManager::ReportChannel().Print("SceneManager: light %s filed as dynamic\n", LightName(light).c_str());
  } else {
    LightingManager::ReportChannel().Print("SceneManager: light %s filed as spatial\n", LightName(light).c_str());
  }
  data->m_flags |= kTULMLightInWorld;
}

// Works out the list again from the light's type and flags, so these must not change while the
// light is in the world, or it would be sought in the wrong list. A second call does nothing,
// because the first clears kTULMLightInWorld.
void SceneManager::RemoveLightFromScene(ZpLight* light, const guid128_t*) {
  TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  if (data == nullptr || (data->m_flags & kTULMLightInWorld) == 0) return;
  const std::int32_t type = ZpLightGetType(light);
  LightingManager* lighting = LightingManager::GetSingletonPtr();
  if ((type == zpLIGHTDIRECTIONAL || type == zpLIGHTAMBIENT) && (data->m_flags & kTULMLightBox) == 0) {
    if (lighting != nullptr) lighting->RemoveGlobalLight(light);
  } else if ((data->m_flags & kTULMLightDynamicList) != 0) {
    if (lighting != nullptr) lighting->RemoveDynamicLight(light);
  }
  data->m_flags &= ~kTULMLightInWorld;
  LightingManager::ReportChannel().Print("SceneManager: light %s released from the scene\n", LightName(light).c_str());
}

}  // namespace TULM

// Brings an outdated interpolated sphere up to date first, then marks the world bound as stale so
// that it is worked out again from the current sphere. The mark is set on every call, whether or
// not the sphere needed a resync.
ZwObjectHasFrame* TULM_WorldAtomicSync(ZwObjectHasFrame* object) {
  auto* atomic = reinterpret_cast<ZpAtomic*>(object);  // the header is the atomic's first member
  if ((atomic->interpolator.flags & zpINTERPOLATORDIRTYSPHERE) != 0) _zpAtomicResyncInterpolatedSphere(atomic);
  atomic->object.object.privateFlags |= zpATOMICPRIVATEWORLDBOUNDDIRTY;
  return object;
}

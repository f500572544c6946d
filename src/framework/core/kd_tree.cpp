/*
 * Turns a zone-tree image into a tree of host nodes, then uses that tree to place scene objects in
 * leaves, find the lights and occluder list at a point, and draw what is in view. Import checks
 * the image and copies nodes and tables, but index lists, geometry ids and occluder data still
 * point into the image, which must outlive the tree. Render walks from the root with masks that
 * shrink on the way down, marks objects and world atomics at the leaves, and draws them
 * afterwards. The occlusion planes, the marked-object array and the frame serial number are
 * file-level state shared by all trees. SetOcclusionFrusta must run before a walk that uses
 * occluders, and the serial number must change between frames.
 */
#include "framework/core/kd_tree.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/scene_manager.h"
#include "framework/core/zone_tree_format.h"
#include "platform/debug/debug_channel.h"

namespace TULM {
namespace {

namespace F = ZoneTreeFormat;

bool HasRenderFlag(const ZpAtomic* atomic) { return (ZpAtomicGetFlags(atomic) & zpATOMICRENDER) != 0; }
void RenderAtomic(ZpAtomic* atomic) { ZpAtomicGetRenderCallBack(atomic)(atomic); }

const WorldAtomicOps g_worldAtomicOps = {
    [](ZpClump* clump, ZpAtomicCallBack fn, void* data) { ZpClumpForAllAtomics(clump, fn, data); },
    &HasRenderFlag,
    &RenderAtomic,
};

// The planes pointers in here point into the planeStore of this same object, so a copy of the
// struct would still refer to this one's planes.
Occlusion::PlaneData g_occlusionPlaneData = {};
// Render rewrites occluderMask for each leaf it reaches; the shape tests read it from here instead
// of taking it as an argument.
Occlusion::Params g_occlusionParams = {};
// Borrowed, not copied: IsWorldTreeNodeOccluded reads the first frustum's occluder through it, so
// the caller's array must stay alive while walks use it.
const OcclusionFrustum* g_occlusionFrusta = nullptr;

// Filled by MarkForRender during the walk and drained at the end of Render; the pointers are
// borrowed.
SceneObj* g_SceneObjsMarkedForRendering[kMaxMarkedSceneObjs];
std::uint32_t g_sceneObjCount = 0;

// An object whose own serial equals this one counts as already visited in the current frame.
std::uint16_t g_serialNumber = 0;

// Bits run from the lowest of each byte: bit 10 is byte 1, mask 0x04.
void SetBit(std::uint8_t* bits, std::uint32_t i) { bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] | (1u << (i & 7))); }
void ClearBit(std::uint8_t* bits, std::uint32_t i) {
  bits[i >> 3] = static_cast<std::uint8_t>(bits[i >> 3] & ~(1u << (i & 7)));
}
bool GetBit(const std::uint8_t* bits, std::uint32_t i) { return ((bits[i >> 3] >> (i & 7)) & 1u) != 0; }

// Three components per corner are taken from the image; the fourth is set to 1 here so that it is
// not left undefined.
void ReadBox(const F::Box& in, AABB& out) {
  for (int i = 0; i < 3; ++i) {
    out.m_min[i] = in.m_min[i];
    out.m_max[i] = in.m_max[i];
  }
  out.m_min[3] = 1.0f;
  out.m_max[3] = 1.0f;
}

// Bits missing from planeMask stand for planes the enclosing node lies wholly inside, so they need
// no test. The result errs towards drawing: a sphere that is outside the view but not wholly
// beyond a single plane is kept.
bool SphereOutsideView(const ClipFrustum& frustum, std::uint32_t planeMask, const ZwSphere& sphere) {
  for (std::uint32_t i = 0; i < ClipFrustum::NUM_PLANES; ++i) {
    if ((planeMask & (1u << i)) != 0 && Primitives::Intersect(sphere, frustum.m_vecPlanes[i]) == ITR_OUTSIDE) {
      return true;
    }
  }
  return false;
}

bool BoxOutsideView(const ClipFrustum& frustum, std::uint32_t planeMask, const AABB& box) {
  for (std::uint32_t i = 0; i < ClipFrustum::NUM_PLANES; ++i) {
    if ((planeMask & (1u << i)) != 0 && Primitives::Intersect(box, frustum.m_vecPlanes[i]) == ITR_OUTSIDE) {
      return true;
    }
  }
  return false;
}

// Culling by the inverted first occluder's open face: true when the box does
// not lie beyond the single inactive face (several or no inactive faces: true).
bool NotBeyondInactiveFace(std::uint32_t inactive, const AABB& box, const AABB& occ) {
  // The bits stand for min z, max z, min y, max y, max x, min x; note that the x pair is in the
  // opposite order. With inactive 0x01 and an occluder min z of 10, a box starting at z 12 gives
  // true and one starting at z 4 gives false.
  switch (inactive) {
    case 0x01: return box.m_min[2] > occ.m_min[2];
    case 0x02: return box.m_max[2] < occ.m_max[2];
    case 0x04: return box.m_min[1] > occ.m_min[1];
    case 0x08: return box.m_max[1] < occ.m_max[1];
    case 0x10: return box.m_max[0] < occ.m_max[0];
    case 0x20: return box.m_min[0] > occ.m_min[0];
    default: return true;
  }
}

// Planes are packed four floats apiece. With a count of 0 the answer is false.
template <typename Shape>
bool ShapeOutsidePlanes(const Shape& shape, const float* planes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Primitives::Intersect(shape, planes + 4 * i) == ITR_OUTSIDE) return true;
  }
  return false;
}

// A shape that merely crosses a plane fails. With a count of 0 the answer is true, so an occluder
// without front planes passes this step.
template <typename Shape>
bool ShapeInsideAllPlanes(const Shape& shape, const float* planes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Primitives::Intersect(shape, planes + 4 * i) != ITR_INSIDE) return false;
  }
  return true;
}

// With a count of 0 the answer is false, which is why ShapeOccluded handles the case of no back
// planes separately.
template <typename Shape>
bool ShapeInsideOnePlane(const Shape& shape, const float* planes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Primitives::Intersect(shape, planes + 4 * i) == ITR_INSIDE) return true;
  }
  return false;
}

bool Overlaps(const AABB& a, const AABB& b) { return Primitives::Intersect(a, b) != ITR_OUTSIDE; }
bool Overlaps(const ZwSphere& s, const AABB& b) { return Primitives::Intersect(b, s) != ITR_OUTSIDE; }

// Tests the contents of a leaf against the occluders the node walk left in occluderMask. Unlike
// the node test it changes no masks, since nothing further down would inherit them.
template <typename Shape>
bool ShapeOccluded(const Shape& shape) {
  const Occlusion::PlaneData& pd = g_occlusionPlaneData;
  const Occlusion::Params& op = g_occlusionParams;
  std::uint32_t first = 0;
  // kBoxValid is set by IsWorldTreeNodeOccluded when the first occluder is inverted, that is, when
  // it hides what lies outside its box. The low six flag bits, its inactive faces, come from the
  // same call.
  if ((pd.flags & Occlusion::kBoxValid) != 0 && (op.occluderMask & 1u) != 0) {
    if (!Overlaps(shape, pd.occluderBox)) {
      // No inactive face means the box is closed on all sides, so a shape that does not touch it
      // is hidden without looking at the planes.
      if ((pd.flags & 0x3Fu) == 0) return true;
      if (ShapeOutsidePlanes(shape, pd.planes[0], op.numFrontPlanes[0])) return true;
    }
    // An inverted occluder has been dealt with above; the loop below would give its planes the
    // opposite meaning.
    first = 1;
  }
  for (std::uint32_t k = first; k < op.numOccluders; ++k) {
    if ((op.occluderMask & (1u << k)) == 0) continue;
    const float* planes = pd.planes[k];
    const std::uint32_t nf = op.numFrontPlanes[k];
    const std::uint32_t nb = op.numBackPlanes[k];
    // The shape must be completely inside the front planes. One that sticks out past a single
    // plane may be partly visible and is not hidden by this occluder.
    if (!ShapeInsideAllPlanes(shape, planes, nf)) continue;
    // Back planes work as alternatives: being wholly inside one of them is enough. Without back
    // planes the front planes decide alone.
    if (nb == 0 || ShapeInsideOnePlane(shape, planes + 4 * nf, nb)) return true;
  }
  return false;
}

// A function-local static, so the channel is built on first use and does not depend on the order
// in which other files' globals are constructed.
KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("SceneManager");
  return channel;
}

// count records of T at offset of the image, or null when they lie outside
// it or off the records' alignment.
template <typename T>
const T* Records(ImageView& image, std::uint32_t offset, std::uint32_t count = 1) {
  // The offset alone is checked, so the image itself must start at an address aligned for T.
  // Offset 0 passes here; callers that treat 0 as "absent" test for it themselves.
  if (offset % alignof(T) != 0) return nullptr;
  return image.At<T>(offset, count);
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments from the fourth on against the format string.
void Fail(char* error, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Fail(char* error, std::size_t size, const char* format, ...) {
  // Formatted once into a buffer because the argument list can be walked just once, while the text
  // goes both to the channel and to the caller. Messages longer than 159 characters are cut; a
  // null error buffer is allowed.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Report().Print("ZoneTree: %s\n", text);
  if (error != nullptr && size > 0) std::snprintf(error, size, "%s", text);
}

}  // namespace

// Returns false when the box is wholly beyond a plane still in the mask. Planes the box is wholly
// inside are removed, because whatever the box contains is inside them too. With mask 0x0F, a box
// inside planes 0 and 2 and crossing 1 and 3 leaves 0x0A. After a false result the mask may be
// partly narrowed and should be dropped.
bool ClipAgainstView(const ClipFrustum& frustum, std::uint32_t& planeMask, const AABB& box) {
  for (std::uint32_t i = 0; i < ClipFrustum::NUM_PLANES; ++i) {
    if ((planeMask & (1u << i)) == 0) continue;
    const IntersectionTestResult r = Primitives::Intersect(box, frustum.m_vecPlanes[i]);
    if (r == ITR_OUTSIDE) return false;
    if (r == ITR_INSIDE) planeMask &= ~(1u << i);
  }
  return true;
}

const WorldAtomicOps* GetWorldAtomicOps() { return &g_worldAtomicOps; }

// Sets the lowest n bits: n = 5 gives 0x1F. From 32 on the full mask is returned directly, as
// shifting a 32-bit value by 32 is undefined.
std::uint32_t UTIL_BuildBitMask(std::uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// Returned by reference so that the caller can advance it. If it stays the same between two walks,
// objects stamped in the first are passed over in the second.
std::uint16_t& DEFAULT_SERIALNUM_TEST_VALUE() { return g_serialNumber; }

// ---------------------------------------------------------------------------
// Occlusion

namespace Occlusion {

// Copies the plane equations of up to kMaxFrusta frusta into the shared store and returns how many
// were kept. Null switches occlusion off.
std::uint32_t SetOcclusionFrusta(const OcclusionFrustum* frusta, std::uint32_t count) {
  g_occlusionPlaneData.flags = 0;
  g_occlusionParams = Params{};
  g_occlusionFrusta = frusta;
  if (frusta == nullptr) return 0;
  if (count > kMaxFrusta) count = kMaxFrusta;
  std::uint32_t used = 0;
  std::uint32_t kept = 0;
  for (; kept < count; ++kept) {
    const OcclusionFrustum& f = frusta[kept];
    const std::uint32_t nf = f.m_numPlanes;
    const std::uint32_t nb = f.m_numBackPlanes;
    // Stops at the first frustum that does not fit instead of trying smaller ones later, so the
    // kept frusta are a prefix and index k means the same frustum here and in the caller's array.
    if (used + nf + nb > kMaxPlanes) break;
    g_occlusionParams.numFrontPlanes[kept] = static_cast<std::uint16_t>(nf);
    g_occlusionParams.numBackPlanes[kept] = static_cast<std::uint16_t>(nb);
    // A frustum's front planes come first and its back planes directly after, so the back planes
    // begin at planes[k] + 4 * nf.
    g_occlusionPlaneData.planes[kept] = g_occlusionPlaneData.planeStore[used];
    if (nf + nb > 0 && f.mp_planeEqns != nullptr) {
      std::memcpy(g_occlusionPlaneData.planeStore[used], f.mp_planeEqns, sizeof(float) * 4 * (nf + nb));
    }
    used += nf + nb;
    // Inversion is supported for the first frustum alone; the tests look for an inverted occluder
    // at index 0 and nowhere else.
    if (kept == 0 && f.mp_genOccluder != nullptr && f.mp_genOccluder->bInverted) {
      g_occlusionPlaneData.occluderBox = f.mp_genOccluder->aabb;
    }
  }
  // The box is stored but not yet marked valid; IsWorldTreeNodeOccluded sets kBoxValid together
  // with the inactive faces.
  g_occlusionPlaneData.flags = 0;
  g_occlusionParams.numOccluders = kept;
  return kept;
}

std::uint32_t NumOccluders() { return g_occlusionParams.numOccluders; }
const PlaneData& GetPlaneData() { return g_occlusionPlaneData; }
const Params& GetParams() { return g_occlusionParams; }
const OcclusionFrustum* GetFrusta() { return g_occlusionFrusta; }

// True means the whole subtree is hidden. Otherwise both masks are narrowed for the children: a
// child's box lies within its parent's, so what is settled for the parent holds for the child. In
// planeMasks a set bit means "settled, skip it", the reverse of the view's planeMask, where a set
// bit means "still to test". Each plane needs its own bit of a 32-bit word.
bool IsWorldTreeNodeOccluded(std::uint32_t& occluderMask, std::uint32_t* planeMasks, const AABB& box) {
  PlaneData& pd = g_occlusionPlaneData;
  const Params& op = g_occlusionParams;
  std::uint32_t first = 0;
  if ((occluderMask & 1u) != 0 && op.numOccluders > 0 && g_occlusionFrusta != nullptr &&
      g_occlusionFrusta[0].mp_genOccluder != nullptr && g_occlusionFrusta[0].mp_genOccluder->bInverted) {
    const Framework::Modules::Occluder& occ = *g_occlusionFrusta[0].mp_genOccluder;
    // The complement of the active faces, cut to six bits: active faces 0x3E give inactive 0x01,
    // the min z face. The value is kept in the flags because ShapeOccluded reads it later for the
    // leaf's contents.
    const std::uint32_t inactive = ~static_cast<std::uint32_t>(occ.invertedActiveFaces) & 0x3Fu;
    pd.flags = (pd.flags & ~0x3Fu) | inactive | kBoxValid;
    // A node touching the occluder's box is not hidden by it. One outside is hidden unless it lies
    // beyond the single open face and is not wholly outside any of the occluder's planes.
    if (!Overlaps(box, pd.occluderBox)) {
      if (NotBeyondInactiveFace(inactive, box, pd.occluderBox)) return true;
      if (ShapeOutsidePlanes(box, pd.planes[0], op.numFrontPlanes[0] + op.numBackPlanes[0])) return true;
    }
    first = 1;
  }
  for (std::uint32_t k = first; k < op.numOccluders; ++k) {
    if ((occluderMask & (1u << k)) == 0) continue;
    const float* planes = pd.planes[k];
    const std::uint32_t nf = op.numFrontPlanes[k];
    const std::uint32_t nb = op.numBackPlanes[k];
    bool crossing = false;
    for (std::uint32_t p = 0; p < nf; ++p) {
      if ((planeMasks[k] & (1u << p)) != 0) continue;
      const IntersectionTestResult r = Primitives::Intersect(box, planes + 4 * p);
      // Wholly outside one front plane, nothing in this subtree can be hidden by this occluder, so
      // its bit goes. The occluders after it are not tried for this node, but their bits stay set
      // for the children.
      if (r == ITR_OUTSIDE) {
        occluderMask &= ~(1u << k);
        return false;
      }
      if (r == ITR_INSIDE) {
        planeMasks[k] |= 1u << p;
      } else {
        crossing = true;
      }
    }
    // The node straddles a front plane: it cannot be declared hidden as a whole, yet its children
    // may be, so the occluder keeps its bit.
    if (crossing) continue;
    if (nb == 0) return true;
    bool allOutside = true;
    for (std::uint32_t p = 0; p < nb; ++p) {
      // Back planes take the bits above the front planes. With 4 front and 2 back planes they are
      // bits 4 and 5; a node inside all the front planes and outside both back planes ends with
      // 0x3F.
      const std::uint32_t bit = 1u << (nf + p);
      // A settled back plane is one an ancestor was wholly outside of, so skipping it rightly
      // leaves allOutside true.
      if ((planeMasks[k] & bit) != 0) continue;
      const IntersectionTestResult r = Primitives::Intersect(box, planes + 4 * (nf + p));
      if (r == ITR_INSIDE) return true;
      if (r == ITR_OUTSIDE) {
        planeMasks[k] |= bit;
      } else {
        allOutside = false;
      }
    }
    // Being inside a back plane is what completes the hiding. With the node outside all of them,
    // no descendant can be hidden by this occluder.
    if (allOutside) occluderMask &= ~(1u << k);
  }
  return false;
}

bool IsConvexShapeOccluded(const AABB& box) { return ShapeOccluded(box); }
bool IsConvexShapeOccluded(const ZwSphere& sphere) { return ShapeOccluded(sphere); }

}  // namespace Occlusion

// ---------------------------------------------------------------------------
// Nodes

KdNode::KdNode() { m_extents.Clear(); }

// Records the link on both sides: the leaf lists the object and the object lists the leaf. Both
// entries are allocated before either list changes, so a failed allocation leaves both lists as
// they were. Linking the same object twice is not detected.
bool KdNode::LinkObj(SceneObj* obj) {
  auto* leafLink = new (std::nothrow) SceneObjListNode{obj, m_pDynamicObjList};
  auto* objLink = new (std::nothrow) SceneNodeLink{this, obj->m_pSceneNodeLinks};
  if (leafLink == nullptr || objLink == nullptr) {
    delete leafLink;
    delete objLink;
    return false;
  }
  m_pDynamicObjList = leafLink;
  ++m_numDynamicObjs;
  obj->m_pSceneNodeLinks = objLink;
  return true;
}

// Removes the first entry for the object from the leaf's side; the object's own link to this leaf
// is left for the caller. Nothing happens when the object is not listed.
void KdNode::UnlinkObj(SceneObj* obj) {
  // Walking the address of the pointer to each entry lets the head be removed the same way as any
  // later entry.
  for (SceneObjListNode** p = &m_pDynamicObjList; *p != nullptr; p = &(*p)->next) {
    if ((*p)->obj == obj) {
      SceneObjListNode* gone = *p;
      *p = gone->next;
      delete gone;
      --m_numDynamicObjs;
      return;
    }
  }
}

// Frees the entries, not the objects. Links held by the objects still name this leaf and must be
// removed separately, as KdTree::Release does.
void KdNode::FreeObjList() {
  while (m_pDynamicObjList != nullptr) {
    SceneObjListNode* next = m_pDynamicObjList->next;
    delete m_pDynamicObjList;
    m_pDynamicObjList = next;
  }
  m_numDynamicObjs = 0;
}

namespace {

// The leaf's objects, each once per frame: distant objects and objects
// without extent at once, the others when their sphere is in view and not
// occluded. `draw` receives each object to be drawn.
template <typename Draw>
void VisitLeafObjects(KdNode& leaf, const ClipFrustum& frustum, std::uint32_t planeMask, bool occlusion,
                      Draw draw) {
  const std::uint16_t serial = g_serialNumber;
  for (SceneObjListNode* n = leaf.m_pDynamicObjList; n != nullptr; n = n->next) {
    SceneObj* obj = n->obj;
    if (obj->m_serialNumber == serial) continue;
    // Stamped before the culling tests, so an object rejected here is not tested again in the
    // other leaves its sphere touches.
    obj->m_serialNumber = serial;
    const ZwSphere& s = obj->m_worldBoundingSphere;
    if (s.radius == 0.0f || obj->m_typeID == RENDER_OBJ_TYPE_DISTANT_OBJECTS) {
      draw(obj);
      continue;
    }
    if (SphereOutsideView(frustum, planeMask, s)) continue;
    if (occlusion && Occlusion::IsConvexShapeOccluded(s)) continue;
    draw(obj);
  }
}

}  // namespace

// Marks the leaf's world atomics and collects its objects without drawing anything. Either of the
// last two arguments may be null, in which case the atomics are left alone.
void MarkForRender(KdNode& leaf, const ClipFrustum& frustum, std::uint32_t planeMask, KdTree* atomicsOf,
                   const ZoneIndexList* atomicList) {
  if (atomicsOf != nullptr && atomicList != nullptr) {
    for (std::uint32_t i = 0; i < atomicList->count; ++i) {
      const std::uint32_t a = atomicList->Index(i);
      // The same atomic can be listed by several leaves; its tested bit keeps the first verdict.
      if (atomicsOf->IsWorldAtomicTested(a)) continue;
      atomicsOf->MarkWorldAtomic(a, !BoxOutsideView(frustum, planeMask, atomicsOf->GetWorldAtomic(a).box) &&
                                        !Occlusion::IsConvexShapeOccluded(atomicsOf->GetWorldAtomic(a).box));
    }
  }
  VisitLeafObjects(leaf, frustum, planeMask, true, [](SceneObj* obj) {
    // The object has already been stamped, so once the array is full it is lost for this frame
    // even if a later leaf also holds it.
    if (g_sceneObjCount >= kMaxMarkedSceneObjs) {
      Report().Print("ZoneTree: more than %u objects marked for drawing; one is skipped this frame\n",
                     kMaxMarkedSceneObjs);
      return;
    }
    g_SceneObjsMarkedForRendering[g_sceneObjCount++] = obj;
  });
}

// Draws the leaf's objects at once, with no occlusion test and no world atomics. It shares the
// serial number with MarkForRender, so an object handled by one is skipped by the other in the
// same frame.
void RenderNode(KdNode& leaf, const ClipFrustum& frustum, std::uint32_t planeMask) {
  VisitLeafObjects(leaf, frustum, planeMask, false, [](SceneObj* obj) {
    if (obj->m_pObjInterface != nullptr) obj->m_pObjInterface->OnRender();
  });
}

// ---------------------------------------------------------------------------
// Import

KdTree* KdTree::Import(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  // The caller owns the result. A failed Build leaves its partial allocations in the tree, and
  // deleting the tree frees them.
  auto* tree = new (std::nothrow) KdTree();
  if (tree == nullptr) {
    Fail(error, errorSize, "no memory for the zone tree");
    return nullptr;
  }
  if (!tree->Build(data, size, error, errorSize)) {
    delete tree;
    return nullptr;
  }
  return tree;
}

namespace {

// Checks an index-list table and its pool; builds the host lists.
bool ReadIndexLists(ImageView& image, std::uint32_t tableOffset, std::uint32_t numLists, std::uint32_t poolOffset,
                    std::uint32_t numIndices, std::uint32_t numTargets, ZoneIndexList*& out, const char* what,
                    char* error, std::size_t errorSize) {
  // Set first so that a failure before the allocation leaves a pointer the tree's destructor can
  // delete.
  out = nullptr;
  if (numLists == 0) return true;
  const auto* table = Records<F::IndexList>(image, tableOffset, numLists);
  if (tableOffset == 0 || table == nullptr) {
    Fail(error, errorSize, "%s index-list table (%u lists at 0x%X) is misaligned or lies outside the image",
         what, numLists, tableOffset);
    return false;
  }
  // Indices take two bytes apiece and stay in the image; the host lists point at them.
  const unsigned char* pool = numIndices == 0 ? nullptr : image.At<unsigned char>(poolOffset, 2 * numIndices);
  if (numIndices != 0 && (poolOffset == 0 || pool == nullptr)) {
    Fail(error, errorSize, "%s index pool (%u indices at 0x%X) lies outside the image", what, numIndices, poolOffset);
    return false;
  }
  // Stored through the reference straight away, so when a check below fails the array already
  // belongs to the tree and goes with it.
  out = new (std::nothrow) ZoneIndexList[numLists];
  if (out == nullptr) {
    Fail(error, errorSize, "no memory for %s index lists", what);
    return false;
  }
  for (std::uint32_t i = 0; i < numLists; ++i) {
    const std::uint32_t count = table[i].count;
    const std::uint32_t offset = table[i].offset;
    out[i] = ZoneIndexList{static_cast<std::uint16_t>(count), pool};
    // An empty list's offset is not looked at. For the others the room is found by subtraction,
    // which cannot wrap: with a pool of 10 indices at 0x100, a list at 0x106 starts at index 3 and
    // may hold up to 7.
    if (count == 0) continue;
    // The list must lie inside the pool, on an index boundary.
    if (pool == nullptr || offset < poolOffset || (offset - poolOffset) % 2 != 0 ||
        (offset - poolOffset) / 2 > numIndices || count > numIndices - (offset - poolOffset) / 2) {
      Fail(error, errorSize, "%s index list %u (%u indices at 0x%X) lies outside its pool", what, i, count, offset);
      return false;
    }
    out[i].indices = pool + (offset - poolOffset);
    // Every index is checked once here so that drawing and light lookup can use the lists without
    // range checks.
    for (std::uint32_t k = 0; k < count; ++k) {
      if (out[i].Index(k) >= numTargets) {
        Fail(error, errorSize, "%s index list %u names entry %u of %u", what, i, out[i].Index(k), numTargets);
        return false;
      }
    }
  }
  return true;
}

// -1 is the stored form of "no list"; other negative values are refused.
bool ListIndexOk(std::int32_t index, std::uint32_t numLists) {
  return index == -1 || (index >= 0 && static_cast<std::uint32_t>(index) < numLists);
}

}  // namespace

// Fills the tree step by step and stops at the first fault, leaving cleanup to the destructor. In
// most tables an offset of 0 means absent, so a nonzero count with offset 0 is an error.
bool KdTree::Build(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  ImageView image(const_cast<void*>(data), size);
  const auto* h = image.At<F::Header>(0);
  if (data == nullptr || h == nullptr) {
    Fail(error, errorSize, "%zu bytes hold no zone-tree header", size);
    return false;
  }
  if (h->version != F::kVersion) {
    Fail(error, errorSize, "version %u, expected %u", static_cast<std::uint32_t>(h->version), F::kVersion);
    return false;
  }
  // Only the enable bit is taken from the image. The resolved bits describe run-time state and
  // must start clear, or Render would use atomics nobody has supplied.
  m_flags = h->m_flags & kRenderEnabled;

  m_numGeometryGUIDs = h->m_numZoneGeometryGUIDs;
  if (m_numGeometryGUIDs != 0) {
    m_geometryGUIDs = image.At<unsigned char>(h->m_pZoneGeometryGUIDs, std::size_t{16} * m_numGeometryGUIDs);
    // Ids are 16 bytes, so a 100-byte image can hold 6 at most. Comparing the count with size / 16
    // also catches a product that wrapped where size_t has 32 bits.
    if (m_geometryGUIDs == nullptr || h->m_pZoneGeometryGUIDs == 0 || m_numGeometryGUIDs > size / 16) {
      Fail(error, errorSize, "%u geometry ids lie outside the image", m_numGeometryGUIDs);
      return false;
    }
  }

  // Tables first, so that the nodes' list indices can be checked.
  m_numWorldAtomics = h->m_numWorldAtomics;
  const std::uint32_t numMeshes = h->m_numWorldMaterialMeshes;
  const std::uint32_t numLights = h->m_numWorldLights;
  if (m_numWorldAtomics != 0) {
    const auto* atomics = Records<F::WorldAtomic>(image, h->m_pWorldAtomicTable, m_numWorldAtomics);
    if (atomics == nullptr || h->m_pWorldAtomicTable == 0) {
      Fail(error, errorSize, "world-atomic table is misaligned or lies outside the image");
      return false;
    }
    // The image's own bit vector is just checked for bounds; the walk works on a zeroed host copy
    // allocated below.
    if (h->m_pWorldAtomicBitVector != 0 &&
        image.At<unsigned char>(h->m_pWorldAtomicBitVector, (2 * m_numWorldAtomics + 7) / 8) == nullptr) {
      Fail(error, errorSize, "world-atomic bit vector lies outside the image");
      return false;
    }
    m_worldAtomics = new (std::nothrow) WorldAtomic[m_numWorldAtomics];
    // Two bits per atomic, visible and tested, rounded up to whole bytes: 5 atomics need 10 bits,
    // so (10 + 7) / 8 = 2 bytes. The trailing parentheses zero them.
    m_worldAtomicBits = new (std::nothrow) std::uint8_t[(2 * m_numWorldAtomics + 7) / 8]();
    if (m_worldAtomics == nullptr || m_worldAtomicBits == nullptr) {
      Fail(error, errorSize, "no memory for world atomics");
      return false;
    }
    for (std::uint32_t i = 0; i < m_numWorldAtomics; ++i) {
      WorldAtomic& a = m_worldAtomics[i];
      for (int c = 0; c < 3; ++c) {
        a.box.m_min[c] = atomics[i].m_min[c];
        a.box.m_max[c] = atomics[i].m_max[c];
      }
      a.box.m_min[3] = 1.0f;
      a.box.m_max[3] = 1.0f;
      a.meshIdx = atomics[i].meshIdx;
      a.nMeshes = atomics[i].nMeshes;
    }
  }
  m_numWorldAtomicLists = h->m_numWorldAtomicIndexLists;
  if (!ReadIndexLists(image, h->m_pWorldAtomicIndexListTable, m_numWorldAtomicLists, h->m_pWorldAtomicIndices,
                      h->m_numWorldAtomicIndices, m_numWorldAtomics, m_worldAtomicLists, "world-atomic", error,
                      errorSize)) {
    return false;
  }
  // The mesh boxes are checked but not kept; their count serves as the limit for the material-mesh
  // indices.
  if (numMeshes != 0 && (h->m_pWorldMaterialMeshTable == 0 ||
                         Records<F::Box>(image, h->m_pWorldMaterialMeshTable, numMeshes) == nullptr)) {
    Fail(error, errorSize, "material-mesh table is misaligned or lies outside the image");
    return false;
  }
  m_numMaterialMeshLists = h->m_numWorldMaterialMeshIndexLists;
  if (!ReadIndexLists(image, h->m_pWorldMaterialMeshIndexListTable, m_numMaterialMeshLists,
                      h->m_pWorldMaterialMeshIndices, h->m_numWorldMaterialMeshIndices, numMeshes, m_materialMeshLists,
                      "material-mesh", error, errorSize)) {
    return false;
  }
  m_numWorldLights = numLights;
  if (numLights != 0) {
    const auto* lights = Records<F::WorldLight>(image, h->m_pWorldLightTable, numLights);
    if (lights == nullptr || h->m_pWorldLightTable == 0) {
      Fail(error, errorSize, "world-light table is misaligned or lies outside the image");
      return false;
    }
    m_worldLights = new (std::nothrow) WorldLight[numLights];
    m_worldLightBits = new (std::nothrow) std::uint8_t[(numLights + 7) / 8]();
    if (m_worldLights == nullptr || m_worldLightBits == nullptr) {
      Fail(error, errorSize, "no memory for world lights");
      return false;
    }
    for (std::uint32_t i = 0; i < numLights; ++i) {
      std::uint32_t w[4];
      for (int k = 0; k < 4; ++k) {
        const unsigned char* p = lights[i].guid + 4 * k;
        // Assembled with the first byte highest, whatever the host's byte order: 12 34 56 78
        // becomes 0x12345678.
        w[k] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
      }
      m_worldLights[i].guid = guid128_t(w[0], w[1], w[2], w[3]);
    }
    // Lights already made take their references now; the others when first asked for.
    ResolveWorldLightGUIDs();
    m_numWorldLightLists = h->m_numWorldLightIndexLists;
    if (!ReadIndexLists(image, h->m_pWorldLightIndexListTable, m_numWorldLightLists, h->m_pWorldLightIndices,
                        h->m_numWorldLightIndices, numLights, m_worldLightLists, "world-light", error, errorSize)) {
      return false;
    }
  }

  // Optional. The two arrays remain in the image. GetOccluderList does not read this set directly
  // but the pointer given to SetOccluderListSet.
  if (h->m_pOccluderListSet != 0) {
    const auto* set = Records<F::OccluderListSet>(image, h->m_pOccluderListSet);
    if (set == nullptr) {
      Fail(error, errorSize, "occluder list set is misaligned or lies outside the image");
      return false;
    }
    m_occluderListSet.combinedOccluderListSize = set->combinedOccluderListSize;
    m_occluderListSet.numOccluderGuids = set->numOccluderGuids;
    m_occluderListSet.combinedOccluderList = nullptr;
    m_occluderListSet.occluderGuids = nullptr;
    if (set->m_pCombinedOccluderList != 0) {
      m_occluderListSet.combinedOccluderList =
          image.At<std::uint8_t>(set->m_pCombinedOccluderList, m_occluderListSet.combinedOccluderListSize);
      if (m_occluderListSet.combinedOccluderList == nullptr) {
        Fail(error, errorSize, "combined occluder list lies outside the image");
        return false;
      }
    }
    if (set->m_pOccluderGuids != 0) {
      m_occluderListSet.occluderGuids =
          image.At<unsigned char>(set->m_pOccluderGuids, std::size_t{4} * m_occluderListSet.numOccluderGuids);
      if (m_occluderListSet.occluderGuids == nullptr) {
        Fail(error, errorSize, "occluder ids lie outside the image");
        return false;
      }
    }
    m_hasOccluderListSet = true;
  }

  // Nodes: every link inside the node array on a node boundary, every node
  // reached once from the root, parents as the links say.
  m_numNodes = h->m_numKdNodes;
  // The root is the first element of the node array, so its offset is also the base for all child
  // and parent offsets.
  const std::uint32_t rootOffset = h->m_pRoot;
  const auto* nodes = Records<F::Node>(image, rootOffset, m_numNodes);
  if (m_numNodes == 0 || rootOffset == 0 || nodes == nullptr) {
    Fail(error, errorSize, "node array (%u nodes at 0x%X) is empty, misaligned or lies outside the image",
         m_numNodes, rootOffset);
    return false;
  }
  m_nodes = new (std::nothrow) KdNode[m_numNodes];
  auto* reached = new (std::nothrow) std::uint8_t[m_numNodes]();
  // One slot per node is enough, because a node is pushed once, when it is first reached.
  auto* pending = new (std::nothrow) std::uint32_t[m_numNodes];
  if (m_nodes == nullptr || reached == nullptr || pending == nullptr) {
    delete[] reached;
    delete[] pending;
    Fail(error, errorSize, "no memory for %u nodes", m_numNodes);
    return false;
  }
  // Converts an image offset to an array index: the base plus three node sizes gives 3. Offset 0
  // fails, as the base is known to be nonzero.
  auto nodeIndex = [&](std::uint32_t offset, std::uint32_t& index) {
    if (offset < rootOffset || (offset - rootOffset) % sizeof(F::Node) != 0) return false;
    index = (offset - rootOffset) / static_cast<std::uint32_t>(sizeof(F::Node));
    return index < m_numNodes;
  };
  bool ok = true;
  // Code that climbs the tree stops where the parent is null, which must be the case at the root.
  if (nodes[0].m_pParent != 0) {
    Fail(error, errorSize, "the root names a parent");
    ok = false;
  }
  std::uint32_t top = 0;
  pending[top++] = 0;
  reached[0] = 1;
  while (ok && top > 0) {
    const std::uint32_t i = pending[--top];
    const F::Node& in = nodes[i];
    KdNode& node = m_nodes[i];
    ReadBox(in.m_extents, node.m_extents);
    node.m_worldAtomicListIndex = in.m_worldAtomicListIndex;
    node.m_worldMaterialMeshListIndex = in.m_worldMaterialMeshListIndex;
    node.m_worldLightListIndex = in.m_worldLightListIndex;
    node.m_occluderListIndex = in.m_occluderListIndex;
    if (!ListIndexOk(node.m_worldAtomicListIndex, m_numWorldAtomicLists) ||
        !ListIndexOk(node.m_worldMaterialMeshListIndex, m_numMaterialMeshLists) ||
        !ListIndexOk(node.m_worldLightListIndex, m_numWorldLightLists)) {
      Fail(error, errorSize, "node %u names an index list that does not exist", i);
      ok = false;
      break;
    }
    const std::uint32_t back = in.m_pBack;
    const std::uint32_t front = in.m_pFront;
    // A front offset of 0 marks a leaf. An interior node must have both children, since the walks
    // push both without checking for null.
    if (front == 0) {
      if (back != 0) {
        Fail(error, errorSize, "leaf %u names a back child", i);
        ok = false;
        break;
      }
      node.m_pParentTree = this;
      continue;
    }
    std::uint32_t b = 0;
    std::uint32_t f = 0;
    if (!nodeIndex(back, b) || !nodeIndex(front, f)) {
      Fail(error, errorSize, "node %u links outside the node array (0x%X, 0x%X)", i, back, front);
      ok = false;
      break;
    }
    // Without this check a cycle would keep the walk going, and a shared child would be pushed
    // twice.
    if (reached[b] || reached[f] || b == f) {
      Fail(error, errorSize, "node %u links a node reached before (a cycle or a shared child)", i);
      ok = false;
      break;
    }
    for (std::uint32_t c : {b, f}) {
      std::uint32_t parent = 0;
      if (!nodeIndex(nodes[c].m_pParent, parent) || parent != i) {
        Fail(error, errorSize, "node %u does not name node %u as its parent", c, i);
        // The break leaves just the inner loop; ok is what ends the outer walk.
        ok = false;
        break;
      }
      reached[c] = 1;
      m_nodes[c].m_pParent = &node;
      pending[top++] = c;
    }
    node.m_pBack = &m_nodes[b];
    node.m_pFront = &m_nodes[f];
  }
  // Freed on success and failure alike, which is why the loop records errors in ok instead of
  // returning.
  delete[] reached;
  delete[] pending;
  if (!ok) return false;
  m_pCachedOccluderListNode = m_nodes;
  return true;
}

// Frees the leaves' entries but does not touch the links held by objects, so Release must run
// first if objects are still linked.
KdTree::~KdTree() {
  // A tree refused or dropped after its lights resolved gives their references back.
  if (m_worldLights != nullptr && m_worldLightBits != nullptr) ReleaseWorldLights();
  if (m_nodes != nullptr) {
    for (std::uint32_t i = 0; i < m_numNodes; ++i) m_nodes[i].FreeObjList();
  }
  delete[] m_nodes;
  delete[] m_worldAtomics;
  delete[] m_worldAtomicBits;
  delete[] m_worldAtomicLists;
  delete[] m_materialMeshLists;
  delete[] m_worldLights;
  delete[] m_worldLightBits;
  delete[] m_worldLightLists;
}

// Decoded from the image on each call, first byte highest. An index past the end gives a default
// id.
guid128_t KdTree::GetZoneGeometryGUID(std::uint32_t i) const {
  if (i >= m_numGeometryGUIDs) return guid128_t();
  std::uint32_t w[4];
  for (int k = 0; k < 4; ++k) {
    const unsigned char* p = m_geometryGUIDs + 16 * i + 4 * k;
    w[k] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  return guid128_t(w[0], w[1], w[2], w[3]);
}

// Changes the flag alone. Render does not read it, so disabling a tree does not by itself stop a
// direct call to Render.
void KdTree::Enable(bool enable) {
  if (enable) {
    m_flags |= kRenderEnabled;
  } else {
    m_flags &= ~kRenderEnabled;
  }
}

// Null for -1 or an index past the end; MarkForRender takes null as "no atomics in this leaf".
const ZoneIndexList* KdTree::GetWorldAtomicIndexList(std::int32_t index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= m_numWorldAtomicLists) return nullptr;
  return &m_worldAtomicLists[index];
}

const ZoneIndexList* KdTree::GetWorldLightIndexList(std::int32_t index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= m_numWorldLightLists) return nullptr;
  return &m_worldLightLists[index];
}

// Atomic i owns bits 2i (visible) and 2i + 1 (tested). For atomic 3 a visible mark sets 0xC0 in
// byte 0, a hidden one 0x80. Marks are not taken back here; Render clears them all at its start.
void KdTree::MarkWorldAtomic(std::uint32_t i, bool visible) {
  if (visible) SetBit(m_worldAtomicBits, 2 * i);
  SetBit(m_worldAtomicBits, 2 * i + 1);
}

// Atomics are matched to the table by position, so the caller must pass them in table order.
// Missing ones become null and are skipped when drawing; extra ones are ignored. No references are
// taken.
void KdTree::ResolveWorldAtomics(ZpAtomic* const* atomics, std::uint32_t count, void* meshEntity) {
  for (std::uint32_t i = 0; i < m_numWorldAtomics; ++i) {
    m_worldAtomics[i].pAtomic = i < count ? atomics[i] : nullptr;
  }
  m_pZoneMeshEntity = meshEntity;
  m_flags |= kWorldAtomicsResolved;
}

// Must run before the atomics are destroyed, as the tree holds plain pointers to them.
void KdTree::ReleaseWorldAtomics() {
  for (std::uint32_t i = 0; i < m_numWorldAtomics; ++i) m_worldAtomics[i].pAtomic = nullptr;
  m_pZoneMeshEntity = nullptr;
  m_flags &= ~kWorldAtomicsResolved;
}

// Borrows the set. The cached leaf goes back to the root, so the next lookup starts from the top.
void KdTree::SetOccluderListSet(const OccluderListSet* set) {
  m_pOccluderListSet = set;
  m_pCachedOccluderListNode = m_nodes;
}

// ---------------------------------------------------------------------------
// Objects

bool KdTree::LinkObj(SceneObj* obj) {
  // Enters the object in each leaf its sphere touches, using the sphere as it is now; an object
  // that moves has to be unlinked and linked again. False means no leaf took it, for instance
  // because it lies outside the root's box.
  const ZwSphere& sphere = obj->m_worldBoundingSphere;
  KdNode* stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top++] = m_nodes;
  bool linked = false;
  while (top > 0) {
    KdNode* node = stack[--top];
    if (Primitives::Intersect(node->m_extents, sphere) == ITR_OUTSIDE) continue;
    if (node->IsLeaf()) {
      // The call must stay on the left of the ||. The other way round, the first success would
      // keep the object out of all further leaves.
      linked = node->LinkObj(obj) || linked;
      continue;
    }
    if (top + 2 > kTraversalStackSize) {
      Report().Print("ZoneTree: the tree is deeper than the %u-entry link stack; a branch is skipped\n",
                     kTraversalStackSize);
      continue;
    }
    stack[top++] = node->m_pFront;
    stack[top++] = node->m_pBack;
  }
  return linked;
}

void KdTree::Release() {
  SceneManager* manager = SceneManager::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_numNodes; ++i) {
    KdNode& leaf = m_nodes[i];
    for (SceneObjListNode* n = leaf.m_pDynamicObjList; n != nullptr; n = n->next) {
      SceneObj* obj = n->obj;
      // Asked once for each leaf entry, before the link is removed, even while the object is still
      // linked elsewhere.
      const bool orphan = obj->m_pObjInterface != nullptr && obj->m_pObjInterface->OnZoneOrphan();
      for (SceneNodeLink** p = &obj->m_pSceneNodeLinks; *p != nullptr; p = &(*p)->next) {
        if ((*p)->node == &leaf) {
          SceneNodeLink* gone = *p;
          *p = gone->next;
          delete gone;
          break;
        }
      }
      // The object is handed over when its last link goes. If it sits in three leaves of this tree
      // and in no other, the first two passes leave links behind and the third deposits it.
      if (orphan && obj->m_pSceneNodeLinks == nullptr && manager != nullptr) manager->DepositIntoHoldingArea(obj);
    }
    leaf.FreeObjList();
  }
}

// ---------------------------------------------------------------------------
// Lights and occluders

void KdTree::ResolveWorldLightGUIDs() {
  // Can be called repeatedly: a light's bit records that its reference is held, so it is not taken
  // twice. A light that cannot be found keeps the resolved flag clear, and the next lookup tries
  // again.
  LightingManager* lighting = LightingManager::GetSingletonPtr();
  bool all = true;
  for (std::uint32_t i = 0; i < m_numWorldLights; ++i) {
    if (GetBit(m_worldLightBits, i)) continue;
    Modules::TULMLight* light = lighting != nullptr ? lighting->FindTULMLightByGuid(m_worldLights[i].guid) : nullptr;
    if (light == nullptr) {
      all = false;
      continue;
    }
    light->AddRef();
    m_worldLights[i].pLight = light->GetLight();
    SetBit(m_worldLightBits, i);
  }
  if (all) m_flags |= kWorldLightsResolved;
}

// Finds each light again by id, because the table keeps the result of GetLight and not the object
// the reference was taken on. With no lighting manager left, the entries are cleared without a
// release.
void KdTree::ReleaseWorldLights() {
  LightingManager* lighting = LightingManager::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_numWorldLights; ++i) {
    if (!GetBit(m_worldLightBits, i)) continue;
    if (lighting != nullptr) {
      if (Modules::TULMLight* light = lighting->FindTULMLightByGuid(m_worldLights[i].guid)) light->Release();
    }
    m_worldLights[i].pLight = nullptr;
    ClearBit(m_worldLightBits, i);
  }
  m_flags &= ~kWorldLightsResolved;
}

// On success the table may still contain lights that were not found, so entries have to be checked
// for a light before use.
bool KdTree::GetWorldLightsFromNode(KdNode* node, const WorldLight*& table, const ZoneIndexList*& list) {
  if (node == nullptr || node->m_worldLightListIndex == -1) return false;
  if ((m_flags & kWorldLightsResolved) == 0) ResolveWorldLightGUIDs();
  table = m_worldLights;
  list = GetWorldLightIndexList(node->m_worldLightListIndex);
  return list != nullptr;
}

bool KdTree::GetWorldLights(const ZwV3d& pos, const WorldLight*& table, const ZoneIndexList*& list) {
  // Each level leaves one sibling waiting, so an interior node at level n finds n entries and
  // needs two more. With 35 slots, nodes down to level 33 can be split, counting the root as 0.
  constexpr std::uint32_t kStack = 35;
  KdNode* stack[kStack];
  std::uint32_t top = 0;
  stack[top++] = m_nodes;
  while (top > 0) {
    KdNode* node = stack[--top];
    if (!node->m_extents.Contains(pos)) continue;
    // The first leaf containing the point ends the search, even when it has no light list. The
    // back child is popped first, so it wins where both boxes contain the point.
    if (node->IsLeaf()) return GetWorldLightsFromNode(node, table, list);
    if (top + 2 > kStack) {
      Report().Print("ZoneTree: the tree is deeper than the light-search stack; a branch is skipped\n");
      continue;
    }
    stack[top++] = node->m_pFront;
    stack[top++] = node->m_pBack;
  }
  return false;
}

bool KdTree::GetOccluderList(const ZwV3d& pos, const OccluderListSet*& set, std::int32_t& index, KdNode*& leaf) {
  // Starts at the leaf found last time and climbs to the nearest ancestor containing the point,
  // which saves most of the descent when successive points lie close together.
  KdNode* node = m_pCachedOccluderListNode != nullptr ? m_pCachedOccluderListNode : m_nodes;
  while (!node->m_extents.Contains(pos) && node->m_pParent != nullptr) node = node->m_pParent;
  KdNode* stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top++] = node;
  while (top > 0) {
    KdNode* n = stack[--top];
    if (!n->m_extents.Contains(pos)) continue;
    if (n->IsLeaf()) {
      // True means a leaf was found, not that it has occluders: the set may be null and the index
      // is passed on as stored.
      set = m_pOccluderListSet;
      index = n->m_occluderListIndex;
      leaf = n;
      m_pCachedOccluderListNode = n;
      return true;
    }
    if (top + 2 > kTraversalStackSize) {
      Report().Print("ZoneTree: the tree is deeper than the occluder-search stack; a branch is skipped\n");
      continue;
    }
    stack[top++] = n->m_pFront;
    stack[top++] = n->m_pBack;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Drawing

void KdTree::Render(const ClipFrustum& frustum, std::uint32_t planeMask, std::uint32_t occluderMask,
                    const std::uint32_t* planeMasks) {
  // Runs in three stages: reset the marks, walk the tree to collect, then draw. planeMasks must
  // supply a full set of words, one for each occluder slot, as the whole array is copied.
  const bool resolved = (m_flags & kWorldAtomicsResolved) != 0;
  if (resolved) {
    if (m_worldAtomicBits != nullptr) std::memset(m_worldAtomicBits, 0, (2 * m_numWorldAtomics + 7) / 8);
    for (std::uint32_t i = 0; i < m_numWorldAtomics; ++i) {
      ZpAtomic* a = m_worldAtomics[i].pAtomic;
      if (a != nullptr && !HasRenderFlag(a)) {
        // Marked as tested but not visible, so the leaves pass over an atomic whose render flag is
        // off. This has to follow the clearing above.
        SetBit(m_worldAtomicBits, 2 * i + 1);
      }
    }
  }
  g_sceneObjCount = 0;

  KdTraversalEntry stack[kTraversalStackSize];
  std::uint32_t top = 0;
  stack[top].node = m_nodes;
  stack[top].planeMask = planeMask;
  stack[top].occluderMask = occluderMask;
  std::memcpy(stack[top].planeMasks, planeMasks, sizeof stack[top].planeMasks);
  ++top;
  bool reported = false;
  while (top > 0) {
    // Taken by value: the narrowed masks are handed to both children, and pushing the first child
    // overwrites this slot.
    KdTraversalEntry e = stack[--top];
    KdNode* node = static_cast<KdNode*>(const_cast<void*>(e.node));
    if (!ClipAgainstView(frustum, e.planeMask, node->m_extents)) continue;
    // A mask of 0 means no occluder can still hide anything in this subtree, so the test is
    // skipped.
    if (e.occluderMask != 0 && Occlusion::IsWorldTreeNodeOccluded(e.occluderMask, e.planeMasks, node->m_extents)) {
      continue;
    }
    if (node->IsLeaf()) {
      // Hands the leaf's remaining occluders to IsConvexShapeOccluded, which MarkForRender calls
      // for the contents.
      g_occlusionParams.occluderMask = e.occluderMask;
      MarkForRender(*node, frustum, e.planeMask, resolved ? this : nullptr,
                    resolved ? GetWorldAtomicIndexList(node->m_worldAtomicListIndex) : nullptr);
      continue;
    }
    if (top + 2 > kTraversalStackSize) {
      if (!reported) Report().Print("ZoneTree: the tree is deeper than the %u-entry walk stack; a branch is skipped\n",
                                    kTraversalStackSize);
      reported = true;
      continue;
    }
    e.node = node->m_pFront;
    stack[top++] = e;
    e.node = node->m_pBack;
    stack[top++] = e;
  }

  // Objects are drawn once the walk is complete, and before the world atomics.
  for (std::uint32_t i = 0; i < g_sceneObjCount; ++i) {
    SceneObj* obj = g_SceneObjsMarkedForRendering[i];
    if (obj->m_pObjInterface != nullptr) obj->m_pObjInterface->OnRender();
  }
  g_sceneObjCount = 0;

  if (resolved) {
    // Drawn from the table and not from the leaves, so an atomic listed in several leaves is drawn
    // once.
    for (std::uint32_t i = 0; i < m_numWorldAtomics; ++i) {
      if (IsWorldAtomicVisible(i) && m_worldAtomics[i].pAtomic != nullptr) RenderAtomic(m_worldAtomics[i].pAtomic);
    }
  }
}

}  // namespace TULM

/*
 * Handles whole clumps on behalf of the game: taking them out of the frame hierarchy before
 * destruction, drawing them, and finding, assigning or cloning the animation hierarchy kept on one
 * of their frames. The functions keep no state between calls apart from the open flag, and they
 * accept a null clump.
 */
#include "framework/core/clump_helper.h"

#include "engine/core/frame.h"
#include "engine/core/skin.h"
#include "framework/core/graphics/mesh_plugin.h"

namespace PXD::ClumpHelper {
namespace {
bool opened = false;
}  // namespace

void Open() { opened = true; }

bool IsOpen() { return opened; }

void Destroy(ZpClump* clump) {
  if (clump == nullptr) return;
  if (ZwFrame* frame = ZpClumpGetFrame(clump); frame != nullptr && ZwFrameGetParent(frame) != nullptr) {
    // Detached first, since the parent would otherwise keep a link to a frame that is destroyed
    // with the clump.
    ZwFrameRemoveChild(frame);
  }
  // A mesh image's own clump goes with its image.
  const TULM::Framework::MeshPluginClumpData* data = TULM::Framework::MeshPlugin_GetClumpData(clump);
  if (data != nullptr && (data->uiFlags & TULM::Framework::MESHCLUMP_IN_IMAGE) != 0) return;
  ZpClumpDestroy(clump);
}

ZpClump* RenderAllAtomics(ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  bool failed = false;
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        if ((ZpAtomicGetFlags(atomic) & zpATOMICRENDER) == 0) return atomic;
        if (ZwFrame* frame = ZpAtomicGetFrame(atomic)) ZwFrameGetLTM(frame);
        // A failure is only noted in the flag; the atomic is still returned so that the walk goes
        // on to the rest.
        if (ZpAtomicGetRenderCallBack(atomic)(atomic) == nullptr) *static_cast<bool*>(data) = true;
        return atomic;
      },
      &failed);
  return failed ? nullptr : clump;
}

}  // namespace PXD::ClumpHelper

namespace PXD {

ZpHAnimHierarchy* FindHAnimHierarchy(ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  ZwFrame* const root = ZpClumpGetFrame(clump);
  // Pre-order walk over child and sibling links, climbing back through the
  // parents, so that deep hierarchies need no stack.
  for (ZwFrame* frame = root; frame != nullptr;) {
    if (ZpHAnimHierarchy* hierarchy = ZpHAnimFrameGetHierarchy(frame)) return hierarchy;
    if (frame->child != nullptr) {
      frame = frame->child;
      continue;
    }
    while (frame != root && frame->next == nullptr) frame = ZwFrameGetParent(frame);
    // Being back at the root means the whole tree has been visited. The root's own siblings are
    // never entered, because they lie outside this clump.
    frame = frame == root ? nullptr : frame->next;
  }
  return nullptr;
}

void AttachHAnimHierarchy(ZpClump* clump, ZpHAnimHierarchy* hierarchy) {
  if (clump == nullptr) return;
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        if (ZpSkinGeometryGetSkin(ZpAtomicGetGeometry(atomic)) != nullptr) {
          ZpSkinAtomicSetHAnimHierarchy(atomic, static_cast<ZpHAnimHierarchy*>(data));
        }
        return atomic;
      },
      hierarchy);
}

ZpClump* FullClumpClone(ZpClump* clump) {
  if (clump == nullptr) return nullptr;
  ZpHAnimHierarchy* hierarchy = FindHAnimHierarchy(clump);
  // Only the one bit is saved, so OR-ing it back later restores a set flag and does nothing for a
  // clear one. That happens whether or not the clone succeeds, leaving the source unchanged.
  const std::int32_t shared = hierarchy != nullptr ? hierarchy->flags & zpHANIMHIERARCHYSHAREDNODETABLE : 0;
  if (hierarchy != nullptr) hierarchy->flags &= ~zpHANIMHIERARCHYSHAREDNODETABLE;
  ZpClump* clone = ZpClumpClone(clump);
  if (hierarchy != nullptr) hierarchy->flags |= shared;
  return clone;
}

}  // namespace PXD

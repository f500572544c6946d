#pragma once
// Clumps with the game's conventions: destruction that first takes the clump
// out of its parent's hierarchy, drawing of the flagged atomics, and the
// animation-hierarchy helpers of skinned models.
#include "engine/core/clump.h"
#include "engine/core/hanim.h"

namespace PXD::ClumpHelper {

void Open();
bool IsOpen();

// Detaches the clump's frame from its parent, then destroys the clump with
// its atomics, lights, cameras and frame hierarchy; a mesh image's own clump
// is only detached (its image destroys it). A null clump is ignored.
void Destroy(ZpClump* clump);

// Draws every atomic carrying the render flag, its frame's world matrix
// brought up to date first; null when a render callback failed (the other
// atomics are still drawn).
ZpClump* RenderAllAtomics(ZpClump* clump);

}  // namespace PXD::ClumpHelper

namespace PXD {

// The first frame of the clump's hierarchy, depth first from its root frame,
// that carries an animation hierarchy; null without a frame or hierarchy.
ZpHAnimHierarchy* FindHAnimHierarchy(ZpClump* clump);

// Gives the hierarchy to every atomic of the clump whose geometry is skinned.
void AttachHAnimHierarchy(ZpClump* clump, ZpHAnimHierarchy* hierarchy);

// A clone of the clump in which the animation hierarchy is copied with its
// own node table: the shared-node-table flag is cleared during the clone and
// restored afterwards. Null for a null clump or when cloning fails.
ZpClump* FullClumpClone(ZpClump* clump);

}  // namespace PXD

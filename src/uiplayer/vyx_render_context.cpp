/*
 * Keeps the current matrix and colour transform for drawing, with fixed-depth stacks to save and
 * restore them, and a separate clip stack on the heap. A caller pushes, appends its own transform,
 * draws and pops; append calls pass the combined result to the platform callback when one is set.
 * The context is one shared object, so pushes and pops must balance.
 */
#include "uiplayer/vyx_render_context.h"

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

namespace {
VyxRenderingContext sContext;

VyxMatrix* spClipStack = nullptr;
int snClipStackSize = 0;
int snClipStack = 0;
}  // namespace

VyxRenderingContext* gpRenderingContext = &sContext;

// The shift runs 24, 16, 8, 0, so index 0 takes the top byte; a byte of 0x80 becomes 128 / 255,
// about 0.502.
VyxCXForm VyxUnpackCXForm(const VyxnCXForm& packed) {
  VyxCXForm out;
  for (int i = 0; i < 4; ++i) {
    const int shift = 24 - 8 * i;
    out.scale[i] = static_cast<float>((packed.nScale >> shift) & 0xFFu) / 255.0f;
    out.translate[i] = static_cast<float>((packed.nBias >> shift) & 0xFFu) / 255.0f;
  }
  return out;
}

void multMatrix(const VyxMatrix& A, const VyxMatrix& B, VyxMatrix* out) {
  // Built in a local because appendVertexMatrix passes the same matrix as input and output.
  VyxMatrix r;
  r.a = B.a * A.a + B.b * A.c;
  r.b = B.a * A.b + B.b * A.d;
  r.c = B.c * A.a + B.d * A.c;
  r.d = B.c * A.b + B.d * A.d;
  r.tx = B.tx * A.a + B.ty * A.c + A.tx;
  r.ty = B.tx * A.b + B.ty * A.d + A.ty;
  *out = r;
}

bool VyxRenderingContext::pushColourTransform() {
  if (nCXFormStack >= kStackDepth) return false;
  aCXFormStack[nCXFormStack++] = curCXForm;
  return true;
}

void VyxRenderingContext::popColourTransform() {
  if (nCXFormStack > 0) curCXForm = aCXFormStack[--nCXFormStack];
}

void VyxRenderingContext::appendColourTransform(const VyxCXForm& cx) {
  for (int i = 0; i < 4; ++i) {
    curCXForm.scale[i] *= cx.scale[i];
    curCXForm.translate[i] += cx.translate[i];
  }
  if (gVyxFuncs.pfnSetColourTransform != nullptr) gVyxFuncs.pfnSetColourTransform(&curCXForm);
}

bool VyxRenderingContext::pushVertexMatrix() {
  if (nVertexMatrixStack >= kStackDepth) return false;
  aVertexMatrixStack[nVertexMatrixStack++] = curVertexMatrix;
  return true;
}

void VyxRenderingContext::popVertexMatrix() {
  if (nVertexMatrixStack > 0) curVertexMatrix = aVertexMatrixStack[--nVertexMatrixStack];
  // Restoring has to reach the platform too, or later drawing would keep the child's matrix.
  if (gVyxFuncs.pfnSetVertexMatrix != nullptr) gVyxFuncs.pfnSetVertexMatrix(&curVertexMatrix);
}

void VyxRenderingContext::appendVertexMatrix(const VyxMatrix& m) {
  // The new matrix applies to a point first and the current one after it, so m is relative to the
  // parent.
  multMatrix(curVertexMatrix, m, &curVertexMatrix);
  if (gVyxFuncs.pfnSetVertexMatrix != nullptr) gVyxFuncs.pfnSetVertexMatrix(&curVertexMatrix);
}

// All four corners are needed because rotation can make any of them the extreme: a quarter turn
// (a=0, b=1, c=-1, d=0) takes 0..10 by 0..20 to -20..0 by 0..10. The default rect is inverted, so
// the first point sets every side.
void VyxRenderingContext::expandBoundingRect(VyxRect* rect, const VyxRect& local) const {
  const float xs[2] = {local.fLeft, local.fRight};
  const float ys[2] = {local.fTop, local.fBottom};
  const VyxMatrix& m = curVertexMatrix;
  for (float x : xs) {
    for (float y : ys) {
      const float px = m.tx + m.a * x + m.c * y;
      const float py = m.ty + m.b * x + m.d * y;
      if (px < rect->fLeft) rect->fLeft = px;
      if (py < rect->fTop) rect->fTop = py;
      if (px > rect->fRight) rect->fRight = px;
      if (py > rect->fBottom) rect->fBottom = py;
    }
  }
}

// Changes only the stored state; no callback is made here.
void VyxRenderingContext::Reset() {
  curCXForm = VyxCXForm();
  curVertexMatrix = VyxMatrix();
  nCXFormStack = 0;
  nVertexMatrixStack = 0;
}

namespace VyxMath {

void ClipStackInit(int entries) {
  ClipStackShutdown();
  if (entries <= 0) return;
  spClipStack = static_cast<VyxMatrix*>(VyxNonGCAllocSaveSize(sizeof(VyxMatrix) * static_cast<unsigned>(entries)));
  if (spClipStack == nullptr) return;
  // Set only once the memory is there, so after a failure the size stays 0 and each push returns
  // false.
  snClipStackSize = entries;
  snClipStack = 0;
}

void ClipStackShutdown() {
  VyxNonGCFreeSavedSize(spClipStack);
  spClipStack = nullptr;
  snClipStackSize = 0;
  snClipStack = 0;
}

// Pop only after a push that returned true; otherwise an outer entry is removed.
bool ClipStackPushUnit() {
  if (snClipStack >= snClipStackSize) return false;
  spClipStack[snClipStack++] = VyxMatrix();
  return true;
}

void ClipStackPop() {
  if (snClipStack > 0) --snClipStack;
}

int ClipStackCount() { return snClipStack; }

}  // namespace VyxMath

}  // namespace TULM::Vyx

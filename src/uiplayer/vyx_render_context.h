#pragma once
// Geometry records of character instances and the rendering context that
// display lists draw through: the current vertex matrix and colour
// transform with two bounded stacks, every change reported to the platform.
// Bounds queries use the same context.
#include <cstdint>

namespace TULM::Vyx {

// A point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty), stage pixels.
struct VyxMatrix {
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
};

// Components alpha, red, green, blue; a channel c becomes c*scale + translate.
struct VyxCXForm {
  float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float translate[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The packed form of the movie image: bytes alpha, red, green, blue from the
// most significant down, each byte / 255.
struct VyxnCXForm {
  std::uint32_t nScale = 0xFFFFFFFFu;
  std::uint32_t nBias = 0;
};
VyxCXForm VyxUnpackCXForm(const VyxnCXForm& packed);

struct VyxRect {
  float fLeft = 1000000000.0f, fTop = 1000000000.0f, fRight = -1000000000.0f, fBottom = -1000000000.0f;
};

// out = A*B (B applied first); out may alias A or B.
void multMatrix(const VyxMatrix& A, const VyxMatrix& B, VyxMatrix* out);

class VyxRenderingContext {
 public:
  static constexpr int kStackDepth = 16;

  // Pushes return false when the stack is full: the caller then neither
  // appends nor pops, so deeper children draw in their parent's state.
  bool pushColourTransform();
  void popColourTransform();
  void appendColourTransform(const VyxCXForm& cx);
  bool pushVertexMatrix();
  void popVertexMatrix();
  void appendVertexMatrix(const VyxMatrix& m);
  // Grows rect by the four corners of local under the current matrix.
  void expandBoundingRect(VyxRect* rect, const VyxRect& local) const;
  // Back to identity with empty stacks.
  void Reset();

  VyxCXForm curCXForm;
  VyxMatrix curVertexMatrix;
  VyxCXForm aCXFormStack[kStackDepth];
  VyxMatrix aVertexMatrixStack[kStackDepth];
  int nCXFormStack = 0;
  int nVertexMatrixStack = 0;
};

extern VyxRenderingContext* gpRenderingContext;

namespace VyxMath {
// The clip transform stack that each render brackets with a unit entry.
void ClipStackInit(int entries);
void ClipStackShutdown();
bool ClipStackPushUnit();
void ClipStackPop();
int ClipStackCount();
}  // namespace VyxMath

}  // namespace TULM::Vyx

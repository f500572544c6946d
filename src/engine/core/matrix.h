#pragma once
// The engine's affine matrices: four row vectors, a point p maps to
// p.x*right + p.y*up + p.z*at + pos, and the product A*B applies A first.
#include <cstdint>

#include "engine/core/vector.h"

struct ZwFreeList;

struct ZwMatrixTag {
  ZwV3d right;
  std::uint32_t flags;  // carried: products keep the AND of their inputs' words
  ZwV3d up;
  float pad1;
  ZwV3d at;
  float pad2;
  ZwV3d pos;
  float pad3;

  // The game's construction: flags and pads set, the vectors left unset.
  ZwMatrixTag() : flags(0), pad1(0.0f), pad2(0.0f), pad3(1.0f) {}
};

static_assert(sizeof(ZwMatrixTag) == 64, "a matrix is sixteen 32-bit words");

// How a matrix or frame operation combines its transform T with matrix M.
enum ZwOpCombineType : std::int32_t {
  zwCOMBINEREPLACE = 0,    // M = T
  zwCOMBINEPRECONCAT = 1,  // M = T*M (T applied first)
  zwCOMBINEPOSTCONCAT = 2, // M = M*T
};

struct ZwMatrixTolerance {
  float normal;
  float orthogonal;
  float identity;
};

using ZwMatrixMultiplyFn = void (*)(ZwMatrix* out, const ZwMatrix* a, const ZwMatrix* b);

// Matrix module data in the engine instance. The optimisation word and the
// multiply function are stored only.
struct ZwMatrixModule {
  ZwFreeList* matrixFreeList;
  std::uint32_t optimizations;
  ZwMatrixMultiplyFn multiply;
  ZwMatrixTolerance tolerance;
};

enum : std::uint32_t {
  zwMEMHINT_MATRIXFREELIST = 0x4000D,
  zwMEMHINT_MATRIX = 0x3000D,
};

// Identity with flags 0 and pads (0, 0, 1).
void _zwMatrixSetIdentity(ZwMatrix* matrix);

ZwMatrix* ZwMatrixCreate();
std::int32_t ZwMatrixDestroy(ZwMatrix* matrix);

// out = a*b; `out` must differ from both inputs.
ZwMatrix* ZwMatrixMultiply(ZwMatrix* out, const ZwMatrix* a, const ZwMatrix* b);

// Combining operations: null (matrix unchanged, error recorded) for a mode
// outside 0..2.
ZwMatrix* ZwMatrixTranslate(ZwMatrix* matrix, const ZwV3d* translation, std::int32_t mode);
ZwMatrix* ZwMatrixScale(ZwMatrix* matrix, const ZwV3d* scale, std::int32_t mode);
ZwMatrix* ZwMatrixTransform(ZwMatrix* matrix, const ZwMatrix* transform, std::int32_t mode);
ZwMatrix* ZwMatrixRotateOneMinusCosineSine(ZwMatrix* matrix, const ZwV3d* unitAxis, float oneMinusCosine,
                                           float sine, std::int32_t mode);
// `angle` in degrees; returns the matrix even for an invalid mode.
ZwMatrix* ZwMatrixRotate(ZwMatrix* matrix, const ZwV3d* axis, float angle, std::int32_t mode);

// `out` must differ from `in`.
ZwMatrix* ZwMatrixInvert(ZwMatrix* out, const ZwMatrix* in);
// `in` and `out` may be the same matrix.
ZwMatrix* ZwMatrixOrthoNormalize(ZwMatrix* out, const ZwMatrix* in);

ZwMatrix* ZwMatrixOptimize(ZwMatrix* matrix, const ZwMatrixTolerance* tolerance);
ZwMatrix* ZwMatrixUpdate(ZwMatrix* matrix);

// Sum of the squared differences from the identity.
float _zwMatrixIdentityError(const ZwMatrix* matrix);

std::int32_t ZwEngineSetMatrixTolerances(const ZwMatrixTolerance* tolerance);
std::int32_t _zwMatrixSetOptimizations(std::uint32_t optimizations);
std::int32_t _zwMatrixSetMultFn(ZwMatrixMultiplyFn multiply);

// The current instance's matrix module data (tests and tools).
const ZwMatrixModule* _zwMatrixModuleData();

void* _zwMatrixOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwMatrixClose(void* instance, std::int32_t offset, std::int32_t size);

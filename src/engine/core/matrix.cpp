/*
 * Does the engine's affine matrix arithmetic and keeps a pool of matrices for each engine
 * instance. Create and destroy draw on the free list that _zwMatrixOpen builds, so they and the
 * setters need an open engine. A combining operation checks its mode before it writes; translate
 * and scale then edit the rows in place, while transform and the rotations go through Combine,
 * which multiplies into a temporary. ZwMatrixInvert returns a plain copy for a matrix close enough
 * to the identity, judged by the module's identity tolerance.
 */
#include "engine/core/matrix.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"

const std::int32_t zwMATRIXMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwMatrixModule));

namespace {

ZwModuleInfo matrixModule;

constexpr std::int32_t kMatricesPerBlock = 256;
constexpr float kDegreesToRadians = 0.0174533f;
constexpr float kDefaultTolerance = 0.01f;

// Finds the block through the offset that _zwMatrixOpen stores in matrixModule, so it must not be
// used before that call.
ZwMatrixModule* ModuleData() { return static_cast<ZwMatrixModule*>(_zwModuleGlobals(matrixModule)); }

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline ZwV3d Scaled(const ZwV3d& v, float s) { return ZwV3d{v.x * s, v.y * s, v.z * s}; }

// Unit vector by the inverse-square-root table; the zero vector stays zero.
inline ZwV3d Normalized(const ZwV3d& v) { return Scaled(v, _zwInvSqrt(Dot(v, v))); }

// v times the 3x3 part of m (a row vector through the matrix's axes).
inline ZwV3d Rotated(const ZwV3d& v, const ZwMatrix* m) {
  return ZwV3d{v.x * m->right.x + v.y * m->up.x + v.z * m->at.x,
               v.x * m->right.y + v.y * m->up.y + v.z * m->at.y,
               v.x * m->right.z + v.y * m->up.z + v.z * m->at.z};
}

// Callers test this before their first write, which is what leaves the matrix untouched when a
// mode such as 3 is refused.
bool ValidMode(std::int32_t mode) {
  if (mode >= zwCOMBINEREPLACE && mode <= zwCOMBINEPOSTCONCAT) return true;
  _zwErrorRecord(0, _zwerror(E_ZW_INVALIDARGUMENT, "Invalid combination type"));
  return false;
}

// Applies T to M as the mode says (mode already checked).
void Combine(ZwMatrix* matrix, const ZwMatrix* transform, std::int32_t mode) {
  // The product needs a temporary because the destination is also one of its inputs.
  // ZwMatrixMultiply sets the rows and flags but not the pads, so the destination's own pads are
  // put back before the copy. Replace differs: it takes the transform's pads and flags too.
  ZwMatrix result;
  switch (mode) {
    case zwCOMBINEREPLACE:
      std::memcpy(static_cast<void*>(matrix), transform, sizeof(ZwMatrix));
      return;
    case zwCOMBINEPRECONCAT:
      ZwMatrixMultiply(&result, transform, matrix);
      break;
    default:
      ZwMatrixMultiply(&result, matrix, transform);
      break;
  }
  result.pad1 = matrix->pad1;
  result.pad2 = matrix->pad2;
  result.pad3 = matrix->pad3;
  std::memcpy(static_cast<void*>(matrix), &result, sizeof(ZwMatrix));
}

// Adapts ZwMatrixMultiply, which returns a pointer, to the void signature of ZwMatrixMultiplyFn.
void MatrixMultiply(ZwMatrix* out, const ZwMatrix* a, const ZwMatrix* b) { ZwMatrixMultiply(out, a, b); }

// Divides the cofactors by the determinant to invert the 3x3 part. Flags and pads of `out` are not
// written here.
ZwMatrix* MatrixInvertGeneric(ZwMatrix* out, const ZwMatrix* in) {
  const ZwV3d& r = in->right;
  const ZwV3d& u = in->up;
  const ZwV3d& a = in->at;
  // Cofactors of the first column give the determinant.
  const float c00 = u.y * a.z - u.z * a.y;
  const float c10 = u.z * a.x - u.x * a.z;
  const float c20 = u.x * a.y - u.y * a.x;
  float det = r.x * c00 + r.y * c10 + r.z * c20;
  // A determinant of +0 becomes 1, so a singular matrix yields its unscaled cofactors instead of a
  // division by zero.
  if (Bits(det) == 0) det = 1.0f;
  const float recip = 1.0f / det;

  ZwMatrix inv;
  inv.right = ZwV3d{c00 * recip, (r.z * a.y - r.y * a.z) * recip, (r.y * u.z - r.z * u.y) * recip};
  inv.up = ZwV3d{c10 * recip, (r.x * a.z - r.z * a.x) * recip, (r.z * u.x - r.x * u.z) * recip};
  inv.at = ZwV3d{c20 * recip, (r.y * a.x - r.x * a.y) * recip, (r.x * u.y - r.y * u.x) * recip};
  // From q = p*M + pos follows p = q*inv - pos*inv, so the new position is the old one taken
  // through the inverse axes and negated.
  const ZwV3d p = Rotated(in->pos, &inv);

  out->right = inv.right;
  out->up = inv.up;
  out->at = inv.at;
  out->pos = ZwV3d{-p.x, -p.y, -p.z};
  return out;
}

// Works on copies of the axes and position, which is why `out` may be `in`. The three K, S, T
// choices are cyclic orders of right, up and at, so T = K x S gives right-handed axes even from a
// mirrored input.
ZwMatrix* MatrixOrthoNormalize(ZwMatrix* out, const ZwMatrix* in) {
  ZwV3d axes[3] = {in->right, in->up, in->at};
  const ZwV3d pos = in->pos;
  float invLength[3];
  for (int i = 0; i < 3; ++i) {
    const float lengthSq = Dot(axes[i], axes[i]);
    invLength[i] = lengthSq > 0.0f ? _zwInvSqrt(lengthSq) : 0.0f;
    axes[i] = Scaled(axes[i], invLength[i]);
  }
  ZwV3d& right = axes[0];
  ZwV3d& up = axes[1];
  ZwV3d& at = axes[2];

  // K is kept, S is straightened against it, T is rebuilt from both.
  ZwV3d* k;
  ZwV3d* s;
  ZwV3d* t;
  // An axis without length must be T, since T is computed from the other two and its old value is
  // not read.
  if (!(invLength[0] > 0.0f)) {
    k = &up, s = &at, t = &right;
  } else if (!(invLength[1] > 0.0f)) {
    k = &at, s = &right, t = &up;
  } else if (!(invLength[2] > 0.0f)) {
    k = &right, s = &up, t = &at;
  } else {
    // With three usable axes, the pair nearest to perpendicular (smallest absolute dot product)
    // becomes K and S, which keeps the correction small. On a full tie, as with axes already
    // orthogonal, the last branch keeps right and rebuilds at.
    const float d1 = std::fabs(Dot(up, at));
    const float d2 = std::fabs(Dot(at, right));
    const float d3 = std::fabs(Dot(right, up));
    if (d1 < d2 && d1 < d3) {
      k = &up, s = &at, t = &right;
    } else if (d1 < d2) {
      k = &right, s = &up, t = &at;
    } else if (d2 < d3) {
      k = &at, s = &right, t = &up;
    } else {
      k = &right, s = &up, t = &at;
    }
  }
  *t = Normalized(Cross(*k, *s));
  *s = Normalized(Cross(*t, *k));

  out->right = right;
  out->up = up;
  out->at = at;
  out->pos = pos;
  return out;
}

}  // namespace

void _zwMatrixSetIdentity(ZwMatrix* m) {
  m->right = ZwV3d{1.0f, 0.0f, 0.0f};
  m->flags = 0;
  m->up = ZwV3d{0.0f, 1.0f, 0.0f};
  m->pad1 = 0.0f;
  m->at = ZwV3d{0.0f, 0.0f, 1.0f};
  m->pad2 = 0.0f;
  m->pos = ZwV3d{0.0f, 0.0f, 0.0f};
  m->pad3 = 1.0f;
}

ZwMatrix* ZwMatrixCreate() {
  void* entry = ZwFreeListAlloc(ModuleData()->matrixFreeList, zwMEMHINT_MATRIX);
  if (entry == nullptr) return nullptr;
  auto* m = static_cast<ZwMatrix*>(entry);
  _zwMatrixSetIdentity(m);
  return m;
}

std::int32_t ZwMatrixDestroy(ZwMatrix* matrix) {
  ZwFreeListFree(ModuleData()->matrixFreeList, matrix);
  return 1;
}

// Rows of `out` are stored while b is still being read, so passing b as `out` would mix new rows
// into the later products. The pads of `out` keep their old values.
ZwMatrix* ZwMatrixMultiply(ZwMatrix* out, const ZwMatrix* a, const ZwMatrix* b) {
  out->right = Rotated(a->right, b);
  out->up = Rotated(a->up, b);
  out->at = Rotated(a->at, b);
  const ZwV3d p = Rotated(a->pos, b);
  out->pos = ZwV3d{p.x + b->pos.x, p.y + b->pos.y, p.z + b->pos.z};
  out->flags = a->flags & b->flags;
  return out;
}

ZwMatrix* ZwMatrixTranslate(ZwMatrix* m, const ZwV3d* t, std::int32_t mode) {
  if (!ValidMode(mode)) return nullptr;
  switch (mode) {
    case zwCOMBINEREPLACE:
      _zwMatrixSetIdentity(m);
      m->pos = *t;
      break;
    case zwCOMBINEPRECONCAT: {
      // The translation comes before M, so M's axes turn and scale it: with axes of length 2, a
      // step of (1,0,0) moves pos by 2 along right's direction, where postconcat adds exactly
      // (1,0,0).
      const ZwV3d d = Rotated(*t, m);
      m->pos = ZwV3d{m->pos.x + d.x, m->pos.y + d.y, m->pos.z + d.z};
      break;
    }
    default:
      m->pos = ZwV3d{m->pos.x + t->x, m->pos.y + t->y, m->pos.z + t->z};
      break;
  }
  return m;
}

ZwMatrix* ZwMatrixScale(ZwMatrix* m, const ZwV3d* s, std::int32_t mode) {
  if (!ValidMode(mode)) return nullptr;
  switch (mode) {
    case zwCOMBINEREPLACE:
      _zwMatrixSetIdentity(m);
      m->right.x = s->x;
      m->up.y = s->y;
      m->at.z = s->z;
      break;
    case zwCOMBINEPRECONCAT:
      // Scaling before M stretches the axes and leaves pos alone. Scaling after M, below,
      // multiplies columns and so moves pos too: with a factor of 2, a pos.x of 5 stays 5 here but
      // becomes 10 there.
      m->right = Scaled(m->right, s->x);
      m->up = Scaled(m->up, s->y);
      m->at = Scaled(m->at, s->z);
      break;
    default:
      for (ZwV3d* v : {&m->right, &m->up, &m->at, &m->pos}) {
        v->x *= s->x;
        v->y *= s->y;
        v->z *= s->z;
      }
      break;
  }
  return m;
}

ZwMatrix* ZwMatrixTransform(ZwMatrix* m, const ZwMatrix* transform, std::int32_t mode) {
  if (!ValidMode(mode)) return nullptr;
  Combine(m, transform, mode);
  return m;
}

// Takes k = 1 - cosine and s = sine for a unit axis. For 90 degrees about z, k = 1 and s = 1 give
// right = (0,1,0), up = (-1,0,0) and at = (0,0,1). As r.flags is 0, the combined matrix ends with
// flags 0 in all three modes.
ZwMatrix* ZwMatrixRotateOneMinusCosineSine(ZwMatrix* m, const ZwV3d* axis, float k, float s, std::int32_t mode) {
  if (!ValidMode(mode)) return nullptr;
  const float x = axis->x;
  const float y = axis->y;
  const float z = axis->z;
  ZwMatrix r;
  r.right = ZwV3d{1.0f - (1.0f - x * x) * k, x * y * k + z * s, z * x * k - y * s};
  r.up = ZwV3d{x * y * k - z * s, 1.0f - (1.0f - y * y) * k, y * z * k + x * s};
  r.at = ZwV3d{z * x * k + y * s, y * z * k - x * s, 1.0f - (1.0f - z * z) * k};
  r.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  r.flags = 0;
  Combine(m, &r, mode);
  return m;
}

ZwMatrix* ZwMatrixRotate(ZwMatrix* m, const ZwV3d* axis, float angle, std::int32_t mode) {
  // The formula needs a unit axis, so the length is removed first. A zero axis stays zero and
  // yields no rotation but a diagonal matrix of the cosine.
  const ZwV3d unit = Normalized(*axis);
  const double radians = static_cast<double>(angle * kDegreesToRadians);
  const float sine = static_cast<float>(std::sin(radians));
  const float oneMinusCosine = static_cast<float>(1.0 - std::cos(radians));
  ZwMatrixRotateOneMinusCosineSine(m, &unit, oneMinusCosine, sine, mode);
  return m;
}

float _zwMatrixIdentityError(const ZwMatrix* m) {
  const float rx = m->right.x - 1.0f;
  const float uy = m->up.y - 1.0f;
  const float az = m->at.z - 1.0f;
  return rx * rx + m->right.y * m->right.y + m->right.z * m->right.z + m->up.x * m->up.x + uy * uy +
         m->up.z * m->up.z + m->at.x * m->at.x + m->at.y * m->at.y + az * az + m->pos.x * m->pos.x +
         m->pos.y * m->pos.y + m->pos.z * m->pos.z;
}

ZwMatrix* ZwMatrixInvert(ZwMatrix* out, const ZwMatrix* in) {
  // Without an open engine (the tools' writers) the default tolerance holds.
  const float identity = matrixModule.numInstances > 0 ? ModuleData()->tolerance.identity : kDefaultTolerance;
  // Within the tolerance the input itself is returned as its inverse, position included: a pure
  // shift of 0.05 has error 0.0025, below the default 0.01, and is copied without being negated.
  if (_zwMatrixIdentityError(in) <= identity) {
    std::memcpy(static_cast<void*>(out), in, sizeof(ZwMatrix));
    return out;
  }
  return MatrixInvertGeneric(out, in);
}

ZwMatrix* ZwMatrixOrthoNormalize(ZwMatrix* out, const ZwMatrix* in) { return MatrixOrthoNormalize(out, in); }

ZwMatrix* ZwMatrixOptimize(ZwMatrix* matrix, const ZwMatrixTolerance*) { return matrix; }

ZwMatrix* ZwMatrixUpdate(ZwMatrix* matrix) { return matrix; }

std::int32_t ZwEngineSetMatrixTolerances(const ZwMatrixTolerance* tolerance) {
  // Copies all three values; of these, this code reads back just the identity one, in
  // ZwMatrixInvert.
  ModuleData()->tolerance = *tolerance;
  return 1;
}

std::int32_t _zwMatrixSetOptimizations(std::uint32_t optimizations) {
  ModuleData()->optimizations = optimizations;
  return 1;
}

std::int32_t _zwMatrixSetMultFn(ZwMatrixMultiplyFn multiply) {
  // Null brings back the default, so the stored pointer stays callable.
  ModuleData()->multiply = multiply != nullptr ? multiply : &MatrixMultiply;
  return 1;
}

const ZwMatrixModule* _zwMatrixModuleData() { return ModuleData(); }

void* _zwMatrixOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* data = reinterpret_cast<ZwMatrixModule*>(static_cast<char*>(instance) + offset);
  // The offset is stored at once, but the instance is counted last: if the free list fails,
  // numInstances is unchanged and ZwMatrixInvert does not read tolerances that were not set.
  matrixModule.globalsOffset = offset;
  data->matrixFreeList = ZwFreeListCreate(static_cast<std::int32_t>(sizeof(ZwMatrix)), kMatricesPerBlock,
                                          static_cast<std::int32_t>(alignof(ZwMatrix)), zwMEMHINT_MATRIXFREELIST);
  if (data->matrixFreeList == nullptr) return nullptr;
  data->optimizations = 0x20000;
  data->multiply = &MatrixMultiply;
  data->tolerance = ZwMatrixTolerance{kDefaultTolerance, kDefaultTolerance, kDefaultTolerance};
  ++matrixModule.numInstances;
  return instance;
}

void* _zwMatrixClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* data = reinterpret_cast<ZwMatrixModule*>(static_cast<char*>(instance) + offset);
  // Clearing the pointer keeps a second close from destroying the list twice, and the count stops
  // at zero.
  if (data->matrixFreeList != nullptr) ZwFreeListDestroy(data->matrixFreeList);
  data->matrixFreeList = nullptr;
  if (matrixModule.numInstances > 0) --matrixModule.numInstances;
  return instance;
}

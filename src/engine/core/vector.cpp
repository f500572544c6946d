/*
 * Computes vector lengths, unit vectors, matrix transforms and bounding boxes, taking square roots
 * from two tables of float bit patterns. _zwVectorOpen allocates and fills the tables, then
 * publishes them through two file-level pointers. _zwSqrt and _zwInvSqrt read those pointers
 * unchecked, so lengths and normalisation work only between open and close. The transforms and
 * ZwBBoxCalculate use no module state.
 */
#include "engine/core/vector.h"

#include <cmath>
#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"

const std::int32_t zwVECTORMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwVectorModule));

namespace {

ZwModuleInfo vectorModule;

// The open module's tables, kept beside the module data so that each look-up
// is one load.
const std::uint32_t* sqrtTable = nullptr;
const std::uint32_t* invSqrtTable = nullptr;

constexpr std::size_t kTableBytes = sizeof(std::uint32_t) * zwSQRTTABLESIZE;

inline std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float FromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The float nearest the double value, as a bit pattern.
inline std::uint32_t RoundedBits(double d) { return Bits(static_cast<float>(d)); }

// Index m (0..2047) covers t = 1.0 + m/2048 in the argument's low octave
// (exponent bit 0 clear: the table holds values for 2t) and 2048 + m the
// high octave (t itself).
void BuildTables(std::uint32_t* sq, std::uint32_t* inv) {
  // Each entry is the root's bit pattern less what the look-up adds back from the halved exponent.
  // For m = 0 the root of 1.0 is 0x3F800000, so sq[2048] holds 0x1FC00000. These constants and the
  // shifts in _zwSqrt and _zwInvSqrt must change together.
  for (std::uint32_t m = 0; m < 2048; ++m) {
    const double t = static_cast<double>(FromBits(0x3F800000u + m * 4096u));
    sq[2048 + m] = RoundedBits(std::sqrt(t)) - 0x1FC00000u;
    sq[m] = RoundedBits(std::sqrt(2.0 * t)) - 0x20000000u;
    inv[2048 + m] = RoundedBits(1.0 / std::sqrt(t)) - 0x20000000u;
    inv[m] = RoundedBits(1.0 / std::sqrt(2.0 * t)) - 0x1FC00000u;
  }
}

ZwV3d* MultPoint(ZwV3d* out, const ZwV3d* in, const ZwMatrix* m) { return ZwV3dTransformPoint(out, in, m); }
ZwV3d* MultPoints(ZwV3d* out, const ZwV3d* in, std::int32_t n, const ZwMatrix* m) {
  return ZwV3dTransformPoints(out, in, n, m);
}
ZwV3d* MultVector(ZwV3d* out, const ZwV3d* in, const ZwMatrix* m) { return ZwV3dTransformVector(out, in, m); }
ZwV3d* MultVectors(ZwV3d* out, const ZwV3d* in, std::int32_t n, const ZwMatrix* m) {
  return ZwV3dTransformVectors(out, in, n, m);
}

}  // namespace

float _zwSqrt(float x) {
  const std::uint32_t bits = Bits(x);
  // Without this test 0.0 would fetch entry 0 and give a tiny positive number, and the normalise
  // functions would miss their zero-length branch.
  if (bits == 0) return 0.0f;
  // Adding half a table step picks the nearest entry; a carry out of the mantissa moves exponent
  // and index together. For 4.0 (0x40800000) the halved exponent is 0x20400000 and entry 2048 adds
  // 0x1FC00000, giving 0x40000000, which is 2.0.
  const std::uint32_t b = bits + 0x800u;
  return FromBits(((b & 0x7F800000u) >> 1) + sqrtTable[(b & 0x00FFFFFFu) >> 12]);
}

float _zwInvSqrt(float x) {
  const std::uint32_t bits = Bits(x);
  if (bits == 0) return 0.0f;
  const std::uint32_t b = bits + 0x800u;
  // Inverting the exponent bits before halving negates the exponent. For 4.0 they give 0x1F800000,
  // and entry 2048 adds 0x1F800000 to reach 0x3F000000, which is 0.5.
  return FromBits(((~b & 0x7F800000u) >> 1) + invSqrtTable[(b & 0x00FFFFFFu) >> 12]);
}

float ZwV3dLength(const ZwV3d* v) { return _zwSqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float ZwV2dLength(const ZwV2d* v) { return _zwSqrt(v->x * v->x + v->y * v->y); }

// The squared length feeds both look-ups, so no division is needed: (3, 0, 4) has 25, length 5 and
// factor 0.2, giving about (0.6, 0, 0.8).
float ZwV3dNormalize(ZwV3d* out, const ZwV3d* in) {
  const float lengthSq = in->x * in->x + in->y * in->y + in->z * in->z;
  const float length = _zwSqrt(lengthSq);
  if (length > 0.0f) {
    const float recip = _zwInvSqrt(lengthSq);
    out->x = in->x * recip;
    out->y = in->y * recip;
    out->z = in->z * recip;
  } else {
    // Components whose squares underflow to 0, such as 1e-30, also land here.
    _zwErrorRecord(1, _zwerror(E_ZW_ZEROLENGTHVECTOR));
    out->x = 0.0f;
    out->y = 0.0f;
    out->z = 0.0f;
  }
  return length;
}

float ZwV2dNormalize(ZwV2d* out, const ZwV2d* in) {
  const float lengthSq = in->x * in->x + in->y * in->y;
  const float length = _zwSqrt(lengthSq);
  if (length > 0.0f) {
    const float recip = _zwInvSqrt(lengthSq);
    out->x = in->x * recip;
    out->y = in->y * recip;
  } else {
    _zwErrorRecord(1, _zwerror(E_ZW_ZEROLENGTHVECTOR));
    out->x = 0.0f;
    out->y = 0.0f;
  }
  return length;
}

ZwV3d* ZwV3dTransformPoint(ZwV3d* out, const ZwV3d* in, const ZwMatrix* m) {
  const ZwV3d p = *in;
  out->x = p.x * m->right.x + p.y * m->up.x + p.z * m->at.x + m->pos.x;
  out->y = p.x * m->right.y + p.y * m->up.y + p.z * m->at.y + m->pos.y;
  out->z = p.x * m->right.z + p.y * m->up.z + p.z * m->at.z + m->pos.z;
  return out;
}

ZwV3d* ZwV3dTransformPoints(ZwV3d* out, const ZwV3d* in, std::int32_t count, const ZwMatrix* m) {
  // Each element is copied before it is written, so out may equal in; an out starting one element
  // past in would overwrite points not yet read.
  for (std::int32_t i = 0; i < count; ++i) ZwV3dTransformPoint(&out[i], &in[i], m);
  return out;
}

ZwV3d* ZwV3dTransformVector(ZwV3d* out, const ZwV3d* in, const ZwMatrix* m) {
  const ZwV3d v = *in;
  out->x = v.x * m->right.x + v.y * m->up.x + v.z * m->at.x;
  out->y = v.x * m->right.y + v.y * m->up.y + v.z * m->at.y;
  out->z = v.x * m->right.z + v.y * m->up.z + v.z * m->at.z;
  return out;
}

ZwV3d* ZwV3dTransformVectors(ZwV3d* out, const ZwV3d* in, std::int32_t count, const ZwMatrix* m) {
  for (std::int32_t i = 0; i < count; ++i) ZwV3dTransformVector(&out[i], &in[i], m);
  return out;
}

ZwBBox* ZwBBoxCalculate(ZwBBox* box, const ZwV3d* points, std::int32_t count) {
  // The first point is read whatever the count and starts both corners, so a single point gives a
  // box of no extent.
  box->sup = points[0];
  box->inf = points[0];
  for (std::int32_t i = 1; i < count; ++i) {
    const ZwV3d& p = points[i];
    if (p.x > box->sup.x) box->sup.x = p.x;
    if (p.y > box->sup.y) box->sup.y = p.y;
    if (p.z > box->sup.z) box->sup.z = p.z;
    if (p.x < box->inf.x) box->inf.x = p.x;
    if (p.y < box->inf.y) box->inf.y = p.y;
    if (p.z < box->inf.z) box->inf.z = p.z;
  }
  return box;
}

void* _zwVectorOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* data = reinterpret_cast<ZwVectorModule*>(static_cast<char*>(instance) + offset);
  vectorModule.globalsOffset = offset;
  data->multPoint = &MultPoint;
  data->multPoints = &MultPoints;
  data->multVector = &MultVector;
  data->multVectors = &MultVectors;

  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  data->sqrtTable = static_cast<std::uint32_t*>(mem.zwmalloc(kTableBytes, zwMEMHINT_SQRTTABLE));
  if (data->sqrtTable == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, kTableBytes));
    return nullptr;
  }
  data->invSqrtTable = static_cast<std::uint32_t*>(mem.zwmalloc(kTableBytes, zwMEMHINT_SQRTTABLE));
  if (data->invSqrtTable == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, kTableBytes));
    // The first table is given back and its pointer cleared, so the instance keeps no pointer to
    // freed memory.
    mem.zwfree(data->sqrtTable);
    data->sqrtTable = nullptr;
    return nullptr;
  }
  BuildTables(data->sqrtTable, data->invSqrtTable);
  // Published only once both tables are filled; a failed open leaves these pointers and the count
  // as they were.
  sqrtTable = data->sqrtTable;
  invSqrtTable = data->invSqrtTable;
  ++vectorModule.numInstances;
  return instance;
}

void* _zwVectorClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* data = reinterpret_cast<ZwVectorModule*>(static_cast<char*>(instance) + offset);
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (data->invSqrtTable != nullptr) mem.zwfree(data->invSqrtTable);
  if (data->sqrtTable != nullptr) mem.zwfree(data->sqrtTable);
  // With the pointers cleared, a repeated close frees nothing.
  data->sqrtTable = nullptr;
  data->invSqrtTable = nullptr;
  sqrtTable = nullptr;
  invSqrtTable = nullptr;
  if (vectorModule.numInstances > 0) --vectorModule.numInstances;
  return instance;
}

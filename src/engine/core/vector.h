#pragma once
// The engine's vectors, bounding volumes and table-driven square roots.
#include <cstdint>

struct ZwV2d {
  float x;
  float y;
};

struct ZwV3d {
  float x;
  float y;
  float z;
};

struct ZwSphere {
  ZwV3d center;
  float radius;
};

// `sup` is the maximum corner, `inf` the minimum corner.
struct ZwBBox {
  ZwV3d sup;
  ZwV3d inf;
};

struct ZwMatrixTag;
using ZwMatrix = ZwMatrixTag;

using ZwVectorMultPointFn = ZwV3d* (*)(ZwV3d* out, const ZwV3d* in, const ZwMatrix* matrix);
using ZwVectorMultPointsFn = ZwV3d* (*)(ZwV3d* out, const ZwV3d* in, std::int32_t count, const ZwMatrix* matrix);

// Vector module data in the engine instance. The transform functions are
// stored for the driver; the public transforms compute directly.
struct ZwVectorModule {
  std::uint32_t* sqrtTable;
  std::uint32_t* invSqrtTable;
  ZwVectorMultPointFn multPoint;
  ZwVectorMultPointsFn multPoints;
  ZwVectorMultPointFn multVector;
  ZwVectorMultPointsFn multVectors;
};

// Entries of each square-root table.
inline constexpr std::int32_t zwSQRTTABLESIZE = 4096;

// Square root and inverse square root by table look-up (about 11 bits of
// mantissa); 0.0 for an argument whose bit pattern is 0; the sign is ignored.
// The vector module must be open.
float _zwSqrt(float x);
float _zwInvSqrt(float x);

float ZwV3dLength(const ZwV3d* v);
float ZwV2dLength(const ZwV2d* v);

// Writes the unit vector to `out` and returns the length; a vector of length
// 0 gives the zero vector and records the zero-length error.
float ZwV3dNormalize(ZwV3d* out, const ZwV3d* in);
float ZwV2dNormalize(ZwV2d* out, const ZwV2d* in);

// Row-vector transforms: p.x*right + p.y*up + p.z*at (+ pos for points).
// `out` may be the same array as `in`; counts are at least 1.
ZwV3d* ZwV3dTransformPoint(ZwV3d* out, const ZwV3d* in, const ZwMatrix* matrix);
ZwV3d* ZwV3dTransformPoints(ZwV3d* out, const ZwV3d* in, std::int32_t count, const ZwMatrix* matrix);
ZwV3d* ZwV3dTransformVector(ZwV3d* out, const ZwV3d* in, const ZwMatrix* matrix);
ZwV3d* ZwV3dTransformVectors(ZwV3d* out, const ZwV3d* in, std::int32_t count, const ZwMatrix* matrix);

// The per-component bounds of `count` points (at least 1).
ZwBBox* ZwBBoxCalculate(ZwBBox* box, const ZwV3d* points, std::int32_t count);

void* _zwVectorOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwVectorClose(void* instance, std::int32_t offset, std::int32_t size);

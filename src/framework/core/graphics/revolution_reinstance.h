#pragma once
// Baking a finished face: a new, compact geometry holding only the
// materials not excluded from morphing, with only the vertices their
// display lists use, in one block of instanced data the chip reads.
#include <cstdint>

struct ZpGeometry;
struct ZpSkin;
struct ZwMatrixWeights;

namespace TULM {

// The baked geometry of a geometry with morph data in the table; null (with
// a report) for a geometry without instanced data or morph entry, whose
// lists are not three 16-bit indices a vertex (position, normal, texture
// coordinate) in triangle strips, or whose indices pass their arrays.
ZpGeometry* RevolutionReinstance(ZpGeometry* geometry);

// A skin of `vertexCount` vertices with the bones of `skin` and the given
// per-vertex bone indices and weights (the old skin's when null).
ZpSkin* ZpSkinMinimalClone(const ZpSkin* skin, std::int32_t meshCount, const std::uint32_t* indices,
                           const ZwMatrixWeights* weights, std::int32_t vertexCount);

}  // namespace TULM

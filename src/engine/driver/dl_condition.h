#pragma once
// Geometry conditioning: per-attribute de-duplication of vertex data (each
// vertex mapped onto the first vertex of equal value, values packed, every
// mesh index list rewritten per attribute), and the element writers that
// quantise the engine's float data into the chip's component types. Chip
// memory is big-endian: every writer stores its values most significant
// byte first.
#include <cstdint>

#include "engine/core/geometry.h"
#include "engine/core/vector.h"
#include "engine/core/world.h"

inline constexpr std::uint32_t zwMEMHINT_CONDITION = 0x3050D;
inline constexpr std::uint32_t zwMEMHINT_CONDITIONTEMP = 0x1050D;

// Element types of the conditioning step that the instancers use (sizes 4,
// 8, 12 and 16 bytes; TypeGetSize knows every code).
enum : std::uint32_t {
  zwGCNTYPE_U32 = 4,  // colours, compressed normals, bone-index words
  zwGCNTYPE_V2 = 7,   // texture coordinates
  zwGCNTYPE_V3 = 8,   // positions and float normals
  zwGCNTYPE_V4 = 9,   // bone weights
};

inline constexpr std::uint8_t zwGCNLINKEND = 0xFF;

// One attribute stream to condition: its elements, their type, and the
// other streams (positions in the same array, ended by zwGCNLINKEND) whose
// elements must also be equal for two vertices to merge.
struct ZwGCNAttrStream {
  const void* data;
  std::uint32_t type;
  const std::uint8_t* links;  // null: nothing linked
};

// Per attribute: map[v] is -1 for the first vertex of its value, else the
// vertex it duplicates; packed[v] is the position of v's value in the packed
// array.
struct ZwGCNVertexMap {
  std::int32_t* map;
  std::uint32_t numUnique;
  std::uint32_t* packed;
};

// Per attribute, the packed unique elements.
struct ZwGCNRemappedData {
  void* data;
  std::uint32_t count;
};

std::uint32_t TypeGetSize(std::uint32_t type);
bool TypeCheckEqual(std::uint32_t type, const void* a, const void* b);

// One engine allocation each (free with the engine's free function); null
// when memory runs out.
ZwGCNVertexMap* VertexDataCreateMaps(const ZwGCNAttrStream* streams, std::uint32_t numAttributes,
                                     std::uint32_t numVertices);
ZwGCNRemappedData* VertexDataCreateRemapped(const ZwGCNVertexMap* maps, const ZwGCNAttrStream* streams,
                                            std::uint32_t numAttributes, std::uint32_t numVertices);
// A table of one index list per attribute, each `numIndices` long, rewritten
// from sources[a] (one list per attribute).
std::uint16_t** IndexDataCreateRemapped(const ZwGCNVertexMap* maps, const std::uint16_t* const* sources,
                                        std::uint32_t numAttributes, std::uint32_t numIndices);
void IndicesRemap(std::uint16_t* destination, const std::uint16_t* source, const ZwGCNVertexMap* map,
                  std::uint32_t count);

// Element writers: `stride` 0 means packed; they never read the destination
// and return count x element size (0 for a type they do not write).
// Positions: value = trunc(scale x (p - o)) with the origin snapped to the
// position grid; floats are copied.
std::uint32_t _zwGCNVtxFmtInstPos3D(void* destination, const ZwV3d* positions, std::uint32_t type,
                                    std::uint32_t count, std::uint32_t stride, const ZwV3d* origin, float scale);
std::uint32_t _zwGCNVtxFmtInstNrm(void* destination, const ZwV3d* normals, std::uint32_t type, std::uint32_t count,
                                  std::uint32_t stride);
std::uint32_t _zwGCNVtxFmtInstNrmCmp(void* destination, const ZpVertexNormal* normals, std::uint32_t type,
                                     std::uint32_t count, std::uint32_t stride);
// Write the normal into the first vector of each normal-binormal-tangent element.
std::uint32_t _zwGCNVtxFmtInstNBT(void* destination, const ZwV3d* normals, std::uint32_t type, std::uint32_t count,
                                  std::uint32_t stride);
std::uint32_t _zwGCNVtxFmtInstNBTCmp(void* destination, const ZpVertexNormal* normals, std::uint32_t type,
                                     std::uint32_t count, std::uint32_t stride);
std::uint32_t _zwGCNVtxFmtInstClr(void* destination, const ZwRGBA* colours, std::uint32_t format,
                                  std::uint32_t count, std::uint32_t stride);
std::uint32_t _zwGCNVtxFmtInstTex(void* destination, const ZwTexCoords* coords, std::uint32_t type,
                                  std::uint32_t count, std::uint32_t stride, float scale);

// The origin on the grid of 1 / scale: each component c becomes c - fmod(c, 1 / scale).
ZwV3d _zwGCNSnapOrigin(const ZwV3d& origin, float scale);
// Bytes of one element: positions of three components, normals, colours,
// texture coordinates of two components; 0 for types outside the chip's.
std::uint32_t _zwGCNPosElementSize(std::uint32_t type);
std::uint32_t _zwGCNNrmElementSize(std::uint32_t type);
std::uint32_t _zwGCNClrElementSize(std::uint32_t format);
std::uint32_t _zwGCNTexElementSize(std::uint32_t type);

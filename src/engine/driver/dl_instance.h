#pragma once
// Instancing: turning a geometry or a world sector into one block of chip-
// ready data (vertex-buffer header, one display list per mesh, one array per
// indexed attribute, all 32-byte aligned), by the fast method (every
// attribute indexed by the mesh's own indices) or the optimised one
// (conditioned data, one index list and index width per attribute, strips
// cut at degenerate joins). The vertex descriptor holds the chip's
// attribute-format and descriptor words from which sizes and strides come.
#include <cstdint>

#include "engine/core/vector.h"
#include "engine/driver/dl_vertex_buffer.h"

struct ZwResEntry;
struct ZpGeometry;
struct ZpWorld;
struct ZpWorldSector;
struct ZpGameCubeVtxFmt;
struct ZpSkin;

struct ZwGCNVertexDescriptor {
  std::uint32_t vtxFmt;  // always 0
  std::uint32_t formatA;
  std::uint32_t formatB;
  std::uint32_t formatC;
  std::uint32_t descLow;
  std::uint32_t descHigh;
  std::uint32_t inputSpec;
  std::int32_t numIndexedAttr;
};

// The chip's attribute numbers 0 to 20 and the normal-binormal-tangent one.
inline constexpr std::uint32_t zwGCNNUMATTR = 21;
inline constexpr std::uint32_t zwGCNATTRNBT = 25;

// The instancer's table: per chip attribute an element count, the source
// data and the current mesh's index list. Normal-binormal-tangent data sit
// in the normal's entry. `matrixIndices` holds position-matrix index values
// parallel to the index lists, when that attribute is declared.
struct ZwGCNAttrTable {
  std::uint32_t count[zwGCNNUMATTR];
  const void* data[zwGCNNUMATTR];
  const std::uint16_t* indices[zwGCNNUMATTR];
  const std::uint8_t* matrixIndices;
};

// Display-list commands.
inline constexpr std::uint8_t zwGCNPRIMTRIANGLES = 0x90;
inline constexpr std::uint8_t zwGCNPRIMTRISTRIP = 0x98;
// A primitive carries at most this many vertices.
inline constexpr std::uint32_t zwGCNMAXPRIMVERTICES = 65535;

extern std::int32_t _ZwDlPreInstanceOptimize;

void _zwVertexDescriptorInit(ZwGCNVertexDescriptor* desc);
void _zwGCNVertexDescSetVAT(ZwGCNVertexDescriptor* desc, std::uint32_t vtxFmt);
void _zwGCNVertexDescSetElementAttr(ZwGCNVertexDescriptor* desc, std::uint32_t attr, std::uint32_t count,
                                    std::uint32_t type, std::uint32_t frac);
void _zwGCNVertexDescSetElementDesc(ZwGCNVertexDescriptor* desc, std::uint32_t attr, std::uint32_t attrType);
void _zwGCNVertexDescSetNumIndexedAttr(ZwGCNVertexDescriptor* desc, std::int32_t count);
// Read back: the attribute type (0 none, 1 direct, 2 and 3 indexed), the
// component count, type and fraction bits of an attribute.
std::uint32_t _zwGCNVertexDescGetElementDesc(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);
std::uint32_t _zwGCNVertexDescGetCount(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);
std::uint32_t _zwGCNVertexDescGetType(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);
std::uint32_t _zwGCNVertexDescGetFrac(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);
// Whether normals are declared as normal-binormal-tangent.
bool _zwGCNVertexDescIsNBT(const ZwGCNVertexDescriptor* desc);

std::uint32_t zwGCNPosGetSize(const ZwGCNVertexDescriptor* desc);
std::uint32_t zwGCNNrmGetSize(const ZwGCNVertexDescriptor* desc);
std::uint32_t zwGCNClrGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);
std::uint32_t zwGCNTexGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t attr);

std::uint32_t _zwGCNVertexBufferHeaderGetSize(const ZwGCNVertexDescriptor* desc);
std::uint32_t _zwGCNVertexBufferGetSize(const ZwGCNVertexDescriptor* desc, const ZwGCNAttrTable* table);
void _zwGCNVertexBufferInitialize(const ZwGCNVertexDescriptor* desc, ZxGameCubeVertexBuffer* vb,
                                  const ZwGCNAttrTable* table, std::uint8_t* arrayBase);
void _zwGCNVertexBufferFill(const ZwGCNVertexDescriptor* desc, ZxGameCubeVertexBuffer* vb,
                            const ZwGCNAttrTable* table, bool compressedNormals, const ZwV3d* origin);

std::uint32_t _zwGCNDisplayListGetStride(const ZwGCNVertexDescriptor* desc);
std::uint32_t _zwGCNDisplayListGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t primitives,
                                       std::uint32_t vertices);
void _zwGCNDisplayListInitialize(ZxGameCubeDisplayList* table, std::uint32_t mesh, std::uint32_t size,
                                 void* address);
// Writes one mesh's display list of `vertexCount` indices: as primitives of
// at most zwGCNMAXPRIMVERTICES vertices, or, with `split`, as the strips of
// the split form (walked on the position indices).
void _zwGCNDisplayListFill(const ZwGCNVertexDescriptor* desc, const ZxGameCubeDisplayList* entry,
                           const ZwGCNAttrTable* table, std::uint32_t vertexCount, bool split, std::uint32_t stride,
                           bool keep, std::uint8_t command, const ZwV3d* origin);
// The strips and vertices of the split form of a strip index list.
void _zwGCNTriStripGetStats(const std::uint16_t* indices, std::uint32_t count, std::uint32_t* strips,
                            std::uint32_t* vertices, bool keep);
// Primitives and vertices of an unsplit mesh of `count` indices under the
// primitive limit.
void _zwGCNPrimitiveGetStats(std::uint32_t count, bool strip, std::uint32_t* primitives, std::uint32_t* vertices);

// The descriptor of an object from its format record (default when null),
// flags and texture sets; per attribute, element counts decide the index width.
void _zwGCNVertexDescInitObject(ZwGCNVertexDescriptor* desc, const ZpGameCubeVtxFmt* fmt, std::uint32_t flags,
                                std::int32_t numTexCoordSets, const std::uint32_t* counts);

ZwResEntry* _zwDlGeometryInstanceFast(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef);
ZwResEntry* _zwDlGeometryInstanceOptimized(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef);
ZwResEntry* _zwDlWorldSectorInstanceFast(ZpWorld* world, ZpWorldSector* sector, void* owner, ZwResEntry** ownerRef);
ZwResEntry* _zwDlWorldSectorInstanceOptimized(ZpWorld* world, ZpWorldSector* sector, void* owner,
                                              ZwResEntry** ownerRef);

// Skinned geometry: bone data join the conditioning, and chip-skinned
// vertices carry a position-matrix index (3 x the bone's palette slot).
ZwResEntry* _zwDlGeometrySkinInstanceFast(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef);
ZwResEntry* _zwDlGeometrySkinInstanceOptimized(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef);
// Chip skinning: one weight a vertex, and not forced to the processor.
bool _zwDlSkinIsChipSkinned(const ZpSkin* skin);
// The chip can hold this many bone matrices at once.
inline constexpr std::uint32_t zwDlSKINMAXPALETTE = 10;
// The matrix-index values of one mesh's index list (3 x the slot of each
// vertex's first bone in the mesh's palette); an engine allocation or null.
std::uint8_t* _zwDlSkinMatrixIndices(const ZpSkin* skin, std::uint32_t mesh, const std::uint16_t* indices,
                                     std::uint32_t count);

// The destroy notification of instanced data: waits until the chip has
// finished every draw that used it.
void _zxGCResEntryWaitDone(ZwResEntry* entry);

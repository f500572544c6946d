#pragma once
// Skinning on the chip and on the processor: the skinned all-in-one
// pipeline, the platform set-up of skin data (weights sorted and quantised
// to bytes), bone-matrix updates and loads, the blending loops that bend
// quantised arrays every frame, and the console's native skin chunk.
#include <cstdint>

#include "engine/core/vector.h"
#include "engine/driver/dl_vertex_buffer.h"


struct ZwResEntry;
struct ZwStream;
struct ZpAtomic;
struct ZpGeometry;
struct ZpHAnimHierarchy;
struct ZpSkin;

std::int32_t _zpSkinPipelinesCreate(std::uint32_t flags);
std::int32_t _zpSkinPipelinesDestroy();
ZpAtomic* _zpSkinPipelinesAttach(ZpAtomic* atomic, std::int32_t type);
ZpGeometry* _zpSkinInitialize(ZpGeometry* geometry);
ZpGeometry* _zpSkinDeinitialize(ZpGeometry* geometry);
// Platform arrays of a skin that is not native; false when memory runs out.
bool _zpSkinCreate(ZpSkin* skin, std::int32_t numVertices);

std::int32_t _zpSkinGeometryNativeSize(const ZpGeometry* geometry);
ZwStream* _zpSkinGeometryNativeWrite(ZwStream* stream, const ZpGeometry* geometry);
// Reads the struct chunk of a native skin and attaches the skin; null, with
// no skin attached, for anything that does not fit.
ZwStream* _zpSkinGeometryNativeRead(ZwStream* stream, ZpGeometry* geometry);
std::int32_t _zpSkinAtomicNativeSize(ZpAtomic* atomic);

void* _zpSkinInstanceCallback(void* atomic, ZxGameCubePipeData* pipeData);
void* _zpSkinAtomicReinstanceCallBack(void* atomic, ZxGameCubePipeData* pipeData);
void* _zpSkinRenderCallback(void* atomic, ZxGameCubePipeData* pipeData);

// Bone matrices of the used bones into `cache`, for the chip (with the
// camera) or for the processor (in the atomic's space).
void _zpSkinMatrixBlendUpdate(ZwMatrix* cache, const ZpSkin* skin, const ZwMatrix* atomicMatrix,
                              const ZpHAnimHierarchy* hierarchy, bool chip);
void _zpSkinLoadMatrix(const ZwMatrix* matrix, std::uint32_t slot, bool withNormals);
void _zpSkinLoadMatrixPalette(const ZpSkin* skin, std::uint32_t mesh, bool withNormals);

// Blends `count` vertices from quantised sources into quantised destinations
// (positions of type `posType` with `posFrac` fraction bits; normals of type
// `nrmType`, `nrmElement` bytes apart, when both are given) by the bone
// matrices, with `weights` bytes per vertex. Every bone byte indexes
// `matrices`, also those of weights after the first zero weight.
void _zwDlSkinBlend(std::uint32_t weights, void* positionsOut, const void* positionsIn, void* normalsOut,
                    const void* normalsIn, const std::uint8_t* weightBytes, const std::uint8_t* boneBytes,
                    const ZwMatrix* matrices, std::uint32_t count, std::uint32_t posType, std::uint32_t posFrac,
                    std::uint32_t nrmType, std::uint32_t nrmElement);

// Destroy notifications of skinned data.
void _zpSkinResEntryWaitDone(ZwResEntry* entry);
void _zpSkinMainResEntryCB(ZwResEntry* entry);

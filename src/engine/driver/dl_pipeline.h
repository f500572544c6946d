#pragma once
// The all-in-one pipelines: one node that instances an atomic's geometry or
// a world sector when needed, refreshes the instanced data, lights the
// object and draws it, each step through a replaceable callback; the
// platform's default atomic and sector pipelines built from it.
#include <cstdint>

#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"

struct ZxNodeDefinition;
struct ZxPipeline;
struct ZxPipelineNode;
struct ZpGeometry;
struct ZpSkin;

// Takes (object, pipe data); returns the object on success.
using ZxGameCubeAllInOneCallBack = void* (*)(void* object, ZxGameCubePipeData* pipeData);

// The private data of an all-in-one node.
struct ZxGameCubeAllInOneCallBacks {
  ZxGameCubeAllInOneCallBack instance;
  ZxGameCubeAllInOneCallBack reinstance;
  ZxGameCubeAllInOneCallBack lighting;
  ZxGameCubeAllInOneCallBack render;
};

inline constexpr char zxGCATOMICALLINONENAME[] = "GameCubeAtomicAllInOne.csl";
inline constexpr char zxGCSECTORALLINONENAME[] = "GamerCubeWorldSectorAllInOne.csl";
// Geometry or world flag: data read from a native stream; asking for native instancing.
inline constexpr std::uint32_t zpGEOMETRYNATIVEDATA = 0x01000000;
inline constexpr std::uint32_t zpGEOMETRYNATIVEINSTANCEREQUEST = 0x02000000;

ZxNodeDefinition* ZxNodeDefinitionGetGameCubeAtomicAllInOne();
ZxNodeDefinition* ZxNodeDefinitionGetGameCubeWorldSectorAllInOne();

// A pipeline of one all-in-one node with the four callbacks; null (nothing
// left behind) when any engine call fails.
ZxPipeline* _zpDlAtomicPipelineCreate(std::uint32_t pluginId, std::uint32_t pluginData,
                                      ZxGameCubeAllInOneCallBack instance, ZxGameCubeAllInOneCallBack reinstance,
                                      ZxGameCubeAllInOneCallBack lighting, ZxGameCubeAllInOneCallBack render);
ZxPipeline* _zpDlSectorPipelineCreate(std::uint32_t pluginId, std::uint32_t pluginData,
                                      ZxGameCubeAllInOneCallBack instance, ZxGameCubeAllInOneCallBack reinstance,
                                      ZxGameCubeAllInOneCallBack lighting, ZxGameCubeAllInOneCallBack render);

ZxPipelineNode* _zxGameCubeAllInOneSetInstanceCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback);
ZxPipelineNode* _zxGameCubeAllInOneSetReinstanceCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback);
ZxPipelineNode* _zxGameCubeAllInOneSetLightingCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback);
ZxPipelineNode* ZxGameCubeAllInOneSetRenderCallBack(ZxPipelineNode* node, ZxGameCubeAllInOneCallBack callback);

void ZxGameCubePreInstanceSetOptimize(std::int32_t flag);
std::int32_t ZxGameCubePreInstanceGetOptimize();

void* _zxGCAtomicDefaultInstanceCallback(void* atomic, ZxGameCubePipeData* pipeData);
void* _zxGCSectorDefaultInstanceCallback(void* sector, ZxGameCubePipeData* pipeData);
void* _zxGCAtomicDefaultReinstanceCallback(void* atomic, ZxGameCubePipeData* pipeData);
void* _zxGCDefaultRenderCallback(void* object, ZxGameCubePipeData* pipeData);
// The lighting callbacks in the node's form.
void* _zxGCAtomicLightingCallBack(void* atomic, ZxGameCubePipeData* pipeData);
void* _zxGCSectorLightingCallBack(void* sector, ZxGameCubePipeData* pipeData);

// Per mesh in order: binds the material's texture (textured objects), sets
// the Z comparison, calls the material function and the mesh's display
// list; with `paletteSkin`, loads the mesh's bone palette first.
void _zxGCDrawMeshes(ZxGameCubePipeData* p, ZxGameCubeMatFunc function, const ZpSkin* paletteSkin);

// Refills the locked arrays of the instanced data in place.
void _zxGCDefaultReinstance(ZpGeometry* geometry, ZxGameCubeVertexBuffer* vb);

std::int32_t _zpCreatePlatformAtomicPipelines();
std::int32_t _zpCreatePlatformWorldSectorPipelines();
void _zpDestroyPlatformAtomicPipelines();
void _zpDestroyPlatformWorldSectorPipelines();
std::int32_t _zpCreatePlatformMaterialPipelines();
void _zpDestroyPlatformMaterialPipelines();

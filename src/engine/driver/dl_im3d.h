#pragma once
// Immediate-mode 3D on the display device: the chip transforms, so the
// transform pipeline only notes where the immediate data is and the render
// pipeline writes the vertices straight into the graphics FIFO, unlit.
#include <cstdint>

#include "engine/core/vector.h"
struct ZxPipeline;
struct ZxPipelineNode;
struct ZxPipelineNodeParam;
struct ZxNodeDefinition;

// The engine's immediate-mode vertex (36 bytes): position, a normal this
// device does not read, colour and texture coordinates.
struct ZwIm3DVertex {
  float x, y, z;
  float nx, ny, nz;
  std::uint8_t red, green, blue, alpha;
  float u, v;
};
static_assert(sizeof(ZwIm3DVertex) == 36, "the engine's immediate vertex is 36 bytes");

inline constexpr std::uint32_t zwIM3D_VERTEXUV = 0x1;  // flags bit 0: textured

// What one immediate-mode draw submits.
struct ZwIm3DPoolStash {
  std::uint32_t flags;      // zwIM3D_VERTEXUV
  const ZwMatrix* ltm;      // object matrix; null: the camera's view alone
  std::int32_t primType;    // engine primitive type
  const std::uint16_t* indices;  // null when not indexed
  std::uint32_t numIndices;      // low 16 bits used
};

// The immediate data of a draw, handed to the transform pipeline.
struct ZwIm3DPool {
  std::uint16_t numElements;  // vertices
  const ZwIm3DVertex* elements;
  ZwIm3DPoolStash stash;
};

// The immediate data of the draw in progress, set by the instance node.
extern const ZwIm3DPool* _zwDlImmPool;

std::int32_t _zwIm3DCreatePlatformTransformPipeline(ZxPipeline** slot);
void _zwIm3DDestroyPlatformTransformPipeline(ZxPipeline** slot);
// `slots`: the engine's render-pipeline record (triangle lists, fans, strips,
// line lists, poly-lines; the point-list slot stays empty).
std::int32_t _zwIm3DCreatePlatformRenderPipelines(ZxPipeline** slots);
void _zwIm3DDestroyPlatformRenderPipelines(ZxPipeline** slots);

ZxNodeDefinition* ZxNodeDefinitionGetGameCubeImmInstance();
ZxNodeDefinition* ZxNodeDefinitionGetGameCubeSubmitNoLight();

// Node bodies: the instance node records the pool in the parameters; the
// submit node draws it (0 for a refused primitive type, which draws nothing).
std::int32_t _zwDlImmInstanceNode(ZxPipelineNode* node, const ZxPipelineNodeParam* params);
std::int32_t DlSubmitNode(ZxPipelineNode* node, const ZxPipelineNodeParam* params);

// Chip set-up for one draw: the object's model-view matrix, vertex format 0,
// one unlit colour channel and one TEV stage (modulating texture 0 when
// textured).
void _zw3DRenderPrimitiveInit(const ZwIm3DPoolStash* stash);

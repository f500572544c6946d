#pragma once
// The immediate-mode 3D module: the pipeline that transforms immediate-mode
// vertices and one render pipeline per primitive type, each with the
// platform's default behind it.
#include <cstdint>

struct ZxPipeline;

// Primitive types of the engine.
enum ZwPrimitiveType : std::int32_t {
  zwPRIMTYPENAPRIMTYPE = 0,
  zwPRIMTYPELINELIST = 1,
  zwPRIMTYPEPOLYLINE = 2,
  zwPRIMTYPETRILIST = 3,
  zwPRIMTYPETRISTRIP = 4,
  zwPRIMTYPETRIFAN = 5,
  zwPRIMTYPEPOINTLIST = 6,
};

// Slots of the render pipelines: triangle lists, fans, strips, line lists,
// poly-lines and point lists.
inline constexpr std::int32_t zwIM3DNUMRENDERPIPELINES = 6;

struct ZwIm3DGlobals {
  ZxPipeline* currentTransformPipeline;
  ZxPipeline* currentRenderPipelines[zwIM3DNUMRENDERPIPELINES];
  ZxPipeline* platformTransformPipeline;
  ZxPipeline* platformRenderPipelines[zwIM3DNUMRENDERPIPELINES];
  std::uint8_t platformData[60];  // the platform's immediate-mode drawing state
};

// Slot of a primitive type in the tables above, or -1 outside 1 to 6.
std::int32_t _zwIm3DPrimTypeSlot(std::int32_t primType);

// The module data of the open module, or null.
ZwIm3DGlobals* _zwIm3DGetGlobals();

// Null restores the platform default (null when there is none); both return
// the pipeline now current.
ZxPipeline* ZwIm3DSetTransformPipeline(ZxPipeline* pipeline);
ZxPipeline* ZwIm3DSetRenderPipeline(ZxPipeline* pipeline, std::int32_t primType);
ZxPipeline* ZwIm3DGetTransformPipeline();
ZxPipeline* ZwIm3DGetRenderPipeline(std::int32_t primType);

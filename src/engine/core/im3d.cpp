/*
 * Keeps the current and the platform default pipelines for immediate-mode 3D in a block of the
 * engine instance. Opening the module has the device driver create the defaults, and closing has
 * it destroy them. The setters choose between a caller's pipeline and the default, and the getters
 * return the current choice, or null while the module is closed.
 */
#include "engine/core/im3d.h"

#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/pipeline.h"

// A const at namespace scope is local to its source file unless declared extern.
extern const std::int32_t zwIM3DMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwIm3DGlobals));

namespace {

ZwModuleInfo _zwIm3DModule;
ZwIm3DGlobals* _zwIm3DGlobals = nullptr;

}  // namespace

// Slot order differs from the enum's order, so the type can't be used as an index:
// zwPRIMTYPETRISTRIP is 4 but has slot 2.
std::int32_t _zwIm3DPrimTypeSlot(std::int32_t primType) {
  switch (primType) {
    case zwPRIMTYPETRILIST: return 0;
    case zwPRIMTYPETRIFAN: return 1;
    case zwPRIMTYPETRISTRIP: return 2;
    case zwPRIMTYPELINELIST: return 3;
    case zwPRIMTYPEPOLYLINE: return 4;
    case zwPRIMTYPEPOINTLIST: return 5;
    default: return -1;
  }
}

ZwIm3DGlobals* _zwIm3DGetGlobals() { return _zwIm3DGlobals; }

ZxPipeline* ZwIm3DSetTransformPipeline(ZxPipeline* pipeline) {
  ZwIm3DGlobals* g = _zwIm3DGlobals;
  if (g == nullptr) return nullptr;
  g->currentTransformPipeline = pipeline != nullptr ? pipeline : g->platformTransformPipeline;
  return g->currentTransformPipeline;
}

// The type is checked before the module, so a bad one is recorded as an error even while the
// module is closed.
ZxPipeline* ZwIm3DSetRenderPipeline(ZxPipeline* pipeline, std::int32_t primType) {
  const std::int32_t slot = _zwIm3DPrimTypeSlot(primType);
  if (slot < 0) {
    _zwErrorRecord(1, E_ZX_BADPRIMTYPE);
    return nullptr;
  }
  ZwIm3DGlobals* g = _zwIm3DGlobals;
  if (g == nullptr) return nullptr;
  g->currentRenderPipelines[slot] = pipeline != nullptr ? pipeline : g->platformRenderPipelines[slot];
  return g->currentRenderPipelines[slot];
}

ZxPipeline* ZwIm3DGetTransformPipeline() {
  return _zwIm3DGlobals != nullptr ? _zwIm3DGlobals->currentTransformPipeline : nullptr;
}

ZxPipeline* ZwIm3DGetRenderPipeline(std::int32_t primType) {
  const std::int32_t slot = _zwIm3DPrimTypeSlot(primType);
  if (slot < 0 || _zwIm3DGlobals == nullptr) return nullptr;
  return _zwIm3DGlobals->currentRenderPipelines[slot];
}

void* _zwIm3DOpen(void* instance, std::int32_t offset, std::int32_t size) {
  _zwIm3DModule.globalsOffset = offset;
  _zwIm3DGlobals = reinterpret_cast<ZwIm3DGlobals*>(static_cast<char*>(instance) + offset);
  ++_zwIm3DModule.numInstances;
  // Must precede the driver calls: if one fails, _zwIm3DClose hands these slots back to the
  // driver, and those not filled are then null.
  std::memset(_zwIm3DGlobals, 0, sizeof(ZwIm3DGlobals));
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();
  if (!driver->im3DCreatePlatformTransformPipeline(&_zwIm3DGlobals->platformTransformPipeline) ||
      !driver->im3DCreatePlatformRenderPipelines(_zwIm3DGlobals->platformRenderPipelines)) {
    _zwIm3DClose(instance, offset, size);
    return nullptr;
  }
  return instance;
}

void* _zwIm3DClose(void* instance, std::int32_t, std::int32_t) {
  if (_zwIm3DGlobals != nullptr) {
    const ZwDeviceDriver* driver = ZwGetDeviceDriver();
    driver->im3DDestroyPlatformRenderPipelines(_zwIm3DGlobals->platformRenderPipelines);
    driver->im3DDestroyPlatformTransformPipeline(&_zwIm3DGlobals->platformTransformPipeline);
  }
  // The pointer is dropped with the last instance; the test for a positive count keeps it from
  // going below zero.
  if (_zwIm3DModule.numInstances > 0 && --_zwIm3DModule.numInstances == 0) _zwIm3DGlobals = nullptr;
  return instance;
}

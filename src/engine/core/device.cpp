#include "engine/core/device.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {

// "Nothing here" answers of a core without a driver.
ZwDevice* NoDevice() { return nullptr; }
std::int32_t NothingToRegister() { return 1; }
// A platform without immediate-mode pipelines has no defaults: the slots stay
// empty and the module still opens.
std::int32_t NoDefaultPipelines(ZxPipeline**) { return 1; }
void NothingInSlot(ZxPipeline**) {}
std::int32_t CannotCreate() { return 0; }
// A platform without world pipelines leaves the defaults null and the world
// module still opens.
std::int32_t NoWorldPipelines() { return 1; }
void NothingToDestroy() {}
std::int32_t CannotCreateWithFlags(std::uint32_t) { return 0; }
std::int32_t NothingDestroyed() { return 1; }
// Hands the argument back rather than null, so a caller that chains on the result keeps its
// object.
ZpAtomic* AtomicUnchanged(ZpAtomic* atomic, std::int32_t) { return atomic; }
ZpGeometry* GeometryUnchanged(ZpGeometry* geometry) { return geometry; }
std::int32_t NoNativeSize(const ZpGeometry*) { return 0; }
ZwStream* NoNativeWrite(ZwStream*, const ZpGeometry*) { return nullptr; }
ZwStream* NoNativeRead(ZwStream*, ZpGeometry*) { return nullptr; }
std::int32_t NoAtomicSize(ZpAtomic*) { return 0; }
void NoFlush() {}

// The table holds the address of this constant, not its value, so it needs static storage just as
// a driver's own offset variable does.
const std::int32_t kNoRasterExtension = -1;
GXRenderModeObj* const kNoRenderMode = nullptr;

// The entries are positional and must follow the member order of ZwDeviceDriver. Several
// neighbours share a type, so two swapped entries would still compile.
constexpr ZwDeviceDriver kNoDriver = {
    &NoDevice,
    &NothingToRegister,
    &NoDefaultPipelines,
    &NothingInSlot,
    &NoDefaultPipelines,
    &NothingInSlot,
    &NoWorldPipelines,
    &NoWorldPipelines,
    &NoWorldPipelines,
    &NothingToDestroy,
    &NothingToDestroy,
    &NothingToDestroy,
    &CannotCreateWithFlags,
    &NothingDestroyed,
    &AtomicUnchanged,
    &GeometryUnchanged,
    &GeometryUnchanged,
    &NoNativeSize,
    &NoNativeWrite,
    &NoNativeRead,
    &NoAtomicSize,
    &CannotCreateWithFlags,
    &NothingDestroyed,
    &CannotCreate,
    &NoFlush,
    &kNoRasterExtension,
    nullptr,
    &kNoRenderMode,
    &NothingToRegister,
};

ZwDeviceDriver driver = kNoDriver;

template <typename T>
void Take(T& slot, T given, T fallback) {
  slot = given != nullptr ? given : fallback;
}

}  // namespace

void ZwRegisterDeviceDriver(const ZwDeviceDriver* d) {
  if (d == nullptr) {
    driver = kNoDriver;
    return;
  }
  const ZwDeviceDriver& n = kNoDriver;
  Take(driver.deviceGetHandle, d->deviceGetHandle, n.deviceGetHandle);
  Take(driver.deviceRegisterPlugin, d->deviceRegisterPlugin, n.deviceRegisterPlugin);
  Take(driver.im3DCreatePlatformTransformPipeline, d->im3DCreatePlatformTransformPipeline,
       n.im3DCreatePlatformTransformPipeline);
  Take(driver.im3DDestroyPlatformTransformPipeline, d->im3DDestroyPlatformTransformPipeline,
       n.im3DDestroyPlatformTransformPipeline);
  Take(driver.im3DCreatePlatformRenderPipelines, d->im3DCreatePlatformRenderPipelines,
       n.im3DCreatePlatformRenderPipelines);
  Take(driver.im3DDestroyPlatformRenderPipelines, d->im3DDestroyPlatformRenderPipelines,
       n.im3DDestroyPlatformRenderPipelines);
  Take(driver.createPlatformMaterialPipelines, d->createPlatformMaterialPipelines,
       n.createPlatformMaterialPipelines);
  Take(driver.createPlatformAtomicPipelines, d->createPlatformAtomicPipelines, n.createPlatformAtomicPipelines);
  Take(driver.createPlatformWorldSectorPipelines, d->createPlatformWorldSectorPipelines,
       n.createPlatformWorldSectorPipelines);
  Take(driver.destroyPlatformWorldSectorPipelines, d->destroyPlatformWorldSectorPipelines,
       n.destroyPlatformWorldSectorPipelines);
  Take(driver.destroyPlatformAtomicPipelines, d->destroyPlatformAtomicPipelines, n.destroyPlatformAtomicPipelines);
  Take(driver.destroyPlatformMaterialPipelines, d->destroyPlatformMaterialPipelines,
       n.destroyPlatformMaterialPipelines);
  Take(driver.skinPipelinesCreate, d->skinPipelinesCreate, n.skinPipelinesCreate);
  Take(driver.skinPipelinesDestroy, d->skinPipelinesDestroy, n.skinPipelinesDestroy);
  Take(driver.skinPipelinesAttach, d->skinPipelinesAttach, n.skinPipelinesAttach);
  Take(driver.skinInitialize, d->skinInitialize, n.skinInitialize);
  Take(driver.skinDeinitialize, d->skinDeinitialize, n.skinDeinitialize);
  Take(driver.skinGeometryNativeSize, d->skinGeometryNativeSize, n.skinGeometryNativeSize);
  Take(driver.skinGeometryNativeWrite, d->skinGeometryNativeWrite, n.skinGeometryNativeWrite);
  Take(driver.skinGeometryNativeRead, d->skinGeometryNativeRead, n.skinGeometryNativeRead);
  Take(driver.skinAtomicNativeSize, d->skinAtomicNativeSize, n.skinAtomicNativeSize);
  Take(driver.dmorphPipelinesCreate, d->dmorphPipelinesCreate, n.dmorphPipelinesCreate);
  Take(driver.dmorphPipelinesDestroy, d->dmorphPipelinesDestroy, n.dmorphPipelinesDestroy);
  Take(driver.multiTexturePlatformPluginsAttach, d->multiTexturePlatformPluginsAttach,
       n.multiTexturePlatformPluginsAttach);
  Take(driver.textureRasterFlush, d->textureRasterFlush, n.textureRasterFlush);
  Take(driver.rasterExtOffset, d->rasterExtOffset, n.rasterExtOffset);
  // The one member copied without a fallback. It may stay null, so readers have to test it before
  // looking at the word it points to.
  driver.currentTexture = d->currentTexture;
  Take(driver.renderMode, d->renderMode, n.renderMode);
  Take(driver.worldDeviceAttach, d->worldDeviceAttach, n.worldDeviceAttach);
}

// The address stays the same for the whole run, while the contents change with each registration.
const ZwDeviceDriver* ZwGetDeviceDriver() { return &driver; }

// Reads through the driver's pointer on each call, so an offset the driver assigns after
// registering is still seen. The pointer cannot be null because registration substitutes the -1
// constant.
std::int32_t _zwDeviceRasterExtOffset() { return *driver.rasterExtOffset; }

std::int32_t _zwDeviceSystemRequest(ZwDevice* device, std::int32_t request, void* out, void* inOut,
                                     std::int32_t number) {
  // A zero from the handler means "not handled" and falls through to the switch. A null device or
  // handler skips straight there.
  if (device != nullptr && device->systemHandler != nullptr &&
      device->systemHandler(request, out, inOut, number)) {
    return 1;
  }
  // Answers of a single-sub-system device.
  switch (request) {
    case zwDEVICESYSTEMGETNUMSUBSYSTEMS:
      *static_cast<std::int32_t*>(out) = 1;
      return 1;
    case zwDEVICESYSTEMGETSUBSYSTEMINFO:
      // With one sub-system the only valid index is 0; index 1, for example, leaves the switch and
      // ends in the error below.
      if (number == 0) {
        // Uses the engine's string table, so ZwEngineInstance must be set. The text takes 26 bytes
        // with its terminator and fits the 80-byte name.
        ZwEngineInstance->stringFunctions.zwstrcpy(static_cast<ZwSubSystemInfo*>(out)->name,
                                                   "Only rendering sub system");
        return 1;
      }
      break;
    case zwDEVICESYSTEMGETCURRENTSUBSYSTEM:
      *static_cast<std::int32_t*>(out) = 0;
      return 1;
    case zwDEVICESYSTEMSETSUBSYSTEM:
      if (number == 0) return 1;
      break;
    // Both are notifications, so a driver with nothing to do at these points need not handle them.
    case zwDEVICESYSTEMFINALIZESTART:
    case zwDEVICESYSTEMINITIATESTOP:
      return 1;
    default:
      break;
  }
  // Reached by requests without a built-in answer, such as open or start, and by sub-system
  // numbers other than 0.
  _zwErrorRecord(1, _zwerror(E_ZW_DEVICEREQUEST, request));
  return 0;
}

/*
 * Runs the engine through its states: idle, inited, opened, started, and back down again. Before
 * opening and after closing, ZwEngineInstance points to a static record; opening moves its
 * contents into an allocated record that has extra room for plug-in data, and closing copies them
 * back. Init sets up strings, memory, the plug-in registry and the core modules. Start brings up
 * the device and then constructs the plug-ins, and stop undoes this in reverse. The video-mode and
 * sub-system calls are thin wrappers over device requests.
 */
#include "engine/core/engine.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/resources.h"
#include "engine/core/stream.h"

namespace {

// The record in force whenever no instance is open. It also carries the memory functions and
// settings from init into the instance made by open.
ZwGlobals staticGlobals;
std::int32_t numEngineInstances = 0;
ZwModuleInfo colorModule;

// The platform's allocator, the hint dropped.
void* HMalloc(std::size_t size, unsigned) { return std::malloc(size); }
void HFree(void* p) { std::free(p); }
void* HRealloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* HCalloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }

// Answer of a standard-function slot the driver leaves empty.
std::int32_t NullStandard(void*, void*, std::int32_t) { return 0; }

// One row of the core's registration tables: the module's id, the bytes it wants in the engine
// record, and the functions that open and close it there.
struct CoreModule {
  std::uint32_t id;
  std::int32_t bytes;
  ZwPluginObjectConstructor open;
  ZwPluginObjectDestructor close;
};

// The records that move with the instance copy must not keep addresses of
// the record they were copied from.
void ResetSelfLinks(ZwGlobals* g) { ZwLinkListInitialize(&g->dirtyFrames); }

// Goes to the device record inside the current instance, so it is of use only once the register
// request has filled that record.
std::int32_t Request(std::int32_t request, void* out, void* inOut, std::int32_t number) {
  return _zwDeviceSystemRequest(&ZwEngineInstance->device, request, out, inOut, number);
}

// Back to the static record, which keeps what the instance record held.
void ReturnToStaticRecord(ZwGlobals* instance) {
  ZwEngineInstance = &staticGlobals;
  // The copy brings the instance's status along too, so a caller that wants another one must set
  // it afterwards.
  std::memcpy(&staticGlobals, instance, sizeof(ZwGlobals));
  ResetSelfLinks(&staticGlobals);
}

std::int32_t EngineOpen(ZwDevice* device, ZwEngineOpenParams* params) {
  // The size comes from the plug-in list as it stands now: the fixed globals plus the space
  // registered by plug-ins.
  const std::int32_t size = engineTKList.sizeOfStruct;
  auto* instance = static_cast<ZwGlobals*>(
      staticGlobals.memoryFunctions.zwmalloc(static_cast<std::size_t>(size), zwMEMHINT_ENGINE));
  if (instance == nullptr) {
    ZwEngineInstance = &staticGlobals;
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, size));
    return 0;
  }
  std::memcpy(instance, &staticGlobals, sizeof(ZwGlobals));
  // Only the fixed part has a source to copy from; the plug-in space behind it starts as zeros.
  // With a total of 1000 bytes and globals of 600, the last 400 are cleared.
  std::memset(reinterpret_cast<char*>(instance) + sizeof(ZwGlobals), 0,
              static_cast<std::size_t>(size) - sizeof(ZwGlobals));
  ResetSelfLinks(instance);
  ZwEngineInstance = instance;

  // The first request must go to the driver's own device, because the instance's copy is still to
  // be filled by it. The open request then uses that copy, and is not sent if registration fails.
  if (!_zwDeviceSystemRequest(device, zwDEVICESYSTEMREGISTER, &instance->device, &instance->memoryFunctions, 0) ||
      !Request(zwDEVICESYSTEMOPEN, nullptr, params, 0)) {
    ReturnToStaticRecord(instance);
    staticGlobals.memoryFunctions.zwfree(instance);
    return 0;
  }
  // The slots are filled before the driver is asked, so the ones it leaves alone return 0 instead
  // of being null.
  for (ZwStandardFunc& slot : instance->standardFunctions) slot = &NullStandard;
  Request(zwDEVICESYSTEMSTANDARDS, instance->standardFunctions, nullptr, zwSTANDARDNUMOFSTANDARD);
  ++numEngineInstances;
  return 1;
}

}  // namespace

// Valid from program start, so code that runs before init already has a record to read.
ZwGlobals* ZwEngineInstance = &staticGlobals;

ZwMemoryFunctions* ZwOsGetMemoryInterface() { return &ZwEngineInstance->memoryFunctions; }

std::int32_t _zwMemoryOpen(const ZwMemoryFunctions* table) {
  // The free-list module opens first, and its failure leaves the memory functions untouched.
  if (!_zwFreeListModuleOpen()) return 0;
  ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (table != nullptr) {
    // The table is copied, so the caller's structure need not outlive the call.
    mem = *table;
  } else {
    mem.zwmalloc = &HMalloc;
    mem.zwfree = &HFree;
    mem.zwrealloc = &HRealloc;
    mem.zwcalloc = &HCalloc;
  }
  return 1;
}

std::int32_t _zwMemoryClose() { return _zwFreeListModuleClose(); }

std::int32_t _zwGetNumEngineInstances() { return numEngineInstances; }

// Replaces the free-list allocator when free lists are disabled: each entry becomes an allocation
// of its own, with the size taken from the list. FreeWrapper is its counterpart, and the two must
// be installed together.
void* MallocWrapper(ZwFreeList* freeList, std::uint32_t hint) {
  return ZwEngineInstance->memoryFunctions.zwmalloc(freeList->entrySize, hint);
}

ZwFreeList* FreeWrapper(ZwFreeList* freeList, void* entry) {
  ZwEngineInstance->memoryFunctions.zwfree(entry);
  return freeList;
}

// The module asks for zero bytes in the engine record, so only its offset and instance count are
// kept.
void* _zwColorOpen(void* instance, std::int32_t offset, std::int32_t) {
  colorModule.globalsOffset = offset;
  ++colorModule.numInstances;
  return instance;
}

void* _zwColorClose(void* instance, std::int32_t, std::int32_t) {
  --colorModule.numInstances;
  return instance;
}

std::int32_t CorePluginAttach() {
  static const CoreModule modules[] = {
      {zwID_ERRORMODULE, static_cast<std::int32_t>(sizeof(ZwErrorRecord)), &_zwErrorOpen, &_zwErrorClose},
      {zwID_VECTORMODULE, zwVECTORMODULEBYTES, &_zwVectorOpen, &_zwVectorClose},
      {zwID_COLORMODULE, 0, &_zwColorOpen, &_zwColorClose},
      {zwID_MATRIXMODULE, zwMATRIXMODULEBYTES, &_zwMatrixOpen, &_zwMatrixClose},
      {zwID_FRAMEMODULE, zwFRAMEMODULEBYTES, &_zwFrameOpen, &_zwFrameClose},
      {zwID_STREAMMODULE, static_cast<std::int32_t>(sizeof(std::uint32_t)), &_zwStreamModuleOpen,
       &_zwStreamModuleClose},
      {zwID_CAMERAMODULE, zwCAMERAMODULEBYTES, &_zwCameraOpen, &_zwCameraClose},
      {zwID_IMAGEMODULE, zwIMAGEMODULEBYTES, &_zwImageOpen, &_zwImageClose},
      {zwID_RASTERMODULE, zwRASTERMODULEBYTES, &_zwRasterOpen, &_zwRasterClose},
      {zwID_TEXTUREMODULE, zwTEXTUREMODULEBYTES, &_zwTextureOpen, &_zwTextureClose},
      {zwID_PIPEMODULE, zwPIPEMODULEBYTES, &_zwRenderPipelineOpen, &_zwRenderPipelineClose},
      {zwID_CHUNKGROUPMODULE, static_cast<std::int32_t>(sizeof(ZwFreeList*)), &_zwChunkGroupOpen,
       &_zwChunkGroupClose},
  };
  static const CoreModule lateModules[] = {
      {zwID_IM3DMODULE, zwIM3DMODULEBYTES, &_zwIm3DOpen, &_zwIm3DClose},
      {zwID_RESOURCESMODULE, static_cast<std::int32_t>(sizeof(ZwResourcesGlobals)), &_zwResourcesOpen,
       &_zwResourcesClose},
  };
  // Offsets are combined with OR so that one negative result keeps the sign bit set to the end: 64
  // | 128 is 192, but 64 | -1 is -1. Nothing stops early, so later modules are still registered
  // after a failure.
  std::int32_t result = 0;
  for (const CoreModule& m : modules) result |= ZwEngineRegisterPlugin(m.bytes, m.id, m.open, m.close);
  // Runs between the two tables, so its plug-ins are registered after the pipeline module and
  // before the immediate-mode and resources modules.
  result |= _zwPipeAttach();
  for (const CoreModule& m : lateModules) result |= ZwEngineRegisterPlugin(m.bytes, m.id, m.open, m.close);
  return result < 0 ? 0 : 1;
}

std::int32_t ZwEngineInit(const ZwMemoryFunctions* memoryFunctions, std::uint32_t flags,
                          std::uint32_t resourceArenaSize) {
  const ZwGlobals* current = ZwEngineInstance != nullptr ? ZwEngineInstance : &staticGlobals;
  // Init works only from idle; a second call without a term in between returns 0 and changes
  // nothing.
  if (current->status != zwENGINESTATUSIDLE) return 0;
  ZwEngineInstance = &staticGlobals;
  ResetSelfLinks(&staticGlobals);
  if ((flags & zwENGINEINITFREELISTS_DISABLED) != 0) {
    // The allocate and release pointers are switched as a pair, since an entry from one scheme
    // cannot be released by the other.
    _zwFreeListEnable(0);
    staticGlobals.freeListAllocate = &MallocWrapper;
    staticGlobals.freeListRelease = &FreeWrapper;
  } else {
    _zwFreeListEnable(1);
    staticGlobals.freeListAllocate = &_zwFreeListAllocReal;
    staticGlobals.freeListRelease = &_zwFreeListFreeReal;
  }
  staticGlobals.resourceArenaSize = resourceArenaSize;
  _zwErrorResetStatic();

  // From here each step that fails closes the ones before it in reverse order.
  if (!_zwStringOpen()) return 0;
  if (!_zwMemoryOpen(memoryFunctions)) {
    _zwStringClose();
    return 0;
  }
  if (!_zwPluginRegistryOpen()) {
    _zwMemoryClose();
    _zwStringClose();
    return 0;
  }
  if (!CorePluginAttach() || !ZwGetDeviceDriver()->deviceRegisterPlugin()) {
    _zwPluginRegistryClose();
    _zwMemoryClose();
    _zwStringClose();
    return 0;
  }
  staticGlobals.status = zwENGINESTATUSINITED;
  return 1;
}

std::int32_t ZwEngineOpen(ZwEngineOpenParams* params) {
  if (ZwEngineInstance == nullptr) ZwEngineInstance = &staticGlobals;
  if (ZwEngineInstance->status != zwENGINESTATUSINITED) {
    _zwErrorRecord(0, _zwerror(E_ZW_BADENGINESTATE));
    return 0;
  }
  if (params == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_INVALIDOPENPARAMS));
    return 0;
  }
  ZwDevice* device = ZwGetDeviceDriver()->deviceGetHandle();
  if (device == nullptr) return 0;
  if (!EngineOpen(device, params)) return 0;
  // EngineOpen has switched ZwEngineInstance, so this marks the new instance; the static record
  // still says inited.
  ZwEngineInstance->status = zwENGINESTATUSOPENED;
  return 1;
}

std::int32_t ZwEngineStart() {
  // The device starts before the plug-ins are constructed, so their constructors can rely on a
  // running device. If one fails, the device is stopped again and the status stays as it was.
  if (!Request(zwDEVICESYSTEMSTART, nullptr, nullptr, 0)) return 0;
  if (_zwPluginRegistryInitObject(&engineTKList, ZwEngineInstance) == nullptr) {
    Request(zwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
    return 0;
  }
  // Has to follow plug-in construction, which opens the image module. The value is the one the
  // driver left in the device record.
  ZwImageSetGamma(ZwEngineInstance->device.gamma);
  Request(zwDEVICESYSTEMFINALIZESTART, nullptr, nullptr, 0);
  ZwEngineInstance->status = zwENGINESTATUSSTARTED;
  return 1;
}

std::int32_t ZwEngineStop() {
  Request(zwDEVICESYSTEMINITIATESTOP, nullptr, nullptr, 0);
  // Plug-ins are taken down while the device is still running, the reverse of start.
  _zwPluginRegistryDeInitObject(&engineTKList, ZwEngineInstance);
  const std::int32_t result = Request(zwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
  // The status goes back to opened only if the device confirms the stop.
  if (result) ZwEngineInstance->status = zwENGINESTATUSOPENED;
  return result;
}

std::int32_t ZwEngineClose() {
  const std::int32_t result = Request(zwDEVICESYSTEMCLOSE, nullptr, nullptr, 0);
  if (result) {
    ZwGlobals* instance = ZwEngineInstance;
    // The free function is read out beforehand, and the instance is released last, once nothing in
    // the engine points to it.
    void (*const instanceFree)(void*) = instance->memoryFunctions.zwfree;
    ReturnToStaticRecord(instance);
    instanceFree(instance);
    --numEngineInstances;
    // Overwrites the status just copied back from the instance, so that the engine can be opened
    // again or terminated.
    staticGlobals.status = zwENGINESTATUSINITED;
  }
  return result;
}

namespace {

// Offsets registered here are put back to -1 at term. The pointers are kept, not the values, so
// each must refer to a variable that lives until then, such as a static.
constexpr std::size_t kMaxResetOffsets = 64;
std::int32_t* resetOffsets[kMaxResetOffsets];
std::size_t numResetOffsets = 0;

}  // namespace

void _zwEngineResetOffsetAtTerm(std::int32_t* offset) {
  // An offset already listed is skipped, so repeated attaches do not use up the 64 places.
  for (std::size_t i = 0; i < numResetOffsets; ++i)
    if (resetOffsets[i] == offset) return;
  if (numResetOffsets == kMaxResetOffsets) {
    _zwErrorRecord(0, E_ZW_PLUGINREFUSED);
    return;
  }
  resetOffsets[numResetOffsets++] = offset;
}

std::int32_t ZwEngineTerm() {
  // Refuses while an instance is open; ZwEngineClose has to come first.
  if (_zwGetNumEngineInstances() != 0) return 0;
  // Plug-in offsets lose their meaning with the registry, and -1 marks them as not attached. The
  // list is then emptied so that the next init starts from nothing.
  for (std::size_t i = 0; i < numResetOffsets; ++i) *resetOffsets[i] = -1;
  numResetOffsets = 0;
  _zwPluginRegistryClose();
  _zwMemoryClose();
  ZwEngineInstance->status = zwENGINESTATUSIDLE;
  return 1;
}

// Returns the plug-in's offset in the engine record, with a negative value for failure, which is
// what CorePluginAttach tests for.
std::int32_t ZwEngineRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor open,
                                    ZwPluginObjectDestructor close) {
  return _zwPluginRegistryAddPlugin(&engineTKList, size, pluginID, open, close, nullptr);
}

std::int32_t ZwEngineGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&engineTKList, pluginID);
}

std::int32_t ZwEngineGetNumVideoModes() {
  std::int32_t count = 0;
  // A refused request gives -1, which cannot be mistaken for a count of zero modes.
  return Request(zwDEVICESYSTEMGETNUMMODES, &count, nullptr, 0) ? count : -1;
}

ZwVideoMode* ZwEngineGetVideoModeInfo(ZwVideoMode* info, std::int32_t index) {
  return Request(zwDEVICESYSTEMGETMODEINFO, info, nullptr, index) ? info : nullptr;
}

std::int32_t ZwEngineGetCurrentVideoMode() {
  std::int32_t index = 0;
  return Request(zwDEVICESYSTEMGETMODE, &index, nullptr, 0) ? index : -1;
}

std::int32_t ZwEngineSetVideoMode(std::int32_t index) {
  return Request(zwDEVICESYSTEMUSEMODE, nullptr, nullptr, index) ? 1 : 0;
}

std::int32_t ZwEngineGetNumSubSystems() {
  std::int32_t count = 1;
  // The result is ignored on purpose of the preset: if the request fails, the answer remains one
  // sub-system.
  Request(zwDEVICESYSTEMGETNUMSUBSYSTEMS, &count, nullptr, 0);
  return count;
}

ZwSubSystemInfo* ZwEngineGetSubSystemInfo(ZwSubSystemInfo* info, std::int32_t index) {
  return Request(zwDEVICESYSTEMGETSUBSYSTEMINFO, info, nullptr, index) ? info : nullptr;
}

std::int32_t ZwEngineGetCurrentSubSystem() {
  std::int32_t index = 0;
  return Request(zwDEVICESYSTEMGETCURRENTSUBSYSTEM, &index, nullptr, 0) ? index : -1;
}

std::int32_t ZwEngineSetSubSystem(std::int32_t index) {
  // If the driver leaves this request to the core, only index 0 is accepted.
  return Request(zwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, index) ? 1 : 0;
}

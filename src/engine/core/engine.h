#pragma once
// The engine instance and its lifecycle: init, open, start, stop, close, term.
#include <cstdint>

#include "engine/core/device.h"
#include "engine/core/link_list.h"
#include "engine/core/memory_functions.h"
#include "engine/core/string_functions.h"

struct ZwFreeList;

// Engine plug-in constructor and destructor: (object, offset, size) -> object,
// null for failure.
using ZwPluginObjectConstructor = void* (*)(void* object, std::int32_t offset, std::int32_t size);
using ZwPluginObjectDestructor = void* (*)(void* object, std::int32_t offset, std::int32_t size);
using ZwPluginObjectCopy = void* (*)(void* dst, const void* src, std::int32_t offset, std::int32_t size);

using ZwFreeListAllocFunction = void* (*)(ZwFreeList* freeList, std::uint32_t hint);
using ZwFreeListFreeFunction = ZwFreeList* (*)(ZwFreeList* freeList, void* entry);

enum ZwEngineStatus : std::int32_t {
  zwENGINESTATUSIDLE = 0,
  zwENGINESTATUSINITED = 1,
  zwENGINESTATUSOPENED = 2,
  zwENGINESTATUSSTARTED = 3,
};

// The engine instance record; the data of every engine plug-in follows it at
// the offset its registration returned.
struct ZwGlobals {
  void* currentCamera;
  void* currentWorld;
  std::uint16_t renderFrameCounter;
  std::uint16_t lightFrameCounter;
  ZwDevice device;
  ZwStandardFunc standardFunctions[zwSTANDARDNUMOFSTANDARD];
  ZwLinkList dirtyFrames;
  ZwStringFunctions stringFunctions;
  ZwMemoryFunctions memoryFunctions;
  ZwFreeListAllocFunction freeListAllocate;
  ZwFreeListFreeFunction freeListRelease;
  std::int32_t status;  // ZwEngineStatus
  std::uint32_t resourceArenaSize;
};

// Per-module bookkeeping of the core modules (kept in static storage).
struct ZwModuleInfo {
  std::int32_t globalsOffset;
  std::int32_t numInstances;
};

// The current instance: the static record before open and after close, the
// allocated record in between.
extern ZwGlobals* ZwEngineInstance;

// The module's data inside the current instance.
inline void* _zwModuleGlobals(const ZwModuleInfo& module) {
  return reinterpret_cast<char*>(ZwEngineInstance) + module.globalsOffset;
}

// Lifecycle.
std::int32_t ZwEngineInit(const ZwMemoryFunctions* memoryFunctions, std::uint32_t flags,
                          std::uint32_t resourceArenaSize);
std::int32_t ZwEngineOpen(ZwEngineOpenParams* params);
std::int32_t ZwEngineStart();
std::int32_t ZwEngineStop();
std::int32_t ZwEngineClose();
std::int32_t ZwEngineTerm();

// Flag of ZwEngineInit: free lists disabled, entries come from zwmalloc.
enum : std::uint32_t { zwENGINEINITFREELISTS_DISABLED = 1 };

// Engine plug-ins (the engine instance's registry).
std::int32_t ZwEngineRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor open,
                                    ZwPluginObjectDestructor close);
std::int32_t ZwEngineGetPluginOffset(std::uint32_t pluginID);

// Offsets of plug-in data that attach steps keep in globals: each one given
// here goes back to -1 when the engine terminates, so that a later engine
// life that does not attach that plug-in again finds it absent rather than
// at the last life's offset.
void _zwEngineResetOffsetAtTerm(std::int32_t* offset);

// Registers the core modules; 1 when every registration returned an offset.
std::int32_t CorePluginAttach();

// Queries through the device of the current instance.
std::int32_t ZwEngineGetNumVideoModes();
ZwVideoMode* ZwEngineGetVideoModeInfo(ZwVideoMode* info, std::int32_t index);
std::int32_t ZwEngineGetCurrentVideoMode();
std::int32_t ZwEngineSetVideoMode(std::int32_t index);
std::int32_t ZwEngineGetNumSubSystems();
ZwSubSystemInfo* ZwEngineGetSubSystemInfo(ZwSubSystemInfo* info, std::int32_t index);
std::int32_t ZwEngineGetCurrentSubSystem();
std::int32_t ZwEngineSetSubSystem(std::int32_t index);

// Count of opened instances (0 or 1).
std::int32_t _zwGetNumEngineInstances();

// Free-list wrappers used while free lists are disabled.
void* MallocWrapper(ZwFreeList* freeList, std::uint32_t hint);
ZwFreeList* FreeWrapper(ZwFreeList* freeList, void* entry);

// Colour module: counts its instances only.
void* _zwColorOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwColorClose(void* instance, std::int32_t offset, std::int32_t size);

#pragma once
// Clumps: atomics, lights and cameras grouped under one frame hierarchy, the
// unit models are created, cloned, rendered and destroyed as.
#include <cstdint>

#include "engine/core/atomic.h"
#include "engine/core/engine.h"
#include "engine/core/link_list.h"
#include "engine/core/plugin_registry.h"

struct ZwCamera;
struct ZpLight;
struct ZpClump;

using ZpClumpCallBack = ZpClump* (*)(ZpClump* clump, void* data);
using ZpLightCallBack = ZpLight* (*)(ZpLight* light, void* data);
using ZwCameraCallBack = ZwCamera* (*)(ZwCamera* camera, void* data);

// Plug-in data follows the record.
struct ZpClump {
  ZwObject object;  // type 2; parent = the root frame
  ZwLinkList atomicList;  // through ZpAtomic::inClumpLink
  ZwLinkList lightList;   // through the lights' clump extension
  ZwLinkList cameraList;  // through the cameras' clump extension
  ZwLLLink inWorldLink;
  ZpClumpCallBack callback;
};

// The clump extension of cameras and lights: the owning clump and the link
// (next, prev) in its camera or light list.
struct ZpClumpObjectExt {
  ZpClump* clump;
  ZwLLLink link;
};

inline constexpr std::uint8_t zpCLUMPOBJECTTYPE = 2;
inline constexpr std::uint32_t zpID_CLUMPMODULE = 0x504;
inline constexpr std::uint32_t zpID_CLUMPEXTENSION = 0x10;
inline constexpr std::size_t zpCLUMPALIGNMENT = 16;

// Clump module data in the engine instance: two words, cleared at open.
struct ZpClumpGlobals {
  std::uint32_t words[2];
};
extern const std::int32_t zpCLUMPMODULEBYTES;

extern ZwPluginRegistry clumpTKList;

ZpClump* ZpClumpCreate();
std::int32_t ZpClumpDestroy(ZpClump* clump);
ZpClump* ZpClumpClone(ZpClump* clump);
ZpClump* ZpClumpSetCallBack(ZpClump* clump, ZpClumpCallBack callback);
ZpClump* ClumpCallBack(ZpClump* clump, void* data);
// Null when any render callback returned null; every flagged atomic is drawn.
ZpClump* ZpClumpRender(ZpClump* clump);

ZpClump* ZpClumpForAllAtomics(ZpClump* clump, ZpAtomicCallBack callback, void* data);
ZpClump* ZpClumpForAllLights(ZpClump* clump, ZpLightCallBack callback, void* data);
ZpClump* ZpClumpForAllCameras(ZpClump* clump, ZwCameraCallBack callback, void* data);
std::int32_t ZpClumpGetNumAtomics(ZpClump* clump);

ZpClump* ZpClumpRemoveLight(ZpClump* clump, ZpLight* light);
ZpClump* ZpClumpRemoveCamera(ZpClump* clump, ZwCamera* camera);

inline ZwFrame* ZpClumpGetFrame(const ZpClump* clump) { return static_cast<ZwFrame*>(clump->object.parent); }
inline ZpClump* ZpClumpSetFrame(ZpClump* clump, ZwFrame* frame) {
  clump->object.parent = frame;
  return clump;
}
inline ZpClumpCallBack ZpClumpGetCallBack(const ZpClump* clump) { return clump->callback; }

// Membership: appended at the end of the clump's list, the member's clump set.
// Adding a light or camera needs the clump extensions (null without them).
ZpClump* _zpClumpAddAtomic(ZpClump* clump, ZpAtomic* atomic);
ZpClump* _zpClumpAddLight(ZpClump* clump, ZpLight* light);
ZpClump* _zpClumpAddCamera(ZpClump* clump, ZwCamera* camera);
// The clump extension of a light or camera, or null while not registered.
ZpClumpObjectExt* _zpClumpLightExt(ZpLight* light);
ZpClumpObjectExt* _zpClumpCameraExt(ZwCamera* camera);

std::int32_t ZpClumpRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZpClumpRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpClumpGetPluginOffset(std::uint32_t pluginID);

// Registers the camera and then the light extension; false when either fails.
bool _zpClumpRegisterExtensions();

void* _zpClumpOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpClumpClose(void* instance, std::int32_t offset, std::int32_t size);
const ZwModuleInfo* _zpClumpModule();

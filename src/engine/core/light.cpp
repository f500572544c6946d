/*
 * Creates, changes and destroys lights, which are aligned records with plug-in data behind them.
 * Each light can hang on a frame, whose objects are updated when the radius changes. Setters keep
 * derived state in step with the values given: a flag for colours without chroma and a negated
 * cosine in place of the cone angle. The plug-in registry supplies the record size for both
 * allocation and release.
 */
#include "engine/core/light.h"

#include <cmath>

#include "engine/core/error.h"

ZwPluginRegistry lightTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpLight)));

extern const std::int32_t zpLIGHTMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpLightGlobals));

namespace {

ZwModuleInfo lightModule;

constexpr float kHalfPi = 1.57079632679489661923f;

std::size_t LightBytes() { return static_cast<std::size_t>(lightTKList.sizeOfStruct); }

}  // namespace

ZpLight* ZpLightCreate(std::int32_t type) {
  auto* light = static_cast<ZpLight*>(ZwEngineInstance->memoryFunctions.zwmallocaligned(LightBytes(), zpLIGHTALIGNMENT));
  if (light == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, LightBytes()));
    return nullptr;
  }
  light->object.object.type = zpLIGHTOBJECTTYPE;
  // Only the low byte is kept, which holds all the light types: a spot light, 0x81, is stored as
  // 129 and comes back so from ZpLightGetType.
  light->object.object.subType = static_cast<std::uint8_t>(type & 0xFF);
  light->object.object.flags = 0x3;
  light->object.object.privateFlags = zpLIGHTPRIVATENOCHROMA;
  light->object.object.parent = nullptr;
  ZwLLLinkInitialize(&light->object.lFrame);
  light->object.sync = &LightSync;
  light->radius = 0.0f;
  light->minusCosAngle = 0.0f;
  // A list head starts out pointing to itself, whereas lFrame and inWorld are links and start
  // null, which ZwLLLinkAttached reads as not in a list.
  ZwLinkListInitialize(&light->WorldSectorsInLight);
  ZwLLLinkInitialize(&light->inWorld);
  // One behind the engine's counter, so a new light never looks already handled in the current
  // pass; a counter of 0 gives 65535.
  light->lightFrame = static_cast<std::uint16_t>(ZwEngineInstance->lightFrameCounter - 1);
  light->color = ZwRGBAReal{1.0f, 1.0f, 1.0f, 1.0f};
  _zwPluginRegistryInitObject(&lightTKList, light);
  return light;
}

std::int32_t ZpLightDestroy(ZpLight* light) {
  // Plug-in destructors run while the record and its frame link are still intact.
  _zwPluginRegistryDeInitObject(&lightTKList, light);
  _zwObjectHasFrameReleaseFrame(&light->object);
  ZwEngineInstance->memoryFunctions.zwfreealigned(light, LightBytes(), zpLIGHTALIGNMENT);
  return 1;
}

ZpLight* ZpLightSetRadius(ZpLight* light, float radius) {
  light->radius = radius;
  if (ZwFrame* frame = ZpLightGetFrame(light)) ZwFrameUpdateObjects(frame);
  return light;
}

ZpLight* ZpLightSetColor(ZpLight* light, const ZwRGBAReal* color) {
  light->color = *color;
  // Exact comparison, with alpha ignored: 0.5, 0.5, 0.5 sets the flag and 1, 1, 0.9 clears it.
  // ZpLightCreate sets it to match its white default.
  if (color->red == color->green && color->red == color->blue) {
    light->object.object.privateFlags |= zpLIGHTPRIVATENOCHROMA;
  } else {
    light->object.object.privateFlags = static_cast<std::uint8_t>(light->object.object.privateFlags &
                                                                  ~zpLIGHTPRIVATENOCHROMA);
  }
  return light;
}

ZpLight* ZpLightSetConeAngle(ZpLight* light, float angle) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(angle >= 0.0f && angle <= kHalfPi)) return nullptr;
  // An angle of pi/3 is stored as -0.5, and ZpLightGetConeAngle takes acos(0.5) to get it back. A
  // new light holds 0, which reads as pi/2.
  light->minusCosAngle = -std::cos(angle);
  return light;
}

float ZpLightGetConeAngle(const ZpLight* light) { return std::acos(-light->minusCosAngle); }

ZwObjectHasFrame* LightSync(ZwObjectHasFrame* object) { return object; }

std::int32_t ZpLightRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&lightTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpLightRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&lightTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpLightGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&lightTKList, pluginID);
}

void* _zpLightOpen(void* instance, std::int32_t offset, std::int32_t) {
  lightModule.globalsOffset = offset;
  reinterpret_cast<ZpLightGlobals*>(static_cast<char*>(instance) + offset)->reserved = 0;
  ++lightModule.numInstances;
  return instance;
}

void* _zpLightClose(void* instance, std::int32_t, std::int32_t) {
  if (lightModule.numInstances > 0) --lightModule.numInstances;
  return instance;
}

const ZwModuleInfo* _zpLightModule() { return &lightModule; }

#pragma once
// Lights: frame-positioned engine objects of five types with a colour, a
// radius of influence and, for spot lights, a cone.
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/link_list.h"
#include "engine/core/plugin_registry.h"

// Colour with float channels, 0 to 1.
struct ZwRGBAReal {
  float red;
  float green;
  float blue;
  float alpha;
};

enum ZpLightType : std::int32_t {
  zpNALIGHTTYPE = 0,
  zpLIGHTDIRECTIONAL = 1,
  zpLIGHTAMBIENT = 2,
  zpLIGHTPOINT = 0x80,
  zpLIGHTSPOT = 0x81,
  zpLIGHTSPOTSOFT = 0x82,
};

// Plug-in data follows the record.
struct ZpLight {
  ZwObjectHasFrame object;  // type 3, sub-type the light type; sync LightSync
  float radius;
  float minusCosAngle;  // -cos of the spot cone angle
  ZwLinkList WorldSectorsInLight;
  ZwLLLink inWorld;
  std::uint16_t lightFrame;
  ZwRGBAReal color;
};

inline constexpr std::uint8_t zpLIGHTOBJECTTYPE = 3;
// Private flag: red, green and blue are equal.
inline constexpr std::uint8_t zpLIGHTPRIVATENOCHROMA = 0x01;
inline constexpr std::uint32_t zpID_LIGHTMODULE = 0x505;
inline constexpr std::size_t zpLIGHTALIGNMENT = 16;

// Light module data in the engine instance.
struct ZpLightGlobals {
  std::int32_t reserved;
};
extern const std::int32_t zpLIGHTMODULEBYTES;

extern ZwPluginRegistry lightTKList;

ZpLight* ZpLightCreate(std::int32_t type);
std::int32_t ZpLightDestroy(ZpLight* light);
ZpLight* ZpLightSetRadius(ZpLight* light, float radius);
ZpLight* ZpLightSetColor(ZpLight* light, const ZwRGBAReal* color);
// Null, with the light unchanged, for an angle outside [0, pi/2].
ZpLight* ZpLightSetConeAngle(ZpLight* light, float angle);
float ZpLightGetConeAngle(const ZpLight* light);

inline float ZpLightGetRadius(const ZpLight* light) { return light->radius; }
inline const ZwRGBAReal* ZpLightGetColor(const ZpLight* light) { return &light->color; }
inline std::int32_t ZpLightGetType(const ZpLight* light) { return light->object.object.subType; }
inline ZpLight* ZpLightSetFrame(ZpLight* light, ZwFrame* frame) {
  _zwObjectHasFrameSetFrame(&light->object, frame);
  return light;
}
inline ZwFrame* ZpLightGetFrame(const ZpLight* light) { return static_cast<ZwFrame*>(light->object.object.parent); }

ZwObjectHasFrame* LightSync(ZwObjectHasFrame* object);

std::int32_t ZpLightRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZpLightRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpLightGetPluginOffset(std::uint32_t pluginID);

void* _zpLightOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpLightClose(void* instance, std::int32_t offset, std::int32_t size);
const ZwModuleInfo* _zpLightModule();

/*
 * Turns the lights around an atomic or world sector into chip lights and an ambient colour, left
 * in the pipe data for rendering. The two callbacks share one path: reset the pipe data, add the
 * world's directional and ambient lights, add the local lights tied to the sectors, then clamp the
 * ambient sum. numLights is both the count and the next free index into _ZwGCLightObjs, and
 * lightMask gains the bit of that same index. _ZwDlInvCamLTM must be current before either
 * callback runs, as light positions and directions go through it.
 */
#include "engine/driver/dl_light.h"

#include <cstddef>
#include <cstring>

#include "console/gx.h"
#include "engine/core/atomic.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/light.h"
#include "engine/core/matrix.h"
#include "engine/core/world.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_vertex_buffer.h"

GXLightObj _ZwGCLightObjs[zwDlMAXCHIPLIGHTS] = {};
// Negative until the plug-in is attached, which is how _zpDlLightGetExt knows to return null.
std::int32_t _ZwDlLightExtOffset = -1;

namespace {

// Far enough out that the rays reaching a model are practically parallel, which lets a positional
// chip light stand in for a directional one.
constexpr float kDirectionalDistance = 1048576.0f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr std::uint32_t kLit = 0x20;

void* LightExtConstructor(void* light, std::int32_t offset, std::int32_t) {
  std::memset(_zwPluginData<ZpDlLightExt>(light, offset), 0, sizeof(ZpDlLightExt));
  return light;
}
void* LightExtNothing(void* light, std::int32_t, std::int32_t) { return light; }
// Leaves the destination untouched, so this hook does not carry the source light's coefficients
// over.
void* LightExtCopy(void* dst, const void*, std::int32_t, std::int32_t) { return dst; }

GXColor LightColour(const ZpLight* light) {
  const ZwRGBAReal& c = light->color;
  // Truncates instead of rounding: 0.5 gives 127.5 and so 127, while 1.0 gives 255. Components
  // belong in 0 to 1, as the byte cast keeps the low eight bits and does not saturate.
  return GXColor{static_cast<std::uint8_t>(static_cast<std::int32_t>(c.red * 255.0f)),
                 static_cast<std::uint8_t>(static_cast<std::int32_t>(c.green * 255.0f)),
                 static_cast<std::uint8_t>(static_cast<std::int32_t>(c.blue * 255.0f)), 0};
}

const ZwMatrix* LightMatrix(const ZpLight* light) {
  ZwFrame* frame = ZpLightGetFrame(light);
  return frame != nullptr ? ZwFrameGetLTM(frame) : nullptr;
}

// A light without a frame points along +z, just as LightPos puts it at the origin.
ZwV3d LightAt(const ZpLight* light) {
  const ZwMatrix* m = LightMatrix(light);
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

ZwV3d LightPos(const ZpLight* light) {
  const ZwMatrix* m = LightMatrix(light);
  return m != nullptr ? m->pos : ZwV3d{0.0f, 0.0f, 0.0f};
}

void ResetPipeData(ZxGameCubePipeData* p) {
  p->lightMask = 0;
  p->ambientLightColor[0] = p->ambientLightColor[1] = p->ambientLightColor[2] = 0.0f;
  p->ambientLightColor[3] = 1.0f;
  p->ambientLight = 0;
  p->numLights = 0;
}

void ClampAmbient(ZxGameCubePipeData* p) {
  // Several ambient lights may sum past full intensity, for example 0.7 + 0.6 = 1.3, which is cut
  // to 1.0. With the flag clear, the colour still holds the zeros of the reset.
  if (p->ambientLight == 0) return;
  for (int c = 0; c < 3; ++c)
    if (p->ambientLightColor[c] > 1.0f) p->ambientLightColor[c] = 1.0f;
}

template <class T, class M>
T* ContainerOf(ZwLLLink* link, M T::*member) {
  const auto offset = reinterpret_cast<std::size_t>(&(static_cast<T*>(nullptr)->*member));
  return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offset);
}

std::uint32_t LightFlags(const ZpLight* light) { return light->object.object.flags; }

}  // namespace

ZpDlLightExt* _zpDlLightGetExt(ZpLight* light) {
  return _ZwDlLightExtOffset >= 0 ? _zwPluginData<ZpDlLightExt>(light, _ZwDlLightExtOffset) : nullptr;
}

void _zpGCHWLightingApplyDirectionalLight(ZpLight* light, std::int32_t n) {
  GXLightObj& obj = _ZwGCLightObjs[n];
  const ZwV3d at = LightAt(light);
  ZwV3d d;
  ZwV3dTransformVector(&d, &at, &_ZwDlInvCamLTM);
  const ZpDlLightExt* ext = _zpDlLightGetExt(light);
  if (ext != nullptr && ext->flag != 0) GXInitLightAttn(&obj, ext->a0, ext->a1, ext->a2, ext->k0, ext->k1, ext->k2);
  else GXInitLightAttn(&obj, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  // In chip axes the light's direction is (-d.x, d.y, -d.z), the same flip that local lights get.
  // The source sits against that direction, which turns the signs round: d = (0, 0, 1) puts it at
  // z = +1048576, behind the viewer.
  GXInitLightPos(&obj, kDirectionalDistance * d.x, -kDirectionalDistance * d.y, kDirectionalDistance * d.z);
  GXInitLightColor(&obj, LightColour(light));
  GXLoadLightObjImm(&obj, static_cast<GXLightID>(1u << n));
}

void _zwGCLightsGlobalEnable(std::uint32_t mask, ZxGameCubePipeData* p) {
  const auto* world = static_cast<ZpWorld*>(ZwEngineInstance->currentWorld);
  if (world == nullptr) return;
  const ZwLLLink* end = &world->directionalLights.link;
  for (ZwLLLink* link = world->directionalLights.link.next; link != end && link != nullptr; link = link->next) {
    ZpLight* light = ContainerOf(link, &ZpLight::inWorld);
    if ((LightFlags(light) & mask) == 0) continue;
    if (ZpLightGetType(light) == zpLIGHTDIRECTIONAL) {
      // Skips this light but keeps walking, because ambient lights later in the list need no chip
      // light and must still be added.
      if (p->numLights >= zwDlMAXCHIPLIGHTS) continue;
      _zpGCHWLightingApplyDirectionalLight(light, p->numLights);
      p->lightMask |= 1u << p->numLights;
      ++p->numLights;
    } else {
      p->ambientLightColor[0] += light->color.red;
      p->ambientLightColor[1] += light->color.green;
      p->ambientLightColor[2] += light->color.blue;
      p->ambientLight = 1;
    }
  }
}

void _zwGCLightsLocalEnable(ZpLight* light, ZxGameCubePipeData* p) {
  if (p->numLights >= zwDlMAXCHIPLIGHTS) return;
  const std::int32_t n = p->numLights;
  GXLightObj& obj = _ZwGCLightObjs[n];
  GXInitLightColor(&obj, LightColour(light));
  const ZwV3d pos = LightPos(light);
  ZwV3d q;
  ZwV3dTransformPoint(&q, &pos, &_ZwDlInvCamLTM);
  GXInitLightPos(&obj, -q.x, q.y, -q.z);
  const ZpDlLightExt* ext = _zpDlLightGetExt(light);
  const bool custom = ext != nullptr && ext->flag != 0;
  const std::int32_t type = ZpLightGetType(light);
  // Half brightness at half the radius: a radius of 10 gives 0.5 at distance 5.
  auto distance = [&]() { GXInitLightDistAttn(&obj, 0.5f * light->radius, 0.5f, GX_DA_MEDIUM); };
  if (type == zpLIGHTPOINT) {
    if (custom) {
      GXInitLightAttn(&obj, ext->a0, ext->a1, ext->a2, ext->k0, ext->k1, ext->k2);
    } else {
      // The object may still hold a spotlight's cone from earlier use, so the angle terms are set
      // back to a constant 1.
      GXInitLightAttnA(&obj, 1.0f, 0.0f, 0.0f);
      distance();
    }
  } else if (type == zpLIGHTSPOT || type == zpLIGHTSPOTSOFT) {
    const ZwV3d at = LightAt(light);
    ZwV3d v;
    ZwV3dTransformVector(&v, &at, &_ZwDlInvCamLTM);
    GXInitLightDir(&obj, -v.x, v.y, -v.z);
    if (custom) {
      GXInitLightAttn(&obj, ext->a0, ext->a1, ext->a2, ext->k0, ext->k1, ext->k2);
    } else {
      GXInitLightSpot(&obj, ZpLightGetConeAngle(light) * kRadiansToDegrees,
                      type == zpLIGHTSPOT ? GX_SP_FLAT : GX_SP_COS);
      distance();
    }
  }
  // The init calls above fill the object in memory; the chip sees the light once it is loaded. The
  // id is a single bit, so n = 3 loads id 8.
  GXLoadLightObjImm(&obj, static_cast<GXLightID>(1u << n));
  p->lightMask |= 1u << n;
  ++p->numLights;
}

ZpAtomic* _zxGCAtomicDefaultLightingCallback(ZpAtomic* atomic, ZxGameCubePipeData* p) {
  ResetPipeData(p);
  if ((static_cast<std::uint32_t>(p->flags) & kLit) != 0 && ZwEngineInstance->currentWorld != nullptr) {
    _zwGCLightsGlobalEnable(1, p);
    // A light can be tied to several of the atomic's sectors. Stamping it with this call's counter
    // value makes later sectors skip it, so it takes one chip light at most.
    const std::uint16_t stamp = ++ZwEngineInstance->lightFrameCounter;
    const ZwSphere* sphere = ZpAtomicGetWorldBoundingSphere(atomic);
    ZwLLLink* sectorsEnd = &atomic->llWorldSectorsInAtomic.link;
    for (ZwLLLink* s = sectorsEnd->next; s != sectorsEnd && s != nullptr; s = s->next) {
      ZpWorldSector* sector = ContainerOf(s, &ZpTie::lWorldSectorInAtomic)->worldSector;
      if (sector == nullptr) continue;
      ZwLLLink* lightsEnd = &sector->lightsInWorldSector.link;
      for (ZwLLLink* l = lightsEnd->next; l != lightsEnd && l != nullptr; l = l->next) {
        ZpLight* light = ContainerOf(l, &ZpLightTie::lLightInWorldSector)->light;
        if (light == nullptr || light->lightFrame == stamp || (LightFlags(light) & 1) == 0) continue;
        light->lightFrame = stamp;
        const ZwV3d pos = LightPos(light);
        const float dx = sphere->center.x - pos.x, dy = sphere->center.y - pos.y, dz = sphere->center.z - pos.z;
        const float reach = sphere->radius + light->radius;
        // Compares squares to avoid a root. Spheres that just touch do not count: radii 2 and 3 at
        // distance 5 would need 25 < 25.
        if (dx * dx + dy * dy + dz * dz < reach * reach) _zwGCLightsLocalEnable(light, p);
      }
    }
  }
  ClampAmbient(p);
  return atomic;
}

ZpWorldSector* _zxGCSectorDefaultLightingCallback(ZpWorldSector* sector, ZxGameCubePipeData* p) {
  ResetPipeData(p);
  const auto* world = static_cast<const ZpWorld*>(ZwEngineInstance->currentWorld);
  // Here the lit bit comes from the world and not from the pipe flags. A single sector is walked,
  // so no stamp is compared, and being tied to the sector is enough without a sphere test.
  if (world != nullptr && (world->flags & kLit) != 0) {
    _zwGCLightsGlobalEnable(2, p);
    ++ZwEngineInstance->lightFrameCounter;
    ZwLLLink* lightsEnd = &sector->lightsInWorldSector.link;
    for (ZwLLLink* l = lightsEnd->next; l != lightsEnd && l != nullptr; l = l->next) {
      ZpLight* light = ContainerOf(l, &ZpLightTie::lLightInWorldSector)->light;
      if (light != nullptr && (LightFlags(light) & 2) != 0) _zwGCLightsLocalEnable(light, p);
    }
  }
  ClampAmbient(p);
  return sector;
}

std::int32_t _zpDlLightPluginAttach() {
  _ZwDlLightExtOffset = ZpLightRegisterPlugin(static_cast<std::int32_t>(sizeof(ZpDlLightExt)), zpID_DLLIGHTEXT,
                                              &LightExtConstructor, &LightExtNothing, &LightExtCopy);
  _zwEngineResetOffsetAtTerm(&_ZwDlLightExtOffset);
  return _ZwDlLightExtOffset >= 0 ? 1 : 0;
}

#pragma once
// The engine's lights as chip lights: up to eight per atomic or world
// sector, in camera space, and the ambient colour the render set-up folds
// into the material colour.
#include <cstdint>

struct GXLightObj;
struct ZpAtomic;
struct ZpLight;
struct ZpWorldSector;
struct ZxGameCubePipeData;

inline constexpr std::uint32_t zpID_DLLIGHTEXT = 0x505;
inline constexpr std::int32_t zwDlMAXCHIPLIGHTS = 8;

// The light extension: when `flag` is non-zero the six coefficients replace
// every light type's default attenuation.
struct ZpDlLightExt {
  std::int32_t flag;
  float a0, a1, a2;
  float k0, k1, k2;
};

extern GXLightObj _ZwGCLightObjs[zwDlMAXCHIPLIGHTS];
extern std::int32_t _ZwDlLightExtOffset;

ZpAtomic* _zxGCAtomicDefaultLightingCallback(ZpAtomic* atomic, ZxGameCubePipeData* pipeData);
ZpWorldSector* _zxGCSectorDefaultLightingCallback(ZpWorldSector* sector, ZxGameCubePipeData* pipeData);
// The current world's directional and ambient lights whose flags share a bit with `mask`.
void _zwGCLightsGlobalEnable(std::uint32_t mask, ZxGameCubePipeData* pipeData);
// One point, spot or soft-spot light into the next chip light (none past eight).
void _zwGCLightsLocalEnable(ZpLight* light, ZxGameCubePipeData* pipeData);
void _zpGCHWLightingApplyDirectionalLight(ZpLight* light, std::int32_t chipLight);
// The light's extension, or null before it is registered.
ZpDlLightExt* _zpDlLightGetExt(ZpLight* light);
std::int32_t _zpDlLightPluginAttach();

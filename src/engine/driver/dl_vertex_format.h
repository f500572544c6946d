#pragma once
// Vertex formats of instanced geometry and worlds: the shared, reference-
// counted record of component types and fraction bits per attribute, its
// extensions on geometries and worlds, the vertex set-up of one instanced
// draw, and the default colour-channel and texture-environment set-up of an
// object with the material function it hands the render loop.
#include <cstdint>

#include "engine/core/image.h"

struct ZpGeometry;
struct ZpWorld;
struct ZpMaterial;
struct ZxGameCubePipeData;

// Component types are the chip's (0 u8, 1 s8, 2 u16, 3 s16, 4 float); colour
// formats are the chip's (0 RGB565, 1 RGB8, 2 RGBX8, 3 RGBA4, 4 RGBA6, 5 RGBA8).
struct ZpGameCubeVtxFmt {
  std::uint8_t pos;
  std::uint8_t norm;
  std::uint8_t texCoord[8];
  std::uint8_t preLight;
  std::uint8_t format;
  std::uint8_t posFrac;
  std::uint8_t nbt;
  std::uint8_t texCoordFrac[8];
  std::uint16_t refCnt;
};

inline constexpr std::uint32_t zpID_GAMECUBEVTXFMT = 0x511;

extern ZpGameCubeVtxFmt _ZpDlVtxFmtDefault;
extern ZwModuleInfo _ZpVtxFmtModule;
extern std::int32_t _zpDlGeomVtxFmtOffset;
extern std::int32_t _zpDlWorldVtxFmtOffset;

// Every component float, pre-lit colours RGBA8, no fraction bits, one owner.
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtInit(ZpGameCubeVtxFmt* fmt);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPosition(ZpGameCubeVtxFmt* fmt, std::uint32_t type, std::uint32_t fracBits);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetNormal(ZpGameCubeVtxFmt* fmt, std::uint32_t type, bool nbt);
// `set` counts from 1; sets outside 1..8 are ignored.
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetTexCoord(ZpGameCubeVtxFmt* fmt, std::uint32_t set, std::uint32_t type,
                                              std::uint32_t fracBits);
ZpGameCubeVtxFmt* ZpGameCubeVtxFmtSetPreLight(ZpGameCubeVtxFmt* fmt, std::uint32_t colourFormat);
// Frees the record through the engine when this was its last owner, else
// drops one owner.
void ZpGameCubeVtxFmtDestroy(ZpGameCubeVtxFmt* fmt);
// The geometry takes an owner on `fmt` and gives up its previous record.
ZpGeometry* ZpGameCubeGeometrySetVtxFmt(ZpGeometry* geometry, ZpGameCubeVtxFmt* fmt);
// The same for a world (its sectors share the record).
ZpWorld* _zpDlWorldSetVtxFmt(ZpWorld* world, ZpGameCubeVtxFmt* fmt);
const ZpGameCubeVtxFmt* _zpGameCubeVtxFmtGetDefault();
// The record attached to a geometry or world, or null.
ZpGameCubeVtxFmt* _zpDlGeometryGetVtxFmt(const ZpGeometry* geometry);
ZpGameCubeVtxFmt* _zpDlWorldGetVtxFmt(const ZpWorld* world);

// Programs vertex format slot 0, the descriptor and the arrays for one
// instanced object; null means the default record.
void _zwDlVtxFmtSetup(const ZpGameCubeVtxFmt* fmt, const ZxGameCubePipeData* pipeData);

// Called per mesh with (ambient colour, material colour, material, the
// material's ambient coefficient).
using ZxGameCubeMatFunc = void (*)(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material,
                                   float ambientCoefficient);
void MatFunc1(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);
void MatFunc2(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);
void MatFunc3(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);
void MatFunc4(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);
void MatFunc5(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);
void MatFunc6(const float* ambient, const ZwRGBA* colour, const ZpMaterial* material, float x);

// Colour channels and texture stages from the low byte of the geometry
// flags, the lights loaded, whether an ambient light contributed and whether
// the vertex colours carry alpha; the material function, or null.
ZxGameCubeMatFunc _zwDlObjectRenderSetup(std::uint32_t flags, std::uint32_t lightMask, std::int32_t ambientLight,
                                         std::int32_t vertexAlpha);

// Registers the engine, geometry and world extensions; false at the first
// registration that fails.
std::int32_t _zpDlVtxFmtPluginAttach();
// The driver's part of the world plug-in attach: vertex formats, then lights.
std::int32_t _zxWorldDevicePluginAttach();

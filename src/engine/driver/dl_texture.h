#pragma once
// Textures on the display device: the texture extension and its chip texture
// object, binding to the texture-map stages, the native texture chunk and
// loose DDS files; and the render-state cache with its default texture.
#include <cstdint>

#include "console/gx.h"

struct ZwTexture;
struct ZwRaster;
struct ZwStream;

// The cached render state, fields in the chip's order.
struct ZwDlStateCache {
  std::uint32_t zWrite;
  std::uint32_t zTest;
  std::uint32_t zCompare;  // GX compare: 3 less-or-equal with the test on, 7 always
  std::uint32_t cullMode;  // engine cull mode
  std::uint32_t fogOn;
  std::uint32_t fogType;
  std::uint32_t fogColourWord;  // A in bits 24-31, R 16-23, G 8-15, B 0-7
  std::uint8_t fogColour[4];    // R, G, B, A
  std::uint32_t farFogOverride;
  float fogStart;
  float fogEnd;
  float fogNear;
  float fogFar;
  std::uint32_t srcBlend;
  std::uint32_t destBlend;
  std::uint32_t zCompLoc;  // 1 before texturing, 0 after
  std::uint32_t alphaFunction0;
  std::uint32_t alphaFunction1;
  std::uint32_t alphaOperation;
  std::uint8_t alphaReference0;
  std::uint8_t alphaReference1;
};

// Engine render states the device answers.
enum : std::int32_t {
  zwDlRSTEXTURERASTER = 1,
  zwDlRSTEXTUREADDRESS = 2,
  zwDlRSTEXTUREADDRESSU = 3,
  zwDlRSTEXTUREADDRESSV = 4,
  zwDlRSTEXTUREPERSPECTIVE = 5,
  zwDlRSZTESTENABLE = 6,
  zwDlRSSHADEMODE = 7,
  zwDlRSZWRITEENABLE = 8,
  zwDlRSTEXTUREFILTER = 9,
  zwDlRSSRCBLEND = 10,
  zwDlRSDESTBLEND = 11,
  zwDlRSFOGENABLE = 14,
  zwDlRSFOGCOLOR = 15,
  zwDlRSFOGTYPE = 16,
  zwDlRSFOGDENSITY = 17,
  zwDlRSCULLMODE = 20,
  zwDlRSALPHATESTFUNCTION = 29,
  zwDlRSALPHATESTFUNCTIONREF = 30,
};

// The driver's per-texture extension (plug-in id 0x40C on the texture class).
struct ZwDlTextureExt {
  GXTexObj texObj;     // built on demand
  std::uint32_t state;  // bit 24 rebuild needed; low 16 bits the filtering-and-addressing word built with
};
inline constexpr std::uint32_t zwDlTEXTUREPLUGINID = 0x40C;
inline constexpr float FORCED_LOD_BIAS = -2.0f;

extern std::int32_t _ZwGameCubeTextureExtOffset;
extern const std::uint32_t _ZwDlAddressConvTable[5];
extern const std::uint32_t _ZwDlFilterModeConvTable[7][2];  // minification, magnification
extern const std::uint32_t _ZwDlFogConvTable[6];
extern const std::uint32_t _ZwDlBlendConvTable[12];

extern ZwDlStateCache _ZwDlStateCache;
extern ZwTexture* _ZwDlTexture;        // the default texture 2-D and immediate drawing bind
extern ZwRaster* _ZwDlRasterWhite;     // 4 x 4 white texels
extern std::uint32_t _ZwDlTextureBound;  // 1 while the default texture has a raster
extern ZwTexture* _ZwDlTextureCache[8];  // the texture last bound to each stage

// Device requests 17 and 18; 1 / 0.
std::int32_t _zwDlRenderStateOpen();
std::int32_t _zwDlRenderStateClose();

// The device record's render-state functions: set takes the value in the
// pointer (an integer, or the raster for the texture raster); get writes a
// 32-bit value (the raster pointer for the texture raster). 1 / 0.
std::int32_t _zwDlSetRenderState(std::int32_t state, void* value);
std::int32_t _zwDlGetRenderState(std::int32_t state, void* value);

// 1 compares depth before texturing (the alpha test is then held off), 0 after.
void _zwDlRenderStateSetZCompLoc(std::uint32_t location);
// Sends a blend mode of two engine blend functions, leaving the cache alone.
void _zwDlSetRenderStateSrcDestBlend(std::uint32_t source, std::uint32_t destination);
// -1.0 turns the far-plane override off; another value becomes the fog end.
void _zwGameCubeRenderStateSetFarFogPlane(float distance);

// Binds the default texture to stage 0 when it has a raster, and sets the Z
// compare location from the raster's alpha (before 2-D and immediate drawing).
void _zwDlTextureRasterFlush();
// Binds a texture (null: the default texture with the white raster) to a
// texture-map stage 0-7, rebuilding its texture object only when needed.
void _zwDlTextureSet(ZwTexture* texture, std::int32_t stage);

// Registers the texture extension; 1 on success.
std::int32_t _zwDlTexturePluginAttach();
ZwDlTextureExt* _zwDlTextureGetExtension(const ZwTexture* texture);
void _zwDlTextureCacheInit();
// (Re)builds the texture object with these LOD values (and TLUT name).
void ZwGameCubeTextureSetLOD(ZwTexture* texture, std::int32_t biasClamp, std::int32_t edgeLOD,
                             std::uint32_t maxAniso, float lodBias);
void _zwGameCubeTextureSetLOD(ZwTexture* texture, std::int32_t biasClamp, std::int32_t edgeLOD,
                              std::uint32_t maxAniso, std::uint32_t tlutName, float lodBias);

// Standard function 8: (texture, raster, 0) stores the raster and marks the
// texture object for rebuilding; 1.
std::int32_t _zwDlTextureSetRaster(void* texture, void* raster, std::int32_t number);

// Standard functions 25 (out u32 size, texture), 26 (stream, out texture) and
// 27 (stream, texture): the native texture chunk; 1 / 0.
std::int32_t _zwDlNativeTextureGetSize(void* size, void* texture, std::int32_t number);
std::int32_t _zwDlNativeTextureRead(void* stream, void* texture, std::int32_t number);
std::int32_t _zwDlNativeTextureWrite(void* stream, void* texture, std::int32_t number);

// Reads a loose DDS (DXT1) texture along the engine's image path; null when
// none was read. The mask name is not used.
ZwTexture* ZwGameCubeDDSTextureRead(const char* name, const char* maskName);
ZwTexture* _zwDlDXTTextureRead(const char* textureName, const char* fileName);
// The same over a stream the caller opened and closes (memory images).
ZwTexture* _zwDlDXTTextureReadStream(const char* textureName, ZwStream* stream);
// 1 when a three-colour block of the (little-endian, unswapped) DXT1 blocks
// uses index 3 within the level's width and height.
std::int32_t _zwDlDXT1HasAlpha(const std::uint8_t* blocks, std::int32_t width, std::int32_t height);

#pragma once
// Textures on the display device: binding a raster to a texture, the
// render-state cache with its default texture, and reading loose DDS files.
#include <cstdint>

struct ZwTexture;
struct ZwRaster;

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

void _zwDlRenderStateSetZCompLoc(std::uint32_t location);

// Binds the default texture (or the white raster for none) before 2-D and
// immediate drawing.
void _zwDlTextureRasterFlush();
void _zwDlTextureSet(ZwTexture* texture, std::int32_t stage);

// Standard function 8: (texture, raster, 0) stores the raster; 1.
std::int32_t _zwDlTextureSetRaster(void* texture, void* raster, std::int32_t number);

// Reads a loose DDS texture. The host device has no DDS reader yet: null, so
// the program's read callback falls back to the engine's own reader.
ZwTexture* ZwGameCubeDDSTextureRead(const char* name, const char* maskName);

#pragma once
// Rasters of the display device: the format decision, texel memory of
// texture rasters in the chip's tiled layout with all mip levels, locks that
// untile a level into a linear buffer and tile it back, palettes, and the
// sizes of levels. Camera and Z-buffer rasters own no memory: they are
// regions of the device's embedded frame buffer (dl_frame.h).
#include <cstddef>
#include <cstdint>

#include "console/gx.h"
#include "engine/core/gx_texture_input.h"
#include "foundation/image.h"

struct ZwRaster;

// The driver's per-raster extension (plug-in id 0x40C on the raster class),
// always read from the parent raster. Its fields come in the order of the
// stored extension below; in memory the values are native and the pointers
// the host's. The core's texture-input queries read the GX texture format and
// the has-alpha word as their `format` and `flags` (ZwGameCubeRasterExt).
struct ZwDlRasterExt {
  GXTlutObj tlut;              // the palette's descriptor (palettised rasters only)
  std::uint32_t gxFormat;      // GX texture format; 255 until decided
  std::uint32_t tlutFormat;    // GX palette format; 255 until decided
  std::uint32_t hasAlpha;      // 1 when the format carries alpha
  std::uint8_t* allocation;    // the block as allocated (freed on destroy); null for texels in an image
  std::uint8_t* texels;        // the block rounded up to 32: all levels, tiled, level 0 first
  std::uint8_t* palette;       // after the last level (palettised rasters only)
  std::uint8_t* lockedTexels;  // start of the locked level within the texels
  std::uint8_t* lockBuffer;    // linear copy of the locked level (not for raw locks)
  void* textureRegion;         // always null
  std::uint16_t lastToken;     // draw-sync token of the frame that last bound the raster
  std::uint8_t mipLevelsMinusOne;  // 255 = unknown (computed from the size)
  std::uint8_t lockedLevel;        // 255 when none
};
static_assert(offsetof(ZwDlRasterExt, gxFormat) == offsetof(ZwGameCubeRasterExt, format) &&
                  offsetof(ZwDlRasterExt, hasAlpha) == offsetof(ZwGameCubeRasterExt, flags),
              "the core's texture-input queries read these two words");

// The extension as data images store it beside a raster record: 52 bytes,
// big-endian. The three pointer words hold 32-bit byte offsets that the
// image's reader turns into addresses (0 for none); the lock fields and the
// texture region are stored as 0 and the locked level as 255.
struct ZwDlRasterExtImage {
  std::uint8_t tlut[12];  // stored as 0: the reader initialises the palette descriptor
  BE<std::uint32_t> gxFormat;
  BE<std::uint32_t> tlutFormat;
  BE<std::uint32_t> hasAlpha;
  BE<std::uint32_t> allocation;
  BE<std::uint32_t> texels;
  BE<std::uint32_t> palette;
  BE<std::uint32_t> lockedTexels;
  BE<std::uint32_t> lockBuffer;
  BE<std::uint32_t> textureRegion;
  BE<std::uint16_t> lastToken;
  std::uint8_t mipLevelsMinusOne;
  std::uint8_t lockedLevel;
};
static_assert(sizeof(ZwDlRasterExtImage) == 52 && offsetof(ZwDlRasterExtImage, gxFormat) == 12 &&
                  offsetof(ZwDlRasterExtImage, allocation) == 24 && offsetof(ZwDlRasterExtImage, textureRegion) == 44 &&
                  offsetof(ZwDlRasterExtImage, lastToken) == 48 && offsetof(ZwDlRasterExtImage, lockedLevel) == 51,
              "the stored extension's layout is fixed");
inline constexpr std::uint32_t zwDlRASTEREXTIMAGEBYTES = sizeof(ZwDlRasterExtImage);

inline constexpr std::uint32_t zwDlRASTERPLUGINID = 0x40C;
inline constexpr std::uint32_t zwDlFORMATUNDECIDED = 255;

// Engine raster types (low 3 bits of the create flags).
enum : std::uint8_t {
  zwDlRASTERTYPENORMAL = 0,
  zwDlRASTERTYPEZBUFFER = 1,
  zwDlRASTERTYPECAMERA = 2,
  zwDlRASTERTYPETEXTURE = 4,
  zwDlRASTERTYPECAMERATEXTURE = 5,
};

// Format byte bits above the pixel-format nibble.
enum : std::uint8_t {
  zwDlFORMATAUTOMIPMAP = 0x10,
  zwDlFORMATPAL8 = 0x20,
  zwDlFORMATPAL4 = 0x40,
  zwDlFORMATMIPMAP = 0x80,
};

// Private-flag bits of the driver's locks.
enum : std::uint8_t {
  zwDlLOCKEDREAD = 0x02,
  zwDlLOCKEDWRITE = 0x04,
  zwDlPALETTELOCKEDREAD = 0x08,
  zwDlPALETTELOCKEDWRITE = 0x10,
  zwDlLOCKEDRAW = 0x20,
};

// Lock-mode bits of the lock standard functions.
enum : std::int32_t { zwDlLOCKWRITE = 1, zwDlLOCKREAD = 2, zwDlLOCKRAW = 8 };

// Engine error codes of the driver (recorded with plug-in value 1).
enum : std::uint32_t {
  E_ZW_DL_MESSAGE = 2,  // with a descriptive text
  E_ZW_DL_BADIMAGEDEPTH = 0x80000008,
  E_ZW_DL_BADDEPTH = 0x8000000C,
  E_ZW_DL_BADFORMAT = 0x8000000D,
  E_ZW_DL_NOTLOCKABLE = 0x8000000E,
  E_ZW_DL_NOTUNLOCKABLE = 0x80000011,
  E_ZW_DL_NOMEM = 0x80000013,
  E_ZW_DL_BADPRIMITIVE = 0x25,
};

extern std::int32_t _ZwGameCubeRasterExtOffset;

// Registers the raster extension; 1 on success.
std::int32_t _zwDlRasterPluginAttach();
ZwDlRasterExt* _zwDlRasterGetExtension(const ZwRaster* raster);  // the parent's

// Standard functions (out, inOut, number) -> 1 / 0.
std::int32_t _zwDlRasterCreate(void* out, void* raster, std::int32_t flags);
std::int32_t _zwDlRasterDestroy(void* out, void* raster, std::int32_t number);
std::int32_t _zwDlRasterSubRaster(void* subRaster, void* parent, std::int32_t number);
std::int32_t _zwDlRasterLock(void* pixels, void* raster, std::int32_t flags);
std::int32_t _zwDlRasterUnlock(void* out, void* raster, std::int32_t number);
std::int32_t _zwDlRasterLockPalette(void* palette, void* raster, std::int32_t flags);
std::int32_t _zwDlRasterUnlockPalette(void* out, void* raster, std::int32_t number);
std::int32_t _zwDlRasterGetNumMipLevels(void* count, void* raster, std::int32_t number);

// Decides type, flags, depth and the GX formats of a raster; 1 / 0.
std::int32_t DlGetRasterFormat(ZwRaster* raster, std::int32_t flags);

// Sizes in bytes: all levels, one level, the start of a level; the linear
// stride of a level; the number of levels.
std::uint32_t _zwDlRasterGetSize(const ZwRaster* raster);
std::uint32_t DlRasterGetMipLevelSize(const ZwRaster* raster, std::int32_t level);
std::uint32_t DlRasterGetMipLevelOffset(const ZwRaster* raster, std::int32_t level);
std::int32_t _zwDlRasterGetStride(const ZwRaster* raster, std::int32_t level);
std::int32_t DlRasterFindNumMipLevels(const ZwRaster* raster);

// One level between the linear layout and the chip's tiles.
void DlRasterTile(std::uint8_t* tiled, const std::uint8_t* linear, std::int32_t width, std::int32_t height,
                  std::int32_t stride, std::int32_t depth);
void DlRasterUntile(std::uint8_t* linear, const std::uint8_t* tiled, std::int32_t width, std::int32_t height,
                    std::int32_t depth, std::int32_t stride);

// Allocates the texels (and palette) of a texture raster for `levels` levels.
std::int32_t _zwDlTextureRasterCreate(ZwRaster* raster, std::int32_t levels);

// The stored extension of a texture raster, its texel and palette words
// holding the offsets given (the palette's 0 unless the raster is palettised).
void _zwDlRasterExtStore(const ZwRaster* raster, ZwDlRasterExtImage* out, std::uint32_t texels, std::uint32_t palette);

// Gives a texture raster created without memory (flag 0x80) the texels and
// palette a data image holds, used where they lie: `stored`'s texel and
// palette words are byte offsets from `base` (32-byte aligned), whose `bytes`
// bytes must hold them. The stored formats and has-alpha must be the ones the
// raster's own format decided, the level count one its size allows, the
// palette right after the last level, and the other words as stored
// extensions hold them. Null on success, else what is wrong (nothing set).
const char* _zwDlRasterUseImageTexels(ZwRaster* raster, const ZwDlRasterExtImage& stored, std::uint8_t* base,
                                      std::uint32_t bytes);

// Index of the highest set bit, -1 for 0.
std::int32_t _zwDlFindMSB(std::uint32_t value);

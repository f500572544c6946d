#pragma once
// A host test device for the engine core: answers the system requests and
// the standard functions the core relies on, records what it was asked, and
// refuses requests on demand.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "console/gx.h"
#include "engine/core/device.h"
#include "engine/core/memory_functions.h"

struct ZwRaster;
struct GXRenderModeObj;
struct ZxNodeDefinition;

namespace enginetest {

struct StandardCall {
  std::int32_t slot;
  void* out;
  void* inOut;
  std::int32_t number;
};

// What the test device keeps for a raster it made: its pixels and palette, or
// for a sub-raster the raster it shows.
struct TestSurface {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> palette;
  std::int32_t levels = 1;
  ZwRaster* parent = nullptr;  // set for sub-rasters
};

// The test device's raster extension, at the offset it registered.
// Laid out as the head of the display driver's extension, which the core's
// texture-input queries read.
struct TestRasterExt {
  GXTlutObj tlut;          // unused
  std::uint32_t format;    // GX texture format: bits 16-23 of the creation flags
  std::uint32_t tlutFormat;  // unused
  std::uint32_t flags;     // bit 24 of the creation flags
};

struct TestDeviceState {
  // Configuration.
  std::set<std::int32_t> refuse;        // system requests answered with 0
  bool answerSubSystems = false;        // answer 13 to 16 with two sub-systems
  bool registerPluginFails = false;     // the driver's plug-in attach fails
  std::vector<ZwVideoMode> modes{{640, 480, 24, zwVIDEOMODEEXCLUSIVE, 60, 0}};

  // What happened.
  std::vector<std::int32_t> requests;   // every request, answered or not
  void* openParams = nullptr;           // input/output of request 0
  ZwMemoryFunctions* registerMemory = nullptr;  // input/output of request 4
  std::int32_t standardsCount = 0;      // integer of request 11
  std::int32_t currentMode = 0;
  std::int32_t currentSubSystem = 0;
  std::int32_t driverPluginOffset = -1;
  std::vector<StandardCall> standardCalls;

  // Rasters, textures and the 2-D set-up.
  std::set<std::int32_t> failStandard;          // standard functions answering 0
  std::map<ZwRaster*, TestSurface> surfaces;    // live device surfaces
  std::int32_t mipLevels = 4;                   // levels of a raster with the mip-level format bit
  std::int32_t nativeReads = 0;                 // calls of function 26
  std::int32_t flushes = 0;                     // texture flushes of the 2-D set-up
  std::uint64_t flushCommands = 0;              // chip commands issued when the last flush ran
  std::uint32_t currentTexture = 0;             // first word of the current-texture record
  std::int32_t rasterExtOffset = -1;

  // Immediate-mode defaults: one transform pipeline with an instance node,
  // one render pipeline with a submit node shared by the five primitive
  // types other than point lists.
  bool im3DTransformFails = false;
  bool im3DRenderFails = false;
  ZxPipeline* im3DTransform = nullptr;  // what the device built
  ZxPipeline* im3DRender = nullptr;
  std::int32_t im3DDestroyed = 0;       // platform pipelines destroyed
};

inline constexpr std::uint32_t kTestDevicePluginID = 0x40C;
inline constexpr float kTestDeviceGamma = 1.5f;

TestDeviceState& Device();

// Registers the test device as the engine's driver with a fresh state.
void InstallTestDevice();
void RemoveTestDevice();

// Creation flags of the test device's rasters: bits 0-2 the type, 0x80 no
// pixels of its own, bits 8-15 cFormat, bits 16-23 the extension's GX
// format, bit 24 the extension's flag bit 0.
inline constexpr std::int32_t TestRasterFlags(std::int32_t type, std::int32_t format, std::uint32_t gxFormat = 6,
                                              bool extFlag = false) {
  return type | format << 8 | static_cast<std::int32_t>(gxFormat << 16) | (extFlag ? 1 << 24 : 0);
}

// The device's render mode (fbWidth, xfbHeight and field_rendering are read).
GXRenderModeObj* TestRenderMode();

// The node definitions of the immediate-mode defaults.
ZxNodeDefinition* TestIm3DInstanceNode();
ZxNodeDefinition* TestIm3DSubmitNode();

// The device record the driver hands out.
ZwDevice* TestDeviceRecord();

}  // namespace enginetest

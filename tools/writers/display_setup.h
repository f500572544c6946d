#pragma once
// The engine started on the display device and the software graphics chip,
// under the virtual clock (no waiting for the host's retraces), for tools and
// fuzz targets that need real rasters or real drawing: a 640 x 480 NTSC
// render mode, the engine's memory through the C heap (or functions the user
// gives), optionally a plug-in
// attach between the engine's initialisation and its opening, and optionally a
// camera with a raster of the screen's size. The destructor takes everything
// down again. Header only: its users link the display device already.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/host.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"

namespace quillmoor::tools {

// Opens the initialised engine on the display device: a width x height NTSC
// interlaced render mode with the external frame buffer, in `pixelFormat`.
// `mode` and `record` are the engine's from then on and must outlive it.
inline bool OpenEngineOnDisplay(GXRenderModeObj& mode, ZwDlDeviceOpenRecord& record, std::int32_t pixelFormat,
                                std::uint32_t width = 640, std::uint32_t height = 480) {
  mode.viTVmode = VITvMode(VI_NTSC, VI_INTERLACE);
  mode.fbWidth = mode.viWidth = static_cast<std::uint16_t>(width);
  mode.efbHeight = mode.xfbHeight = mode.viHeight = static_cast<std::uint16_t>(height);
  mode.xFBmode = 1;
  record = {&mode, pixelFormat, 0x40000};
  ZwEngineOpenParams params{&record};
  return ZwEngineOpen(&params) != 0;
}

class DisplaySetup {
 public:
  struct Options {
    std::uint32_t width = 640, height = 480;
    std::int32_t pixelFormat = zwDlPIXELFMTRGBA6Z24;
    // Runs after the engine's initialisation and before it opens (plug-in attaches); false stops the set-up.
    bool (*attach)() = nullptr;
    bool camera = false;  // a camera with a width x height camera raster
    // The engine's memory functions (copied at initialisation); null: the C heap.
    const ZwMemoryFunctions* memory = nullptr;
    std::uint32_t arenaBytes = 0;  // the engine's resource arena
  };

  DisplaySetup() : DisplaySetup(Options{}) {}
  explicit DisplaySetup(const Options& options) {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    ZwGameCubeRegisterDriver();
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    memory.zwrealloc = &Realloc;
    memory.zwcalloc = &Calloc;
    memory.zwmallocaligned = &MallocAligned;
    memory.zwfreealigned = &FreeAligned;
    if (options.memory != nullptr) memory = *options.memory;
    ok_ = ZwEngineInit(&memory, 0, options.arenaBytes) != 0 && (options.attach == nullptr || options.attach()) &&
          OpenEngineOnDisplay(mode_, record_, options.pixelFormat, options.width, options.height) &&
          ZwEngineStart() != 0;
    if (!ok_ || !options.camera) return;
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(static_cast<std::int32_t>(options.width), static_cast<std::int32_t>(options.height), 0,
                             zwDlRASTERTYPECAMERA);
    ok_ = camera_ != nullptr && raster_ != nullptr;
    if (ok_) ZwCameraSetRaster(camera_, raster_);
  }
  ~DisplaySetup() {
    if (raster_ != nullptr) ZwRasterDestroy(raster_);
    if (camera_ != nullptr) ZwCameraDestroy(camera_);
    if (ZwEngineInstance == nullptr) return;
    if (ZwEngineInstance->status == zwENGINESTATUSSTARTED) ZwEngineStop();
    if (ZwEngineInstance->status == zwENGINESTATUSOPENED) ZwEngineClose();
    if (ZwEngineInstance->status == zwENGINESTATUSINITED) ZwEngineTerm();
    console::host::StopVideo();
  }
  DisplaySetup(const DisplaySetup&) = delete;
  DisplaySetup& operator=(const DisplaySetup&) = delete;

  bool Ok() const { return ok_; }
  ZwCamera* Camera() const { return camera_; }

 private:
  static void* Malloc(std::size_t size, unsigned) { return std::malloc(size == 0 ? 1 : size); }
  static void Free(void* p) { std::free(p); }
  static void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
  static void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
  static void* MallocAligned(std::size_t size, std::size_t alignment) {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  static void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

  GXRenderModeObj mode_{};
  ZwDlDeviceOpenRecord record_{};
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  bool ok_ = false;
};

}  // namespace quillmoor::tools

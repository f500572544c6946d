#pragma once
// Starts the rendering engine on the display-list driver over the console
// stand-in (virtual clock): 640 x 480 NTSC interlaced, RGB8 with a 24-bit
// depth buffer, the framework's plug-ins and a 16 MB resource arena.
#include "bench_engine.h"
#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/driver/dl_device.h"
#include "framework/core/graphics/framework_plugins.h"
#include "writers/display_setup.h"

namespace bench_dl_engine {

// `mode` and `record` are the engine's from then on and must outlive it.
inline bool Start(GXRenderModeObj& mode, ZwDlDeviceOpenRecord& record) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  ZwGameCubeRegisterDriver();
  ZwMemoryFunctions memory = bench_engine::CLibraryMemory();
  if (ZwEngineInit(&memory, 0, 16u << 20) == 0 || !PXD::StartUp::AttachFrameworkPlugins()) return false;
  return quillmoor::tools::OpenEngineOnDisplay(mode, record, zwDlPIXELFMTRGB8Z24) && ZwEngineStart() != 0;
}

}  // namespace bench_dl_engine

#pragma once
// Brings the engine up on the display device under the virtual clock, over
// memory functions that count the blocks the engine and the device hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/driver/dl_device.h"

namespace drivertest {

inline std::map<void*, std::size_t>& LiveBlocks() {
  static std::map<void*, std::size_t> live;
  return live;
}

inline void* Track(void* p, std::size_t size) {
  if (p != nullptr) LiveBlocks()[p] = size;
  return p;
}
inline void Untrack(void* p) {
  if (p != nullptr) LiveBlocks().erase(p);
  std::free(p);
}
inline void* Malloc(std::size_t size, unsigned) { return Track(std::malloc(size), size); }
inline void* Realloc(void* p, std::size_t size, unsigned) {
  if (p != nullptr) LiveBlocks().erase(p);
  return Track(std::realloc(p, size), size);
}
inline void* Calloc(std::size_t count, std::size_t size, unsigned) { return Track(std::calloc(count, size), count * size); }
inline void* AlignedMalloc(std::size_t size, std::size_t alignment) {
  return Track(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment), size);
}
inline void AlignedFree(void* p, std::size_t, std::size_t) { Untrack(p); }

inline ZwMemoryFunctions CountingMemory() {
  ZwMemoryFunctions m{};
  m.zwmalloc = &Malloc;
  m.zwfree = &Untrack;
  m.zwrealloc = &Realloc;
  m.zwcalloc = &Calloc;
  m.zwmallocaligned = &AlignedMalloc;
  m.zwfreealigned = &AlignedFree;
  return m;
}

// The render mode the program hands the device: 640 wide, `lines` high.
inline GXRenderModeObj HostRenderMode(std::uint16_t lines = 480) {
  GXRenderModeObj mode{};
  mode.viTVmode = VITvMode(lines == 528 ? VI_PAL : VI_NTSC, VI_INTERLACE);
  mode.fbWidth = 640;
  mode.efbHeight = lines;
  mode.xfbHeight = lines;
  mode.viWidth = 640;
  mode.viHeight = lines;
  mode.xFBmode = 1;
  return mode;
}

inline ZwErrorRecord CurrentError() {
  ZwErrorRecord e;
  ZwErrorGet(&e);
  return e;
}

// Forgets the error recorded so far (the record keeps only the first one).
inline void ClearError() {
  auto* record = reinterpret_cast<ZwErrorRecord*>(reinterpret_cast<char*>(ZwEngineInstance) +
                                                  ZwEngineGetPluginOffset(zwID_ERRORMODULE));
  *record = {0, E_ZW_NOERROR};
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    UseTvFormat(VI_NTSC);
    LiveBlocks().clear();
    // An open without a render mode keeps the pixel format the last open
    // chose; each test starts from the one the process starts with.
    _ZwDlPixelFormat = zwDlPIXELFMTRGB8Z24;
    _ZwDlCurPixelFormat = zwDlPIXELFMTRGB8Z24;
    ZwGameCubeRegisterDriver();
    memory_ = CountingMemory();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, ArenaSize()));
    AttachPlugins();
  }

  // What a fixture adds between initialisation and open.
  virtual std::uint32_t ArenaSize() const { return 0; }
  virtual void AttachPlugins() {}

  void TearDown() override {
    if (ZwEngineInstance->status == zwENGINESTATUSSTARTED) {
      EXPECT_EQ(1, ZwEngineStop());
    }
    if (ZwEngineInstance->status == zwENGINESTATUSOPENED) {
      EXPECT_EQ(1, ZwEngineClose());
    }
    if (ZwEngineInstance->status == zwENGINESTATUSINITED) {
      EXPECT_EQ(1, ZwEngineTerm());
    }
    EXPECT_TRUE(LiveBlocks().empty()) << LiveBlocks().size() << " blocks not freed";
    ZwRegisterDeviceDriver(nullptr);
    ZwGameCubeSetCopyClear(0);
    console::host::StopVideo();
    console::host::SetSettings(nullptr);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  static void UseTvFormat(std::uint32_t format) {
    console::host::ConsoleSettings settings;
    settings.tvFormat = format;
    console::host::SetSettings(&settings);
    VIInit();
  }

  // Opens with the display open record the program passes: its render mode,
  // pixel format `pixelFormat` and a FIFO of 0x40000 bytes.
  void OpenWith(std::int32_t pixelFormat, std::uint16_t lines = 480) {
    mode_ = HostRenderMode(lines);
    record_ = {&mode_, pixelFormat, 0x40000};
    ZwEngineOpenParams params{&record_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
  }

  void OpenAndStart(std::int32_t pixelFormat = zwDlPIXELFMTRGBA6Z24, std::uint16_t lines = 480) {
    OpenWith(pixelFormat, lines);
    ASSERT_EQ(1, ZwEngineStart());
  }

  ZwMemoryFunctions memory_{};
  GXRenderModeObj mode_{};
  ZwDlDeviceOpenRecord record_{};
};

}  // namespace drivertest

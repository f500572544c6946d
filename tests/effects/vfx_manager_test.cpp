// The effects library's frame bracket, main camera and open state as the
// render poll and the loops drive them.
#include "effects/core/vfx_manager.h"

#include <gtest/gtest.h>

namespace {

using namespace TULM::Fulgor;

TEST(VFXManagerFrame, AFrameRecordsItsCinematicFlagUntilItEnds) {
  for (bool cinematic : {true, false}) {
    SFX_NewFrame(cinematic);
    EXPECT_TRUE(SFX_IsInFrame());
    EXPECT_EQ(SFX_IsCinematicFrame(), cinematic);
    SFX_EndFrame();
    EXPECT_FALSE(SFX_IsInFrame());
  }
  alignas(8) unsigned char camera[8] = {};
  SFX_SetMainCamera(reinterpret_cast<const ZwCamera*>(camera));
  EXPECT_EQ(SFX_GetMainCamera(), reinterpret_cast<const ZwCamera*>(camera));
  SFX_SetMainCamera(nullptr);
  VFXManager_Open();
  EXPECT_TRUE(VFXManager_IsOpen());
}

}  // namespace

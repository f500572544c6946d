/*
 * Builds debug HUD settings from a packet and checks that their crosshair GUID reaches the live
 * DebugHUD, that a cleared GUID turns the VFX crosshair off, and that settings placed with no
 * DebugHUD leave none behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/attribute_packet.h"
#include "main/entity_classes.h"
#include "modules/hud/debug_hud.h"
#include "writers/hud_screen_packet_writer.h"

#include "../framework/core/message_test_support.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Modules::DebugHUD;

// The debug HUD's placed settings copy their crosshair GUID into the HUD.
class DebugHudSettings : public ::testing::Test {
 protected:
  void SetUp() override { msgtest::OpenRegistry(); }
  void Place(const guid128_t& crosshair) {
    const std::vector<std::uint8_t> image =
        quillmoor::writers::DebugHUDAttrsPacket(crosshair, guid128_t(0xD, 0, 0, 1));
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(image.data(), image.size()));
    PXD::CAttributeHandler* attrs = TULM::Modules::DebugHUDAttrs::MakeNew(packet);
    ASSERT_NE(attrs, nullptr);
    // The settings object is gone before a test looks, so what is read back is the HUD's own
    // state.
    delete attrs;
  }
};

TEST_F(DebugHudSettings, ThePlacedGuidChoosesTheCrosshairAndAClearOneTheSquare) {
  DebugHUD debug;
  Place(guid128_t(0xC4055, 1, 2, 3));
  EXPECT_TRUE(debug.IsUsingVFXCrosshair());
  EXPECT_TRUE(debug.m_crosshairVFXguid == TULM::Fulgor::VFXGUID(guid128_t(0xC4055, 1, 2, 3)));
  // Same HUD as above, so the clear GUID has to undo an earlier choice.
  Place(guid128_t(TULM::Common::kClear));
  EXPECT_FALSE(debug.IsUsingVFXCrosshair());
}

TEST_F(DebugHudSettings, SettingsWithoutADebugHudAreIgnored) {
  Place(guid128_t(0xC4055, 1, 2, 3));
  EXPECT_EQ(DebugHUD::GetSingletonPtr(), nullptr);
}

}  // namespace

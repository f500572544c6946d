// The placed screen effects: the fade's flag word as its commands build it
// (direction bit apart from the options, an instant fade held), the fade in
// that hides the HUD's pause root and the fade out that leaves it to the
// controller, the hold option, and the letterbox started or stopped as its
// attributes are read.
#include "modules/igc/screen_effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/graphics/screen_fx.h"
#include "writers/attribute_packet_writer.h"

#include "../hud/hud_test_support.h"

namespace {

using TULM::Modules::FadeScreenFx;
using TULM::Modules::LetterBoxFx;
using TULM::Modules::Qmhud;
using TULM::Modules::ScreenFX;
namespace W = quillmoor::writers;

// Drives the placed fade and letterbox effects through attribute packets built in memory, against
// a live ScreenFX and the HUD world. MakeFade and MakeBars write a packet, make the object from it
// and let it read its attributes. A fade then waits for its message, while a letterbox acts during
// that read, so fx must exist before either is made. The results are read from fx->fade, fx->lbx
// and the HUD's suppressor bits. FxTick moves the effects on by 0.25 s a tick, the value of s_dt.
float s_dt = 0.25f;
float TestFrameTime() { return s_dt; }

class ScreenEffects : public hudtest::HudWorld {
 protected:
  // The HUD is loaded and shown first, because the fades set and clear a suppressor bit on it.
  void SetUp() override {
    HudWorld::SetUp();
    Load();
    hud->Show();
    ScreenFX::SetFrameTimeSource(&TestFrameTime);
    fx = std::make_unique<ScreenFX>();
  }
  // The placed effects go before the ScreenFX they act on, and that goes before the HUD world. The
  // frame time source is static, so it is put back to null or it would reach into the next test.
  void TearDown() override {
    fades.clear();
    bars.clear();
    fx.reset();
    ScreenFX::SetFrameTimeSource(nullptr);
    HudWorld::TearDown();
  }
  // Every packet carries the same instance id, the one the first test compares with m_GUID.
  std::vector<std::uint8_t> Packet(const char* className, const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId({0x16C, 1, 2, 3}).Section(className);
    fill(w);
    return w.Finish();
  }
  // The bytes are kept in images, so what Bind is pointed at outlives this call; when images
  // grows, the inner vectors are moved and their buffers stay where they are. The returned pointer
  // is owned by fades and ends with fades.clear().
  FadeScreenFx* MakeFade(const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    images.push_back(Packet("FadeScreenFx", fill));
    PXD::CAttributePacket packet;
    EXPECT_TRUE(packet.Bind(images.back().data(), images.back().size()));
    fades.emplace_back(static_cast<FadeScreenFx*>(FadeScreenFx::MakeNew(packet)));
    fades.back()->HandleAttributes(packet);
    return fades.back().get();
  }
  LetterBoxFx* MakeBars(const std::function<void(W::ChunkedPacketWriter&)>& fill) {
    images.push_back(Packet("LetterBoxFx", fill));
    PXD::CAttributePacket packet;
    EXPECT_TRUE(packet.Bind(images.back().data(), images.back().size()));
    bars.emplace_back(static_cast<LetterBoxFx*>(LetterBoxFx::MakeNew(packet)));
    bars.back()->HandleAttributes(packet);
    return bars.back().get();
  }
  // Hands the tick to fx directly instead of sending it, so n ticks are n * 0.25 s for the effects
  // and nothing for other handlers.
  void FxTick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      PXD::CMsg tick(PXD::iMsgRunningTick);
      fx->HandleEvents(tick);
    }
  }

  std::unique_ptr<ScreenFX> fx;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::unique_ptr<FadeScreenFx>> fades;
  std::vector<std::unique_ptr<LetterBoxFx>> bars;
};

TEST_F(ScreenEffects, TheFlagWordFollowsTheOrderOfItsCommands) {
  struct Case {
    const char* what;
    std::function<void(W::ChunkedPacketWriter&)> fill;
    std::uint32_t flags;
    float duration;
  };
  // Row five traced: command 4 stores 0x5, command 1 with 7 counts as nonzero and sets bit 31,
  // giving 0x80000005, and the duration of 2.5 leaves bit 0 as the options had it. In the third
  // row a duration of 0 sets bit 0 by itself.
  const Case cases[] = {
      {"defaults", [](W::ChunkedPacketWriter&) {}, 0u, 1.0f},
      {"fade in", [](W::ChunkedPacketWriter& w) { w.Word(1, 1); }, 0x80000000u, 1.0f},
      {"duration 0 holds", [](W::ChunkedPacketWriter& w) { w.Float(2, 0.0f); }, 0x00000001u, 0.0f},
      {"options never set the direction", [](W::ChunkedPacketWriter& w) { w.Word(4, 0xFFFFFFFFu); }, 0x7FFFFFFFu, 1.0f},
      {"command 1 after 4 changes only bit 31",
       [](W::ChunkedPacketWriter& w) { w.Word(4, 0x5u).Word(1, 7).Float(2, 2.5f); }, 0x80000005u, 2.5f},
      {"command 4 after 1 keeps bit 31", [](W::ChunkedPacketWriter& w) { w.Word(1, 1).Word(4, 0x2u); }, 0x80000002u,
       1.0f},
      {"fade out after fade in", [](W::ChunkedPacketWriter& w) { w.Word(1, 1).Word(4, 0x1u).Word(1, 0); }, 0x1u, 1.0f},
      {"unknown commands are skipped", [](W::ChunkedPacketWriter& w) { w.Word(9, 1).Float(77, 0.0f); }, 0u, 1.0f},
  };
  for (const Case& c : cases) {
    // A new fade for each row, so no flag carries over from the row before.
    const FadeScreenFx* fade = MakeFade(c.fill);
    EXPECT_EQ(fade->m_fadeScreenFxFlags, c.flags) << c.what;
    EXPECT_EQ(fade->m_fDuration, c.duration) << c.what;
  }
  // The colour word is read from its highest byte down: 0x10 is red, 0x40 is alpha.
  const FadeScreenFx* coloured = MakeFade([](W::ChunkedPacketWriter& w) { w.Word(3, 0x10203040u); });
  EXPECT_EQ(coloured->m_Color.red, 0x10);
  EXPECT_EQ(coloured->m_Color.green, 0x20);
  EXPECT_EQ(coloured->m_Color.blue, 0x30);
  EXPECT_EQ(coloured->m_Color.alpha, 0x40);
  const FadeScreenFx* black = MakeFade([](W::ChunkedPacketWriter&) {});
  EXPECT_EQ(black->m_Color.alpha, 255) << "opaque black by default";
  EXPECT_EQ(black->m_GUID, (TULM::Common::guid128_t{0x16C, 1, 2, 3}));
}

TEST_F(ScreenEffects, AFadeInHidesThePauseRootAndTheControllerShowsItWhenTheFadeRunsOut) {
  msgtest::ScopedMsg in("iMsgFadeInForTest"), out("iMsgFadeOutForTest"), other("iMsgOtherForTest");
  MakeFade([&](W::ChunkedPacketWriter& w) { w.Text(0, in.name()).Word(1, 1).Float(2, 0.5f); });
  MakeFade([&](W::ChunkedPacketWriter& w) { w.Text(0, out.name()).Float(2, 0.5f); });
  PXD::SendMsg(other.id());
  EXPECT_FALSE(fx->fade.active) << "other messages are ignored";
  PXD::SendMsg(in.id());
  EXPECT_TRUE(fx->fade.active);
  EXPECT_EQ(fx->fade.direction, ScreenFX::DIRECTION_IN);
  EXPECT_EQ(fx->fade.color.alpha, 255);
  EXPECT_NE(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE) & TULM::Modules::HUDSUPPRESSOR_FADE, 0u);
  // Three ticks are 0.75 s, past the fade's 0.5 s, so the fade in has run out before the fade out
  // is asked for.
  FxTick(3);
  PXD::SendMsg(out.id());
  EXPECT_EQ(fx->fade.direction, ScreenFX::DIRECTION_OUT);
  EXPECT_NE(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE) & TULM::Modules::HUDSUPPRESSOR_FADE, 0u)
      << "the fade out does not show the HUD itself";
  // Only a HUD frame gives the controller the chance to look at the fade and lift the bit.
  Frame();
  EXPECT_EQ(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE) & TULM::Modules::HUDSUPPRESSOR_FADE, 0u)
      << "the controller lifts it once the fade runs outward";
}

TEST_F(ScreenEffects, TheHoldOptionKeepsTheFadeActiveEitherWay) {
  msgtest::ScopedMsg in("iMsgHoldInForTest"), out("iMsgHoldOutForTest");
  MakeFade([&](W::ChunkedPacketWriter& w) { w.Text(0, in.name()).Word(1, 1).Float(2, 0.25f); });
  // Command 4 with 1 sets bit 0, the same bit that a zero duration sets.
  MakeFade([&](W::ChunkedPacketWriter& w) { w.Text(0, out.name()).Word(4, 1).Float(2, 0.25f); });
  PXD::SendMsg(in.id());
  FxTick(2);
  PXD::SendMsg(out.id());
  EXPECT_TRUE(fx->fade.hold) << "hold set on the fade out too";
  // Four ticks are 1 s, four times the fade's duration; without hold it would have ended.
  FxTick(4);
  EXPECT_TRUE(fx->fade.active) << "held after it completes";
}

TEST_F(ScreenEffects, AnInstantFadeOutHoldsAndADestroyedFadeNoLongerFires) {
  msgtest::ScopedMsg in("iMsgInstantForTest");
  FadeScreenFx* fade = MakeFade([&](W::ChunkedPacketWriter& w) { w.Text(0, in.name()).Float(2, 0.0f); });
  // Asked before fades.clear(), which destroys the object that fade points to.
  EXPECT_TRUE(fade->IsHold());
  fades.clear();
  PXD::SendMsg(in.id());
  EXPECT_FALSE(fx->fade.active) << "unlinked at destruction";
  EXPECT_EQ(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE), 0u);
}

TEST_F(ScreenEffects, TheLetterBoxSlidesInByDefaultAndOutOnCommandZero) {
  // No message is sent here: reading an empty section is enough to bring the bars in.
  MakeBars([](W::ChunkedPacketWriter&) {});
  EXPECT_TRUE(fx->lbx.active);
  EXPECT_EQ(fx->lbx.direction, ScreenFX::DIRECTION_IN);
  EXPECT_EQ(fx->lbx.duration, 1.0f) << "1.0 s without attributes";
  EXPECT_TRUE(fx->lbx.hold);
  // Eight ticks are 2 s, twice the duration, so it is the hold that keeps the bars up.
  FxTick(8);
  EXPECT_TRUE(fx->lbx.active) << "the bars stay";
  // The command is number 0 and its value 1 selects the way out. Nine ticks later 2.25 s have
  // passed, more than the 2 s asked for.
  MakeBars([](W::ChunkedPacketWriter& w) { w.Word(0, 1).Float(1, 2.0f); });
  EXPECT_EQ(fx->lbx.direction, ScreenFX::DIRECTION_OUT);
  EXPECT_EQ(fx->lbx.duration, 2.0f);
  FxTick(9);
  EXPECT_FALSE(fx->lbx.active) << "gone after the duration";
  MakeBars([](W::ChunkedPacketWriter& w) { w.Word(0, 1); });
  EXPECT_FALSE(fx->lbx.active) << "hiding bars that are not up does nothing";
}

// A plain TEST without the fixture, so this test makes no ScreenFX and no HUD. The fade still
// links its message and handles it; reaching the end of the test is the whole check.
TEST(ScreenEffectsWithoutModule, NothingFadesAndTheHudIsLeftAlone) {
  msgtest::OpenRegistry();
  msgtest::ScopedMsg in("iMsgNoModuleForTest");
  W::ChunkedPacketWriter w("FadeScreenFx");
  w.Section("FadeScreenFx").Text(0, in.name()).Word(1, 1);
  const std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  std::unique_ptr<FadeScreenFx> fade(static_cast<FadeScreenFx*>(FadeScreenFx::MakeNew(packet)));
  fade->HandleAttributes(packet);
  PXD::SendMsg(in.id());
  SUCCEED();
}

}  // namespace

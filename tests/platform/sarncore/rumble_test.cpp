// Rumble effects of the console's pads reach the older pad library's motors
// as commands 0 (stop), 1 (rumble) and 2 (stop hard).
#include "platform/sarncore/rumble.h"

#include <vector>

#include "platform/sarncore/remote_pad_fixture.h"

namespace {

using SarnInput::Effect;
using SarnInput::RvlPad;

// Fixture that reads the host's motor command log one port at a time. The tests script the pads
// first, then create the interface, then run a frame so that the pads have been read.
class Rumble : public sarninput_test::RemotePadTest {
 protected:
  // Motor commands of a port since the last call.
  std::vector<u32> NewCommands(int port) {
    // The host returns the port's whole log, and mSeen marks how much of it was already handed
    // out: with 3 seen and 5 logged, the last 2 come back. The log must not shrink between calls,
    // or the start would lie past the end.
    const std::vector<u32> all = console::host::GetPadMotorCommands(port);
    std::vector<u32> fresh(all.begin() + static_cast<long>(mSeen[port]), all.end());
    mSeen[port] = all.size();
    return fresh;
  }
  size_t mSeen[4] = {};
};

TEST_F(Rumble, OnlyAnAttachedPadAfterItsFirstReadHandsOutAnEffect) {
  Script("@0 connect 1\n");
  ASSERT_NE(Create(), nullptr);
  Effect::Info info;
  // The same call succeeds after Frame(), so the missing read alone causes this refusal.
  EXPECT_EQ(Pad(1)->CreateEffect(&info), nullptr);  // not read yet
  Frame();
  EXPECT_EQ(Pad(2)->CreateEffect(&info), nullptr);  // nothing connected
  Effect* effect = Pad(1)->CreateEffect(&info);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(Pad(1)->GetEffect(), effect);
  EXPECT_EQ(effect->GetDevice(), Pad(1));
  EXPECT_EQ(effect->GetStatus(), Effect::STATUS_STOPPED);
}

TEST_F(Rumble, StartAndStopDriveTheMotorOfThePadsPort) {
  Script("@0 connect 1\n@0 connect 2\n");
  ASSERT_NE(Create(), nullptr);
  Frame();
  // Drops whatever was logged so far, so that the first step sees only its own command.
  NewCommands(1);
  Effect::Info soft;
  Effect* effect = Pad(1)->CreateEffect(&soft);
  ASSERT_NE(effect, nullptr);
  struct Step {
    void (*act)(Effect*);
    std::vector<u32> commands;
    Effect::Status status;
  };
  // The steps share one effect and each starts from the state the previous one left, so their
  // order matters.
  const Step steps[] = {
      {[](Effect* e) { e->Start(); }, {PAD_MOTOR_RUMBLE}, Effect::STATUS_PLAYING},
      {[](Effect* e) { e->Stop(); }, {PAD_MOTOR_STOP}, Effect::STATUS_STOPPED},
      {[](Effect* e) { e->Start(); }, {PAD_MOTOR_RUMBLE}, Effect::STATUS_PLAYING},
      // A full stop set while playing starts the motor again; the next stop is hard.
      {[](Effect* e) {
         Effect::Info hard;
         hard.mFullStop = 1;
         e->SetInfo(&hard);
       },
       {PAD_MOTOR_RUMBLE},
       Effect::STATUS_PLAYING},
      {[](Effect* e) { e->Stop(); }, {PAD_MOTOR_STOP_HARD}, Effect::STATUS_STOPPED},
      // Set while stopped: nothing reaches the motor.
      {[](Effect* e) {
         Effect::Info again;
         // Also replaces the full stop set earlier, which is why the next stop is a plain one.
         e->SetInfo(&again);
       },
       {},
       Effect::STATUS_STOPPED},
      {[](Effect* e) { e->Stop(); }, {PAD_MOTOR_STOP}, Effect::STATUS_STOPPED},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].act(effect);
    EXPECT_EQ(NewCommands(1), steps[i].commands) << i;
    EXPECT_EQ(effect->GetStatus(), steps[i].status) << i;
  }
  // First call for port 2, so it covers that port's log from the beginning, connection and first
  // read included.
  EXPECT_TRUE(NewCommands(2).empty());  // other ports untouched
  Effect::Info out;
  // A value no step sets: reading 0 afterwards shows that GetInfo wrote the field.
  out.mFullStop = 7;
  effect->GetInfo(&out);
  EXPECT_EQ(out.mFullStop, 0u);
  effect->GetInfo(nullptr);  // ignored
}

TEST_F(Rumble, ATableOfFourServesFourPadsIndefinitely) {
  Script("@0 connect 0 nunchuk\n@0 connect 1\n@0 connect 2\n@0 connect 3\n");
  ASSERT_NE(Create(4), nullptr);
  Frame();
  // 50 rounds on 4 ports make 200 effects from 4 slots, which works only if a pad's new effect
  // frees its old one.
  for (int round = 0; round < 50; ++round) {
    for (unsigned port = 0; port < 4; ++port) {
      Effect::Info info;
      Effect* effect = Pad(port)->CreateEffect(&info);
      ASSERT_NE(effect, nullptr) << "round " << round << " port " << port;
      EXPECT_EQ(Pad(port)->GetEffect(), effect);
    }
  }
}

TEST_F(Rumble, EffectsBeyondTheTableAreRefused) {
  Script("@0 connect 1\n@0 connect 2\n@0 connect 3\n");
  ASSERT_NE(Create(2), nullptr);
  Frame();
  Effect::Info info;
  Effect* a = Pad(1)->CreateEffect(&info);
  Effect* b = Pad(2)->CreateEffect(&info);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Pad 3 is attached and read like the others; a and b hold both slots.
  EXPECT_EQ(Pad(3)->CreateEffect(&info), nullptr);
  // A pad's second effect takes the slot its first one freed.
  EXPECT_EQ(Pad(1)->CreateEffect(&info), a);
}

TEST_F(Rumble, WithoutATableThereAreNoEffects) {
  Script("@0 connect 1\n");
  ASSERT_NE(Create(0), nullptr);
  Frame();
  Effect::Info info;
  EXPECT_EQ(Pad(1)->CreateEffect(&info), nullptr);
}

TEST_F(Rumble, DestroyingTheInterfaceStopsPlayingEffects) {
  Script("@0 connect 1\n@0 connect 3\n");
  ASSERT_NE(Create(), nullptr);
  Frame();
  NewCommands(1);
  NewCommands(3);
  Effect::Info hard;
  hard.mFullStop = 1;
  Pad(1)->CreateEffect(&hard)->Start();
  Effect::Info soft;
  Pad(3)->CreateEffect(&soft);
  // Discards the rumble command of Start(), leaving only what the release sends.
  NewCommands(1);
  ASSERT_EQ(SarnInput::gInterface->Release(), 0);
  EXPECT_EQ(NewCommands(1), (std::vector<u32>{PAD_MOTOR_STOP_HARD}));
  // This effect was never started, yet its port still gets a stop, a soft one as its info asks.
  EXPECT_EQ(NewCommands(3), (std::vector<u32>{PAD_MOTOR_STOP}));
}

}  // namespace

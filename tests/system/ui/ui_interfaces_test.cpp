// The UI handlers over the movie-player service: sounds and streams reach
// the audio layer, videos the movie module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/audio_recording.h"
#include "audio/ui_sound_interface.h"
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "system/ui/ui_interfaces.h"
#include "uiplayer/game/ui_service.h"

namespace {

using namespace TULM;
using Audio::AudioOp;
using Audio::AudioRecording;

TEST(UISoundInterface, SoundsAndStreamsGoToTheAudioLayer) {
  AudioRecording::Clear();
  Audio::UISoundInterface sounds;
  EXPECT_FALSE(sounds.PlaySound("ui_click.emx")) << "the audio stand-in starts nothing";
  EXPECT_EQ(sounds.PlaySoundStream("audiostreams/menu.snu", true, 0.5f), 0u);
  EXPECT_FALSE(sounds.PlaySound(nullptr));
  ASSERT_EQ(AudioRecording::Count(), 2u);
  EXPECT_EQ(AudioRecording::At(0).op, AudioOp::SoundPlay);
  EXPECT_EQ(std::string(AudioRecording::At(0).text), "ui_click.emx");
  EXPECT_EQ(AudioRecording::At(1).op, AudioOp::StreamPlay);
  EXPECT_EQ(AudioRecording::At(1).value, 10u) << "UI streams play at priority 10";
  AudioRecording::Clear();
}

TEST(UIInputInterface, RegisteringEnablesButtonsSticksAndInput) {
  PXD::CEventHandler::Open(0, 0);
  PXD::MainLoop::Logic::Close();
  PXD::MainLoop::Logic::Open();
  {
    Vyx::VyxManager service(Common::DefaultIAllocator::GetSingletonPtr(), Vyx::VyxManagerOptions_s());
    Vyx::UIInputInterface input;
    EXPECT_FALSE(input.IsInputEnabled());
    service.RegisterInputHandler(&input);
    EXPECT_TRUE(input.IsInputEnabled());
    for (const auto& entry : Vyx::UIInputInterface::s_ButtonMap) EXPECT_TRUE(entry.enabled);
    for (const auto& entry : Vyx::UIInputInterface::s_StickMap) EXPECT_TRUE(entry.enabled);
    input.DisableSingleButton(Vyx::VyxInputType_PadA);
    input.DisableSingleButton(40);  // no such code
    for (const auto& entry : Vyx::UIInputInterface::s_ButtonMap) {
      EXPECT_EQ(entry.enabled, entry.uiEvent != Vyx::UI_EVENT_ACCEPT) << entry.vyxButtonId;
    }
    input.DisableSingleAnalogStick(Vyx::VyxInputType_RightAnalogStick);
    EXPECT_FALSE(Vyx::UIInputInterface::s_StickMap[1].enabled);
    EXPECT_TRUE(Vyx::UIInputInterface::s_StickMap[0].enabled);
    input.DisableAllButtons();
    input.DisableAllAnalogSticks();
  }
  PXD::MainLoop::Logic::Close();
}

}  // namespace

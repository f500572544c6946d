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
#include "framework/toolkits/controller_manager.h"
#include "system/ui/ui_interfaces.h"
#include "uiplayer/game/ui_service.h"
#include "writers/aim_controls_writer.h"
#include "writers/cover_controls_writer.h"
#include "writers/drive_controls_writer.h"
#include "writers/f2f_controls_writer.h"
#include "writers/grapple_controls_writer.h"
#include "writers/h2h_controls_writer.h"
#include "writers/player_controls_writer.h"

namespace {

using namespace TULM;
using Audio::AudioOp;
using Audio::AudioRecording;

TEST(UISoundInterface, SoundsAndStreamsGoToTheAudioLayer) {
  // The recording is static state shared by the whole process, so entries left by an earlier test
  // would shift the indexes read below.
  AudioRecording::Clear();
  Audio::UISoundInterface sounds;
  EXPECT_FALSE(sounds.PlaySound("ui_click.emx")) << "the audio stand-in starts nothing";
  EXPECT_EQ(sounds.PlaySoundStream("audiostreams/menu.snu", true, 0.5f), 0u);
  EXPECT_FALSE(sounds.PlaySound(nullptr));
  // Three calls leave two entries: the null name adds none, while the click that started nothing
  // and the stream that returned 0 are still recorded, at indexes 0 and 1. The check is fatal
  // because both entries are read next.
  ASSERT_EQ(AudioRecording::Count(), 2u);
  EXPECT_EQ(AudioRecording::At(0).op, AudioOp::SoundPlay);
  EXPECT_EQ(std::string(AudioRecording::At(0).text), "ui_click.emx");
  EXPECT_EQ(AudioRecording::At(1).op, AudioOp::StreamPlay);
  EXPECT_EQ(AudioRecording::At(1).value, 10u) << "UI streams play at priority 10";
  AudioRecording::Clear();
}

TEST(UIInputInterface, RegisteringEnablesButtonsSticksAndInput) {
  PXD::CEventHandler::Open(0, 0);
  // Closing first drops whatever logic state an earlier test left open, so Open starts from a
  // known point.
  PXD::MainLoop::Logic::Close();
  PXD::MainLoop::Logic::Open();
  {
    // The inner block destroys the input handler and then the service, in reverse order of
    // declaration, before Logic::Close runs below.
    Vyx::VyxManager service(Common::DefaultIAllocator::GetSingletonPtr(), Vyx::VyxManagerOptions_s());
    Vyx::UIInputInterface input;
    EXPECT_FALSE(input.IsInputEnabled());
    service.RegisterInputHandler(&input);
    EXPECT_TRUE(input.IsInputEnabled());
    // Both maps are static members, so the enabled flags belong to the class and not to this
    // handler object.
    for (const auto& entry : Vyx::UIInputInterface::s_ButtonMap) EXPECT_TRUE(entry.enabled);
    for (const auto& entry : Vyx::UIInputInterface::s_StickMap) EXPECT_TRUE(entry.enabled);
    input.DisableSingleButton(Vyx::VyxInputType_PadA);
    input.DisableSingleButton(40);  // no such code
    for (const auto& entry : Vyx::UIInputInterface::s_ButtonMap) {
      // The expected value is computed per entry: one that gives UI_EVENT_ACCEPT must be off and
      // any other still on. This also shows that code 40 changed nothing.
      EXPECT_EQ(entry.enabled, entry.uiEvent != Vyx::UI_EVENT_ACCEPT) << entry.vyxButtonId;
    }
    input.DisableSingleAnalogStick(Vyx::VyxInputType_RightAnalogStick);
    EXPECT_FALSE(Vyx::UIInputInterface::s_StickMap[1].enabled);
    EXPECT_TRUE(Vyx::UIInputInterface::s_StickMap[0].enabled);
    // The flags would outlive the handler, so both maps are switched off again for the tests that
    // follow.
    input.DisableAllButtons();
    input.DisableAllAnalogSticks();
  }
  PXD::MainLoop::Logic::Close();
}

// A button that answers a conversation must not be the UI's pause: its press
// would take the answer and open the pause menu over the talk as well. Every
// player map of the sample disc, the face-to-face events (activate, accept,
// decline, the quantity's up and down, deactivate) against every button the
// UI turns into the pause.
TEST(UIInputInterface, NoConversationPressOfAPlayerMapIsThePause) {
  namespace W = quillmoor::writers;
  // Collects the mask bits of each system button whose entry gives the pause event. Entries with a
  // vyxButtonId of 0 are left out.
  std::uint16_t pause = 0;
  for (const Vyx::UIInputInterface::SystemButtonType2VyxInputMap& entry : Vyx::UIInputInterface::s_ButtonMap)
    if (entry.uiEvent == Vyx::UI_EVENT_PAUSE && entry.vyxButtonId != 0)
      pause |= Modules::ControllerManager::GetButtonMask(static_cast<std::uint32_t>(entry.systemButtonId));
  // Fatal, because an empty mask would make each AND below 0 and the test would pass without
  // checking anything.
  ASSERT_EQ(pause, W::kPadOne);
  const struct {
    const char* name;
    W::CecContents contents;
  } maps[] = {
      {"player", W::PlayerControllerEvents()},       {"context", W::ContextPlayerControllerEvents()},
      {"grapple", W::GrappleControllerEvents()},     {"execution", W::ExecutionControllerEvents()},
      {"h2h", W::H2HControllerEvents()},             {"cover", W::CoverControllerEvents()},
      {"drive", W::DriveControllerEvents()},         {"city drive", W::CityDriveControllerEvents()},
      {"aim", W::AimPlayerControllerEvents()},       {"face to face", W::F2FControllerEvents()},
  };
  constexpr std::uint16_t kNever = 0xFFFF;  // the writers' "no button"
  for (const auto& map : maps) {
    for (int index : {58, 59, 60, 61, 62, 65}) {
      const W::CecEvent& event = map.contents.events.at(static_cast<std::size_t>(index));
      // Ties the position to the event it is meant to be. If a writer reordered its events, the
      // loop would otherwise test the wrong ones and still pass.
      ASSERT_EQ(event.hash, Modules::kPlayerEventHashes[index]);
      for (const W::CecPattern& pattern : event.sequence) {
        // kNever has all 16 bits set, so its AND with the pause mask would be nonzero and report a
        // clash for a pattern that needs no button.
        if (pattern.buttonRequired == kNever) continue;
        EXPECT_EQ(pattern.buttonRequired & pause, 0) << map.name << " map, event " << index;
      }
    }
  }
}

}  // namespace

// Footsteps from animation events to the sound manager: the "footstep"
// event's impact name and the surface under the character's proxy choose an
// effect of the impact surface matrix, whose sound effect plays its audio
// script at the character.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "character_test_support.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/gx/render_glue.h"
#include "effects/glue/game_glue.h"
#include "foundation/default_allocator.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/sentient.h"
#include "writers/impact_surface_matrix_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace {

using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using TULM::Modules::Sentient;

// EngineUp::Make builds its object from a packet alone, so this class supplies the other two
// arguments of Sentient's constructor.
class Walker : public Sentient {
 public:
  explicit Walker(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

// A "footstep" event as the animation sends it: the impact name and, for the
// right foot, a non-zero second parameter.
class FootstepEvent {
 public:
  // The block points at m_params and the first parameter points at m_text, both inside this
  // object. A copied event would still refer to the original's arrays, so it has to be used where
  // it was built. Names longer than 31 characters are cut to fit m_text.
  FootstepEvent(const char* name, bool right) {
    std::snprintf(m_text, sizeof m_text, "%s", name);
    m_params[0].type = CHRCNTL_EVENT_PARAM_STRING;
    m_params[0].paramVal.Set(m_text);
    m_params[1].type = CHRCNTL_EVENT_PARAM_INT;
    m_params[1].paramVal.SetStoredOffset(right ? 1u : 0u);
    m_block.numParams = 2;
    m_block.params.Set(m_params);
  }
  // Needs the message registry open, which SetUp does. The message carries a pointer to m_block,
  // and the tests call this on a temporary, so the block is gone once the statement ends.
  void SendTo(Sentient& s) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "footstep");
    PXD::CMsg msg(id, &m_block);
    PXD::CEventHandler::SendMsgToEventHandler(msg, &s);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

 private:
  ChrCntl_EventParamBlock m_block{};
  ChrCntl_EventParam m_params[2]{};
  char m_text[32]{};
};

constexpr std::uint32_t kFloor = 2;
const TULM::Common::guid128_t kStepEffect{0x57E9, 0, 0, 1};

class Footsteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.Start());
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_simTimeElapsedMSec = 100000;
    TULM::Fulgor::TEffectType::ResetRegistry();
    TULM::Fulgor::VFXManager_Init(nullptr);
    TULM::Fulgor::TEffectType::InitAllEffectModules();
    TULM::Fulgor::VFXManager_Open();
    TULM::Fulgor::render_contexts.Clear();
    TULM::Fulgor::SFX_SetMainCamera(nullptr);
    TULM::Fulgor::clues.pCamera = nullptr;
    // The step: a sound effect that plays the script "footstep".
    quillmoor::writers::VFXSequenceDesc d;
    std::string error;
    // The lifetime of 0.4 s sets the step counts in the tests: at 0.033 s a step, Step(3) covers
    // 0.099 s and leaves the effect running, while Step(30) covers 0.99 s and outlasts it.
    ASSERT_TRUE(quillmoor::writers::ParseVFXSequenceDescription(
        "sequence fx_step\nflags 0x4\nlifetime 0.4\nevent 0\n  type .snd 2\n  snd flags 0x80000000\n"
        "  snd audioScript footstep\n  snd volume 1\n",
        &d, &error))
        << error;
    sequence = quillmoor::writers::WriteVFXSequence(d);
    init = TULM::Fulgor::VFXManager::LoadInit(sequence.data(), static_cast<std::uint32_t>(sequence.size()),
                                              &kStepEffect);
    ASSERT_NE(init, nullptr);
    quillmoor::writers::ImpactSurfaceMatrixWriter w;
    // Two impacts by two surfaces give four cells, and only heel on kFloor is filled. Toe and
    // surface 7 are listed but lead to no effect, which is a different case from a name or surface
    // the matrix does not list.
    const int heel = w.Impact("heel");
    w.Impact("toe");
    const int floor = w.SurfaceType(kFloor);
    w.SurfaceType(7);
    w.Cell(heel, floor, static_cast<std::uint16_t>(w.Effect(kStepEffect, "fx_step")));
    matrix = w.Finish();
    AudioStandIn::Reset();
    AudioRecording::Clear();
  }
  // GoogleTest runs this even when an assertion in SetUp failed, hence the null check on init.
  // Characters and the matrix go first, then the running sequencers, and only then the init they
  // were started from. The engine stops last because it drops the packets the characters were made
  // from.
  void TearDown() override {
    made.clear();
    ism.reset();
    TULM::Fulgor::TFXSequencer::KillAll();
    TULM::Fulgor::TEffectType::CleanupEffectFreeLists();
    if (init != nullptr) TULM::Fulgor::VFXManager::UnloadInit(init);
    TULM::Fulgor::VFXManager_Shutdown();
    TULM::Fulgor::TEffectType::ResetRegistry();
    AudioStandIn::Reset();
    PXD::MainLoop::Logic::Close();
    engine.Stop();
  }
  // Kept out of SetUp so that a test can also send events while no matrix exists.
  void OpenMatrix() {
    ism = std::make_unique<TULM::Modules::ImpactSurfaceMatrix>(TULM::Common::DefaultIAllocator::GetSingletonPtr());
    ASSERT_TRUE(ism->AddTable(1, matrix.data(), static_cast<std::uint32_t>(matrix.size())));
  }
  // Writes the surface type straight into the proxy, so no ground or physics step is needed. The
  // reference stays valid as more walkers are made, since the vector holds pointers, and ends when
  // made is cleared.
  Walker& Make(int surface) {
    made.push_back(engine.Make<Walker>("Walker", [](quillmoor::writers::ChunkedPacketWriter& w) { w.Section("Sentient"); }));
    Walker& s = *made.back();
    s.m_characterProxy.m_supportingKZMaterialType = surface;
    return s;
  }
  static void Step(int frames = 1) {
    for (int k = 0; k < frames; ++k) {
      // Clears the count before every frame, so hidden ticks cannot add up over a run of steps in
      // a fixture that sets no camera.
      for (TULM::Fulgor::TFXSequencer* s = TULM::Fulgor::TFXSequencer::pList; s != nullptr; s = s->pNext)
        s->hiddenTicks = 0;
      TULM::Fulgor::TEffectType::SimulateAll(0.033f);
      TULM::Fulgor::TFXSequencer::SimulateAll(0.033f, false);
    }
  }
  // The names the sound manager was asked to play, in order.
  static std::vector<std::string> Played() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < AudioRecording::Count(); ++i)
      if (AudioRecording::At(i).op == AudioOp::SoundPlay) names.emplace_back(AudioRecording::At(i).text);
    return names;
  }

  // Declared first and so destroyed last, after the walkers that were built from its packets.
  chartest::EngineUp engine;
  std::vector<std::unique_ptr<Walker>> made;
  // Members rather than locals of SetUp, because LoadInit and AddTable are handed pointers into
  // these bytes.
  std::vector<std::uint8_t> sequence;
  std::vector<std::uint8_t> matrix;
  TULM::Fulgor::TSFXSequencerInit* init = nullptr;
  std::unique_ptr<TULM::Modules::ImpactSurfaceMatrix> ism;
};

TEST_F(Footsteps, TheEventPlaysTheStepOfItsNameAndSurfaceOnly) {
  struct Row {
    const char* what;
    const char* name;
    int surface;
    bool right;
    std::vector<std::string> played;
  };
  const Row rows[] = {
      {"left heel on the floor", "heel", kFloor, false, {"footstep"}},
      {"right heel on the floor", "heel", kFloor, true, {"footstep"}},
      {"no ground under the proxy", "heel", 0, false, {}},
      {"a negative surface type", "heel", -1, false, {}},
      {"a surface without a step", "heel", 7, false, {}},
      {"a name without a step", "toe", kFloor, false, {}},
      {"a name the matrix lacks", "slide", kFloor, false, {}},
  };
  OpenMatrix();
  AudioStandIn::Get().soundsPlay = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    AudioRecording::Clear();
    // Walkers of earlier rows stay alive until TearDown, but the event is sent to this one alone.
    Walker& s = Make(r.surface);
    FootstepEvent(r.name, r.right).SendTo(s);
    Step(3);
    EXPECT_EQ(r.played, Played());
    if (!r.played.empty()) {
      // Placed where the character stands (this figure has no ankles).
      bool placed = false;
      // The flag catches a sound that was never positioned, which the comparisons inside the loop
      // would let pass.
      for (std::size_t i = 0; i < AudioRecording::Count(); ++i) {
        const auto& call = AudioRecording::At(i);
        if (call.op != AudioOp::SoundSetPosition) continue;
        placed = true;
        EXPECT_FLOAT_EQ(s.GetPosition().x, call.vector[0]);
        EXPECT_FLOAT_EQ(s.GetPosition().z, call.vector[2]);
      }
      EXPECT_TRUE(placed);
    }
    // After three steps a row's effect has run 0.099 s of its 0.4 s, so without this it would
    // carry on into the next row's recording.
    TULM::Fulgor::TFXSequencer::KillAll();
  }
}

TEST_F(Footsteps, WithoutAMatrixOrABankNothingPlaysAndNothingBreaks) {
  // No impact surface matrix: no effect, no sound asked for.
  Walker& s = Make(static_cast<int>(kFloor));
  FootstepEvent("heel", false).SendTo(s);
  Step(3);
  EXPECT_TRUE(Played().empty());
  // No bank holds the script: the sound manager is asked once, answers 0,
  // and the step's effect ends by itself.
  OpenMatrix();
  // The request is recorded even though it fails, so Played still lists the script once. The 33
  // steps in all, about 1.09 s, run well past the effect's lifetime and would show a repeated
  // request.
  AudioStandIn::Get().soundsPlay = false;
  FootstepEvent("heel", true).SendTo(s);
  Step(3);
  EXPECT_EQ(std::vector<std::string>{"footstep"}, Played());
  Step(30);
  EXPECT_EQ(std::vector<std::string>{"footstep"}, Played()) << "never asked again";
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundStop));
}

TEST_F(Footsteps, AStepOutlivesTheCharacterThatTookIt) {
  OpenMatrix();
  AudioStandIn::Get().soundsPlay = true;
  Walker& s = Make(static_cast<int>(kFloor));
  // Only the event has been handled at this point and no effect step has run, so the sound has to
  // start without its character. The reference s dangles once made is cleared and must not be used
  // after that.
  FootstepEvent("heel", false).SendTo(s);
  // The character goes before the effect's first step.
  made.clear();
  Step(30);
  EXPECT_EQ(std::vector<std::string>{"footstep"}, Played());
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundStop)) << "a step is never cut short";
}

}  // namespace

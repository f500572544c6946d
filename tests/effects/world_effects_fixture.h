/*
 * Sets up a display, the game logic, a texture dictionary and the effects manager for each test,
 * then lets the test turn description text into a loaded sequence with Load, place it with Spawn
 * and advance it with Step. What a test loads and spawns is kept in the fixture's vectors, so
 * TearDown can let go of the handles first, then the sequences, then the manager and last the
 * display. The list of sequencers and the managers are process-wide, so whatever is not taken down
 * here would reach the next test.
 */
#pragma once
// A fixture for the world effect types: the effects library open with the
// built-in textures loaded, sequences written by the sequence writer from
// description text, spawned, stepped and drawn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "effects/shapes/shape_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/logic.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/display_setup.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/vfx_texture_writer.h"

namespace quillmoor::effects_tests {

class WorldEffectsTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kScope = 0x7EC2;

  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    textures = quillmoor::writers::WriteEffectTextures("test_vfx");
    dict = TULM::ITXDResourceManager::LoadITXD(kScope, textures.data(), textures.size(), false);
    ASSERT_NE(dict, nullptr);
    TULM::Fulgor::TEffectType::ResetRegistry();
    TULM::Fulgor::VFXManager_Init(nullptr);
    TULM::Fulgor::TEffectType::InitAllEffectModules();
    TULM::Fulgor::VFXManager_Open();
    TULM::Fulgor::render_contexts.Clear();
    // A camera another test left behind may be gone: draw without one.
    TULM::Fulgor::SFX_SetMainCamera(nullptr);
    TULM::Fulgor::clues.pCamera = nullptr;
  }
  void TearDown() override {
    handles.clear();
    for (auto& i : images) TULM::Fulgor::VFXManager::UnloadInit(i.second);
    images.clear();
    TULM::Fulgor::VFXManager_Shutdown();
    TULM::Fulgor::TEffectType::ResetRegistry();
    // A fatal failure in SetUp still leads to TearDown, so the dictionary may never have been
    // loaded.
    if (dict != nullptr) TULM::ITXDResourceManager::UnLoadITXD(dict);
    PXD::MainLoop::Logic::Close();
    display.reset();
  }

  // A sequence from description text (its first line "sequence NAME");
  // null when the text or the sequence is refused.
  TULM::Fulgor::TSFXSequencerInit* Load(const std::string& text) {
    quillmoor::writers::VFXSequenceDesc d;
    std::string error;
    if (!quillmoor::writers::ParseVFXSequenceDescription(text, &d, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    // Held through a pointer so that the address given to LoadInit stays the same when the images
    // vector grows.
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(quillmoor::writers::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    id.m_data[0] = kScope;
    // Numbered from the images held now: 1 for the first load, 2 for the next. Taking an entry out
    // of images lowers the next number by one.
    id.m_data[1] = static_cast<std::uint32_t>(images.size() + 1);
    TULM::Fulgor::TSFXSequencerInit* init =
        TULM::Fulgor::VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    images.emplace_back(std::move(bytes), init);
    return init;
  }

  // Spawns at (x, y, z) and, with `step`, runs the first step, which makes
  // the effects due at time 0.
  TULM::Fulgor::TFXSequencer* Spawn(TULM::Fulgor::TSFXSequencerInit* init, float x = 0.0f, float y = 0.0f,
                                    float z = 0.0f, bool step = true) {
    float m[4][4];
    TULM::Fulgor::Mat44Identity(m);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    handles.push_back(std::make_unique<TULM::Fulgor::VFXHandle>(
        TULM::Fulgor::Create_FromInit(init, m, 0, 0, TULM::Fulgor::kSFXOwnerID_None)));
    auto* seq = static_cast<TULM::Fulgor::TFXSequencer*>(handles.back()->Get());
    if (seq == nullptr) ADD_FAILURE() << "the spawn declined";
    // This moves every sequence on the list, not only the new one. A test that needs exact times
    // passes step = false.
    if (step) Step(0.01f);
    return seq;
  }

  template <class T>
  static T* Effect(TULM::Fulgor::TFXSequencer* s, int event = 0) {
    // The cast is unchecked, so T must be the type written for that event. Null means no sequence
    // or no effect at that event.
    return s != nullptr ? static_cast<T*>(s->Events()[event].pEffectInstance) : nullptr;
  }

  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      for (TULM::Fulgor::TFXSequencer* s = TULM::Fulgor::TFXSequencer::pList; s != nullptr; s = s->pNext)
        s->hiddenTicks = 0;
      TULM::Fulgor::TEffectType::SimulateAll(dt);
      TULM::Fulgor::TFXSequencer::SimulateAll(dt, false);
      // Shapes come last, so their Update sees what the effects and sequencers did in this same
      // step.
      if (auto* shapes = TULM::Fulgor::ShapeManager::GetSingletonPtr()) shapes->Update();
    }
  }

  // A killed sequence can still be on the list, so the flag decides and not the list's length.
  static int CountSequences() {
    int n = 0;
    for (TULM::Fulgor::TFXSequencer* s = TULM::Fulgor::TFXSequencer::pList; s != nullptr; s = s->pNext)
      if ((s->bFlags & TULM::Fulgor::kSeqKilled) == 0) ++n;
    return n;
  }

  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::vector<std::uint8_t> textures;
  TULM::Framework::TextureDictionaryRecord* dict = nullptr;
  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TULM::Fulgor::TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<TULM::Fulgor::VFXHandle>> handles;
};

}  // namespace quillmoor::effects_tests

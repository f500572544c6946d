#pragma once
// The effects library opened with one effect loaded under an id of the
// test's choosing (a sequence written by the project's writer, living nine
// seconds); the library is shut again when it goes.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "foundation/guid.h"
#include "writers/vfx_sequence_writer.h"

namespace qmtest {

class LoadedEffect {
 public:
  LoadedEffect(const TULM::Common::guid128_t& id, const char* name) {
    namespace F = TULM::Fulgor;
    F::TEffectType::ResetRegistry();
    F::VFXManager_Init(nullptr);
    F::TEffectType::InitAllEffectModules();
    F::VFXManager_Open();
    quillmoor::writers::VFXSequenceDesc desc;
    const std::string text = std::string("sequence ") + name + "\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n";
    if (!quillmoor::writers::ParseVFXSequenceDescription(text, &desc, &m_error)) return;
    m_image = quillmoor::writers::WriteVFXSequence(desc);
    m_init = F::VFXManager::LoadInit(m_image.data(), static_cast<std::uint32_t>(m_image.size()), &id);
  }
  ~LoadedEffect() {
    namespace F = TULM::Fulgor;
    F::TFXSequencer::KillAll();
    if (m_init != nullptr) F::VFXManager::UnloadInit(m_init);
    F::VFXManager_Shutdown();
    F::TEffectType::ResetRegistry();
  }
  LoadedEffect(const LoadedEffect&) = delete;
  LoadedEffect& operator=(const LoadedEffect&) = delete;

  bool Loaded() const { return m_init != nullptr; }
  const std::string& Error() const { return m_error; }
  // Effect instances running now.
  static int Running() { return TULM::Fulgor::TFXSequencer::CountInstances(); }

 private:
  std::string m_error;
  std::vector<std::uint8_t> m_image;
  TULM::Fulgor::TSFXSequencerInit* m_init = nullptr;
};

}  // namespace qmtest

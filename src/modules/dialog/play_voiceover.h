#pragma once
// A placed scripted voice-over: when its play message arrives it asks the
// voice-over stream manager for permission and plays its stream through a
// playback instance, non-positional, at its class's priority.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/audio/sound_behaviours.h"

namespace TULM::Modules {

class PlayVoiceover : public Framework::Modules::PlayAudioStream {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("PlayVoiceover");

  enum PriorityClass : std::uint32_t {
    NO_PRIORITY = 0,
    LOWER_THAN_AMBIENT = 1,
    LOWER_THAN_CHATTER = 2,
    HIGHER_THAN_CHATTER = 3,
    HIGHER_THAN_F2F = 4,
  };
  static std::uint32_t PriorityBase(std::uint32_t priorityClass);

  explicit PlayVoiceover(const PXD::CAttributePacket& packet);
  ~PlayVoiceover() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool Activate() override;

  static void PermissionCallback(std::uint32_t status, void* userData);

  std::uint32_t m_priorityClass = LOWER_THAN_CHATTER;
  std::uint32_t m_priorityOffset = 0;
  std::uint32_t m_priority = 1000;
  float m_timeout = 1.0f;
  bool m_bVoiceoverPending = false;

 private:
  void Play();
};

}  // namespace TULM::Modules

#pragma once
// The UI's sound interface: interface sounds through the sound manager with
// default playback options, streams through the stream manager (priority 10).
// One for the run, made with the global services.
#include "foundation/singleton.h"
#include "uiplayer/vyx_handlers.h"

namespace TULM::Audio {

class UISoundInterface : public TULM::Vyx::ISoundHandler, public Singleton<UISoundInterface> {
 public:
  static constexpr int kStreamPriority = 10;

  UISoundInterface() = default;
  ~UISoundInterface() override = default;
  UISoundInterface(const UISoundInterface&) = delete;
  UISoundInterface& operator=(const UISoundInterface&) = delete;

  bool PlaySound(const char* name) const override;
  unsigned int PlaySoundStream(const char* name, bool loop, float volume) const override;
};

}  // namespace TULM::Audio

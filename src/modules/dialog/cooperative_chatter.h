#pragma once
// One speaker's chatter channel: it looks the requested category up in its
// chatter asset, applies the category's chance of silence and the speaker's
// quiet time, lets a more important line interrupt a lesser one of its own,
// asks the voice-over stream manager for permission to speak, parks the
// request while it waits, and starts the line through the chatter playback
// manager. Main thread only.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "modules/dialog/voiceover_stream_manager.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class ChatterInstance;

enum ChatterProgressState : std::uint32_t {
  CHATTER_NOT_PLAYING = 0,
  CHATTER_PENDING_PERMISSION = 1,
  CHATTER_PRIMING = 2,
  CHATTER_PLAYING = 3,
};

class CooperativeChatter {
 public:
  static constexpr std::uint32_t kNoPendingParams = 255;
  // How long a request waits for permission to speak.
  static constexpr float kPermissionTimeoutSeconds = 3.0f;
  // A playing line at this priority or above outranks a face-to-face talk.
  static constexpr std::uint32_t kF2FPriority = 2400;

  CooperativeChatter() = default;
  virtual ~CooperativeChatter();
  CooperativeChatter(const CooperativeChatter&) = delete;
  CooperativeChatter& operator=(const CooperativeChatter&) = delete;

  // True when the line was started or parked waiting for permission.
  bool SayChatter(Framework::Base* speaker, std::uint32_t categoryHash, std::uint32_t priority,
                  const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags, bool nonInterrupt, bool force);
  // Starts a line now that permission exists.
  bool SayChat(const SafePtr<Framework::Base>& speaker, std::uint32_t categoryHash, std::uint32_t priority,
               std::uint32_t flags, bool nonInterrupt);
  // The line's status, from the playback manager's binder.
  void ChatterStatus(std::uint32_t handle, std::uint32_t status);
  static void StaticVoPermissionCallback(std::uint32_t status, void* self);
  void VoPermissionCallback(std::uint32_t status);

  void StopChatter();
  void FadeoutChatter(float seconds);
  bool IsSayingChatter() const {
    return m_chatterProgress == CHATTER_PENDING_PERMISSION || m_chatterProgress == CHATTER_PRIMING ||
           m_chatterProgress == CHATTER_PLAYING;
  }
  bool IsSayingChatterAtHigherPriorityThanF2F() const;
  bool HasChatterCategory(std::uint32_t categoryHash) const;
  void ClearPendingChatter();
  void RemoveCallbacks();
  // Forgets the line as over, telling nobody.
  void LineOver();

  Common::guid128_t m_chatGUID{Common::kClear};
  VoiceoverStatusCallbackFunctor m_StatusCallback;
  ChatterInstance* m_pChatterInst = nullptr;
  std::uint32_t m_nPendingParamIndex = kNoPendingParams;
  ChatterProgressState m_chatterProgress = CHATTER_NOT_PLAYING;
  std::uint8_t m_bNonInterupt = 0;

 private:
  // Drops the parked request: its record and its permission request.
  void DropPendingRequest();
  // Stops or fades out the current line or drops the parked request.
  void End(bool fade, float seconds);
};

}  // namespace TULM::Modules

#pragma once
// A character's chatter channel: the asset of its lines and the line being
// spoken. Until the dialogue subsystem loads chatter assets, a channel has a
// category only where the category table says so (tests fill it), and every
// line it is asked to say is recorded; permission to speak is refused, so a
// started line is over at once.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "modules/dialog/voiceover_stream_manager.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

class CooperativeChatter {
 public:
  using guid128_t = Common::guid128_t;

  // One line asked of a channel.
  struct Request {
    const CooperativeChatter* channel;
    std::uint32_t hash;
    std::uint32_t priority;
    std::uint32_t flags;
    bool nonInterruptible;
    bool playInF2F;
  };
  // The chatter categories each asset defines.
  struct Category {
    guid128_t asset;
    std::uint32_t hash;
  };
  static std::vector<Category>& Categories();
  static std::vector<Request>& Requests();

  bool HasChatterCategory(std::uint32_t hash) const;
  bool SayChatter(Framework::Base* speaker, std::uint32_t hash, std::uint32_t priority,
                  const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags, bool nonInterruptible,
                  bool playInF2F);
  bool IsSayingChatter() const { return m_pChatterInst != nullptr; }
  bool IsSayingChatterAtHigherPriorityThanF2F() const { return false; }
  void StopChatter();
  void FadeoutChatter(float seconds);

  guid128_t m_chatGUID{0, 0, 0, 0};
  VoiceoverStatusCallbackFunctor m_StatusCallback;
  void* m_pChatterInst = nullptr;
  std::int32_t m_nPendingParamIndex = -1;
  float m_chatterProgress = 0.0f;
  bool m_bNonInterupt = false;
};

}  // namespace TULM::Modules

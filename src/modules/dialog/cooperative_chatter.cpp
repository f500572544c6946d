#include "modules/dialog/cooperative_chatter.h"

namespace TULM::Modules {

std::vector<CooperativeChatter::Category>& CooperativeChatter::Categories() {
  static std::vector<Category> categories;
  return categories;
}

std::vector<CooperativeChatter::Request>& CooperativeChatter::Requests() {
  static std::vector<Request> requests;
  return requests;
}

bool CooperativeChatter::HasChatterCategory(std::uint32_t hash) const {
  if (m_chatGUID.IsClear()) return false;
  for (const Category& c : Categories())
    if (c.asset == m_chatGUID && c.hash == hash) return true;
  return false;
}

bool CooperativeChatter::SayChatter(Framework::Base*, std::uint32_t hash, std::uint32_t priority,
                                    const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags,
                                    bool nonInterruptible, bool playInF2F) {
  Requests().push_back(Request{this, hash, priority, flags, nonInterruptible, playInF2F});
  // Permission to speak is refused: the line ends as it starts.
  m_StatusCallback = callback;
  m_pChatterInst = nullptr;
  m_chatterProgress = 0.0f;
  m_bNonInterupt = false;
  return true;
}

void CooperativeChatter::StopChatter() {
  m_pChatterInst = nullptr;
  m_bNonInterupt = false;
}

void CooperativeChatter::FadeoutChatter(float) { StopChatter(); }

}  // namespace TULM::Modules

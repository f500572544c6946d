#pragma once
// The index of conversation pools by gender combination and context; empty
// until pools are placed.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ConversationPoolManager : public Singleton<ConversationPoolManager> {
 public:
  ConversationPoolManager() = default;
  ~ConversationPoolManager() override = default;
  ConversationPoolManager(const ConversationPoolManager&) = delete;
  ConversationPoolManager& operator=(const ConversationPoolManager&) = delete;
};

}  // namespace TULM::Modules

#pragma once
// The registered conversation pools, in registration order: a pedestrian
// pair finds the first pool whose genders suit them and takes a conversation
// from it.
#include <cstdint>

#include "foundation/list.h"
#include "foundation/singleton.h"

namespace TULM::Modules {

class ChatterBoxBase;
class ConversationPool;

class ConversationPoolManager : public Singleton<ConversationPoolManager> {
 public:
  ConversationPoolManager();
  ~ConversationPoolManager() override = default;
  ConversationPoolManager(const ConversationPoolManager&) = delete;
  ConversationPoolManager& operator=(const ConversationPoolManager&) = delete;

  // Moves the pool to the end of the list.
  void RegisterPool(ConversationPool* pool);
  void UnregisterPool(ConversationPool* pool);
  // The context is carried but not compared: pools are chosen by genders.
  ConversationPool* FindConversationPool(std::uint32_t criteria, std::uint32_t context) const;
  // The first suitable pool's pick, or null when there is none or the pick
  // is already speaking.
  ChatterBoxBase* FindConversation(std::uint32_t criteria, std::uint32_t context) const;

  List<ConversationPool*> m_conversationpools;
};

}  // namespace TULM::Modules

#pragma once
// An allocator that counts its live blocks, and a machine that records the
// messages it receives and answers two numbered tests from the test's flags.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "framework/core/statemachine/state_machine.h"
#include "platform/allocator/allocator.h"

namespace sm_test {

class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    void* p = std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
    if (p != nullptr) live.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    live.erase(p);
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  std::set<void*> live;
  int refs = 1;
};

// Messages >= 100 are recorded as "<table tag>:<id>"; test 10 holds while
// `*gate` is true.
class RecordingMachine : public TULM::StateMachineSys::StateMachine {
 public:
  static constexpr std::uint32_t kClassID = 0x1234ABCD;

  explicit RecordingMachine(std::uint32_t tableId) : StateMachine(tableId), tag(std::to_string(tableId)) {}

  bool HandleStateMessage(TULM::StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const TULM::StateMachineSys::StateMessageData* data) override {
    if (messageId >= 100) {
      if (log != nullptr) log->push_back(tag + ":" + std::to_string(messageId));
      return true;
    }
    return StateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
  bool CheckTransition(TULM::StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const TULM::StateMachineSys::TransitionData* data) override {
    if (transitionId == 10) return gate != nullptr && *gate;
    return StateMachine::CheckTransition(context, dt, transitionId, data);
  }

  static inline std::vector<std::string>* log = nullptr;
  static inline const bool* gate = nullptr;
  std::string tag;
};

}  // namespace sm_test

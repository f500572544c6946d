#pragma once
// Audio event priorities: designers place pairs of "on" and "off" input
// messages with a priority (PrioritizeEvents, up to eight pairs each); of
// all the pairs that are on, only the one of the highest priority passes its
// own "on" output message, and the pair that loses the top passes its "off"
// output message. Among equal priorities the pair registered first keeps
// the top. A chain of outputs that feeds back into inputs stops changing the
// top after nine nested changes. The manager is a level service on the
// main thread.
#include <cstdint>
#include <vector>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Audio {

class PrioritizedEvent {
 public:
  static constexpr std::uint32_t kDefaultPriority = 100;

  virtual ~PrioritizedEvent() = default;

  // A priority and both input names.
  bool IsValid() const { return m_priority != 0 && !m_receiveOnStr.empty() && !m_receiveOffStr.empty(); }
  // On, and the other off or of a lower priority.
  bool RanksAbove(const PrioritizedEvent& other) const {
    return m_active != 0 && (other.m_active == 0 || m_priority > other.m_priority);
  }

  String m_receiveOnStr, m_receiveOffStr, m_sendOnStr, m_sendOffStr;
  PXD::CEventId m_receiveOn, m_receiveOff, m_sendOn, m_sendOff;
  std::uint32_t m_priority = kDefaultPriority;
  std::int32_t m_active = 0;
};

class EventPriorityManager : public PXD::CEventHandler, public Singleton<EventPriorityManager> {
 public:
  static constexpr std::uint32_t kNoTop = 0xFFFFFFFFu;
  static constexpr std::uint32_t kMaxNestedSwaps = 10;

  EventPriorityManager() = default;
  ~EventPriorityManager() override;

  // "Priority:" lines: each change of the top and the messages it passes.
  static KZ::Core::Debug::Channel& ReportChannel();
  EventPriorityManager(const EventPriorityManager&) = delete;
  EventPriorityManager& operator=(const EventPriorityManager&) = delete;

  // The valid events among `count` at `events`.
  void AddEvents(PrioritizedEvent* events, std::uint32_t count);
  void RemoveEvents(PrioritizedEvent* events, std::uint32_t count);
  void AddEvent(PrioritizedEvent* event);
  // True when the removed event was the top.
  bool RemoveEvent(PrioritizedEvent* event);
  void RegisterEvent(PrioritizedEvent* event);
  void UnRegisterEvent(PrioritizedEvent* event);
  void FindTop();
  void SwapTop(std::uint32_t index);

  void HandleEvents(PXD::CMsg& msg) override;

  const PrioritizedEvent* Top() const { return m_top < m_events.size() ? m_events[m_top] : nullptr; }

  std::vector<PrioritizedEvent*> m_events;
  std::uint32_t m_top = kNoTop;
  std::uint32_t m_swapCount = 0;
};

// A placed set of up to eight prioritised pairs, handed to the manager
// while active.
class PrioritizeEvents : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PrioritizeEvents");
  static constexpr std::uint32_t kNumEvents = 8;
  static constexpr std::uint32_t kFlagActivateAfterSpawn = 0x1;

  // Commands of the "PrioritizeEvents" section: then five per pair.
  enum Command : std::uint32_t {
    kFlags = 0,
    kActivateMessage = 1,
    kDeactivateMessage = 2,
    kFirstEvent = 3,  // + 5k: receive on, receive off, send on, send off, priority
  };

  explicit PrioritizeEvents(const PXD::CAttributePacket& packet);
  ~PrioritizeEvents() override;
  PrioritizeEvents(const PrioritizeEvents&) = delete;
  PrioritizeEvents& operator=(const PrioritizeEvents&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void Activate();
  void Deactivate();

  std::uint32_t m_flags = 0;
  PXD::CEventId m_activate, m_deactivate, m_postSpawn;
  PrioritizedEvent m_events[kNumEvents];
  std::int32_t m_active = 0;

 private:
  std::uint8_t m_spawned = 0;
};

}  // namespace TULM::Audio

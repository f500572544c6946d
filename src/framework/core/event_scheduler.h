#pragma once
// Delayed messages. A caller names a message, an optional receiver, a delay
// in seconds of simulation time and an optional payload; the scheduler sends
// it on the first running tick at which the simulation clock has passed the
// due time, so pending messages wait while the game is paused. Pending
// messages live in a stack of contexts: a screen or sequence can open a
// fresh context, schedule into it and discard it whole when it closes.
// Messages aimed at a handler that dies are dropped. Main thread only.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/memory/fast_pool.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

// A payload naming an object that may be gone by the time it is delivered.
class BasePtrMsgData : public IMsgData {
 public:
  explicit BasePtrMsgData(Base* base) : m_base(base) {}
  BasePtrMsgData(const BasePtrMsgData& other) : IMsgData(), m_base(other.m_base) {}
  BasePtrMsgData& operator=(const BasePtrMsgData& other) {
    m_base = other.m_base;
    return *this;
  }
  ~BasePtrMsgData() override = default;

  // Null once the object is gone.
  Base* GetBase() const { return m_base.Get(); }

 private:
  SafePtr<Base> m_base;
};

// A caller-supplied filter over pending records.
class EventExaminer {
 public:
  virtual ~EventExaminer() = default;
  virtual bool ExamineEvent(const PXD::CEventHandler* handler, const PXD::CEventId& id, const IMsgData* data,
                            std::uint32_t dispatchTime) = 0;
};

class EventScheduler : public PXD::CEventHandler, public Singleton<EventScheduler> {
 public:
  // Record flags.
  static constexpr std::uint32_t kFlagCallerOwnsData = 0x1;  // the payload is never deleted here
  static constexpr std::uint32_t kFlagSendEvenIfInactive = 0x2;  // send flag of an immediate send
  static constexpr std::uint32_t kFlagSurviveClear = 0x4;        // kept by a non-forced clear
  static constexpr std::uint16_t kRunningTickPriority = 0xFFFF;

  struct MsgRecord {
    PXD::CEventHandler* pEvHandler;  // null: every handler linked to the id
    PXD::CEventId eventId;  // holds one registration of the message, given back with the record
    std::uint32_t dispatchTime;  // simulation milliseconds
    IMsgData* pEvData;
    std::uint32_t flags;
  };

  // Where the scheduler reads the simulation time in milliseconds. The
  // framework's clock lives above this layer; the program installs it.
  using SimClockFn = std::uint32_t (*)();
  static void SetSimClock(SimClockFn clock);
  static std::uint32_t GetSimTimeMSec();

  EventScheduler(unsigned int maxEvents, unsigned short contexts);
  ~EventScheduler() override;
  EventScheduler(const EventScheduler&) = delete;
  EventScheduler& operator=(const EventScheduler&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // A delay of 0 or less sends at once; otherwise the message is recorded
  // in the current context. False when the message could be neither sent
  // nor recorded (no room left): its payload is then deleted unless the
  // caller owns it.
  bool SendDelayedMsgToEventHandler(const PXD::CEventId& id, PXD::CEventHandler* handler, float delaySeconds,
                                    IMsgData* data, unsigned int flags);
  // Drops matching records from every context; how many. A null handler
  // drops nothing.
  int RemoveEvents(const PXD::CEventHandler* handler, const PXD::CEventId* id, EventExaminer* examiner);
  // Sends at once, and removes, at most `count` (negative: all) matching
  // records of the current context; how many were sent.
  int ForceSendEvents(const PXD::CEventHandler& handler, const PXD::CEventId* id, EventExaminer* examiner,
                      int count);
  // Empties the current context; without `force` records flagged to
  // survive a clear stay.
  void RemoveAllEvents(bool force);
  // Makes the next context current; refused (false) on the last one.
  bool Push();
  // Empties the current context with force and makes the previous one
  // current; the first context is emptied but stays current (false).
  bool Pop();

  std::uint32_t GetMaxEvents() const { return m_maxEvents; }
  std::int16_t GetContextCount() const { return m_nContext; }
  std::int16_t GetCurrentContext() const { return m_iContext; }
  // Pending records of one context, and of all.
  std::uint32_t GetEventCount(int context) const;
  std::uint32_t GetEventCount() const;

  static KZ::Core::Debug::Channel& ReportChannel();

 private:
  struct Node {
    MsgRecord rec;
    Node* pNext;
  };

  bool Matches(const MsgRecord& rec, const PXD::CEventHandler* handler, const PXD::CEventId* id,
               EventExaminer* examiner) const;
  static void Deliver(const PXD::CEventId& id, PXD::CEventHandler* handler, IMsgData* data, bool evenIfInactive);
  // Deletes the payload (unless caller-owned), gives back the record's
  // registration of its message and returns the node.
  void Destroy(Node* node);
  void ClearContext(int context, bool force);

  std::uint32_t m_maxEvents;
  std::int16_t m_nContext;
  std::int16_t m_iContext = 0;
  Node** m_apEventList = nullptr;
  void* m_pPoolRegion = nullptr;
  std::uint32_t m_poolRegionSize = 0;
  FastPoolIAllocator* m_pAllocator = nullptr;
  alignas(FastPoolIAllocator) unsigned char m_allocatorStorage[sizeof(FastPoolIAllocator)];
};

}  // namespace TULM::Framework

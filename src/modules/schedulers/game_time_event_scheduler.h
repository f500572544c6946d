#pragma once
// Messages delivered after a number of game minutes: a delta queue ordered by
// due time, advanced by the game clock's updates (nothing moves while the
// clock stands still). All nodes come from one fixed pool made at
// construction; one of them is the list's end, so maxEvents - 1 events fit.
// Beside the list, buckets by due minute find an insertion point without a
// walk.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "modules/timeofday/time_of_day_manager.h"

namespace TULM::Framework {
class FastPoolIAllocator;
}

namespace TULM::Modules {

class GameTimeEvent {
 public:
  // Bit 0 of m_Flags: this copy does not own the payload.
  static constexpr std::uint32_t kPayloadNotOwned = 0x1;

  GameTimeEvent() = default;
  GameTimeEvent(const GameTimeEvent& other);
  GameTimeEvent& operator=(const GameTimeEvent&) = delete;
  virtual ~GameTimeEvent();

  std::int32_t m_MinutesAfterPriorEvent = 0;
  PXD::IMsgData* m_MsgData = nullptr;
  PXD::CEventId m_EventId;
  PXD::CEventHandler* m_EventHandler = nullptr;
  std::uint32_t m_Flags = 0;
};

class GameTimeEventExaminer {
 public:
  virtual ~GameTimeEventExaminer() = default;
  virtual bool Examine(const GameTimeEvent& event, std::int32_t minutes) = 0;
};

class GameTimeEventRemover {
 public:
  virtual ~GameTimeEventRemover() = default;
  virtual bool Remove(std::int32_t minutes, const PXD::CEventId& id, PXD::CEventHandler* handler,
                      PXD::IMsgData* data) = 0;
};

class GameTimeEventScheduler : public Singleton<GameTimeEventScheduler>, public PXD::CEventHandler {
 public:
  using GameTime = TimeOfDayManager::GameTime;
  // Bit 0 of m_Flags: a forced send is in progress.
  static constexpr std::uint32_t kForcedSend = 0x1;
  // The minutes of a 365-day year, added when the day count wraps.
  static constexpr float kMinutesPerYear = 525600.0f;

  explicit GameTimeEventScheduler(std::uint32_t maxEvents);
  ~GameTimeEventScheduler() override;
  GameTimeEventScheduler(const GameTimeEventScheduler&) = delete;
  GameTimeEventScheduler& operator=(const GameTimeEventScheduler&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Forgets the last clock reading and the elapsed minutes.
  void Reset();
  // Queues a message minutes from now (sent during the call when minutes <
  // 1); the payload belongs to the scheduler when the answer is true.
  bool ScheduleEvent(std::int32_t minutes, const PXD::CEventId& id, PXD::CEventHandler* handler,
                     PXD::IMsgData* data);
  std::uint32_t RemoveEvents(PXD::CEventHandler* handler, const PXD::CEventId* id, GameTimeEventRemover* remover);
  std::uint32_t RemoveAllEvents() { return RemoveEvents(nullptr, nullptr, nullptr); }
  std::uint32_t ExamineEvents(PXD::CEventHandler* handler, const PXD::CEventId* id, GameTimeEventExaminer* examiner);
  std::uint32_t ForceSendEvents(const PXD::CEventHandler* handler, const PXD::CEventId* id,
                                GameTimeEventExaminer* examiner, std::int32_t count);
  static float ConvertTimeToMinutes(const GameTime& time);

  std::uint32_t NumEvents() const { return m_numEvents; }
  float GetElapsedMinutes() const { return m_ElapsedMinutes; }

  PXD::CEventId iMsgGameTimeEventSchedulerFull;

 private:
  struct Node {
    GameTimeEvent event;
    Node* next = nullptr;
    Node* prev = nullptr;
    // Due minute counted from m_origin's start: the running sum of the
    // minutes up to and including this event, kept across deliveries.
    std::int64_t due = 0;
    bool seen = false;  // looked at by the forced send in progress
  };

  Node* NewNode();
  void FreeNode(Node* node);
  // Unlinks and frees the node, giving its minutes to the next event.
  void Erase(Node* node);
  // Minute buckets: for each minute that queued events fall due within
  // kBucketMinutes after m_origin (events queued further ahead are not
  // bucketed), the first queued node due that minute at slot due %
  // kBucketMinutes, a bit per slot saying it holds one, and a word saying
  // which words of bits are non-zero. An insertion starts from the next
  // minute that holds bucketed events and steps back over any unbucketed
  // ones due as late, instead of walking the list from its front.
  static constexpr std::uint32_t kBucketMinutes = 4096;
  static constexpr std::uint32_t kBucketWords = kBucketMinutes / 64;
  Node* FirstBucketedFrom(std::int64_t due) const;
  // The first slot at or after from with its bit set, kBucketMinutes if none.
  std::uint32_t NextBucket(std::uint32_t from) const;
  static void Send(GameTimeEvent& event);
  // Copies a queued event for sending, the payload and the id's registration
  // handed to the copy: the queued one, marked as not owning its payload,
  // gives back nothing when it is freed.
  static void HandOver(GameTimeEvent& queued, GameTimeEvent& copy);
  static bool Matches(const GameTimeEvent& e, const PXD::CEventHandler* handler, const PXD::CEventId* id);

  void* m_pPoolRegion = nullptr;
  std::uint32_t m_MaxEvents;
  Node* m_pEventList = nullptr;  // the end node; its next is the first event
  Framework::FastPoolIAllocator* m_pAllocator = nullptr;
  float m_ElapsedMinutes = 0.0f;
  GameTime m_LastRecordedGameTime;
  // ConvertTimeToMinutes of the last reading, while there is one.
  float m_lastRecordedMinutes = 0.0f;
  std::uint32_t m_Flags = 0;
  std::uint32_t m_numEvents = 0;
  Node** m_pBucketFirst = nullptr;
  std::uint64_t* m_pBucketBits = nullptr;
  std::uint64_t m_bucketWords = 0;
  // The due minute of the queue's reference point, on the nodes' scale.
  std::int64_t m_origin = 0;
  PXD::CEventId m_msgGameTimeUpdated;
  PXD::CEventId m_msgOnDeleteEntity;
};

}  // namespace TULM::Modules

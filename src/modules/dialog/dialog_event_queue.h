#pragma once
// Dialog events: what a face-to-face dialog tree does to the game (a
// success, a failure, a bribe, a debit, a stimulus for the NPC) waits here
// until the conversation is over, and is then fired for every character or
// for one. A success also shows its first-time tutorial text or its fanfare
// text and keeps its record until that text is done, so that the reward and
// the success music follow the text. The queue's flag word is saved with the
// game. A per-level service on the main thread.
#include <cstdint>
#include <vector>

#include "foundation/list.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"

namespace TULM::Modules {

class NPC;
class Sentient;

struct DialogEvent {
  std::uint32_t eventID = 0;  // the dialog variable that queued it
  SafePtr<Sentient> sentient1;  // the player
  SafePtr<Sentient> sentient2;  // the character spoken to
};

// A success waiting for its text.
struct F2FSuccessData {
  SafePtr<NPC> m_pNpc;
  std::uint8_t m_bPlaySuccessMusic = 0;
};

class DialogEventQueue : public Singleton<DialogEventQueue>,
                         public PXD::CEventHandler,
                         public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = 0x25920C72;
  // Event ids (the boolean dialog variables that queue them).
  static constexpr std::uint32_t kEventSuccess = 35;
  static constexpr std::uint32_t kEventFailureNegotiated = 36;
  static constexpr std::uint32_t kEventBribePaid = 38;
  static constexpr std::uint32_t kEventFailureIntimidated = 39;
  static constexpr std::uint32_t kEventFailedAboveSubmit = 40;
  static constexpr std::uint32_t kEventFailedBelowSubmit = 41;
  static constexpr std::uint32_t kEventStimulusSuccess = 42;
  static constexpr std::uint32_t kEventDebit = 46;
  static constexpr std::uint32_t kBribeScoreEvent = 0xEFF2C39E;
  static constexpr float kTutorialSeconds = 1.5f;
  static constexpr float kFanfareSeconds = 4.0f;
  static constexpr float kFanfareCompletionDelay = 4.5f;

  explicit DialogEventQueue(unsigned int persistableMask);
  ~DialogEventQueue() override;
  DialogEventQueue(const DialogEventQueue&) = delete;
  DialogEventQueue& operator=(const DialogEventQueue&) = delete;

  void QueueEvent(DialogEvent& event);
  void FireAllQueuedEvents();
  // Fires and removes the events of that character, in queue order; with
  // `processSuccesses` also pays out its saved successes.
  void FireEventsForNPC(NPC* npc, bool processSuccesses);
  void DisplayTutorialTextWithoutSuccess(NPC* npc);

  void HandleEvents(PXD::CMsg& msg) override;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  List<DialogEvent> m_events;
  std::uint32_t m_eventFlags = 0;
  std::vector<F2FSuccessData> m_savedSuccessEvents;

  PXD::CEventId iMsgAudioF2FSuccess;
  PXD::CEventId iMsgAudioF2FFailure;
  PXD::CEventId iMsgF2FSuccessCompletion;
  // Registered for other listeners.
  static constexpr int kNumFirstSuccessMessages = 12;
  PXD::CEventId m_firstSuccess[kNumFirstSuccessMessages];

 private:
  void FireEvent(const DialogEvent& event);
  void Success(NPC& npc);
  void ProcessData(const F2FSuccessData& data);
  void Failure(NPC& npc, const PXD::CEventId& target);

  unsigned int m_persistableMask;
};

}  // namespace TULM::Modules

#pragma once
// The host's challenge stat store: the best result of each stat name kept in
// one flash file ("challenges" in the title's home), read once and rewritten
// whole through the flash memory's safe writes, so a power cut leaves the
// old file or the new. Requests are answered on a worker thread of its own,
// in order; an answer stores `m_uBestResult` before the result word, both
// with release stores that the game thread reads with acquire loads. A
// missing, short or damaged file reads as no best result.
#include <cstdint>
#include <deque>
#include <string>

#include "console/host.h"
#include "modules/zid_avo_challenge/challenge_stat_file.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "platform/thread/condition.h"
#include "platform/thread/mutex.h"
#include "platform/thread/thread.h"

namespace TULM::Modules {

class FlashChallengeStats : public ChallengeStatService {
 public:
  explicit FlashChallengeStats(const char* fileName = kChallengeStatFileName);
  // Answers what is queued, then ends the worker.
  ~FlashChallengeStats() override;
  FlashChallengeStats(const FlashChallengeStats&) = delete;
  FlashChallengeStats& operator=(const FlashChallengeStats&) = delete;

  void RequestRead(ZidAvoChallenge& challenge) override;
  void RequestWrite(ZidAvoChallenge& challenge, std::uint32_t value) override;
  // Queued requests of the challenge are dropped; one being served is
  // answered to nobody. The worker never touches it after this returns.
  void Forget(const ZidAvoChallenge& challenge) override;
  // Waits until every request made so far has been answered.
  void WaitUntilIdle();

 private:
  struct Request {
    ZidAvoChallenge* challenge;
    std::string name;
    bool write;
    std::uint32_t value;
  };
  struct Answer {
    std::uint32_t result;
    std::uint32_t best;
    bool hasBest;
  };

  void Queue(Request request);
  static int ThreadEntry(void* context);
  void RunWorker();
  // Worker only, without the lock: the file work of one request.
  Answer Serve(const Request& request);
  bool LoadTable();
  bool StoreTable(const ChallengeStatTable& table);

  std::string m_fileName;
  KZ::Thread::Mutex m_mutex;
  KZ::Thread::Condition m_workAdded;
  KZ::Thread::Condition m_workDone;
  // Guarded by m_mutex.
  std::deque<Request> m_queue;
  ZidAvoChallenge* m_pServing = nullptr;
  bool m_bServing = false;
  bool m_bStarted = false;
  bool m_bTerminate = false;
  // The virtual clock waits while requests are in hand, so an answer lands
  // at the same virtual time however slow the host.
  console::host::ClockHold m_clockHold;
  KZ::Thread::Thread m_thread;
  // Worker only.
  bool m_bLoaded = false;
  ChallengeStatTable m_table;
};

}  // namespace TULM::Modules

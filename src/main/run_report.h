#pragma once
// What a run does, in its log: the stream events in order, the objects the
// simulation manager creates frame by frame and the post-spawn passes; with
// "--stats" a short summary when the run ends.
#include <cstdint>

#include "framework/core/event_handler.h"

namespace TULM::Main {

class RunReport : public PXD::CEventHandler {
 public:
  RunReport();
  ~RunReport() override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Once per frame, after the loop's poll.
  void EndFrame();
  // The summary: frames, objects created, stream bytes read, time to the
  // first "all dispatched".
  void PrintStats() const;

 private:
  struct StampText {
    char text[40];
  };
  StampText Stamp() const;

  std::uint32_t m_frame = 0;  // loop polls
  std::uint32_t m_objects = 0;        // alive in the simulation manager at the last frame
  std::uint64_t m_objectsCreated = 0;  // sum of the increases
  std::uint32_t m_postSpawned = 0;
  std::int64_t m_start;               // OS time at start-up
  std::int64_t m_firstAllDispatched = -1;
};

}  // namespace TULM::Main

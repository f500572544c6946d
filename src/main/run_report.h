#pragma once
// What a run does, in its log: the stream events in order, the objects the
// simulation manager creates frame by frame and the post-spawn passes; with
// "--stats" a short summary when the run ends. The object creation's time
// slices are measured: per frame the objects made, the ticks used and the
// budget the time slicer gave, and whether every frame stayed within its
// budget plus one object. The physics world is watched frame by frame: when
// it opens and closes, the bodies each stream brings into it and takes out,
// and with "--stats" the steps taken and the bodies awake and asleep at the
// last frame that had a world.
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
  // The simulation manager's creation slice, measured.
  unsigned int CreationSlice(unsigned int budgetTicks);

 private:
  struct StampText {
    char text[64];
  };
  StampText Stamp() const;
  // Puts the measuring slice in the place of the simulation manager's own.
  void WrapCreationSlice();
  void EndCreationFrame();
  // The physics world's bodies as this frame leaves them.
  void WatchPhysics();

  // Bodies of one stream (property 0x2003) in the world.
  struct StreamBodies {
    std::uint32_t streamId;
    std::uint32_t bodies;
  };
  static constexpr int kMaxStreamsWatched = 32;
  struct PhysicsCount {
    std::uint32_t awake = 0;
    std::uint32_t asleep = 0;
    std::uint32_t fixed = 0;
    StreamBodies streams[kMaxStreamsWatched] = {};
    int numStreams = 0;
  };
  void ReportStreamBodies(const PhysicsCount& now);

  std::uint32_t m_frame = 0;  // loop polls
  std::uint32_t m_objects = 0;        // alive in the simulation manager at the last frame
  std::uint64_t m_objectsCreated = 0;  // sum of the increases
  std::uint32_t m_postSpawned = 0;
  std::int64_t m_start;               // OS time at start-up
  std::int64_t m_firstAllDispatched = -1;
  // This frame's creation slices: the first budget, the ticks used, the
  // objects made.
  bool m_sliced = false;
  std::uint32_t m_sliceBudget = 0;
  std::uint64_t m_sliceUsed = 0;
  std::uint32_t m_sliceObjects = 0;
  std::uint32_t m_framesCreating = 0;
  std::uint32_t m_framesOverBudget = 0;
  std::uint32_t m_mostObjectsInAFrame = 0;
  // The physics manager seen at the last frame (compared, never used).
  const void* m_physicsManager = nullptr;
  std::uint32_t m_worldsOpened = 0;
  std::uint64_t m_stepsOfClosedWorlds = 0;
  std::uint32_t m_stepsOfOpenWorld = 0;
  PhysicsCount m_physics;  // the last frame that had a world
};

}  // namespace TULM::Main

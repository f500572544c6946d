#pragma once
// What a run does, in its log: the stream events in order, the objects the
// simulation manager creates frame by frame and the post-spawn passes; with
// "--stats" a short summary when the run ends. The object creation's time
// slices are measured: per frame the objects made, the ticks used and the
// budget the time slicer gave, and whether every frame stayed within its
// budget plus one object. The physics world is watched: when it opens and
// closes, the bodies each stream brings into it and takes out, the bodies
// awake and asleep as they change, and with "--stats" the steps taken and
// the bodies of the last frame that had a world.
#include <cstdint>

#include "framework/core/event_handler.h"
#include "physkit/world.h"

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
  // The physics world as this frame leaves it: opened or closed, the
  // bodies streams brought in and took out, the bodies awake and asleep.
  void WatchPhysics();
  void WatchAudio();
  void ReportStreamBodies();

  // Bodies of one stream (property 0x2003) that entered and left the world
  // since the last report; its name as it was when the first one did.
  struct StreamBodies {
    std::uint32_t streamId;
    std::uint32_t added;
    std::uint32_t removed;
    std::uint32_t leftAtClose;  // still in the world when it closed
    char name[96];
  };
  static constexpr int kMaxStreamsWatched = 32;
  // Told of every body the watched world adds and removes, as it happens
  // (a stream's resources can leave and the world close within one frame).
  class BodyListener : public hkEntityListener {
   public:
    explicit BodyListener(RunReport* report) : m_report(report) {}
    void entityAddedCallback(hkEntity* entity) override;
    void entityRemovedCallback(hkEntity* entity) override;

   private:
    RunReport* m_report;
  };
  StreamBodies* StreamEntry(std::uint32_t streamId);

  std::uint32_t m_frame = 0;           // loop polls
  std::uint32_t m_objects = 0;         // alive in the simulation manager at the last frame
  std::uint64_t m_objectsCreated = 0;  // sum of the increases
  std::int64_t m_start;  // OS time at start-up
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
  // The sequencer's performances and voices live at once, at most, as seen
  // at the ends of frames.
  std::uint32_t m_mostPerformances = 0;
  std::uint32_t m_mostVoices = 0;
  // The physics manager and world seen at the last frame; the listener is
  // on that world while it exists.
  const void* m_physicsManager = nullptr;
  hkWorld* m_watchedWorld = nullptr;
  BodyListener m_bodyListener{this};
  StreamBodies m_streams[kMaxStreamsWatched] = {};
  int m_numStreams = 0;
  std::uint32_t m_worldsOpened = 0;
  std::uint64_t m_stepsOfClosedWorlds = 0;
  std::uint32_t m_stepsOfOpenWorld = 0;
  // Movable bodies awake and asleep, and fixed bodies, at the last frame
  // that had a world.
  std::uint32_t m_awake = 0;
  std::uint32_t m_asleep = 0;
  std::uint32_t m_fixed = 0;
};

}  // namespace TULM::Main

/*
 * Logs what happens during a run of the game and keeps totals for a closing summary. Between
 * polls, stream messages, creation slices and physics body callbacks arrive and leave log lines or
 * counts. EndFrame then closes the poll: it settles the creation counts, puts CreationSlice in the
 * simulation manager's place in the time slicer, advances the poll number, and compares object,
 * physics and audio figures with the ones it kept. Managers are looked up again through their
 * singletons at each use, since they may be absent or replaced from one poll to the next.
 * PrintStats changes nothing and only reads the totals gathered so far.
 */
#include "main/run_report.h"

#include <cstdio>
#include <utility>

#include "audio/sequence.h"
#include "audio/voice.h"
#include "console/gx.h"
#include "console/os.h"
#include "foundation/work_split.h"
#include "framework/core/msg.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/time_slicer.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "main/boot_log.h"
#include "main/frame_cost.h"
#include "modules/npc_manager/npc_manager.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/rigid_body.h"
#include "physkit/world.h"

namespace TULM::Main {
namespace {

namespace F = TULM::Framework;

struct StreamMessage {
  PXD::CEventId* id;
  const char* name;
};

// This one table drives linking, unlinking and the matching in HandleEvents, so a message added
// here is handled in all three places.
const StreamMessage kStreamMessages[] = {
    {&F::iMsgStreamBeginLoad, "begin load"},     {&F::iMsgStreamLoadComplete, "load complete"},
    {&F::iMsgStreamCancel, "cancelled"},         {&F::iMsgStreamBeginDispatch, "begin dispatch"},
    {&F::iMsgStreamAllDispatched, "all dispatched"}, {&F::iMsgStreamBeginUnload, "begin unload"},
    {&F::iMsgStreamUnloadComplete, "unload complete"}, {&F::iMsgStreamIdle, "idle"},
};

}  // namespace

// Where the run is: frames shown and loop polls (while a level loads behind
// the loading screen, the loops poll without showing frames), the
// simulation time (held while the logic is paused) and the game time.
RunReport::StampText RunReport::Stamp() const {
  // The text is returned by value, so a use such as Stamp().text lasts only to the end of that
  // full expression. It can go straight into a print call, but the pointer must not be kept.
  StampText stamp;
  std::snprintf(stamp.text, sizeof stamp.text, "frame %u, poll %u, sim %u ms, game %u ms",
                PXD::MainLoop::Render::GetFrameCount(), m_frame, TULM::Time::g_simTimeElapsedMSec,
                TULM::Time::g_elapsedTimeMSec);
  return stamp;
}

// m_start is the zero point for the time until the first stream is all dispatched.
RunReport::RunReport() : m_start(OSGetTime()) {
  for (const StreamMessage& m : kStreamMessages) LinkMsg(*m.id);
}

RunReport::~RunReport() {
  // A world still open outside the loops keeps no pointer to this report.
  auto* manager = TULM::Havok::HavokManager::GetSingletonPtr();
  // The saved world pointer is followed only if the same manager still exists and still holds that
  // same world. Otherwise the world may already be gone, and its listener list with it.
  if (m_watchedWorld != nullptr && manager != nullptr && manager == m_physicsManager &&
      manager->mp_World == m_watchedWorld)
    m_watchedWorld->removeEntityListener(&m_bodyListener);
  for (const StreamMessage& m : kStreamMessages) UnLinkMsg(*m.id);
  if (auto* slicer = F::TimeSlicer::GetSingletonPtr()) {
    // Callbacks are compared by value, so one built afresh from the same object and method finds
    // the registered entry.
    const F::TimeSlicer::Callback mine(this, &RunReport::CreationSlice);
    for (unsigned int i = 0; i < slicer->GetNumClients(); ++i) {
      if (!(slicer->GetClient(i).callback == mine)) continue;
      // A copy, because DeRegisterClient changes the list and the priority and weight are still
      // needed to give the simulation manager its place back.
      const F::TimeSlicer::TimeSliceClient client = slicer->GetClient(i);
      slicer->DeRegisterClient(mine);
      if (auto* sim = F::SimManager::GetSingletonPtr())
        slicer->RegisterClient(F::TimeSlicer::Callback(sim, &F::SimManager::ProcessTimeSlice), "SimManager",
                               client.priority, client.weight);
      // The list has changed, so the index and the count being walked no longer hold.
      break;
    }
  }
}

// Each simulation manager registers its creation slice when it is made; the
// report takes that place (same priority and weight) and calls it measured.
void RunReport::WrapCreationSlice() {
  // Runs at the end of each poll. Once the swap is done the manager's own callback is no longer in
  // the list and the call ends at the haveOwn test; a newly made simulation manager registers its
  // own again, and the next call swaps that one too.
  auto* slicer = F::TimeSlicer::GetSingletonPtr();
  auto* sim = F::SimManager::GetSingletonPtr();
  if (slicer == nullptr || sim == nullptr) return;
  const F::TimeSlicer::Callback own(sim, &F::SimManager::ProcessTimeSlice);
  const F::TimeSlicer::Callback mine(this, &RunReport::CreationSlice);
  bool haveOwn = false;
  bool haveMine = false;
  F::TimeSlicer::TimeSliceClient client;
  // The walk only gathers facts. The list is changed after it, so no entry is skipped or read
  // after a move.
  for (unsigned int i = 0; i < slicer->GetNumClients(); ++i) {
    if (slicer->GetClient(i).callback == own) {
      haveOwn = true;
      client = slicer->GetClient(i);
    }
    if (slicer->GetClient(i).callback == mine) haveMine = true;
  }
  if (!haveOwn) return;
  slicer->DeRegisterClient(own);
  // If the report is already registered, dropping the manager's entry is enough, and a second one
  // would run creation twice per pass. If the slicer refuses the report, the manager's own
  // callback goes back, since without either no objects would be made through the slicer.
  if (!haveMine && !slicer->RegisterClient(mine, "RunReport", client.priority, client.weight))
    slicer->RegisterClient(own, "SimManager", client.priority, client.weight);
}

// Stands in for the manager's own callback, so the budget goes in and the result comes back
// unchanged; only the measuring is added.
unsigned int RunReport::CreationSlice(unsigned int budgetTicks) {
  auto* sim = F::SimManager::GetSingletonPtr();
  if (sim == nullptr) return 0;
  const std::uint32_t before = sim->GetNumEntities();
  const std::uint32_t t0 = OSGetTick();
  const unsigned int result = sim->ProcessTimeSlice(budgetTicks);
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
  // gives 0x20, that is 32 ticks.
  const std::uint32_t used = OSGetTick() - t0;
  const std::uint32_t after = sim->GetNumEntities();
  // The frame's budget is the one its first slice was given, while ticks and objects add up over
  // any further slices before EndCreationFrame.
  if (!m_sliced) m_sliceBudget = budgetTicks;
  m_sliced = true;
  m_sliceUsed += used;
  // Counts the net rise across the slice. The test keeps a slice that ends with fewer entities
  // from wrapping the unsigned difference.
  if (after > before) m_sliceObjects += after - before;
  return result;
}

// A frame that made objects: its line, and whether its creation time stayed
// within the budget plus one object (the creation pass starts an object
// while time is left, so one may run past the budget).
void RunReport::EndCreationFrame() {
  if (m_sliced && m_sliceObjects != 0) {
    // One object's allowance is the frame's average. With a budget of 1000 ticks and 4 objects,
    // 1300 used gives 325 and a limit of 1325, so within; 1400 used gives 350 and a limit of 1350,
    // so over. The test above keeps the divisor from being zero.
    const std::uint64_t oneObject = m_sliceUsed / m_sliceObjects;
    const bool over = m_sliceUsed > std::uint64_t{m_sliceBudget} + oneObject;
    ++m_framesCreating;
    if (over) ++m_framesOverBudget;
    if (m_sliceObjects > m_mostObjectsInAFrame) m_mostObjectsInAFrame = m_sliceObjects;
    char line[160];
    std::snprintf(line, sizeof line, "%s: creation made %u objects in %llu of %u ticks%s\n", Stamp().text,
                  m_sliceObjects, static_cast<unsigned long long>(m_sliceUsed), m_sliceBudget,
                  over ? " (over budget)" : "");
    Log().Print("%s", line);
  }
  // Cleared even when no objects were made, or the ticks of idle slices would be charged to a
  // later frame that did make some.
  m_sliced = false;
  m_sliceBudget = 0;
  m_sliceUsed = 0;
  m_sliceObjects = 0;
}

void RunReport::HandleEvents(PXD::CMsg& msg) {
  for (const StreamMessage& m : kStreamMessages) {
    if (!msg.IsMsg(*m.id)) continue;
    const auto* event = static_cast<const F::StreamEvent*>(msg.pData);
    // A message without event data has no handle to look up, so only its name is logged.
    if (event == nullptr) {
      Log().Print("%s: streams %s\n", Stamp().text, m.name);
      return;
    }
    // A message sent again because a handler was not finished is one event.
    if (event->m_evDispatchCount != 0) return;
    const std::uint32_t handle = event->GetStreamHandle();
    auto* streams = F::StreamManager::GetSingletonPtr();
    const char* name = streams != nullptr ? streams->GetFileName(handle) : nullptr;
    Log().Print("%s: stream %u \"%s\" %s\n", Stamp().text, handle, name != nullptr ? name : "", m.name);
    // A negative value means that no stream has got this far yet, so only the first one sets the
    // time.
    if (msg.IsMsg(F::iMsgStreamAllDispatched) && m_firstAllDispatched < 0)
      m_firstAllDispatched = OSGetTime() - m_start;
    return;
  }
}

// EndCreationFrame comes before the poll number advances, so its line carries the same number as
// the events logged during that poll. The lines logged further down carry the next number.
void RunReport::EndFrame() {
  EndCreationFrame();
  WrapCreationSlice();
  ++m_frame;
  if (auto* sim = F::SimManager::GetSingletonPtr()) {
    const std::uint32_t now = sim->GetNumEntities();
    if (now != m_objects) {
      // Only net rises between polls are added: 5 objects made and 3 gone within one poll count as
      // 2.
      if (now > m_objects) m_objectsCreated += now - m_objects;
      // Both counts are made signed first, so going from 10 to 7 prints -3 and not a huge unsigned
      // number.
      const int change = static_cast<int>(now) - static_cast<int>(m_objects);
      Log().Print("%s: %u objects (%s%d)\n", Stamp().text, now, change > 0 ? "+" : "", change);
      m_objects = now;
    }
  }
  WatchPhysics();
  WatchAudio();
}

namespace {

// The world's broad phase is searched over a box far larger than any level.
constexpr float kWholeWorld = 1.0e6f;

// A stream's file name when the stream manager knows it, else its id.
void NameOfStream(std::uint32_t streamId, char* out, std::size_t size) {
  auto* streams = F::StreamManager::GetSingletonPtr();
  const char* file = nullptr;
  if (streams != nullptr)
    file = streams->GetFileName(streams->GetStreamHandle(TULM::Common::guid32_t(streamId)));
  if (file != nullptr && file[0] != '\0')
    std::snprintf(out, size, "\"%s\"", file);
  else
    std::snprintf(out, size, "0x%08X", streamId);
}

// Whether the physics manager is closing its world: it takes its own
// listener off the world before it lets the world go.
bool PhysicsClosing() {
  auto* manager = TULM::Havok::HavokManager::GetSingletonPtr();
  return manager == nullptr || manager->m_activateBodiesListener == nullptr;
}

// The 0 returned for an entity without the property is only a filler. Callers must test *has, not
// the id.
std::uint32_t StreamIdOf(const hkEntity& entity, bool* has) {
  *has = entity.hasProperty(TULM::Havok::kPropertyStreamId);
  return *has ? static_cast<std::uint32_t>(entity.getProperty(TULM::Havok::kPropertyStreamId).getInt()) : 0;
}

}  // namespace

// Finds the stream's entry or adds one. It returns null when the table is full, and bodies of
// further streams then go uncounted until ReportStreamBodies empties it. The name is looked up
// once, when the entry is made, so the report can still print it after the stream manager has
// gone.
RunReport::StreamBodies* RunReport::StreamEntry(std::uint32_t streamId) {
  for (int i = 0; i < m_numStreams; ++i)
    if (m_streams[i].streamId == streamId) return &m_streams[i];
  if (m_numStreams == kMaxStreamsWatched) return nullptr;
  StreamBodies& s = m_streams[m_numStreams++];
  s = StreamBodies{streamId, 0, 0, 0, {}};
  NameOfStream(streamId, s.name, sizeof s.name);
  return &s;
}

// Called by the world as bodies arrive, and directly by WatchPhysics for bodies that were there
// before the listener.
void RunReport::BodyListener::entityAddedCallback(hkEntity* entity) {
  bool has = false;
  const std::uint32_t id = StreamIdOf(*entity, &has);
  if (!has) return;
  if (StreamBodies* s = m_report->StreamEntry(id)) ++s->added;
}

void RunReport::BodyListener::entityRemovedCallback(hkEntity* entity) {
  bool has = false;
  const std::uint32_t id = StreamIdOf(*entity, &has);
  if (!has) return;
  StreamBodies* s = m_report->StreamEntry(id);
  if (s == nullptr) return;
  // Bodies still present when the world shuts down are counted apart from those taken out while it
  // runs.
  if (PhysicsClosing())
    ++s->leftAtClose;
  else
    ++s->removed;
}

// What streams did to the world since the last report.
void RunReport::ReportStreamBodies() {
  for (int i = 0; i < m_numStreams; ++i) {
    const StreamBodies& s = m_streams[i];
    if (s.added != 0)
      Log().Print("%s: physics: %u bodies of stream %s added to the world\n", Stamp().text, s.added, s.name);
    if (s.removed != 0)
      Log().Print("%s: physics: %u bodies of stream %s removed from the world\n", Stamp().text, s.removed,
                  s.name);
    if (s.leftAtClose != 0)
      Log().Print("%s: physics: the world closed with %u bodies of stream %s still in it\n", Stamp().text,
                  s.leftAtClose, s.name);
  }
  // Emptying the table starts the next counts at zero and frees its places for other streams.
  // Pointers from StreamEntry must not be held past this point.
  m_numStreams = 0;
}

void RunReport::WatchPhysics() {
  auto* manager = TULM::Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  bool opened = false;
  // Both are compared, since a manager can be replaced and can also change or drop its world.
  if (manager != m_physicsManager || world != m_watchedWorld) {
    // The listener went with the old world.
    ReportStreamBodies();
    if (m_physicsManager != nullptr) {
      Log().Print("%s: physics world closed after %u steps\n", Stamp().text, m_stepsOfOpenWorld);
      // The steps move to the closed total and the open count is zeroed, so the sum in PrintStats
      // counts them once: worlds of 300 and then 200 steps give 300 + 200 = 500.
      m_stepsOfClosedWorlds += m_stepsOfOpenWorld;
      m_stepsOfOpenWorld = 0;
    }
    m_physicsManager = manager;
    m_watchedWorld = world;
    if (world != nullptr) {
      ++m_worldsOpened;
      Log().Print("%s: physics world opened\n", Stamp().text);
      world->addEntityListener(&m_bodyListener);
      opened = true;
    }
  }
  // Returning here leaves the awake, asleep and fixed counts as they were, which is why PrintStats
  // can speak of the last frame with a world.
  if (world == nullptr) {
    ReportStreamBodies();
    return;
  }
  // Copied at each poll, because by the time a closed world is noticed its manager may no longer
  // be there to ask.
  m_stepsOfOpenWorld = manager->m_numSteps;

  hkVector4 min, max;
  min.set(-kWholeWorld, -kWholeWorld, -kWholeWorld);
  max.set(kWholeWorld, kWholeWorld, kWholeWorld);
  const hkCollidable* few[64];
  const hkCollidable** found = few;
  const hkCollidable** many = nullptr;
  // The result is taken as the number of hits, which can exceed the 64 places given. With 150
  // hits, an array of 150 is made and the query runs again; up to 64 need no allocation.
  int count = world->queryAabb(min, max, few, 64);
  if (count > 64) {
    many = new const hkCollidable*[count];
    count = world->queryAabb(min, max, many, count);
    found = many;
  }
  std::uint32_t awake = 0, asleep = 0, fixed = 0;
  for (int i = 0; i < count; ++i) {
    const auto* body = dynamic_cast<const hkRigidBody*>(found[i]->getOwner());
    if (body == nullptr) continue;  // a phantom
    // Bodies added before the listener was on the world.
    if (opened) m_bodyListener.entityAddedCallback(const_cast<hkRigidBody*>(body));
    // Fixed bodies are sorted out first, so they never count as awake or asleep, whatever isActive
    // says.
    if (body->getMotionType() == hkMotion::MOTION_FIXED)
      ++fixed;
    else if (body->isActive())
      ++awake;
    else
      ++asleep;
  }
  delete[] many;
  // Comes after the loop so that bodies found in a newly opened world are reported in the same
  // poll.
  ReportStreamBodies();
  // A change in the fixed count alone logs nothing; that count is only kept for PrintStats.
  if (awake != m_awake || asleep != m_asleep)
    Log().Print("%s: physics: %u bodies awake, %u asleep\n", Stamp().text, awake, asleep);
  m_awake = awake;
  m_asleep = asleep;
  m_fixed = fixed;
}

namespace {

// A step's host time per frame against the console's frame.
void PrintFrameCost(const char* name, FrameCost::Step step) {
  const FrameCost::Summary s = FrameCost::Summarise(step);
  const auto share = [](double ms) { return 100.0 * ms / FrameCost::kConsoleFrameMs; };
  char line[256];
  std::snprintf(line, sizeof line,
                "stats: %s per frame on the host clock over %u loop polls: mean %.3f ms (%.1f %%), "
                "99th percentile %.3f ms (%.1f %%), largest %.3f ms (%.1f %%) of the %.2f ms frame\n",
                name, FrameCost::Frames(), s.meanMs, share(s.meanMs), s.p99Ms, share(s.p99Ms), s.largestMs,
                share(s.largestMs), FrameCost::kConsoleFrameMs);
  // The finished text holds percent signs, so it is passed as an argument and not as the format.
  Log().Print("%s", line);
}

// The mean host time a frame of each kind of work the game times (the
// occlusion tests are the render step's, the rest the logic's), and its
// share of the console's frame.
void PrintWorkSplit() {
  namespace W = Common::WorkSplit;
  char line[384];
  // snprintf returns the length the full text would need, so at can pass the end of the buffer. If
  // at is 380 and a part needs 30 more, at becomes 410, the loop stops and the tail is skipped.
  // Without the bound, the remaining size would wrap to a huge value.
  int at = std::snprintf(line, sizeof line, "stats: work per frame on the host clock over %u frames:", W::Frames());
  for (int i = 0; i < W::kParts && at > 0 && at < static_cast<int>(sizeof line); ++i) {
    const double ms = W::MeanMs(static_cast<W::Part>(i));
    at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%s %s %.3f ms (%.1f %%)",
                        i == 0 ? "" : ",", W::kPartNames[i], ms, 100.0 * ms / FrameCost::kConsoleFrameMs);
  }
  if (at > 0 && at < static_cast<int>(sizeof line))
    std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " of the %.2f ms frame\n",
                  FrameCost::kConsoleFrameMs);
  Log().Print("%s", line);
}

// The graphics chip's time within the render step, against the console's
// frame and as a share of the step over the whole run, with the raster
// threads it filled on (bench/cityframe reads this line).
void PrintChipCost() {
  const FrameCost::Summary chip = FrameCost::SummariseChip();
  const FrameCost::Summary render = FrameCost::Summarise(FrameCost::Step::RenderAndPresent);
  const auto share = [](double ms) { return 100.0 * ms / FrameCost::kConsoleFrameMs; };
  // The chip's mean as a share of the step's mean: 3 ms of a 4 ms step gives 75 %. A step with no
  // measured time gives 0 instead of a division by zero.
  const double ofStep = render.meanMs > 0.0 ? 100.0 * chip.meanMs / render.meanMs : 0.0;
  const unsigned threads = console::host::GXRasterThreads();
  char line[352];
  std::snprintf(
      line, sizeof line,
      "stats: graphics chip per frame on the host clock over %u loop polls: mean %.3f ms "
      "(%.1f %%), 99th percentile %.3f ms (%.1f %%), largest %.3f ms (%.1f %%) of the %.2f ms frame, "
      "%.1f %% of the render-and-present step, on %u raster thread%s\n",
      FrameCost::Frames(), chip.meanMs, share(chip.meanMs), chip.p99Ms, share(chip.p99Ms), chip.largestMs,
      share(chip.largestMs), FrameCost::kConsoleFrameMs, ofStep, threads, threads == 1 ? "" : "s");
  Log().Print("%s", line);
}

}  // namespace

// Samples once per poll, so a peak that rises and falls between two polls is not seen.
void RunReport::WatchAudio() {
  const std::uint32_t performances = Audio::Sequence_NumLive();
  if (performances > m_mostPerformances) m_mostPerformances = performances;
  const Audio::TPool_S& voices = Audio::Voice_Core().voicePool;
  // Voices in use are the pool's size less its free ones. Without a slot buffer the free count
  // says nothing about use, so it counts as 0.
  const std::uint32_t voicesInUse = voices.slotBuff != nullptr ? Audio::kNumVoices - voices.nfree : 0;
  if (voicesInUse > m_mostVoices) m_mostVoices = voicesInUse;
}

// Call it while the stream manager still exists, or the bytes read print as 0.
void RunReport::PrintStats() const {
  auto* streams = F::StreamManager::GetSingletonPtr();
  const unsigned long long bytes = streams != nullptr ? streams->GetBytesRead() : 0;
  char dispatched[48] = "no stream all dispatched";
  if (m_firstAllDispatched >= 0)
    std::snprintf(dispatched, sizeof dispatched, "all dispatched after %lld ms",
                  static_cast<long long>(OSTicksToMilliseconds(m_firstAllDispatched)));
  // The runtime's formatter has no 64-bit conversions: the line is made here.
  char line[192];
  std::snprintf(line, sizeof line, "stats: %u frames, %llu objects created, %llu stream bytes read, %s\n",
                PXD::MainLoop::Render::GetFrameCount(), static_cast<unsigned long long>(m_objectsCreated),
                bytes, dispatched);
  Log().Print("%s", line);
  if (m_framesCreating != 0) {
    if (m_framesOverBudget == 0)
      Log().Print(
          "stats: creation within budget on every frame (%u frames made objects, at most %u in one)\n",
          m_framesCreating, m_mostObjectsInAFrame);
    else
      Log().Print("stats: creation over budget on %u of %u frames\n", m_framesOverBudget, m_framesCreating);
  }
  if (m_worldsOpened != 0) {
    char physics[224];
    std::snprintf(
        physics, sizeof physics,
        "stats: physics: %u world%s opened, %llu steps; the last frame with a world had %u bodies awake, "
        "%u asleep and %u fixed\n",
        m_worldsOpened, m_worldsOpened == 1 ? "" : "s",
        static_cast<unsigned long long>(m_stepsOfClosedWorlds + m_stepsOfOpenWorld), m_awake, m_asleep,
        m_fixed);
    Log().Print("%s", physics);
  }
  Log().Print("stats: audio: at most %u performances and %u voices at once\n", m_mostPerformances, m_mostVoices);
  using Modules::NPCManager;
  // The first entry spells out the pair type, from which the list's element type is deduced. Its
  // reference member means the totals are read in place and not copied.
  for (const auto& [name, t] : {std::pair<const char*, const NPCManager::RunTotals&>{"people", NPCManager::s_peopleTotals},
                                {"cars", NPCManager::s_carTotals}})
    Log().Print("stats: %s: at most %u model slots, %u instances and %u waiting requests; %u model loads, %u deferred, "
                "%u cancelled, %u ejected\n",
                name, t.mostSlots, t.mostInstances, t.mostWaiting, t.modelLoads, t.deferred, t.cancelled, t.ejected);
  PrintFrameCost("logic", FrameCost::Step::Logic);
  PrintWorkSplit();
  PrintFrameCost("render and present", FrameCost::Step::RenderAndPresent);
  PrintChipCost();
}

}  // namespace TULM::Main

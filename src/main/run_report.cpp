#include "main/run_report.h"

#include <cstdio>

#include "console/os.h"
#include "framework/core/msg.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "main/boot_log.h"
#include "main/placeholder_entity.h"

namespace TULM::Main {
namespace {

namespace F = TULM::Framework;

struct StreamMessage {
  PXD::CEventId* id;
  const char* name;
};

const StreamMessage kStreamMessages[] = {
    {&F::iMsgStreamBeginLoad, "begin load"},     {&F::iMsgStreamLoadComplete, "load complete"},
    {&F::iMsgStreamCancel, "cancelled"},         {&F::iMsgStreamBeginDispatch, "begin dispatch"},
    {&F::iMsgStreamAllDispatched, "all dispatched"}, {&F::iMsgStreamBeginUnload, "begin unload"},
    {&F::iMsgStreamUnloadComplete, "unload complete"}, {&F::iMsgStreamIdle, "idle"},
};

}  // namespace

// Where the run is: frames shown and loop polls (while a level loads behind
// the loading screen, the loops poll without showing frames).
RunReport::StampText RunReport::Stamp() const {
  StampText stamp;
  std::snprintf(stamp.text, sizeof stamp.text, "frame %u, poll %u", PXD::MainLoop::Render::GetFrameCount(), m_frame);
  return stamp;
}

RunReport::RunReport() : m_start(OSGetTime()) {
  for (const StreamMessage& m : kStreamMessages) LinkMsg(*m.id);
}

RunReport::~RunReport() {
  for (const StreamMessage& m : kStreamMessages) UnLinkMsg(*m.id);
}

void RunReport::HandleEvents(PXD::CMsg& msg) {
  for (const StreamMessage& m : kStreamMessages) {
    if (!msg.IsMsg(*m.id)) continue;
    const auto* event = static_cast<const F::StreamEvent*>(msg.pData);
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
    if (msg.IsMsg(F::iMsgStreamAllDispatched) && m_firstAllDispatched < 0)
      m_firstAllDispatched = OSGetTime() - m_start;
    return;
  }
}

void RunReport::EndFrame() {
  ++m_frame;
  if (auto* sim = F::SimManager::GetSingletonPtr()) {
    const std::uint32_t now = sim->GetNumEntities();
    if (now != m_objects) {
      if (now > m_objects) m_objectsCreated += now - m_objects;
      const int change = static_cast<int>(now) - static_cast<int>(m_objects);
      Log().Print("%s: %u objects (%s%d)\n", Stamp().text, now, change > 0 ? "+" : "", change);
      m_objects = now;
    }
  }
  const std::uint32_t postSpawned = PlaceholderEntity::s_postSpawnCount;
  if (postSpawned != m_postSpawned) {
    Log().Print("%s: post-spawn initialise reached %u objects\n", Stamp().text, postSpawned - m_postSpawned);
    m_postSpawned = postSpawned;
  }
}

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
                PXD::MainLoop::Render::GetFrameCount(),
                static_cast<unsigned long long>(m_objectsCreated), bytes, dispatched);
  Log().Print("%s", line);
}

}  // namespace TULM::Main

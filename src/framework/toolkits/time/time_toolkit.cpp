/*
 * Turns wall-clock milliseconds into whole display fields on each system tick and derives the
 * real-time and simulation globals from them. Open resets the clocks, makes sure a TimeManager
 * exists and hands frame-time callbacks to the camera blender, screen effects and animation; Close
 * withdraws the callbacks before deleting the manager. Tick updates the real-time values first,
 * because the simulation step is computed from g_frameTimeSec.
 */
#include "framework/toolkits/time/time_toolkit.h"

#include "framework/core/animated_entity.h"
#include "framework/core/camera_blender.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/wall_clock.h"

namespace TULM {
namespace Time {

std::uint32_t g_elapsedTimeFields = 0;
float g_lastErrorTimeFields = 0.0f;
std::uint32_t g_maxFrameTimeFields = kMinMaxFrameTimeFields;
float g_maxFrameTimeInSec = static_cast<float>(kMinMaxFrameTimeFields) * kFieldDurationInMs / 1000.0f;
std::uint32_t g_elapsedTimeMSec = 0;
float g_elapsedTimeInSec = 0.0f;
float g_frameTimeSec = kFieldDurationInMs / 1000.0f;
std::uint32_t g_elapsedFrameCount = 0;
float g_simTimeScale = 1.0f;
std::uint64_t g_simTimeElapsedNS = 0;
std::uint32_t g_simTimeElapsedMSec = 0;
float g_simTimeElapsedInSec = 0.0f;
float g_simFrameTimeInSec = kFieldDurationInMs / 1000.0f;
// Truncated to 16 here and in Open, while Tick rounds, so a one-field frame of 16.68 ms then reads
// 17.
std::uint32_t g_simFrameTimeMSec = static_cast<std::uint32_t>(kFieldDurationInMs);
std::uint32_t g_simFrameCount = 0;

namespace {

// x + 0.5 truncated, for non-negative x; wraps like the 32-bit counters it feeds.
std::uint32_t RoundToU32(double x) {
  if (!(x > 0.0)) return 0;
  // Goes through 64 bits because converting a double beyond the 32-bit range straight to uint32_t
  // is undefined.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(x + 0.5));
}

}  // namespace

// Starting from the current time keeps the first tick from counting everything since the console
// started.
TimeManager::TimeManager() : m_lastTimeMSec(PXD::Time::GetCurTimeInMSec()) {
  RegisterMsg(m_systemTick, "iMsgSystemTick");
  LinkMsg(m_systemTick, kSystemTickPriority);
}

TimeManager::~TimeManager() {
  UnLinkMsg(m_systemTick);
  UnRegisterMsg(m_systemTick);
}

void TimeManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_systemTick)) Tick();
}

void TimeManager::Tick() {
  const std::uint32_t now = PXD::Time::GetCurTimeInMSec();
  if (PXD::MainLoop::Logic::IsEnabled()) {
    // This frame in fields, less the error carried from the last one.
    const float e = static_cast<float>(now - m_lastTimeMSec) / kFieldDurationInMs - g_lastErrorTimeFields;
    // Rounded to whole fields, at least 1 and at most the longest frame counted.
    const float rounded = e + 0.5f;
    // Two 40 ms frames, starting with no error: the first is 2.40 fields, gives n = 2 and carries
    // -0.40; the second then comes to 2.80, gives 3 and carries 0.20.
    std::uint32_t n = 1;
    if (rounded >= static_cast<float>(g_maxFrameTimeFields)) {
      n = g_maxFrameTimeFields;
    } else if (rounded >= 1.0f) {
      n = static_cast<std::uint32_t>(rounded);
    }
    float error = static_cast<float>(n) - e;
    // The bound limits catching up. After a 1000 ms stall (59.94 fields) with a frame limit of 5,
    // an error of -54.94 becomes -5 and the rest of the stall is dropped.
    if (error > MAX_ERROR_TIME_FIELDS) error = MAX_ERROR_TIME_FIELDS;
    if (error < -MAX_ERROR_TIME_FIELDS) error = -MAX_ERROR_TIME_FIELDS;
    g_lastErrorTimeFields = error;

    g_elapsedTimeFields += n;
    // Recomputed from the field total, so the rounding of single frames doesn't build up.
    g_elapsedTimeMSec = RoundToU32(static_cast<double>(g_elapsedTimeFields) * kFieldDurationInMs);
    ++g_elapsedFrameCount;
    g_elapsedTimeInSec = static_cast<float>(static_cast<double>(g_elapsedTimeFields) / kFieldsPerSecond);
    g_frameTimeSec = static_cast<float>(n) * kFieldDurationInMs / 1000.0f;

    if (!PXD::MainLoop::Logic::IsPaused()) {
      const double step =
          1000000.0 * static_cast<double>(g_frameTimeSec) * static_cast<double>(g_simTimeScale);
      // The step is in microseconds: one field adds 16683 at scale 1 and 8342 at scale 0.5. A
      // scale of 0 or less leaves the total unchanged.
      if (step > 0.0) g_simTimeElapsedNS += static_cast<std::uint64_t>(step + 0.5);
      g_simTimeElapsedMSec = static_cast<std::uint32_t>((g_simTimeElapsedNS + 500) / 1000);
      g_simTimeElapsedInSec = static_cast<float>(static_cast<double>(g_simTimeElapsedNS) / 1000000.0);
      g_simFrameTimeInSec = g_frameTimeSec * g_simTimeScale;
      g_simFrameTimeMSec = RoundToU32(static_cast<double>(static_cast<float>(n) * kFieldDurationInMs));
      ++g_simFrameCount;
    }
  }
  // Also while disabled, so time spent disabled is never caught up.
  m_lastTimeMSec = now;
}

void Open() {
  g_elapsedTimeFields = 0;
  g_elapsedTimeMSec = 0;
  g_elapsedTimeInSec = 0.0f;
  g_simTimeElapsedNS = 0;
  g_simTimeElapsedMSec = 0;
  g_simTimeElapsedInSec = 0.0f;
  g_simFrameCount = 0;
  g_frameTimeSec = kFieldDurationInMs / 1000.0f;
  g_simFrameTimeInSec = kFieldDurationInMs / 1000.0f;
  g_simFrameTimeMSec = static_cast<std::uint32_t>(kFieldDurationInMs);
  g_simTimeScale = 1.0f;
  SetMaxFrameTimeInFields(kMinMaxFrameTimeFields);
  // The new manager is reached, and later deleted by Close, through its singleton pointer. One
  // that already exists is kept along with its last tick time.
  if (TimeManager::GetSingletonPtr() == nullptr) new TimeManager();
  // Camera blends and screen effects step by the simulation frame, so they
  // stop while logic is paused and follow the time scale.
  Framework::CameraBlender::SetSimFrameTimeSource([] { return g_simFrameTimeInSec; });
  Modules::ScreenFX::SetFrameTimeSource([] { return g_simFrameTimeInSec; });
  // Animation steps by the unscaled frame time, so the simulation time scale doesn't affect it.
  Framework::Animated::SetFrameTimeSource([] { return g_frameTimeSec; });
}

void Close() {
  Framework::CameraBlender::SetSimFrameTimeSource(nullptr);
  Modules::ScreenFX::SetFrameTimeSource(nullptr);
  Framework::Animated::SetFrameTimeSource(nullptr);
  delete TimeManager::GetSingletonPtr();
}

void SetSimTimeScale(float scale) { g_simTimeScale = scale; }

void SetMaxFrameTimeInFields(unsigned int fields) {
  g_maxFrameTimeFields = fields > kMinMaxFrameTimeFields ? fields : kMinMaxFrameTimeFields;
  g_maxFrameTimeInSec = static_cast<float>(g_maxFrameTimeFields) * kFieldDurationInMs / 1000.0f;
}

}  // namespace Time
}  // namespace TULM

#pragma once
// The game's clocks, kept as globals that everyone reads during the frame.
// The time manager advances them on every system tick, before input and
// logic run. Frame time is counted in whole display fields with the rounding
// error carried to the next frame, so frame times stay stable and sum up to
// real time; the simulation clock stops while logic is paused and runs at the
// simulation time scale. Nothing advances while logic is disabled.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM {
namespace Time {

// Display fields per second and the length of one field.
inline constexpr float kFieldsPerSecond = 59.94f;
inline constexpr float kFieldDurationInMs = 1000.0f / kFieldsPerSecond;
// The rounding error carried to the next frame stays within +-5 fields.
inline constexpr float MAX_ERROR_TIME_FIELDS = 5.0f;
// The longest frame counted is never below 5 fields.
inline constexpr std::uint32_t kMinMaxFrameTimeFields = 5;

extern std::uint32_t g_elapsedTimeFields;   // real time in whole fields since Open
extern float g_lastErrorTimeFields;         // rounding error carried to the next frame
extern std::uint32_t g_maxFrameTimeFields;  // longest frame counted, in fields
extern float g_maxFrameTimeInSec;
extern std::uint32_t g_elapsedTimeMSec;  // real time in milliseconds
extern float g_elapsedTimeInSec;
extern float g_frameTimeSec;               // this frame's length in seconds
extern std::uint32_t g_elapsedFrameCount;  // frames counted while logic was enabled
extern float g_simTimeScale;               // simulation speed
extern std::uint64_t g_simTimeElapsedNS;   // simulation time in microseconds (despite the name)
extern std::uint32_t g_simTimeElapsedMSec;
extern float g_simTimeElapsedInSec;
extern float g_simFrameTimeInSec;         // this frame's simulation step (scaled)
extern std::uint32_t g_simFrameTimeMSec;  // this frame's length in whole ms (not scaled)
extern std::uint32_t g_simFrameCount;

// Advances the clocks on "iMsgSystemTick" (linked at 0xFFFF, ahead of everyone).
class TimeManager : public PXD::CEventHandler, public Singleton<TimeManager> {
 public:
  static constexpr std::uint16_t kSystemTickPriority = 0xFFFF;

  TimeManager();
  ~TimeManager() override;

  void HandleEvents(PXD::CMsg& msg) override;

  std::uint32_t m_lastTimeMSec;  // wall clock of the previous tick

 private:
  void Tick();

  PXD::CEventId m_systemTick;
};

// Resets the clocks (not the carried error) and creates the time manager if
// there is none.
void Open();
// Deletes the time manager; the clocks then stand still.
void Close();
void SetSimTimeScale(float scale);
// At least 5 fields.
void SetMaxFrameTimeInFields(unsigned int fields);

}  // namespace Time
}  // namespace TULM

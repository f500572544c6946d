#pragma once
// The time slicer: shares the CPU time left before the frame's last vertical
// blank among up to four clients (object creation, stream dispatch,
// entity-part spawning), by priority and weight. Main thread only.
#include <cstdint>

#include "foundation/functor.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Framework {

class TimeSlicer : public Singleton<TimeSlicer> {
 public:
  // Takes a budget in OS timer ticks; returns a combination of the result bits.
  using Callback = UnaryFunctor<unsigned int, unsigned int>;

  // Client results: 0 = done for this frame.
  static constexpr unsigned int kWantsMoreTime = 0x1;  // run me again this frame if time is left
  static constexpr unsigned int kStopSlicing = 0x2;    // no more slicing for anyone this frame

  static constexpr unsigned int kMaxClients = 4;

  struct TimeSliceClient {
    Callback callback;
    std::int32_t priority = 0;
    std::uint32_t weight = 0;
  };

  // `fieldsPerFrame` video fields make one frame (the framework passes 2).
  explicit TimeSlicer(unsigned int fieldsPerFrame);
  ~TimeSlicer() override = default;

  // Replaces any client with an equal callback, then inserts the client after
  // every client of greater or equal priority. The name is not kept. False
  // when all four places are taken (nothing registered then).
  bool RegisterClient(const Callback& callback, const char* name, int priority, unsigned int weight);
  // Removes the first client with an equal callback; the others keep their order.
  void DeRegisterClient(const Callback& callback);

  // Ticks left before the vertical blank that ends this frame; once the frame
  // has overrun, the ticks to the next field boundary.
  std::uint32_t GetTimeRemainingBeforeVBlank() const;
  // Stamps the vertical-blank start with the current OS timer.
  void OnVBlankStart();
  // Runs the clients in the time left (passes while time remains and a client
  // asks for more).
  void ServicePreVBlankClients();

  std::uint32_t GetVBlankStartTick() const { return m_vblankStartTick; }
  std::uint32_t GetFieldsPerFrame() const { return m_fieldsPerFrame; }
  std::uint32_t GetTotalWeight() const { return m_totalWeight; }
  unsigned int GetNumClients() const { return m_clients.m_size; }
  const TimeSliceClient& GetClient(unsigned int index) const { return m_clients.m_arr[index]; }

  // Where the slicer reports refused registrations.
  static KZ::Core::Debug::Channel& ReportChannel();

 private:
  StaticArray<TimeSliceClient, kMaxClients> m_clients;  // descending priority
  std::uint32_t m_vblankStartTick;
  std::uint32_t m_totalWeight;
  std::uint32_t m_fieldsPerFrame;
};

// OS timer ticks per second, video fields per second, and the ticks of one
// field (60,750,000 / 59.94 in single precision, truncated: 1,013,513).
inline constexpr std::uint32_t kOSTimerTicksPerSecond = 60750000u;
inline constexpr float kFieldsPerSecond = 59.94f;
extern const std::uint32_t TIMESLICE_TICKS_PER_FIELD;
// The reserve kept back from every slice: 1 % of a field (10,135 ticks).
extern const std::uint32_t TIMESLICE_FUDGE_FACTOR;

}  // namespace TULM::Framework

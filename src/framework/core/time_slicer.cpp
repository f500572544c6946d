/*
 * Splits the ticks left before the frame's last vertical blank among registered callbacks.
 * OnVBlankStart stamps the tick that the remaining time is measured from, so it has to run each
 * frame before ServicePreVBlankClients. Registration keeps the client list in descending priority
 * and m_totalWeight equal to the sum of the weights, and the service loop relies on both when it
 * hands out budgets.
 */
#include "framework/core/time_slicer.h"

#include "console/os.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

const std::uint32_t TIMESLICE_TICKS_PER_FIELD =
    static_cast<std::uint32_t>(static_cast<float>(kOSTimerTicksPerSecond) / kFieldsPerSecond);
const std::uint32_t TIMESLICE_FUDGE_FACTOR =
    static_cast<std::uint32_t>(static_cast<float>(TIMESLICE_TICKS_PER_FIELD) * 0.01f);

namespace {

constexpr std::uint32_t kAllClientsActive = (1u << TimeSlicer::kMaxClients) - 1u;

// Stops at 0, since an unsigned wrap would turn an overrun into a huge budget: 5 less 8 gives 0.
std::uint32_t SubtractOrZero(std::uint32_t value, std::uint32_t amount) {
  return value > amount ? value - amount : 0u;
}

}  // namespace

TimeSlicer::TimeSlicer(unsigned int fieldsPerFrame)
    : m_vblankStartTick(OSGetTick()), m_totalWeight(0), m_fieldsPerFrame(fieldsPerFrame) {}

bool TimeSlicer::RegisterClient(const Callback& callback, const char* name, int priority, unsigned int weight) {
  // Done before the room check, so an equal callback can be replaced even when the list is full.
  DeRegisterClient(callback);
  if (m_clients.m_size >= kMaxClients) {
    ReportChannel().Print("TimeSlicer: no room for client \"%s\"; all %u places are taken\n",
                                                 name != nullptr ? name : "", kMaxClients);
    return false;
  }
  // Equal priorities keep their registration order: with 5, 3, 3 in the list, a new 3 goes to
  // place 3 and a new 4 to place 1.
  unsigned int pos = 0;
  while (pos < m_clients.m_size && m_clients.m_arr[pos].priority >= priority) ++pos;
  TimeSliceClient client;
  client.callback = callback;
  client.priority = priority;
  client.weight = weight;
  m_clients.Insert(client, pos);
  m_totalWeight += weight;
  return true;
}

void TimeSlicer::DeRegisterClient(const Callback& callback) {
  for (unsigned int i = 0; i < m_clients.m_size; ++i) {
    if (m_clients.m_arr[i].callback == callback) {
      m_totalWeight -= m_clients.m_arr[i].weight;
      m_clients.Delete(i);
      return;
    }
  }
}

std::uint32_t TimeSlicer::GetTimeRemainingBeforeVBlank() const {
  // Unsigned subtraction stays right when the tick counter wraps.
  const std::uint32_t elapsed = OSGetTick() - m_vblankStartTick;
  const std::uint32_t budget = m_fieldsPerFrame * TIMESLICE_TICKS_PER_FIELD;
  if (elapsed < budget) return budget - elapsed;
  // With two fields the budget is 2,027,026 ticks; at 2,100,000 elapsed the current field is
  // 72,974 ticks old, which leaves 940,539.
  return TIMESLICE_TICKS_PER_FIELD - elapsed % TIMESLICE_TICKS_PER_FIELD;
}

KZ::Core::Debug::Channel& TimeSlicer::ReportChannel() {
  static KZ::Core::Debug::Channel channel("TimeSlicer");
  return channel;
}

void TimeSlicer::OnVBlankStart() { m_vblankStartTick = OSGetTick(); }

void TimeSlicer::ServicePreVBlankClients() {
  if (m_clients.m_size == 0) return;
  std::uint32_t available = SubtractOrZero(GetTimeRemainingBeforeVBlank(), TIMESLICE_FUDGE_FACTOR);
  std::uint32_t active = kAllClientsActive;
  for (;;) {
    std::uint32_t remainingWeight = m_totalWeight;
    for (unsigned int i = 0; i < m_clients.m_size; ++i) {
      if ((active & (1u << i)) == 0) continue;
      // Copied: a client may register or deregister clients while it runs.
      const TimeSliceClient client = m_clients.m_arr[i];
      std::uint32_t budget;
      if (m_totalWeight == 0) {
        budget = available / (m_clients.m_size - i);
      } else if (remainingWeight == 0) {
        // A weight-0 client after the weighted ones: it gets what is left.
        budget = available;
      } else {
        // Time a client leaves unused passes to those after it: with weights 3 and 1 and 1000
        // ticks, the first is offered 750, and if it takes 500 the second is offered the whole
        // remaining 500.
        budget = static_cast<std::uint32_t>(static_cast<float>(available) *
                                            (static_cast<float>(client.weight) / static_cast<float>(remainingWeight)));
        remainingWeight = SubtractOrZero(remainingWeight, client.weight);
      }
      const std::uint32_t start = OSGetTick();
      const unsigned int result = client.callback(budget);
      const std::uint32_t taken = OSGetTick() - start;
      if ((result & kStopSlicing) != 0) return;
      if ((result & kWantsMoreTime) == 0) active &= ~(1u << i);
      // An overrun uses up the rest of this frame's time.
      available = SubtractOrZero(available, taken);
    }
    if (active == 0) return;
    available = SubtractOrZero(available, TIMESLICE_FUDGE_FACTOR);
    if (available == 0) return;
  }
}

}  // namespace TULM::Framework

/*
 * Prints the car door and car sound lines on one shared channel, but only while a single on/off
 * flag private to this source is set. The flag starts off, so whatever is reported before Enable
 * is dropped, not queued. Each printing method tests the flag itself, so callers may report
 * without asking first.
 */
#include "modules/vehicles/state_machines/vehicle_entry_exit_log.h"

#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {
bool g_enabled = false;
}

KZ::Core::Debug::Channel& VehicleEntryExitLog::ReportChannel() {
  static KZ::Core::Debug::Channel channel("CarDoors");
  return channel;
}

void VehicleEntryExitLog::Enable() { g_enabled = true; }
void VehicleEntryExitLog::Disable() { g_enabled = false; }
bool VehicleEntryExitLog::IsEnabled() { return g_enabled; }

void VehicleEntryExitLog::Door(std::uint32_t character, std::uint32_t door, int seat, std::uint32_t car) {
  if (g_enabled)
    ReportChannel().Print("CarDoors %08x: door %u for seat %d of car %08x\n", character, door, seat, car);
}

void VehicleEntryExitLog::Step(std::uint32_t character, const char* machine, const char* state) {
  if (g_enabled) ReportChannel().Print("CarDoors %08x: %s %s\n", character, machine, state);
}

void VehicleEntryExitLog::Seated(std::uint32_t character, std::uint32_t seat) {
  if (g_enabled) ReportChannel().Print("CarDoors %08x: seated in seat %u\n", character, seat);
}

void VehicleEntryExitLog::ExitSide(std::uint32_t character, bool driverSide, bool slidOver) {
  if (g_enabled)
    ReportChannel().Print("CarDoors %08x: exit on the %s side%s\n", character, driverSide ? "driver's" : "passenger",
                          slidOver ? ", slid over" : "");
}

void VehicleEntryExitLog::OnTop(std::uint32_t character) {
  if (g_enabled) ReportChannel().Print("CarDoors %08x: both sides blocked, out on top\n", character);
}

void VehicleEntryExitLog::Audio(std::uint32_t car, const char* text) {
  if (g_enabled) ReportChannel().Print("CarAudio %08x: %s\n", car, text);
}

void VehicleEntryExitLog::EnginePitch(std::uint32_t car, float pitch, int& lastQuarter) {
  // The cast cuts off the fraction: pitch 1.30 gives 5.2, so quarter 5, and the line prints 1.25.
  const int quarter = static_cast<int>(pitch * 4.0f);
  if (quarter == lastQuarter) return;
  // Stored before the flag is tested, so the caller's lastQuarter keeps up while the log is off,
  // and enabling it prints nothing until the pitch next changes quarter.
  lastQuarter = quarter;
  if (g_enabled) ReportChannel().Print("CarAudio %08x: engine pitch %.2f\n", car, static_cast<float>(quarter) * 0.25f);
}

}  // namespace TULM::Modules

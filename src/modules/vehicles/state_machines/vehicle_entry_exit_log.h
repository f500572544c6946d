#pragma once
// The car doors' log: once enabled, one line on its channel for each door a
// character is given, each step of his entry and exit, the side he gets out
// on, and the car's sounds (each sound started and stopped, the engine's pitch
// as it passes each quarter, the horn, the engine module lent and given back):
//   CarDoors 00000001: door 10 for seat 0 of car 00000005
//   CarDoors 00000001: entry trackToVehicle
//   CarDoors 00000001: seated in seat 6
//   CarDoors 00000001: exit on the passenger side, slid over
//   CarAudio 00000005: engine loop starts
//   CarAudio 00000005: engine pitch 1.25
//   CarAudio 00000005: skid low stops
//   CarAudio 00000005: horn starts
//   CarAudio 00000005: engine module granted
#include <cstdint>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class VehicleEntryExitLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable();
  static void Disable();
  static bool IsEnabled();

  static void Door(std::uint32_t character, std::uint32_t door, int seat, std::uint32_t car);
  static void Step(std::uint32_t character, const char* machine, const char* state);
  static void Seated(std::uint32_t character, std::uint32_t seat);
  static void ExitSide(std::uint32_t character, bool driverSide, bool slidOver);
  static void OnTop(std::uint32_t character);
  // One line of the car's audio: "CarAudio 00000005: TEXT".
  static void Audio(std::uint32_t car, const char* text);
  // The engine's pitch, written once each time it passes into another quarter.
  static void EnginePitch(std::uint32_t car, float pitch, int& lastQuarter);
};

}  // namespace TULM::Modules

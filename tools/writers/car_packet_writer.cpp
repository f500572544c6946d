/*
 * Builds car descriptions as plain data and turns them into chunked packets, next to a few packets
 * written directly for a traffic light and for car audio. The sample car is the base: the game's
 * car copies it and adds sections given by command name, and the game car and AI car packets
 * append more of these before one shared routine writes them all. The order of the sections in the
 * data is their order in the packet.
 */
#include "writers/car_packet_writer.h"

#include <cmath>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

CarDescription TestCarDescription() {
  CarDescription car;
  car.chassis = kTestCarChassisId;
  // In DefaultAutomobileSuspension, commands 4 to 7 repeat the x and z of 0 to 3 with y at -0.2
  // instead of 0.2. Each pair spans 0.2 - (-0.2) = 0.4, the suspension travel, so move both ends
  // of a pair together.
  car.sections = {
      {"WheeledVehicle", {{9, {0.5f}}, {11, {12.0f}}, {12, {24.0f}}}},
      {"DefaultChassis", {{0, {1200.0f}}}},
      {"DefaultWheels", {{0, {0.35f}}, {1, {0.25f}}, {2, {15.0f}}, {3, {2.5f}}, {4, {1.5f}}, {7, {2.0f}}, {8, {1.8f}}}},
      {"DefaultEngine", {{0, {2000.0f}}, {1, {1000.0f}}, {2, {4000.0f}}, {3, {6000.0f}}, {4, {600.0f}}}},
      {"DefaultTransmission",
       {{0, {2000.0f}}, {1, {5000.0f}}, {2, {0.1f}}, {4, {2.5f}}, {5, {1.6f}}, {6, {1.1f}}, {7, {0.8f}}, {8, {2.5f}},
        {9, {0.6f}}}},
      {"DefaultSteering", {{0, {30.0f}}, {1, {1.0f}}}},
      {"DefaultBrake", {{0, {1500.0f}}, {1, {1500.0f}}, {4, {0.2f}}, {6, {1.0f}}}},
      {"DefaultAerodynamics", {{0, {1.3f}}, {1, {2.0f}}, {2, {0.35f}}}},
      {"AngularVelocityDamper", {{0, {0.1f}}, {1, {2.0f}}, {2, {3.0f}}}},
      {"DefaultSuspension", {{0, {30.0f}}, {1, {30.0f}}, {2, {3.0f}}, {3, {3.0f}}, {4, {3.0f}}, {5, {3.0f}}}},
      {"DefaultAutomobileSuspension",
       {{0, {0.8f, 0.2f, 1.3f}},
        {1, {-0.8f, 0.2f, 1.3f}},
        {2, {0.8f, 0.2f, -1.3f}},
        {3, {-0.8f, 0.2f, -1.3f}},
        {4, {0.8f, -0.2f, 1.3f}},
        {5, {-0.8f, -0.2f, 1.3f}},
        {6, {0.8f, -0.2f, -1.3f}},
        {7, {-0.8f, -0.2f, -1.3f}}}},
      {"Automobile", {{5, {1.0f}}, {6, {100.0f}}, {7, {1000.0f}}}},
  };
  return car;
}

std::string TestCarChassisDescription() {
  // The box line holds half sizes: 1.0 0.5 2.0 makes the 2 x 1 x 4 m box. The mass repeats the
  // 1200 of the DefaultChassis section, so a change belongs in both places.
  return "# The sample car's chassis: a 2 x 1 x 4 m box of 1200 kg.\n"
         "type HKO\n"
         "name \"test_car_chassis\"\n"
         "\n"
         "material \"steel\" type 1 flags 0x0 friction 0.8 restitution 0.1\n"
         "\n"
         "body \"chassis\" dynamic mass 1200 material \"steel\"\n"
         "  box 1.0 0.5 2.0\n"
         "end\n";
}

CarDescription TestWhiteboxCarDescription() {
  CarDescription car = TestCarDescription();
  car.className = "WhiteboxCar";
  car.named = {
      {"VehicleDamage", {CarFloats("health", {1000.0f})}},
      {"WhiteboxCar",
       {CarFloats("lightSmokeThreshold", {0.6f}), CarFloats("darkSmokeThreshold", {0.4f}),
        CarFloats("burnThreshold", {0.2f})}},
  };
  return car;
}

std::vector<std::uint8_t> WriteCarPacket(const CarDescription& car) {
  ChunkedPacketWriter w(car.className);
  // A clear instance or chassis id is left out altogether, not written as zeros.
  if (!car.instanceId.IsClear()) w.InstanceId(car.instanceId);
  if (!car.chassis.IsClear()) w.Resource(car.chassis);
  for (const CarSection& section : car.sections) {
    w.Section(section.className);
    for (const CarCommand& c : section.commands) {
      if (c.values.size() == 1)
        w.Float(c.id, c.values[0]);
      else
        w.Floats(c.id, c.values);
    }
  }
  for (const CarNamedSection& section : car.named) {
    w.Section(section.className);
    for (const CarNamedValue& v : section.values) {
      const CommandName* c = FindCommandName(section.className, v.name);
      // One unknown name drops the whole packet, including the sections already handed to the
      // writer, so the caller gets an empty vector and not a partial image.
      if (c == nullptr) return {};
      switch (c->kind) {
        case CommandName::Kind::kWord: w.Word(c->id, v.word); break;
        case CommandName::Kind::kText: w.Text(c->id, v.text); break;
        case CommandName::Kind::kGuid: w.Guid(c->id, v.guid); break;
        case CommandName::Kind::kFloat:
          if (v.floats.size() == 1)
            w.Float(c->id, v.floats[0]);
          else
            w.Floats(c->id, v.floats);
          break;
      }
    }
  }
  return w.Finish();
}

std::vector<std::uint8_t> WhiteboxCarSamplePacket() {
  CarDescription car = TestWhiteboxCarDescription();
  car.instanceId = TULM::Common::guid128_t(0x0CA7, 0, 0, 0x50);
  std::vector<CarNamedValue> values;
  for (const CommandName& c : CommandNames("WhiteboxCar")) {
    const float f = 0.01f * static_cast<float>(c.id);
    switch (c.kind) {
      case CommandName::Kind::kWord: values.push_back(CarWord(c.name, c.id % 3u)); break;
      case CommandName::Kind::kText: values.push_back(CarText(c.name, std::string("iMsgSample_") + c.name)); break;
      case CommandName::Kind::kGuid:
        values.push_back(CarGuid(c.name, TULM::Common::guid128_t(0x0CA7, 0, 1, c.id)));
        break;
      case CommandName::Kind::kFloat:
        // Ids 11 to 29 take vectors: id 20 gives f = 0.2 and so {0.2, 0.5, -0.2}. Outside that
        // range ids 72 and 76 have values of their own and the others get f alone.
        if (c.id >= 11 && c.id <= 29)
          values.push_back(CarFloats(c.name, {f, 0.5f, -f}));
        else
          values.push_back(CarFloats(c.name, {c.id == 76 ? -2.0f : c.id == 72 ? 45.0f : f}));
        break;
    }
  }
  // The game car already has a WhiteboxCar section with its three thresholds, so the packet holds
  // two sections of that name, this one coming later.
  car.named.push_back({"WhiteboxCar", std::move(values)});
  car.named.push_back({"PlayerVehicleDamageModifier", {CarFloats("minDamage", {0.0f})}});
  car.named.push_back({"PlayerWheeledVehicleDriver",
                       {CarFloats("steeringOutwardRate", {-3.0f}), CarFloats("steeringInwardRate", {25.0f}),
                        CarFloats("brakeResetTime", {1e12f}), CarWord("autoReverse", 1)}});
  std::vector<std::uint8_t> bytes = WriteCarPacket(car);
  return bytes;
}

std::vector<std::uint8_t> AICarSamplePacket() {
  CarDescription car = TestWhiteboxCarDescription();
  // Renames the packet only; the game car's VehicleDamage and WhiteboxCar sections stay, ahead of
  // the one added below.
  car.className = "AICarBehavior";
  car.instanceId = TULM::Common::guid128_t(0x0CA7, 0, 0, 0x51);
  car.named.push_back({"AICarBehavior",
                       {CarWord("initiallyParked", 0x01000000u), CarFloats("aggressiveTurnFactor", {1.25f}),
                        CarFloats("secondsToFullBrake", {0.4f}), CarFloats("secondsToFullAccelerator", {0.6f}),
                        CarFloats("sightingRadius", {45.0f}), CarFloats("sightingAngle", {60.0f})}});
  return WriteCarPacket(car);
}

std::vector<std::uint8_t> TrafficLightPacket(const TULM::Common::guid128_t& id, const float (&pos)[3], float yaw) {
  ChunkedPacketWriter w("TrafficLight");
  w.InstanceId(id).Section("CSystemCommands");
  const float s = std::sin(yaw), c = std::cos(yaw);
  // Four rows of four: right, up, at and position. The at row is right crossed with up, so the two
  // s terms must keep opposite signs. Yaw 0 gives no turn; a quarter turn gives right (0, 0, -1)
  // and at (1, 0, 0).
  w.Floats(1, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, pos[0], pos[1], pos[2], 1});
  return w.Finish();
}

std::vector<std::uint8_t> CarAudioSamplePacket() {
  using TULM::Common::guid128_t;
  ChunkedPacketWriter w("WhiteboxCar");
  w.InstanceId(guid128_t(0x0CA7, 0, 0, 0x51));
  w.Section("CarAudio");
  // Each guid in this packet ends in the id of its own command, so a value read back can be traced
  // to the command that carried it.
  w.Word(0, 2).Float(1, 4000.0f).Guid(2, guid128_t(0x0CA7, 2, 0, 2));
  w.Guid(3, guid128_t(0x0CA7, 2, 0, 3)).Guid(4, guid128_t(0x0CA7, 2, 0, 4));
  w.Section("SimpleCarAudio");
  // Commands 1 and 3 fall from 6000 to 2000, 2 and 4 from 1.5 to 0.5, and 11 and 12 further down
  // from 40 to 5. The falling order is what this sample is for, so do not sort them.
  w.Guid(0, guid128_t(0x0CA7, 3, 0, 0)).Word(1, 6000).Float(2, 1.5f).Word(3, 2000).Float(4, 0.5f);
  w.Guid(5, guid128_t(0x0CA7, 3, 0, 5)).Guid(6, guid128_t(0x0CA7, 3, 0, 6)).Guid(7, guid128_t(0x0CA7, 3, 0, 7));
  w.Guid(8, guid128_t(0x0CA7, 3, 0, 8)).Float(9, -0.5f).Guid(10, guid128_t(0x0CA7, 3, 0, 10));
  w.Float(11, 40.0f).Float(12, 5.0f).Float(13, 9.0f).Float(14, 0.1f).Float(15, 2.0f).Float(16, -1.0f);
  return w.Finish();
}

std::vector<std::uint8_t> ComplexCarAudioLibrarySamplePacket(const TULM::Common::guid128_t& module) {
  ChunkedPacketWriter w("ComplexCarAudioLibrary");
  w.InstanceId(TULM::Common::guid128_t(0x0CA7, 0, 0, 0x52));
  w.Section("ComplexCarAudioLibrary");
  // The module id comes from the caller, so the packet refers to whichever module the caller pairs
  // it with.
  w.Guid(0, module);
  return w.Finish();
}

}  // namespace quillmoor::writers

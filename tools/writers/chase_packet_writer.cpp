/*
 * Builds sample chase packets in memory and pairs each with a file name. The manager samples are
 * driven by the command name table, the config samples write fixed command ids, and the truck
 * sample extends a test car description.
 */
#include "writers/chase_packet_writer.h"

#include <string>

#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

namespace quillmoor::writers {

namespace {

using TULM::Common::guid128_t;

// A chase manager's packet with a value for every named command: `scale`
// multiplies the floats (1 for plausible tuning).
std::vector<std::uint8_t> ChaseManagerSample(float scale, std::uint32_t kind) {
  ChunkedPacketWriter w("ChaseManager");
  w.InstanceId(guid128_t(0xC4A5E, 1, 0, kind + 1));
  w.Section("ChaseManager");
  // Advances by 0.5 per float command only, so neighbouring floats differ: the first three get
  // 1.0, 1.5 and 2.0 times the scale.
  float f = 1.0f;
  for (const CommandName& c : CommandNames("ChaseManager")) {
    switch (c.kind) {
      case CommandName::Kind::kWord: w.Word(c.id, kind); break;
      case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x7AF, 0x10, 0, 9)); break;
      case CommandName::Kind::kText: w.Text(c.id, std::string("iMsgSample_Chase_") + c.name); break;
      case CommandName::Kind::kFloat:
        w.Float(c.id, f * scale);
        f += 0.5f;
        break;
    }
  }
  return w.Finish();
}

// Adding 1 to the action keeps the id's last part above zero: action 2 gives 3.
std::vector<std::uint8_t> ChaseConfigSample(std::uint32_t action, float timer, std::uint32_t count) {
  ChunkedPacketWriter w("ChaseConfig");
  w.InstanceId(guid128_t(0xC4A5E, 2, 0, action + 1));
  w.Section("ChaseConfig");
  w.Word(0, 0).Word(1, action).Float(2, timer).Word(3, count).Word(4, 3);
  w.Text(5, "iMsgSample_ChaseGo").Float(6, 2.5f).Word(7, 0x3);
  return w.Finish();
}

std::vector<std::uint8_t> RacketTruckSample() {
  CarDescription car = TestWhiteboxCarDescription();
  car.className = "AIRacketTruckBehavior";
  car.instanceId = guid128_t(0xC4A5E, 3, 0, 1);
  // Appended after whatever named sections the test car already has, under the same string as
  // className.
  car.named.push_back({"AIRacketTruckBehavior",
                       {CarFloats("damageThreshold", {0.75f}), CarWord("specificFamilyOwner", 3),
                        CarGuid("specificRacketNode", guid128_t(0xC4A5E, 4, 0, 1)),
                        CarText("driverExitedEvent", "iMsgSample_TruckDriverOut")}});
  return WriteCarPacket(car);
}

}  // namespace

// The huge and end samples carry extremes: floats from 3.0e9 up, a timer of -1 and a count with
// all 32 bits set.
std::vector<ChaseSamplePacket> ChaseSamplePackets() {
  return {
      {"chase_manager_police.pkt", ChaseManagerSample(1.0f, 0)},
      {"chase_manager_mobster_huge.pkt", ChaseManagerSample(3.0e9f, 1)},
      {"chase_config_start.pkt", ChaseConfigSample(0, 20.0f, 500)},
      {"chase_config_end.pkt", ChaseConfigSample(2, -1.0f, 0xFFFFFFFFu)},
      {"racket_truck.pkt", RacketTruckSample()},
  };
}

}  // namespace quillmoor::writers

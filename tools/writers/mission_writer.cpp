/*
 * Turns plain description structs into the bytes of chunked attribute packets, one function for
 * each class of object. A packet function opens a ChunkedPacketWriter on the class name, writes
 * the instance id, then one or more sections of numbered commands, and returns the bytes of
 * Finish. Command numbers are local to a section, so a Word or Text belongs to whichever section
 * was opened last. Strings go through TextIf, which leaves out empty ones, while words are written
 * even when they are zero.
 */
#include "writers/mission_writer.h"

namespace quillmoor::writers {

namespace {

// A 4x4 identity matrix, row by row, with the position in the last row, so the object is placed
// without rotation or scale: p = {5, 0, 2} ends the list with 5, 0, 2, 1.
std::vector<float> At(const float p[3]) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p[0], p[1], p[2], 1}; }

// An empty string makes the command absent from the packet, not present with empty text.
void TextIf(ChunkedPacketWriter& w, std::uint32_t command, const std::string& text) {
  if (!text.empty()) w.Text(command, text);
}

// Leaves CSystemCommands as the open section. The caller must open its own section before writing
// a command, or the command would land beside the placement.
void Placed(ChunkedPacketWriter& w, const guid128_t& id, const float position[3]) {
  w.InstanceId(id);
  w.Section("CSystemCommands").Floats(1, At(position));
}

}  // namespace

// Opens the section itself, so it can follow Placed directly, and leaves it open on return. The
// favour and hit packets then open a further section, where the numbers from 0 are free again.
void WriteMissionSection(ChunkedPacketWriter& w, const MissionDesc& d) {
  w.Section("Mission").Word(0, d.missionType).Word(1, d.designerFlags);
  TextIf(w, 2, d.debugTitle);
  w.Word(3, d.title);
  // A clear folder drops command 4, whereas the title before it is written even at 0.
  if (!d.folder.IsClear()) w.Guid(4, d.folder);
  TextIf(w, 5, d.unlockEvent);
  TextIf(w, 6, d.lockEvent);
  TextIf(w, 7, d.targetEvent);
  TextIf(w, 8, d.setSucceedEvent);
  TextIf(w, 9, d.setFailEvent);
  TextIf(w, 10, d.setUnloadEvent);
  TextIf(w, 11, d.succeedEvent);
  TextIf(w, 12, d.failEvent);
  w.Word(13, d.succeedScoreEvent).Word(14, d.failScoreEvent);
  TextIf(w, 15, d.loadedEvent);
  TextIf(w, 16, d.unloadedEvent);
  TextIf(w, 17, d.quitEvent);
  TextIf(w, 18, d.unlockRequestEvent);
  TextIf(w, 19, d.lockRequestEvent);
}

// A null start places the mission at the origin, so the packet has its CSystemCommands section
// either way.
std::vector<std::uint8_t> MissionPacket(const guid128_t& id, const MissionDesc& d, const float start[3]) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  ChunkedPacketWriter w("Mission");
  Placed(w, id, start != nullptr ? start : kOrigin);
  WriteMissionSection(w, d);
  return w.Finish();
}

// The description has no position, so the placement is the origin. The sections follow in the
// order CSystemCommands, Mission, FavorMission.
std::vector<std::uint8_t> FavorMissionPacket(const FavorMissionDesc& d) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  ChunkedPacketWriter w("FavorMission");
  Placed(w, d.id, kOrigin);
  WriteMissionSection(w, d.mission);
  w.Section("FavorMission")
      .Word(0, d.title)
      .Word(1, d.description)
      .Word(2, d.giverName)
      .Word(3, d.rewardCash)
      .Word(4, d.rewardRespect);
  TextIf(w, 5, d.begin);
  TextIf(w, 6, d.completed);
  TextIf(w, 7, d.completeAccepted);
  TextIf(w, 8, d.completeDenied);
  return w.Finish();
}

std::vector<std::uint8_t> HitMissionPacket(const HitMissionDesc& d) {
  ChunkedPacketWriter w("HitMission");
  Placed(w, d.id, d.start);
  WriteMissionSection(w, d.mission);
  w.Section("HitMission");
  // Both weapons are left out when clear; the target in command 1 is written whatever its value.
  if (!d.initialWeapon.IsClear()) w.Guid(0, d.initialWeapon);
  w.Guid(1, d.target).Word(2, d.targetRank).Word(3, d.targetFamily).Word(4, d.killStyle);
  TextIf(w, 5, d.title);
  TextIf(w, 6, d.bonusCondition);
  TextIf(w, 7, d.description);
  TextIf(w, 8, d.begin);
  TextIf(w, 9, d.initd);
  TextIf(w, 10, d.completion);
  TextIf(w, 11, d.optimalCompletion);
  TextIf(w, 12, d.killConfirmed);
  TextIf(w, 13, d.retryHit);
  TextIf(w, 14, d.abortHit);
  TextIf(w, 15, d.rewardClothing);
  if (!d.rewardWeapon.IsClear()) w.Guid(16, d.rewardWeapon);
  // The two vendetta values are signed and the casts keep their bits, so -1 goes out as
  // 0xFFFFFFFF.
  w.Word(17, d.rewardCash)
      .Word(18, d.bonusCash)
      .Word(19, d.rewardRespect)
      .Word(20, d.bonusRespect)
      .Word(21, static_cast<std::uint32_t>(d.normalVendetta))
      .Word(22, static_cast<std::uint32_t>(d.bonusVendetta));
  return w.Finish();
}

// Calls InstanceId directly instead of Placed, because this object has an id but no placement.
std::vector<std::uint8_t> QualifiedFailurePacket(const QualifiedFailureDesc& d) {
  ChunkedPacketWriter w("QualifiedFailure");
  w.InstanceId(d.id);
  w.Section("QualifiedFailure");
  TextIf(w, 0, d.targetName);
  w.Word(1, d.failureStringKey);
  return w.Finish();
}

std::vector<std::uint8_t> TestActiveMissionPacket(const TestActiveMissionDesc& d) {
  ChunkedPacketWriter w("TestActiveMission");
  w.InstanceId(d.id);
  w.Section("TestActiveMission");
  TextIf(w, 0, d.input);
  TextIf(w, 1, d.success);
  TextIf(w, 2, d.fail);
  w.Guid(3, d.mission).Word(4, d.tests);
  return w.Finish();
}

// The placement matrix takes position and command 1 takes worldPosition; the two are written
// independently of each other.
std::vector<std::uint8_t> SafeHousePacket(const SafeHouseDesc& d) {
  ChunkedPacketWriter w("SafeHouse");
  Placed(w, d.id, d.position);
  w.Section("SafeHouse")
      .Word(0, d.index)
      .Floats(1, {d.worldPosition[0], d.worldPosition[1], d.worldPosition[2]})
      .Word(2, d.alwaysUnlocked ? 1u : 0u);
  TextIf(w, 3, d.unlockMessage);
  w.Word(4, d.startsForSale ? 1u : 0u).Word(5, static_cast<std::uint32_t>(d.price));
  TextIf(w, 6, d.forSaleMessage);
  w.Word(7, d.venue);
  TextIf(w, 8, d.ownedByPlayerEvent);
  return w.Finish();
}

std::vector<std::uint8_t> CSAPhonePacket(const CSAPhoneDesc& d) {
  ChunkedPacketWriter w("CSAPhone");
  Placed(w, d.id, d.position);
  w.Section("CSAPhone");
  TextIf(w, 0, d.activateEvent);
  TextIf(w, 1, d.deactivateEvent);
  w.Word(2, d.activated ? 1u : 0u);
  // The flag decides, not the value of the receiver, so a clear id can be written too.
  if (d.writeReceiver) w.Guid(3, d.receiver);
  w.Float(4, d.ringDistance).Float(5, d.maxYDelta);
  return w.Finish();
}

std::vector<std::uint8_t> CSAPlantPacket(const CSAPlantDesc& d) {
  ChunkedPacketWriter w("CSAPlant");
  Placed(w, d.id, d.position);
  w.Section("CSAPlant");
  TextIf(w, 0, d.activateEvent);
  TextIf(w, 1, d.deactivateEvent);
  TextIf(w, 2, d.armEvent);
  TextIf(w, 3, d.successEvent);
  TextIf(w, 4, d.failureEvent);
  w.Word(5, d.activated ? 1u : 0u)
      .Word(6, d.plantType)
      .Float(7, d.plantTimer)
      .Float(8, d.plantDistance)
      .Float(9, d.plantAngleDegrees);
  // A clear effect id drops command 10 from the packet.
  if (!d.vfx.IsClear()) w.Guid(10, d.vfx);
  return w.Finish();
}

std::vector<std::uint8_t> GenericCSAPacket(const GenericCSADesc& d) {
  ChunkedPacketWriter w("GenericCSA");
  Placed(w, d.id, d.position);
  w.Section("GenericCSA");
  TextIf(w, 0, d.activateEvent);
  TextIf(w, 1, d.deactivateEvent);
  w.Word(2, d.active ? 1u : 0u);
  TextIf(w, 3, d.target);
  TextIf(w, 4, d.promptKey);
  w.Float(5, d.distance).Float(6, d.angleDegrees);
  return w.Finish();
}

}  // namespace quillmoor::writers

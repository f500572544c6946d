/*
 * Gathers the commands of one camera class in call order and turns them into a packet image, and
 * builds the sample packets the same way. The setters that take a command name share one check,
 * which looks the name up for the class, compares the kind of value and takes the id from the
 * entry found. The first failure is kept as text and sticks: later calls still chain, but the
 * finished image is empty, so one test at the end is enough.
 */
#include "writers/camera_packet_writer.h"

#include <bit>
#include <utility>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

using K = CommandName::Kind;
using TULM::Common::guid128_t;

CameraPacketWriter::CameraPacketWriter(std::string_view className, const guid128_t& id)
    : m_className(className), m_id(id) {
  if (CommandNames(className).empty()) m_error = "no camera section named " + m_className;
}

CameraPacketWriter& CameraPacketWriter::Add(std::string_view command, int kind, Command c) {
  const CommandName* name = FindCommandName(m_className, command);
  if (name == nullptr) {
    // A failed command is not stored, yet the writer is returned so that a chain runs on. Only the
    // first error is kept, as later ones often follow from it.
    if (m_error.empty()) m_error = m_className + " has no command " + std::string(command);
    return *this;
  }
  if (static_cast<int>(name->kind) != kind) {
    if (m_error.empty()) m_error = m_className + "." + std::string(command) + " takes another kind of value";
    return *this;
  }
  // The setters pass 0 for id and kind; both are filled in here, once the name and kind have
  // matched.
  c.id = name->id;
  c.kind = kind;
  m_commands.push_back(std::move(c));
  return *this;
}

CameraPacketWriter& CameraPacketWriter::Float(std::string_view command, float value) {
  // The float is held as its bit pattern in the word member, 1.0f as 0x3F800000, so Finish writes
  // it through the same default case as a word.
  return Add(command, static_cast<int>(K::kFloat), Command{0, 0, std::bit_cast<std::uint32_t>(value), {}, m_id});
}

CameraPacketWriter& CameraPacketWriter::Word(std::string_view command, std::uint32_t value) {
  return Add(command, static_cast<int>(K::kWord), Command{0, 0, value, {}, m_id});
}

CameraPacketWriter& CameraPacketWriter::Guid(std::string_view command, const guid128_t& id) {
  return Add(command, static_cast<int>(K::kGuid), Command{0, 0, 0, {}, id});
}

CameraPacketWriter& CameraPacketWriter::Text(std::string_view command, std::string_view text) {
  return Add(command, static_cast<int>(K::kText), Command{0, 0, 0, std::string(text), m_id});
}

CameraPacketWriter& CameraPacketWriter::RawWord(std::uint32_t commandId, std::uint32_t value) {
  // Does not go through Add, so neither id nor kind is checked and no error can arise here.
  m_commands.push_back(Command{commandId, static_cast<int>(K::kWord), value, {}, m_id});
  return *this;
}

CameraPacketWriter& CameraPacketWriter::NonInterruptable(bool on) {
  m_nonInterruptable = on ? 1 : 0;
  return *this;
}

std::vector<std::uint8_t> CameraPacketWriter::Finish() const {
  if (!Ok()) return {};
  ChunkedPacketWriter w(m_className);
  w.InstanceId(m_id);
  // -1 writes no CameraInfo section, while 0 and 1 both write one, so a flag set to false is still
  // present in the packet.
  if (m_nonInterruptable >= 0) w.Section("CameraInfo").Word(0, static_cast<std::uint32_t>(m_nonInterruptable));
  w.Section(m_className);
  for (const Command& c : m_commands) {
    switch (static_cast<K>(c.kind)) {
      case K::kText: w.Text(c.id, c.text); break;
      case K::kGuid: w.Guid(c.id, c.guid); break;
      default: w.Word(c.id, c.word); break;
    }
  }
  return w.Finish();
}

std::vector<CameraSamplePacket> CameraSamplePackets() {
  const guid128_t player(0x51A0, 0, 0, 1);
  std::vector<CameraSamplePacket> out;
  auto every = [&](const char* className, std::uint32_t serial, bool description) {
    CameraPacketWriter w(className, guid128_t(0xCA4E, 0, 0, serial));
    // Odd serials write 0 and even ones 1, so both values occur among the six descriptions.
    if (description) w.NonInterruptable(serial % 2 == 0);
    for (const CommandName& c : CommandNames(className)) {
      switch (c.kind) {
        // The value follows from the command id, so neighbouring commands differ: id 2 gives 0.5 +
        // 2 * 0.25 = 1.0 and id 3 gives 1.25.
        case K::kFloat: w.Float(c.name, 0.5f + static_cast<float>(c.id) * 0.25f); break;
        case K::kWord: w.Word(c.name, c.id % 2); break;
        case K::kGuid: w.Guid(c.name, player); break;
        case K::kText: w.Text(c.name, "iMsgSampleCameraTrigger"); break;
      }
    }
    return w.Finish();
  };
  out.push_back({"chase_camera_info.pkt", every("ChaseCameraInfo", 1, true)});
  out.push_back({"targeting_camera_info.pkt", every("TargetingCameraInfo", 2, true)});
  out.push_back({"wall_cover_camera_info.pkt", every("WallCoverCameraInfo", 3, true)});
  out.push_back({"rail_shooting_camera_info.pkt", every("RailShootingCameraInfo", 4, true)});
  out.push_back({"f2f_camera_info.pkt", every("F2FCameraInfo", 5, true)});
  out.push_back({"shake_camera_info.pkt", every("ShakeCameraInfo", 6, true)});
  out.push_back({"push_camera.pkt", every("PushCamera", 7, false)});
  out.push_back({"pop_camera.pkt", every("PopCamera", 8, false)});
  // Values the readers clamp or refuse.
  out.push_back({"chase_camera_info_edges.pkt", CameraPacketWriter("ChaseCameraInfo", guid128_t(0xCA4E, 0, 1, 1))
                                                     .Float("controllerSlope", 1.7f)
                                                     .Float("controllerExponent", 0.5f)
                                                     .Float("StartUpExtraDist", -2.0f)
                                                     .Word("RestoreYawAngle", 1)
                                                     .RawWord(40, 1)
                                                     .RawWord(200, 1)
                                                     .Finish()});
  out.push_back({"f2f_camera_info_edges.pkt", CameraPacketWriter("F2FCameraInfo", guid128_t(0xCA4E, 0, 1, 2))
                                                   .Float("fov", 45.0f)
                                                   .Word("framing", 40)
                                                   .Finish()});
  return out;
}

}  // namespace quillmoor::writers

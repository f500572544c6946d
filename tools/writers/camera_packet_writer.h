#pragma once
// Packets of the camera descriptions (ChaseCameraInfo, TargetingCameraInfo,
// WallCoverCameraInfo, RailShootingCameraInfo, F2FCameraInfo,
// ShakeCameraInfo) and of the PushCamera and PopCamera script objects, in the
// chunked form. Commands are given by their names in the class's section
// (camera_command_names.cpp), which also fix the kind of value each takes; a
// description's CameraInfo section carries the non-interruptable flag.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

class CameraPacketWriter {
 public:
  CameraPacketWriter(std::string_view className, const TULM::Common::guid128_t& id);

  // A command by name; a name the class does not have, or a value of another
  // kind than the command takes, makes the writer fail.
  CameraPacketWriter& Float(std::string_view command, float value);
  CameraPacketWriter& Word(std::string_view command, std::uint32_t value);
  CameraPacketWriter& Guid(std::string_view command, const TULM::Common::guid128_t& id);
  CameraPacketWriter& Text(std::string_view command, std::string_view text);
  // A command by id as it is (for ids the section does not name).
  CameraPacketWriter& RawWord(std::uint32_t commandId, std::uint32_t value);
  // The CameraInfo section's flag (descriptions only).
  CameraPacketWriter& NonInterruptable(bool on);

  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  // The image; empty when the writer failed.
  std::vector<std::uint8_t> Finish() const;

 private:
  struct Command {
    std::uint32_t id;
    int kind;  // CommandName::Kind
    std::uint32_t word;
    std::string text;
    TULM::Common::guid128_t guid;
  };
  CameraPacketWriter& Add(std::string_view command, int kind, Command c);

  std::string m_className;
  TULM::Common::guid128_t m_id;
  int m_nonInterruptable = -1;  // -1: no CameraInfo section
  std::vector<Command> m_commands;
  std::string m_error;
};

// The sample descriptions of qmtool's samples, the fuzz seeds and the tests:
// one packet per class with every named command set.
struct CameraSamplePacket {
  const char* name;
  std::vector<std::uint8_t> bytes;
};
std::vector<CameraSamplePacket> CameraSamplePackets();

}  // namespace quillmoor::writers

// The camera sections' command names that the writer and the dumps use agree
// with what the readers do: every named value command reaches a member of its
// settings record, and the names answer by class id as the dumps ask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera_test_support.h"
#include "modules/camera/push_pop_camera.h"
#include "writers/attribute_packet_writer.h"

namespace cameratest {
namespace {

// The bytes of a record's members from `from` to `end`, after those before
// `upTo` when given (padding left out).
template <typename S, typename E>
std::string Bytes(const S& s, const void* from, const E* last, const void* upTo = nullptr) {
  // `last` points at the final member itself, so the range runs to `last + 1` to take in all of
  // its bytes.
  const char* base = reinterpret_cast<const char*>(&s);
  std::string out(static_cast<const char*>(from), reinterpret_cast<const char*>(last + 1));
  // Whatever lies between `upTo` and `from` is left out. The chase and rail calls use this to step
  // over m_targetEntity, so the handle plays no part in the comparison.
  if (upTo != nullptr) out = std::string(base, static_cast<const char*>(upTo)) + out;
  return out;
}

// Takes its commands from the writer's own table, so a name added there is tried against the
// reader without a new row here. `Read` must return the bytes of every member that a float or word
// command can reach.
class CommandNames : public CameraWorld {
 protected:
  template <typename Info, typename Read>
  void EveryValueCommandWrites(const char* className, Read read);
};

template <typename Info, typename Read>
void CommandNames::EveryValueCommandWrites(const char* className, Read read) {
  const Info defaults;
  // Each packet below carries a single value, so any difference from these bytes comes from that
  // one command.
  const std::string before = read(defaults);
  int checked = 0;
  for (const W::CommandName& c : W::CommandNames(className)) {
    W::CameraPacketWriter w(className, guid128_t(0xC0, 0, 0, c.id));
    // 0.6180339 lies inside 0..1, so the slope and dead-zone clamps pass it; an exponent is raised
    // to 1, still unlike the 2.5 a rail record starts with. The Restore words set static switches
    // outside the record, so they are skipped. allowPlayerControl starts at 1 and therefore gets
    // 0.
    if (c.kind == W::CommandName::Kind::kFloat) w.Float(c.name, 0.6180339f);
    else if (c.kind == W::CommandName::Kind::kWord && std::string(c.name).find("Restore") == std::string::npos)
      w.Word(c.name, std::string(c.name) == "allowPlayerControl" ? 0u : 1u);
    else continue;
    auto* info = Make<Info>(w);
    // Unequal bytes show that some member changed, not which one.
    EXPECT_NE(read(*info), before) << className << "." << c.name << " (" << c.id << ") reaches no member";
    ++checked;
  }
  // An empty name table would run the loop zero times and pass, so at least one command must have
  // been tried.
  EXPECT_GT(checked, 0) << className;
}

TEST_F(CommandNames, EveryNamedValueReachesItsRecord) {
  EveryValueCommandWrites<M::ChaseCameraInfo>("ChaseCameraInfo", [](const M::ChaseCameraInfo& i) {
    const M::ChaseCameraSettings& s = i.m_chaseCameraSettings;
    return Bytes(s, &s.m_allowPlayerControl, &s.m_StartUpExtraDistRate, &s.m_targetEntity);
  });
  EveryValueCommandWrites<M::TargetingCameraInfo>("TargetingCameraInfo", [](const M::TargetingCameraInfo& i) {
    return Bytes(i.m_targetingCameraSettings, &i.m_targetingCameraSettings.m_Size,
                 &i.m_targetingCameraSettings.m_WallCoverFarFov);
  });
  EveryValueCommandWrites<M::WallCoverCameraInfo>("WallCoverCameraInfo", [](const M::WallCoverCameraInfo& i) {
    return Bytes(i.m_settings, &i.m_settings.m_LookVel, &i.m_settings.m_freeAimCollisionCamSettings.m_controllerYRate);
  });
  EveryValueCommandWrites<M::RailShootingCameraInfo>("RailShootingCameraInfo",
                                                     [](const M::RailShootingCameraInfo& i) {
                                                       const M::RailShootingCameraSettings& s =
                                                           i.m_railShootingCameraSettings;
                                                       return Bytes(s, &s.m_upOffset, &s.m_maxHeadingAdjust, &s.m_targetEntity);
                                                     });
  EveryValueCommandWrites<M::F2FCameraInfo>("F2FCameraInfo", [](const M::F2FCameraInfo& i) {
    // The range has to end at m_camFlags, because "framing" is seen there: selector 1 gives 1 << 1
    // = 2 in place of the constructed 33.
    return Bytes(i.m_f2fCameraSettings, &i.m_f2fCameraSettings.m_angleOffset, &i.m_f2fCameraSettings.m_camFlags);
  });
  EveryValueCommandWrites<M::ShakeCameraInfo>("ShakeCameraInfo", [](const M::ShakeCameraInfo& i) {
    return Bytes(i.m_shakeCameraSettings, &i.m_shakeCameraSettings, &i.m_shakeCameraSettings.m_profile);
  });
}

TEST(CameraCommandNames, TheDumpsFindTheNamesByClassId) {
  struct Case {
    std::uint32_t classId;
    std::uint32_t id;
    const char* name;  // null: the section has no such command
  };
  const Case cases[] = {
      {M::ChaseCameraInfo::kClassId, 0, "targetGUID"},
      {M::ChaseCameraInfo::kClassId, 40, nullptr},
      {M::ChaseCameraInfo::kClassId, 75, "StartUpExtraDist"},
      {M::TargetingCameraInfo::kClassId, 11, "ResetAngularVelocity"},
      {M::WallCoverCameraInfo::kClassId, 14, "PeekYawLimit"},
      {M::RailShootingCameraInfo::kClassId, 5, nullptr},
      {M::F2FCameraInfo::kClassId, 3, "framing"},
      {M::ShakeCameraInfo::kClassId, 3, "duration"},
      {M::PushCamera::kClassId, 1, "cameraTarget"},
      {M::PopCamera::kClassId, 0, "targetName"},
      {F::CameraInfo::kClassId, 0, "nonInterruptable"},
  };
  for (const Case& c : cases) {
    const char* got = W::CommandNameOf(c.classId, c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << c.classId << " " << c.id;
    } else {
      // Stops the test on null, since building a std::string from a null pointer is undefined.
      ASSERT_NE(got, nullptr) << c.classId << " " << c.id;
      EXPECT_EQ(std::string(got), c.name);
    }
  }
  // The writer refuses a name the section lacks and a value of the wrong kind.
  W::CameraPacketWriter unknown("ChaseCameraInfo", guid128_t(1, 0, 0, 0));
  unknown.Float("NoSuchValue", 1.0f);
  // A refused command marks the whole writer as failed, and Finish then gives no bytes at all.
  EXPECT_FALSE(unknown.Ok());
  EXPECT_TRUE(unknown.Finish().empty());
  W::CameraPacketWriter wrongKind("F2FCameraInfo", guid128_t(1, 0, 0, 0));
  // "framing" is a word command, so a float under a known name is refused too.
  wrongKind.Float("framing", 3.0f);
  EXPECT_FALSE(wrongKind.Ok());
}

// The seeds of the fuzz target and qmtool's samples: every one is a packet.
TEST(CameraCommandNames, TheSamplePacketsBind) {
  for (W::CameraSamplePacket& p : W::CameraSamplePackets()) {
    ASSERT_FALSE(p.bytes.empty()) << p.name;
    PXD::CAttributePacket packet;
    EXPECT_TRUE(packet.Bind(p.bytes.data(), p.bytes.size())) << p.name;
  }
}

}  // namespace
}  // namespace cameratest

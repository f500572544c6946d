#pragma once
// Four placed objects through which a level acts on one character when its
// message arrives: put it into a car, take it out, make it targetable or
// not, and test an attribute of it (answering with one of two messages).
// Each reads its own section; ids that name nothing make it do nothing.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class SentientEnterVehicle : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SentientEnterVehicle");
  enum : std::uint32_t {
    kCmdTargetName = 0,
    kCmdCharacter = 1,
    kCmdVehicle = 2,
    kCmdSeatPreference = 3,
    kCmdScriptedIntoVehicle = 4,
    kCmdRailShooter = 5,
  };
  // m_flags.
  static constexpr std::uint32_t kFlagScriptedIntoVehicle = 0x1;
  static constexpr std::uint32_t kFlagRailShooter = 0x2;
  // The character flag of a character scripted into its car.
  static constexpr std::uint32_t kCharScriptedIntoVehicle = 0x80000;
  // The NPC flag of a character placed in the car at once.
  static constexpr std::uint32_t kNPCFlagPlaceInVehicle = 0x2000000;
  // The player flag that asks for the found vehicle.
  static constexpr int kPlayerFlagEnterFoundVehicle = 32;

  explicit SentientEnterVehicle(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SentientEnterVehicle() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void EnterVehicle();

  PXD::CEventId m_targetName;
  Common::guid128_t m_hCharacter{0, 0, 0, 0};
  Common::guid128_t m_hVehicle{0, 0, 0, 0};
  VehicleSeatPreference m_SeatPreference = SEAT_CLOSEST_FRONT;
  std::uint32_t m_flags = 0;
};

class SentientExitVehicle : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SentientExitVehicle");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdCharacter = 1, kCmdTeleportExit = 2 };

  explicit SentientExitVehicle(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SentientExitVehicle() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void ExitVehicle();

  PXD::CEventId m_targetName;
  Common::guid128_t m_hCharacter{0, 0, 0, 0};
  std::int32_t m_TeleportExit = 0;
};

class SentientSetTargetable : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SentientSetTargetable");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdCharacter = 1, kCmdTargetable = 2 };

  explicit SentientSetTargetable(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SentientSetTargetable() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  PXD::CEventId m_targetName;
  Common::guid128_t m_hCharacter{0, 0, 0, 0};
  bool m_bTargetable = true;
};

enum SentientAttrTestType : std::uint32_t { SENTATTR_IS_FEMALE = 0 };

class TestSentientAttributes : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestSentientAttributes");
  enum : std::uint32_t {
    kCmdInputEvent = 0,
    kCmdOutputSuccessEvent = 1,
    kCmdOutputFailureEvent = 2,
    kCmdTestSentient = 3,
    kCmdTestType = 4,
  };
  // The NPC's designer flag of a woman.
  static constexpr std::uint32_t kPXDFlagFemale = 0x1;

  explicit TestSentientAttributes(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestSentientAttributes() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // Whether the character passes the test.
  bool Test() const;

  PXD::CEventId m_inputEvent;
  PXD::CEventId m_outputSuccessEvent;
  PXD::CEventId m_outputFailureEvent;
  Common::guid128_t m_testSentientGUID{0, 0, 0, 0};
  SentientAttrTestType m_sentientAttrTestType = SENTATTR_IS_FEMALE;

 private:
  // Set while an answer is sent: an answer that is also the input message
  // is not answered again.
  bool m_bAnswering = false;
};

}  // namespace TULM::Modules

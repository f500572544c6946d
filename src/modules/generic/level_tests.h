#pragma once
// Placed tests that look at the world when asked (or on their own) and
// answer with a message: the crime-watch level, whether an entity exists,
// how a character was last hurt, what the player presses or is doing, and
// whether a character sits in a given car. Inputs' payloads are passed on.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Player;

class TestCrimeWatch : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestCrimeWatch");
  enum : std::uint32_t { kCmdTarget = 0, kCmdNeighborhood = 1, kCmdSpawnPercentage = 2, kCmdThreshold = 3 };

  explicit TestCrimeWatch(const PXD::CAttributePacket& packet);
  ~TestCrimeWatch() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // One running tick's look at the level.
  void Update();

  PXD::CEventId m_target;
  std::uint32_t m_neighborhood = 0;
  std::int32_t m_lastMonitoredLevel = 0;
  float m_spawnPercentage = 0.1f;
  std::int32_t m_cwThreshold = 1;
};

class TestEntityExists : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestEntityExists");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdQueryEntity = 1, kCmdExistTarget = 2, kCmdNoExistTarget = 3 };

  explicit TestEntityExists(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestEntityExists() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  PXD::CEventId m_existTarget;
  PXD::CEventId m_noExistTarget;
  Common::guid128_t m_queryEntityGuid{0, 0, 0, 0};
};

enum LastDamageConstraint : std::uint32_t { LAST_DAMAGE_CONSTRAINT_NONE = 0, LAST_DAMAGE_CONSTRAINT_PLAYER = 1 };

class TestLastDamage : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestLastDamage");
  enum : std::uint32_t {
    kCmdTargetName = 0,
    kCmdTarget = 1,
    kCmdHealthPercentage = 2,
    kCmdCondition = 3,
    kCmdDamageMask = 4,
    kCmdConstraint = 5,
  };
  // m_uiCondition.
  static constexpr std::uint32_t kBelow = 0x1;
  static constexpr std::uint32_t kAt = 0x2;
  static constexpr std::uint32_t kAbove = 0x4;

  explicit TestLastDamage(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestLastDamage() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Whether the entity passes the test.
  bool Passes(Framework::Base* entity) const;

  PXD::CEventId m_targetName;
  PXD::CEventId m_target;
  float m_HealthThreshold = 1.0f;
  std::uint32_t m_uiCondition = kBelow;
  std::uint32_t m_damageMask = 0;
  std::uint32_t m_damageConstraint = LAST_DAMAGE_CONSTRAINT_NONE;
};

enum InputPatterns : std::uint32_t {
  INPUT_START = 0x1,
  INPUT_SELECT_XBOX_BACK = 0x2,
  INPUT_LEFT_BOTTOM_XBOX_WHITE = 0x4,
  INPUT_LEFT_TOP_XBOX_LEFT_SHOULDER = 0x8,
  INPUT_RIGHT_BOTTOM_XBOX_BLACK = 0x10,
  INPUT_RIGHT_TOP_XBOX_RIGHT_SHOULDER = 0x20,
  INPUT_LEFT_DPAD_LEFT = 0x40,
  INPUT_LEFT_DPAD_RIGHT = 0x80,
  INPUT_LEFT_DPAD_UP = 0x100,
  INPUT_LEFT_DPAD_DOWN = 0x200,
  INPUT_RIGHT_DPAD_LEFT_XBOX_X = 0x400,
  INPUT_RIGHT_DPAD_RIGHT_XBOX_B = 0x800,
  INPUT_RIGHT_DPAD_UP_XBOX_Y = 0x1000,
  INPUT_RIGHT_DPAD_DOWN_XBOX_A = 0x2000,
  INPUT_LEFT_STICK = 0x4000,
  INPUT_RIGHT_STICK = 0x8000,
  INPUT_SPECIAL_IS_FREEAIMING = 0x10000,
  INPUT_SPECIAL_IS_IN_WALL_COVER = 0x20000,
  INPUT_SPECIAL_HAS_GUN = 0x40000,
  INPUT_SPECIAL_HAS_MELEE_WEAPON = 0x80000,
  INPUT_SPECIAL_NEGATE = 0x80000000,
};

// Pattern bits to the controller manager's button bits.
struct InputButtonPair {
  std::uint32_t pattern;
  std::uint16_t button;
};
extern const InputButtonPair g_buttonMapArray[16];

// The state tests of a pattern with high bits.
bool TestPlayerInputSpecial(std::uint32_t pattern, const Player& player);

class TestPlayerInput : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestPlayerInput");
  enum : std::uint32_t { kCmdInputTarget = 0, kCmdOutputTarget = 1, kCmdPattern = 2, kCmdWaitTime = 3 };
  // The pattern bits that no button or state answers.
  static constexpr std::uint32_t kKnownPatternBits = 0x800FFFFF;
  // The player behaviour flag of wall cover.
  static constexpr int kBehaviorInWallCover = 35;
  // The item category of melee weapons.
  static constexpr std::uint8_t kCategoryMelee = 2;

  explicit TestPlayerInput(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestPlayerInput() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // The button mask of a pattern's low 16 bits.
  static std::uint16_t ButtonMask(std::uint32_t pattern);
  void SetPattern(std::uint32_t pattern);

  std::uint32_t m_PlayerInputPattern01 = 0;
  std::uint16_t m_buttonMaskToTest01 = 0;
  PXD::CEventId m_inputTargetName;
  PXD::CEventId m_outputTargetName;
  float m_waitTime = 0.0f;
  std::uint32_t m_lastTimeTested = 0;
};

class TestVehicleOccupancy : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestVehicleOccupancy");
  enum : std::uint32_t {
    kCmdInputEvent = 0,
    kCmdSuccessEvent = 1,
    kCmdFailEvent = 2,
    kCmdEventMask = 3,
    kCmdSentient = 4,
    kCmdVehicle = 5,
    kCmdFlags = 6,
  };
  static constexpr std::uint32_t kFlagKeepTesting = 0x1;
  static constexpr std::uint32_t kEventEnter = 0x1;
  static constexpr std::uint32_t kEventExit = 0x2;
  static constexpr std::uint32_t kEventExited = 0x4;

  explicit TestVehicleOccupancy(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestVehicleOccupancy() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Links the vehicle events of the mask not linked yet; deletes the test
  // when nothing new was linked.
  bool Activate(std::uint32_t mask);

  PXD::CEventId m_inputEvent;
  PXD::CEventId m_successEvent;
  PXD::CEventId m_failEvent;
  Common::guid128_t m_sentientGUID{0, 0, 0, 0};
  Common::guid128_t m_vehicleGUID{0, 0, 0, 0};
  std::uint32_t m_flags = 0;

 private:
  void Answered();
  std::uint32_t m_linkedEvents = 0;
};

}  // namespace TULM::Modules

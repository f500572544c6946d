#pragma once
// Placed doors: keyframed props that swing about a vertical hinge or slide,
// open away from whoever pushes them, close by themselves once the player
// has gone, lock (by themselves, by their building or while a stream they
// depend on is not loaded), ask for their open, close and locked sounds,
// drive a knob highlight through their metamodel and block their navigation
// node while they cannot be passed. A partner door opens with them.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "navigation/graph.h"
#include "physics/dynamic_object_behavior.h"

class hkCollidable;
class hkMotionState;
class hkSphereShape;
struct hkRootCdPoint;

namespace TULM::Modules {

class Building;

class Door : public TULM::Havok::DynamicObjectBehavior {
 public:
  using guid128_t = Common::guid128_t;
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Door");

  enum DoorState { DOOR_STATE_Open = 0, DOOR_STATE_Opening = 1, DOOR_STATE_Closed = 2, DOOR_STATE_Closing = 3 };
  enum DoorType {
    DOOR_TYPE_Hinged = 0,
    DOOR_TYPE_Slider_Horizontal_Left = 1,
    DOOR_TYPE_Slider_Horizontal_Right = 2,
    DOOR_TYPE_Slider_Vertical = 3
  };
  enum KnobStateEnum { KNOB_Highlighted = 0, KNOB_Plain = 1 };
  enum AudioState { AUDIO_Closed = 0, AUDIO_Opened = 1, AUDIO_Locked = 2 };

  static constexpr std::uint32_t DOOR_FLAG_LOCKED = 0x00000001;
  static constexpr std::uint32_t DOOR_FLAG_CLOSE_ONCE = 0x00000010;
  static constexpr std::uint32_t DOOR_FLAG_OPENED_EXTERIOR = 0x00000020;
  static constexpr std::uint32_t DOOR_FLAG_PLAYER_ONLY = 0x00000040;
  static constexpr std::uint32_t DOOR_FLAG_IGNORE_BUILDING_LOCK = 0x00000080;
  static constexpr std::uint32_t DOOR_FLAG_STAY_OPEN_FOR_VEHICLE = 0x00000100;
  static constexpr std::uint32_t DOOR_FLAG_LOCKED_MSG_SUPPRESSED = 0x00400000;
  static constexpr std::uint32_t DOOR_FLAG_SHOP_BELL = 0x00800000;
  static constexpr std::uint32_t DOOR_FLAG_FIXED_OPEN_ANGLES = 0x01000000;
  static constexpr std::uint32_t DOOR_FLAG_NODE_FOUND = 0x02000000;
  static constexpr std::uint32_t DOOR_FLAG_FORCE_CLOSE = 0x04000000;
  static constexpr std::uint32_t DOOR_FLAG_HELD_SHUT = 0x08000000;
  static constexpr std::uint32_t DOOR_FLAG_OPENED_ONCE = 0x10000000;
  static constexpr std::uint32_t DOOR_FLAG_SAFEHOUSE = 0x20000000;
  static constexpr std::uint32_t DOOR_FLAG_OPEN_OPPOSITE = 0x40000000;
  static constexpr std::uint32_t DOOR_FLAG_CLOSING_BLOCKED = 0x80000000;

  static constexpr float kDegToRad = 0.017453292f;
  // An opening wider than this turns faster, for that opening only.
  static constexpr float kWideOpeningAngle = 1.5707964f * 1.5f;  // 135 degrees
  static constexpr float kWideOpeningSpeedFactor = 1.25f;
  static constexpr float kPlayerAwayDistanceSq = 100.0f;
  static constexpr float kLockedMessageSuppressTime = 4.0f;
  // The group manager's reserved group of doors ("GroupDoors").
  static constexpr int kDoorsGroup = 9;

  explicit Door(const PXD::CAttributePacket& packet);
  ~Door() override;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Something touches the door: a closing door stops for this frame.
  bool Touch(Framework::Entity* other, int, const hkRootCdPoint&) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  bool IsClosed() const { return m_State == DOOR_STATE_Closed; }

  bool OpenDoor(const Framework::Entity& opener, float velocity);
  bool IsLocked(const Framework::Entity* entity) const;
  void SetLockedState(bool locked, bool forceClose, bool copyToBuilding);
  bool IsConnectedToBuildingLockedState() const;
  // Finds the building of m_BuildingGuid and registers with it.
  void BindToBuilding();
  bool IsReadyToOpen() const;
  void SetSafeHouseFlag(bool on);
  void ForceClose();
  void EnableKnobGlow();
  void DisableKnobGlow();
  void SetVisualState(KnobStateEnum state);
  float GetRadius() const;
  void GetCenter(ZwV3d& out) const;
  bool IsSlider() const { return m_DoorType >= 1 && m_DoorType <= 3; }

  // The sound of an audio state in a style; null for none.
  static const char* SoundName(std::uint32_t audioStyle, AudioState state);
  // The player (the first registered player that is an entity), or null.
  static const Framework::Entity* Player();

  PXD::CEventId m_OpenDoorMessage;
  PXD::CEventId m_OpenDoorOppositeDirectionMessage;
  PXD::CEventId m_CloseDoorMessage;
  PXD::CEventId m_LockDoorMessage;
  PXD::CEventId m_UnlockDoorMessage;
  PXD::CEventId m_PlayerOpenedMessage;
  float m_TimeUntilClose = 0.0f;
  float m_LockedMsgSuppressTime = 0.0f;
  float m_OpenTime = -1.0f;
  float m_SlideDistance = 0.0f;
  float m_CurPos = 0.0f;
  DoorState m_State = DOOR_STATE_Closed;
  std::uint32_t m_DoorFlags = 0;
  std::uint32_t m_DoorType = DOOR_TYPE_Hinged;
  ZwMatrix m_InitialMatrix;
  float m_DoorSpeed = 1.0471976f;
  float m_forwardHingeOffset = 0.2f;
  float m_backwardHingeOffset = 0.2f;
  float m_OpenAngle = 0.0f;
  float m_OpenBackwardAngle = 3.14159265f;
  float m_OpenForwardAngle = 3.14159265f;
  hkCollidable* m_pCollidable = nullptr;
  float m_OpeningVelocity = 0.0f;
  guid128_t m_partnerGUID{Common::ForceClear{}};
  SafePtr<Door> m_pPartnerDoor;
  std::uint32_t m_AudioStyle = 0;
  hkMotionState* m_pMotionState = nullptr;
  hkSphereShape* m_pSphere = nullptr;
  guid128_t m_BuildingGuid{Common::ForceClear{}};
  // The building it belongs to, bound at post-spawn from m_BuildingGuid.
  SafePtr<Building> m_pBuilding;
  Framework::Navigation::Graph::NodeHandle m_nodeHandle;
  ZwV3d m_originalPosition{0, 0, 0};
  guid128_t m_LockingStreamGUID{Common::ForceClear{}};
  std::uint8_t m_bUnloadStreamMsgLinked = 0;
  // The data's speed, which a wide opening raises until the door has closed.
  float m_DataDoorSpeed = 1.0471976f;
  std::uint8_t m_knobState = KNOB_Highlighted;

 private:
  void Update(float dt);
  void UpdateRotation(bool opening, float dt);
  void UpdateTranslation(bool opening, float dt);
  bool DoOpenDoor(const Framework::Entity& opener);
  float DetermineOpeningDirection(const Framework::Entity& opener) const;
  float OpeningDirectionFromEntity(const Framework::Entity& e) const;
  bool EnoughRoomToClose() const;
  bool CameraAndPlayerOnSameSide() const;
  void UpdateAudio(AudioState state);
  void UpdateCollisionStatus(bool on);
  void PostSpawnInitialize();
  void SetupGraphNode();
  bool FindValidNodeHandle(Framework::Navigation::Graph::NodeHandle& out) const;
  void SetGraphNodeBlockedStatus(bool blocked);
  void FinishClosing();
  // The locking stream is set and the stream manager knows it fully dispatched.
  bool LockingStreamReady() const;
  // The message is a notification of the locking stream.
  bool IsLockingStreamEvent(const PXD::CMsg& msg) const;
  bool HasLockingStream() const { return !m_LockingStreamGUID.IsClear(); }
  std::uint32_t LockingStreamId() const { return Common::ToGuid32(m_LockingStreamGUID).m_data; }
  void MoveBody();
  void WorldBox(ZwV3d& mins, ZwV3d& maxs) const;

  bool m_bPostSpawned = false;
};

}  // namespace TULM::Modules

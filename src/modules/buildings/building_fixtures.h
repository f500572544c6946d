/*
 * Declares the level-placed objects that attach to a business and follow it. The window and the
 * sign each keep a Building pointer, a flag for waiting on a building and the state last shown,
 * and take changes through HandleBuildingStateChange. The stream handler belongs on the building's
 * side and keeps its entries in a fixed array. The mission override and the ownership test hold no
 * Building pointer: they name their targets by venue id or guid and work through events.
 */
#pragma once
// What ties businesses to the world data and to level design: the interior
// streams a building forces loaded, breakable windows, the sign outside, the
// mission override of venues, the ownership test and the tuning of the
// rebuild delay.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "modules/buildings/building_store.h"
#include "modules/destructible/destructible.h"

namespace TULM::Modules {

// Forward declarations are enough here because this header names Building only through pointers,
// references and SafePtr.
class Building;
class BuildingStreamHandler;

// Pairs one stream id with the handler it belongs to, so that an entry met on its own still leads
// back to the handler through m_pParent.
struct BuildingStreamData {
  Common::guid128_t m_StreamGUID{Common::ForceClear{}};
  BuildingStreamHandler* m_pParent = nullptr;
};

class BuildingStreamHandler {
 public:
  static constexpr std::uint32_t kMaxStreams = 4;
  BuildingStreamHandler();
  // Entries hold a raw pointer to their handler, so a memberwise copy would own entries that point
  // back at the handler it was copied from.
  BuildingStreamHandler(const BuildingStreamHandler&) = delete;
  BuildingStreamHandler& operator=(const BuildingStreamHandler&) = delete;

  // A fifth section is dropped.
  void AddStreamGUID(const Common::guid128_t& stream, const Building* owner);
  void LoadStreams();
  void UnloadStreams();
  void ReleaseStreamState();

  std::uint32_t m_NumStreams = 0;
  // Inline storage, never reallocated, so the address of an entry stays valid for as long as the
  // handler lives.
  BuildingStreamData m_StreamData[kMaxStreams];
  Building* m_pBuilding = nullptr;
};

class BuildingWindow : public Destructible {
 public:
  // The id is hashed from the string at compile time, so changing the string changes the id that
  // lookups by class id compare.
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BuildingWindow");
  // Each flag is a single bit of m_WindowFlags, so they combine freely; bits 1 to 28 have no name
  // here.
  static constexpr std::uint32_t kFlagNoExterior = 0x00000001;
  static constexpr std::uint32_t kFlagBurstScheduled = 0x20000000;
  static constexpr std::uint32_t kFlagDamageExamined = 0x40000000;
  static constexpr std::uint32_t kFlagInitialised = 0x80000000;

  explicit BuildingWindow(const PXD::CAttributePacket& packet);
  ~BuildingWindow() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void HandleBuildingStateChange(BuildingStateEnum state, float maxOnFireDelay);
  // The building of the window's building id (looked up among the active
  // ones when asked to).
  Building* GetBuilding(bool lookUp);

  // Windows without a model ignore state changes; tools and tests that
  // place windows without models follow the states all the same.
  static inline bool s_showWithoutModel = false;

  std::uint32_t m_WindowFlags = 0;
  // The state last shown (the metamodel variable).
  std::int32_t m_shownState = -1;

 private:
  void ReadOwnSection(const PXD::CAttributePacket& packet);
  SafePtr<Building> m_pBuilding;
  bool m_waitingForBuilding = false;
};

class InteractiveBuildingSign : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("InteractiveBuildingSign");
  // The sign's type sits in the low three bits, with the unbound bit directly above them. Flags of
  // 0xB therefore read as type 3 (0xB & 0x7) on an unbound sign, and a type above 7 would spill
  // into kFlagUnbound.
  static constexpr std::uint32_t kFlagTypeMask = 0x7;
  static constexpr std::uint32_t kFlagUnbound = 0x8;
  static constexpr std::uint32_t kFlagForcedOnFire = 0x80000000;

  explicit InteractiveBuildingSign(const PXD::CAttributePacket& packet);
  ~InteractiveBuildingSign() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void HandleBuildingStateChange(BuildingStateEnum state, bool lockState);
  bool BindToBuilding(Building* pBuilding);
  bool BindBuildingStorageUnit();
  void BuildingUnloading(Building& building);

  std::uint32_t m_Flags = 0;
  std::uint32_t m_VenueID = 0;
  Common::guid128_t m_BuildingGuid{Common::ForceClear{}};
  // Kept beside m_pBuilding because a business record sits in the manager's registry whether or
  // not its building is loaded.
  BuildingStore* m_pStore = nullptr;
  SafePtr<Building> m_pBuilding;
  PXD::CEventId m_EventForceOnFire;
  // The state last shown (the metamodel variable).
  std::int32_t m_shownState = -1;

 private:
  bool m_waitingForBuilding = false;
};

class BuildingMissionOverride : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BuildingMissionOverride");
  static constexpr std::uint32_t kFlagClose = 0x08;
  static constexpr std::uint32_t kFlagOthersOpposite = 0x10;
  static constexpr std::uint32_t kFlagLiftOnDestroy = 0x20;

  explicit BuildingMissionOverride(const PXD::CAttributePacket& packet);
  ~BuildingMissionOverride() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void EnableDisableBuildingOverride(bool bEnable);

  std::uint32_t m_OverrideFlags = 0;
  // One override can name several venues, and a venue can in turn group several buildings.
  Array<unsigned int> m_VenueIDs;
  PXD::CEventId m_EventEnable;
  PXD::CEventId m_EventDisable;
};

class TestBuildingOwnership : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestBuildingOwnership");

  explicit TestBuildingOwnership(const PXD::CAttributePacket& packet);
  ~TestBuildingOwnership() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  std::uint16_t m_Flags = 0;
  // The target can be named by venue id or by guid. The manager's lookups treat venue 0 as no
  // venue, so the initial 0 matches nothing.
  std::uint16_t m_VenueID = 0;
  std::int32_t m_FamilyToTest = 0;
  // The 32-bit form is the key of the manager's registry, unlike the 128-bit guid the sign
  // carries.
  guid32_t m_BuildingGUID{0};
  PXD::CEventId m_EventExecute;
  PXD::CEventId m_EventSendIfOwnedByFamily;
  PXD::CEventId m_EventSendIfNotOwnedByFamily;
};

// Declares no data members, so the values its attributes bring have to be kept somewhere other
// than in the object.
class BuildingManagerTunableData : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BuildingManagerTunableData");

  explicit BuildingManagerTunableData(const PXD::CAttributePacket& packet);
  ~BuildingManagerTunableData() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
};

}  // namespace TULM::Modules

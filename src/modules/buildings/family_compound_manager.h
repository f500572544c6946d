/*
 * Declares the manager that maps neighbourhoods to venue pairs and the objective that reports a
 * takeover. They are tied together by the manager's three message ids and its active flag, which
 * the objective sets and clears.
 */
#pragma once
// The family compounds: in four neighbourhoods a pair of buildings whose
// owner controls the neighbourhood. A compound falls to the player's family
// when both its buildings burn while streamed in.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/hud/objective_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"

namespace TULM::Modules {

class BuildingStore;

class FamilyCompoundManager : public Singleton<FamilyCompoundManager>, public PXD::CEventHandler {
 public:
  // Holds GUIDs rather than pointers and looks the buildings up on each call, so nothing here
  // dangles when a building goes away.
  struct Compound {
    Common::guid32_t m_VenueGUIDs[2] = {Common::guid32_t(0), Common::guid32_t(0)};
    BuildingStore* GetStoreForVenue(unsigned int i) const;
    std::int32_t GetControllingFamily() const;
    bool UpdateControllingFamily();
  };
  static constexpr std::uint32_t kLittleItalyVenue = 87;

  FamilyCompoundManager();
  ~FamilyCompoundManager() override;
  FamilyCompoundManager(const FamilyCompoundManager&) = delete;
  FamilyCompoundManager& operator=(const FamilyCompoundManager&) = delete;
  // The manager registers and sends messages but reacts to none.
  void HandleEvents(PXD::CMsg&) override {}

  void Initialize();
  std::int32_t GetControllingFamily(std::int32_t neighborhood) const;
  void UpdateCompoundStatus(std::int32_t neighborhood);
  // The result points into the array's own storage, so use it at once and don't keep it across an
  // insertion.
  const Compound* FindCompound(std::int32_t neighborhood) const;

  RegArr<Compound, NeighborhoodType> m_Compounds;
  Common::guid32_t m_LittleItalyVenueGUID{0};
  // Set to 1 by the objective's constructor and back to 0 by its destructor.
  std::int32_t m_CompoundTakeoverActive = 0;

  PXD::CEventId iMsgCompoundTakeoverStart;
  PXD::CEventId iMsgCompoundTakeoverSuccess;
  PXD::CEventId iMsgCompoundTakeoverFailure;
};

// A placed objective showing the compound takeover goal of one neighbourhood.
class DisplayCompoundObjective : public Objective {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("DisplayCompoundObjective");
  // Bit in m_Flags that opens AddObjective.
  static constexpr std::uint8_t kFlagHasCompound = 0x01;

  explicit DisplayCompoundObjective(const PXD::CAttributePacket& packet);
  ~DisplayCompoundObjective() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool AddObjective() override;

  std::int32_t m_NeighborhoodType = 0;
  PXD::CEventId m_EventSendOnSuccess;
  std::uint8_t m_Flags = 0;

 private:
  // Remembers whether the success message was linked, so the destructor undoes only what was done.
  bool m_successLinked = false;
};

}  // namespace TULM::Modules

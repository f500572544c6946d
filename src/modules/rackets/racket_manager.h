/*
 * Declares the manager and the two small records it fills when saving. Rackets enter and leave
 * through AddRacket and RemoveRacket, and the searches, the node totals and the saved record all
 * draw on that one list. The Send methods share a private helper that pairs each public message
 * with an internal one that ends its quiet window.
 */
#pragma once
// The level's registry of rackets: finds nodes by building and the nearest
// transport node for a truck, announces reveals, takeovers, failed takeovers
// and shutdowns at most once per quarter second, and saves the flags of every
// racket and node under 0x72678D93.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "modules/rackets/racket.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class BuildingStore;

// One saved entry: an object's 32-bit id and its flags.
struct PersistableRacketData {
  Common::guid32_t m_Guid{0};
  std::uint32_t m_Flags = 0;
  // Takes a snapshot of the id and flags; PersistableStore writes the two fields in this order, 4
  // bytes each.
  void StoreFrom(const Racket& racket) {
    m_Guid = racket.GetGuid32();
    m_Flags = racket.m_Flags;
  }
};
struct PersistableRacketNodeData {
  Common::guid32_t m_Guid{0};
  std::uint32_t m_Flags = 0;
  void StoreFrom(const RacketNode& node) {
    m_Guid = node.GetGuid32();
    m_Flags = node.m_Flags;
  }
};

class RacketManager : public Singleton<RacketManager>, public PXD::CEventHandler, public Framework::IPersistable {
 public:
  // Registering, looking up and unregistering all use this key, so the constructor and destructor
  // must agree on it.
  static constexpr std::uint32_t kPersistKey = 0x72678D93;
  // The rackets' report: reveals, announcements, takeovers, gangsters.
  static KZ::Core::Debug::Channel& ReportChannel();
  // The capacity of m_pRackets; a further racket is left out of searches and saves.
  static constexpr unsigned int kMaxRackets = 16;
  static constexpr float kAnnouncementWindowSeconds = 0.25f;

  explicit RacketManager(unsigned int persistCategory);
  ~RacketManager() override;
  RacketManager(const RacketManager&) = delete;
  RacketManager& operator=(const RacketManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Keeps the address, not a copy, so a racket must be removed before it is destroyed.
  void AddRacket(Racket& racket);
  void RemoveRacket(Racket& racket);
  RacketNode* HasRacketNode(Common::guid32_t building) const;
  RacketNode* BindToRacketNode(const BuildingStore& store);
  TransportRacketNode* GetNearestTransportNodeForTruck(const ZwV3d& position, bool includeRevealed) const;
  Racket* FindRacketByGUID(Common::guid32_t id) const;
  RacketNode* FindRacketNodeByGUID(Common::guid32_t id) const;
  std::uint32_t GetTotalNumRacketNodes() const;
  unsigned int GetNumRackets() const { return m_pRackets.m_size; }
  // An index past the end gives null, so a caller may hold on to an index while rackets are
  // removed.
  Racket* GetRacket(unsigned int i) const { return i < m_pRackets.m_size ? m_pRackets.m_arr[i] : nullptr; }

  void SendRacketRevealed();
  void SendRacketTakeOver();
  void SendRacketTakeOverFailed();
  void SendVantorreRacketShutdown();

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  // Answers true even for a null or malformed record; problems go to the report channel instead.
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // One set of ids for the whole program. They are registered while a manager exists, and its
  // destructor unregisters them.
  static inline PXD::CEventId iMsgRacketNodeRevealed;
  static inline PXD::CEventId iMsgRacketNodeTakeOver;
  static inline PXD::CEventId iMsgRacketTakeOverFailed;
  static inline PXD::CEventId iMsgVantorreRacketShutdown;
  // These four are sent back to the manager itself to close the window of the matching message
  // above.
  static inline PXD::CEventId iMsgRMInternalClearRevealed;
  static inline PXD::CEventId iMsgRMInternalClearTakeOver;
  static inline PXD::CEventId iMsgRMInternalClearTakeoverFailed;
  static inline PXD::CEventId iMsgRMInternalClearVantorreShutdown;

  StaticArray<Racket*, kMaxRackets> m_pRackets;

 private:
  // Sends message unless window, or blocker if it is not null, is still open. The ids go by
  // reference because the report finds a name by address.
  void Announce(const PXD::CEventId& message, PXD::CEventId& window, const PXD::CEventId* blocker);
  bool m_fullReported = false;
};

}  // namespace TULM::Modules

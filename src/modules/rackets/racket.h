/*
 * Declares the rackets, their nodes and the spawned links that join nodes. A racket lists its
 * nodes through plain pointers, a node finds its racket by guid, and nodes refer to each other
 * through safe pointers. Spawn data fills the public fields, and the post-spawn message then turns
 * the stored guids into list entries and connections. Shared work sits in Racket, RacketNode and
 * RacketNodeLink, whose constructors are protected; the network and transport classes are the ones
 * created through MakeNew.
 */
#pragma once
// Rackets: chains of businesses a family runs together. Each business of a
// chain is a racket node bound to a building; nodes are joined into a small
// graph whose neighbours are revealed as the player discovers nodes and takes
// them over. Network rackets are a plain graph; transport rackets join
// fronts, warehouses and a hub of one contraband by type and also serve the
// contraband trucks.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/static_array.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

class BuildingStore;
struct ListChoiceInfo;

// The values come straight from spawn data and are also written into the text key of
// GetLocalizedContrabandType, so renumbering them changes both. NONE acts as a wildcard in
// FindFirstByType.
enum RacketType : std::uint32_t {
  RACKET_TYPE_NONE = 0,
  RACKET_TYPE_GOLD = 1,
  RACKET_TYPE_GUNS = 2,
  RACKET_TYPE_LIQUOR = 3,
  RACKET_TYPE_EXPLOSIVES = 4,
  RACKET_TYPE_DIAMONDS = 5,
  RACKET_TYPE_OPIUM = 6,
  RACKET_TYPE_COCAINE = 7,
  RACKET_TYPE_CIGARS = 8,
  RacketType_MAX_VALUE = 9,
};

// Read from spawn data by a plain cast, so the numbers are part of the data format.
enum TransportRacketNodeType : std::uint32_t {
  TRANSPORT_RACKET_NODE_TYPE_NONE = 0,
  TRANSPORT_RACKET_NODE_TYPE_FRONT = 1,
  TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE = 2,
  TRANSPORT_RACKET_NODE_TYPE_HUB = 3,
};

class RacketNode;
class TransportRacketNode;

class Racket : public Framework::Base {
 public:
  // Serves both as the id of the attribute section and as the interface id in QueryInterface. The
  // same holds for the class ids of the other rackets and nodes.
  static constexpr std::uint32_t kClassId = 0xCF8B9B86;  // "Racket"
  static constexpr unsigned int kMaxNodes = 16;
  // Set through the flags in the spawn data and cleared by the unlock message.
  static constexpr std::uint32_t kFlagLocked = 0x1;

  ~Racket() override;
  Racket(const Racket&) = delete;
  Racket& operator=(const Racket&) = delete;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // An index of -1 appends. Spawned nodes always join this way, and TransportRacket chooses the
  // place itself.
  virtual void AddRacketNode(RacketNode& node, int index);
  // The node bound to that building, or null.
  RacketNode* HasRacketNode(Common::guid32_t building) const;
  // Binds the store to the first matching unbound node.
  RacketNode* BindToRacketNode(const BuildingStore& store);
  // Drops a node that goes away.
  void RemoveRacketNode(const RacketNode& node);
  int IndexOf(const RacketNode& node) const;
  Common::guid32_t GetGuid32() const { return Common::ToGuid32(GetInstanceId()); }
  unsigned int GetNumNodes() const { return m_pRacketNodes.m_size; }
  // Null past the end, so GetTransportNode(0) can be asked of an empty racket.
  RacketNode* GetNode(unsigned int i) const { return i < m_pRacketNodes.m_size ? m_pRacketNodes.m_arr[i] : nullptr; }

  std::uint32_t m_Flags = 0;
  // Returned by RacketNode::GetLocalizedContrabandType for nodes that do not override it.
  std::uint32_t m_RacketName = 0;
  // Not owned. Entries stay valid only because ~RacketNode removes itself from the rackets the
  // manager lists. In a transport racket the order has meaning, see FindInsertionIndex.
  StaticArray<RacketNode*, kMaxNodes> m_pRacketNodes;
  // Null when the spawn data names no message, in which case the locked bit is not cleared by an
  // event.
  PXD::CEventId m_EventUnlock;

 protected:
  explicit Racket(const PXD::CAttributePacket& packet);
  // Inserts at index (appends for -1); reports a racket that is full, once.
  bool InsertNode(RacketNode& node, int index);

 private:
  bool m_fullReported = false;
};

// Adds only its own class id: nodes keep their order of arrival, and connections come from
// NetworkRacketNodeLink.
class NetworkRacket : public Racket {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NetworkRacket");
  explicit NetworkRacket(const PXD::CAttributePacket& packet) : Racket(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
};

// Sorts its nodes by kind and contraband and can join them without links.
class TransportRacket : public Racket {
 public:
  static constexpr std::uint32_t kClassId = 0x66996BEF;  // "TransportRacket"
  // Joins nodes as they are added. It has to be set before they arrive, since nodes already in the
  // list are not joined to each other later.
  static constexpr std::uint32_t kFlagAutoConnect = 0x1;

  explicit TransportRacket(const PXD::CAttributePacket& packet) : Racket(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void AddRacketNode(RacketNode& node, int index) override;
  const Common::guid128_t* GetTruckDriverSpawnGuid(const ListChoiceInfo& info) const;
  const Common::guid128_t* GetTruckThugSpawnGuid(const ListChoiceInfo& info) const;
  int FindInsertionIndex(TransportRacketNode& node) const;
  int FindFirstByType(TransportRacketNodeType type, RacketType racketType) const;
  // Start with best as null. The distance is squared and written only when a node is taken.
  TransportRacketNode* GetNearestNode(const ZwV3d& position, float& bestDistanceSquared, TransportRacketNode* best,
                                      bool includeRevealed) const;
  TransportRacketNode* GetTransportNode(unsigned int i) const;

  std::uint32_t m_TransportRacketFlags = 0;
  // A clear guid means there is no list, and the matching spawn getter then returns null.
  Common::guid128_t m_GuidTruckThugList{0, 0, 0, 0};
  Common::guid128_t m_GuidTruckDriverList{0, 0, 0, 0};
};

class RacketNode : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = 0x44C4D988;  // "RacketNode"
  // Counts neighbours of all kinds together: a transport warehouse joined to a hub has room for
  // four fronts.
  static constexpr unsigned int kMaxConnections = 5;
  // Revealed and discovered are independent. A node taken over or announced by the game is
  // revealed but can still be discovered, and scored, later.
  static constexpr std::uint32_t kFlagRevealed = 0x1;
  static constexpr std::uint32_t kFlagDiscovered = 0x2;
  static constexpr std::uint32_t kDiscoveryScoreEvent = 0x8FA84830;

  ~RacketNode() override;
  RacketNode(const RacketNode&) = delete;
  RacketNode& operator=(const RacketNode&) = delete;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Called when a node is taken over, and on discovery for one family. A node class that does not
  // override it reveals nothing further.
  virtual void RevealConnectedNodes() {}
  virtual const char* GetRevealedStr() const { return m_SetRevealedStr; }
  virtual std::uint32_t GetLocalizedContrabandType() const;
  // The node's transport kind; none for a node of another kind.
  virtual TransportRacketNodeType GetTransportNodeType() const { return TRANSPORT_RACKET_NODE_TYPE_NONE; }

  Racket* GetRacket() const;
  FamilyType GetControllingFamily() const;
  void AddConnection(RacketNode& node);
  bool IsConnectedTo(const RacketNode& node) const;
  unsigned int GetNumConnections() const { return m_Connections.m_size; }
  // Null past the end, and also when the safe pointer no longer yields a node, so test the result
  // even for a valid index.
  RacketNode* GetConnection(unsigned int i) const {
    return i < m_Connections.m_size ? m_Connections.m_arr[i].Get() : nullptr;
  }
  void Reveal(bool showMessage);
  void HandleNodeTakeover();
  // True when the store's venue is the node's (the node then takes its id).
  bool SetBuilding(const BuildingStore& store);
  bool IsRevealed() const { return (m_Flags & kFlagRevealed) != 0; }
  // Binding is nothing more than a guid other than zero; SetBuilding is what stores it.
  bool IsBound() const { return m_GuidBuilding.m_data != 0; }
  Common::guid32_t GetGuid32() const { return Common::ToGuid32(GetInstanceId()); }

  // One direction of the graph. Both ends hold an entry for each other because the joining code
  // calls AddConnection twice.
  StaticArray<SafePtr<RacketNode>, kMaxConnections> m_Connections;
  std::uint32_t m_Flags = 0;
  // Matched against the store's venue to find the building of this node.
  std::uint32_t m_VenueID = 0;
  Common::guid128_t m_GuidRacket{0, 0, 0, 0};
  Common::guid32_t m_GuidBuilding{0};
  // The family from the spawn data. Use GetControllingFamily() for the present owner.
  FamilyType m_ControllingFamily = FAMILY_TYPE_NONE;
  PXD::CEventId m_EventSetRevealed;
  PXD::CEventId m_EventSendOnPlayerTakeover;
  char m_SetRevealedStr[64] = {};

 protected:
  explicit RacketNode(const PXD::CAttributePacket& packet);

 private:
  void PostSpawnInitialize();
  // True exactly while the post-spawn message is linked, so it is unlinked once, by the handler or
  // by the destructor.
  bool m_postSpawnLinked = false;
  bool m_connectionsReported = false;
  Common::guid32_t m_racketJoined{0};
};

class NetworkRacketNode : public RacketNode {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NetworkRacketNode");
  explicit NetworkRacketNode(const PXD::CAttributePacket& packet) : RacketNode(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void RevealConnectedNodes() override;
};

// A node with a kind and a contraband, which decide its place in the racket, its neighbours and
// what its takeover reveals. The truck values keep the defaults below unless the spawn data sets
// them.
class TransportRacketNode : public RacketNode {
 public:
  static constexpr std::uint32_t kClassId = 0x97F5A0F1;  // "TransportRacketNode"

  explicit TransportRacketNode(const PXD::CAttributePacket& packet) : RacketNode(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void RevealConnectedNodes() override;
  std::uint32_t GetLocalizedContrabandType() const override;
  TransportRacketNodeType GetTransportNodeType() const override { return m_NodeType; }

  TransportRacketNode* GetConnectedNode(TransportRacketNodeType type, const TransportRacketNode* after) const;
  const Common::guid128_t* GetTruckDriverSpawnGuid(bool useFamily, FamilyType family) const;
  const Common::guid128_t* GetTruckThugSpawnGuid(bool useFamily, FamilyType family) const;

  TransportRacketNodeType m_NodeType = TRANSPORT_RACKET_NODE_TYPE_NONE;
  RacketType m_RacketType = RACKET_TYPE_NONE;
  std::uint32_t m_RacketTruckWorth = 600;
  float m_RacketTruckSpawnChance = 10.0f;
  std::uint8_t m_RacketTruckGuardAmount = 4;
  // Copied from m_ControllingFamily while attributes are read. It does not follow the store's
  // owner.
  FamilyType m_PXDRacketFamily = FAMILY_TYPE_NONE;

 private:
  bool ChoiceFor(bool useFamily, FamilyType family, ListChoiceInfo& info) const;
};

// Carries two node guids until the post-spawn message, then joins the nodes in both directions.
// After that the connection lives in the nodes, and destroying the link does not undo it.
class RacketNodeLink : public Framework::Base {
 public:
  ~RacketNodeLink() override;
  RacketNodeLink(const RacketNodeLink&) = delete;
  RacketNodeLink& operator=(const RacketNodeLink&) = delete;
  void HandleEvents(PXD::CMsg& msg) override;

  Common::guid128_t m_GuidSrcNode{0, 0, 0, 0};
  Common::guid128_t m_GuidDstNode{0, 0, 0, 0};

 protected:
  explicit RacketNodeLink(const PXD::CAttributePacket& packet);
  // Leaves a guid as it is when its command is absent; a guid left clear finds no node, and the
  // link then joins nothing.
  void ReadNodes(const PXD::CAttributePacket& packet, std::uint32_t sectionId);

 private:
  bool m_postSpawnLinked = false;
};

class NetworkRacketNodeLink : public RacketNodeLink {
 public:
  static constexpr std::uint32_t kClassId = 0x653E7C70;  // "NetworkRacketNodeLink"
  explicit NetworkRacketNodeLink(const PXD::CAttributePacket& packet) : RacketNodeLink(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
};

class TransportRacketNodeLink : public RacketNodeLink {
 public:
  static constexpr std::uint32_t kClassId = 0x04DD97EB;  // "TransportRacketNodeLink"
  explicit TransportRacketNodeLink(const PXD::CAttributePacket& packet);
  ~TransportRacketNodeLink() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  // Registered while any transport link lives; nothing sends it.
  static inline PXD::CEventId iMsgDoTransportNodeDelivery;
  std::uint8_t m_ActivationDay = 0;
  std::uint8_t m_ActivationHour = 0;
};

}  // namespace TULM::Modules

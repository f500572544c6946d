/*
 * Builds racket chains from spawn data, then reveals them step by step as nodes are discovered or
 * taken over. Constructors and attribute handlers only store ids and register messages. When the
 * post-spawn message arrives, nodes look up their racket by guid, join it and ask for a building,
 * while links connect their two nodes. From then on, Reveal and HandleNodeTakeover change a node's
 * flags and pass the effect on through RevealConnectedNodes, which network and transport nodes
 * answer differently. Rackets hold plain node pointers, so a node's destructor has to take it out
 * of them.
 */
#include "modules/rackets/racket.h"

#include <cstdio>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/player/player.h"
#include "modules/proxies/list_chooser.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// One priority for the messages linked here by name and for the Entity base of the nodes.
constexpr std::uint16_t kLinkPriority = 0x4000;

KZ::Core::Debug::Channel& Channel() { return RacketManager::ReportChannel(); }

// Shared by nodes and links, and registered by whichever asks for it first. Go through
// PostSpawnMsgId() rather than the variable, which is null until then.
PXD::CEventId g_postSpawn;
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// Gives null for a clear guid or when there is no simulation manager, so callers test only the
// result.
Framework::Base* FindBase(const Common::guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  return sim != nullptr && !id.IsClear() ? sim->FindBase(id) : nullptr;
}

// Null for a node of another kind. Callers pass on the results of GetNode and Get() unchecked and
// test only what comes back.
TransportRacketNode* AsTransport(RacketNode* node) {
  return Framework::_QueryInterface<TransportRacketNode>(node, TransportRacketNode::kClassId);
}

bool IsFront(const TransportRacketNode* n) { return n != nullptr && n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_FRONT; }

}  // namespace

// ---- Racket ---------------------------------------------------------------

Racket::Racket(const PXD::CAttributePacket& packet) : Base(packet) {
  // The manager's list is how a dying node finds the rackets that may hold it, see ~RacketNode.
  if (RacketManager* manager = RacketManager::GetSingletonPtr()) manager->AddRacket(*this);
}

// The racket must leave the manager's list here, because node destructors walk that list and call
// into each racket on it.
Racket::~Racket() {
  Framework::Modules::ReleaseLinkedId(*this, m_EventUnlock);
  if (RacketManager* manager = RacketManager::GetSingletonPtr()) manager->RemoveRacket(*this);
}

// Reads only the section under Racket's own class id. Derived classes call this first and then
// read a second section under theirs, so command numbers may repeat between the two.
void Racket::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_RacketName = it->GetAs_u32(); break;
      // Replaces the whole flag word, the locked bit included.
      case 2: m_Flags = it->GetAs_u32(); break;
      case 3: Framework::Modules::RelinkMsg(*this, m_EventUnlock, it->GetAs_char_ptr(), kLinkPriority); break;
      default: break;
    }
  }
}

// The unlock message only clears the locked bit and is still passed to the base. The id stays
// linked, and a repeated message changes nothing.
void Racket::HandleEvents(PXD::CMsg& msg) {
  if (!m_EventUnlock.IsNull() && msg.IsMsg(m_EventUnlock)) m_Flags &= ~kFlagLocked;
  Base::HandleEvents(msg);
}

bool Racket::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// Compares addresses, not guids. The result is -1 when the node is not in this racket.
int Racket::IndexOf(const RacketNode& node) const {
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i)
    if (m_pRacketNodes.m_arr[i] == &node) return static_cast<int>(i);
  return -1;
}

// False means the node was not stored, for instance when 16 are already held. An index from 0 up
// to the current size inserts there; a negative or larger one appends. With 3 nodes, index 3 still
// inserts at the end and index 4 falls through to Add.
bool Racket::InsertNode(RacketNode& node, int index) {
  if (m_pRacketNodes.m_size >= kMaxNodes) {
    // Later nodes are refused silently, so one overfull racket cannot flood the channel.
    if (!m_fullReported) {
      m_fullReported = true;
      Channel().Print("Rackets: racket %08X holds %u nodes: node %08X is left out\n", GetGuid32().m_data, kMaxNodes,
                      node.GetGuid32().m_data);
    }
    return false;
  }
  if (index >= 0 && static_cast<unsigned int>(index) <= m_pRacketNodes.m_size)
    return m_pRacketNodes.Insert(&node, static_cast<unsigned int>(index));
  return m_pRacketNodes.Add(&node);
}

// Adding a node twice is harmless: the second call finds it and returns.
void Racket::AddRacketNode(RacketNode& node, int index) {
  if (IndexOf(node) >= 0) return;
  InsertNode(node, index);
}

// A racket that does not hold the node ignores the call, which lets ~RacketNode ask all rackets
// without checking first.
void Racket::RemoveRacketNode(const RacketNode& node) {
  const int i = IndexOf(node);
  if (i >= 0) m_pRacketNodes.Delete(static_cast<unsigned int>(i));
}

RacketNode* Racket::HasRacketNode(Common::guid32_t building) const {
  // Zero marks an unbound node. Without this test a zero guid would match the first node that has
  // no building yet.
  if (building.m_data == 0) return nullptr;
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i)
    if (m_pRacketNodes.m_arr[i]->m_GuidBuilding.m_data == building.m_data) return m_pRacketNodes.m_arr[i];
  return nullptr;
}

// Goes through the nodes in list order and lets SetBuilding compare venues. Bound nodes are
// skipped, so if two nodes share a venue, the first store takes the earlier node and a second
// store the later one. Null means that no free node fits.
RacketNode* Racket::BindToRacketNode(const BuildingStore& store) {
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i) {
    RacketNode* node = m_pRacketNodes.m_arr[i];
    if (!node->IsBound() && node->SetBuilding(store)) return node;
  }
  return nullptr;
}

PXD::CAttributeHandler* NetworkRacket::MakeNew(const PXD::CAttributePacket& packet) { return new NetworkRacket(packet); }

bool NetworkRacket::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Racket::QueryInterface(interfaceId, out);
}

// ---- TransportRacket ------------------------------------------------------

PXD::CAttributeHandler* TransportRacket::MakeNew(const PXD::CAttributePacket& packet) {
  return new TransportRacket(packet);
}

void TransportRacket::HandleAttributes(const PXD::CAttributePacket& packet) {
  Racket::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_TransportRacketFlags = it->GetAs_u32(); break;
      case 1: m_GuidTruckThugList = it->GetAs_PXDGUID(); break;
      case 2: m_GuidTruckDriverList = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

bool TransportRacket::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Racket::QueryInterface(interfaceId, out);
}

TransportRacketNode* TransportRacket::GetTransportNode(unsigned int i) const { return AsTransport(GetNode(i)); }

// The index argument is ignored, because a transport racket works out its own order. Nodes of
// another kind and nodes already held are dropped. With the auto-connect flag set, the new node is
// joined to fitting nodes already in the list, so the result does not depend on whether fronts or
// warehouses arrive first.
void TransportRacket::AddRacketNode(RacketNode& racketNode, int) {
  TransportRacketNode* node = AsTransport(&racketNode);
  if (node == nullptr || IndexOf(racketNode) >= 0) return;
  if ((m_TransportRacketFlags & kFlagAutoConnect) != 0) {
    for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i) {
      TransportRacketNode* n = GetTransportNode(i);
      if (n == nullptr) continue;
      bool match = false;
      // Fronts pair with warehouses of exactly the same contraband, and warehouses pair with hubs
      // whatever the contraband. Two nodes of the same kind are never joined here.
      switch (node->m_NodeType) {
        case TRANSPORT_RACKET_NODE_TYPE_FRONT:
          match = n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE && n->m_RacketType == node->m_RacketType;
          break;
        case TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE:
          match = (n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_FRONT && n->m_RacketType == node->m_RacketType) ||
                  n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_HUB;
          break;
        case TRANSPORT_RACKET_NODE_TYPE_HUB: match = n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE; break;
        default: break;
      }
      if (!match) continue;
      // AddConnection stores one direction only, so both calls are needed for either node to find
      // the other.
      node->AddConnection(*n);
      n->AddConnection(*node);
      // A front belongs to a single warehouse, so the first match ends the search. Warehouses and
      // hubs go on collecting neighbours.
      if (node->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_FRONT) break;
    }
  }
  int index = FindInsertionIndex(*node);
  // Nothing to sort against: the node goes to the head of the list, but behind a hub if one stands
  // there. Take hub, guns warehouse, guns front: a liquor warehouse finds no liquor front, gets -1
  // and ends up at index 1.
  if (index < 0) {
    const TransportRacketNode* first = GetTransportNode(0);
    index = first != nullptr && first->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_HUB ? 1 : 0;
    if (static_cast<unsigned int>(index) > m_pRacketNodes.m_size) index = static_cast<int>(m_pRacketNodes.m_size);
  }
  if (!InsertNode(*node, index)) return;
  String order;
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i)
    order.format_append(" %08X", m_pRacketNodes.m_arr[i]->GetGuid32().m_data);
  Channel().Print("Rackets: racket %08X orders its nodes%s\n", GetGuid32().m_data, order.c_str());
}

// Keeps hubs first and each warehouse ahead of the fronts of its contraband. A new front goes
// straight after its warehouse and so before older fronts: with hub 0, warehouse 1 and front 2,
// the next front of that type gets index 2 and the old one moves to 3. The result is -1 when there
// is no node to sort against.
int TransportRacket::FindInsertionIndex(TransportRacketNode& node) const {
  switch (node.m_NodeType) {
    case TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE: return FindFirstByType(TRANSPORT_RACKET_NODE_TYPE_FRONT, node.m_RacketType);
    case TRANSPORT_RACKET_NODE_TYPE_FRONT: {
      const int w = FindFirstByType(TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE, node.m_RacketType);
      if (w >= 0) return w + 1;
      return FindFirstByType(TRANSPORT_RACKET_NODE_TYPE_FRONT, node.m_RacketType);
    }
    case TRANSPORT_RACKET_NODE_TYPE_HUB: return 0;
    default: return -1;
  }
}

// RACKET_TYPE_NONE as the wanted contraband matches any type. A front without a type is therefore
// sorted behind the first warehouse of any contraband, although auto-connect compares types
// exactly.
int TransportRacket::FindFirstByType(TransportRacketNodeType type, RacketType racketType) const {
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i) {
    const TransportRacketNode* n = GetTransportNode(i);
    if (n != nullptr && n->m_NodeType == type && (racketType == RACKET_TYPE_NONE || n->m_RacketType == racketType))
      return static_cast<int>(i);
  }
  return -1;
}

// The best node and its distance go in and come out, so a caller can carry them from one racket to
// the next. Unbound nodes are skipped, as are revealed ones unless asked for. The incoming
// distance is ignored while best is null.
TransportRacketNode* TransportRacket::GetNearestNode(const ZwV3d& position, float& bestDistanceSquared,
                                                     TransportRacketNode* best, bool includeRevealed) const {
  for (unsigned int i = 0; i < m_pRacketNodes.m_size; ++i) {
    TransportRacketNode* n = GetTransportNode(i);
    if (n == nullptr || !n->IsBound() || (!includeRevealed && n->IsRevealed())) continue;
    const ZwV3d p = n->GetPosition();
    // Height is left out: only the distance on the ground plane counts, and it stays squared.
    const float dx = p.x - position.x, dz = p.z - position.z;
    const float d = dx * dx + dz * dz;
    // A front beats any other kind at whatever distance, and distance decides only between equals.
    // With a warehouse at squared distance 4, a front at 100 still replaces it; a second front at
    // 64 then wins, and a warehouse at 1 does not.
    const bool take = best == nullptr || (IsFront(n) && !IsFront(best)) ||
                      (IsFront(n) == IsFront(best) && d < bestDistanceSquared);
    if (take) {
      best = n;
      bestDistanceSquared = d;
    }
  }
  return best;
}

// Null when the racket names no driver list. Otherwise the chooser picks an entry by the family
// and building in info.
const Common::guid128_t* TransportRacket::GetTruckDriverSpawnGuid(const ListChoiceInfo& info) const {
  if (m_GuidTruckDriverList.IsClear()) return nullptr;
  return GenericListChooser::ChooseEntry(&info, &m_GuidTruckDriverList, GetStreamHandle());
}

const Common::guid128_t* TransportRacket::GetTruckThugSpawnGuid(const ListChoiceInfo& info) const {
  if (m_GuidTruckThugList.IsClear()) return nullptr;
  return GenericListChooser::ChooseEntry(&info, &m_GuidTruckThugList, GetStreamHandle());
}

// ---- RacketNode -----------------------------------------------------------

RacketNode::RacketNode(const PXD::CAttributePacket& packet) : Entity(packet, kLinkPriority) {
  m_postSpawnLinked = LinkMsgOnce(PostSpawnMsgId());
}

RacketNode::~RacketNode() {
  // PostSpawnInitialize has usually unlinked the message by now, and the flag keeps it from being
  // unlinked twice.
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnMsgId());
  Framework::Modules::ReleaseLinkedId(*this, m_EventSetRevealed);
  Framework::Modules::ReleaseRegisteredId(m_EventSendOnPlayerTakeover);
  // The racket keeps plain pointers: take this node out of every racket.
  if (const RacketManager* manager = RacketManager::GetSingletonPtr()) {
    for (unsigned int i = 0; i < manager->GetNumRackets(); ++i) manager->GetRacket(i)->RemoveRacketNode(*this);
  }
}

void RacketNode::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_GuidRacket = it->GetAs_PXDGUID(); break;
      case 1: m_VenueID = it->GetAs_u32(); break;
      case 2: m_ControllingFamily = static_cast<FamilyType>(it->GetAs_s32()); break;
      case 3: {
        const char* name = it->GetAs_char_ptr();
        Framework::Modules::RelinkMsg(*this, m_EventSetRevealed, name, kLinkPriority);
        // The name is kept as text for GetRevealedStr. It is cut to 63 characters, and a null name
        // is stored as an empty string.
        std::snprintf(m_SetRevealedStr, sizeof m_SetRevealedStr, "%s", name != nullptr ? name : "");
        break;
      }
      // Only registered, not linked: the node sends this message in HandleNodeTakeover and does
      // not listen for it.
      case 4: Framework::Modules::ReplaceRegistration(m_EventSendOnPlayerTakeover, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

bool RacketNode::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

// Runs once per node. A node whose racket guid finds nothing stays outside any racket but still
// asks for a building. The building manager is asked only if nothing has bound the node before.
void RacketNode::PostSpawnInitialize() {
  if (Racket* racket = GetRacket()) racket->AddRacketNode(*this, -1);
  if (!IsBound()) {
    if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->BindRacketNode(*this);
  }
  // Unlinking and clearing the flag belong together, since both HandleEvents and the destructor
  // trust the flag.
  UnLinkMsg(PostSpawnMsgId());
  m_postSpawnLinked = false;
}

void RacketNode::HandleEvents(PXD::CMsg& msg) {
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnMsgId())) {
    PostSpawnInitialize();
  } else if (!m_EventSetRevealed.IsNull() && msg.IsMsg(m_EventSetRevealed)) {
    // The reveal message works once: it is released before the reveal and, unlike the post-spawn
    // message, is not passed to the base.
    Framework::Modules::ReleaseLinkedId(*this, m_EventSetRevealed);
    Reveal(true);
    return;
  }
  Entity::HandleEvents(msg);
}

Racket* RacketNode::GetRacket() const {
  return Framework::_QueryInterface<Racket>(FindBase(m_GuidRacket), Racket::kClassId);
}

// The family of the bound store wins, so the answer follows changes of ownership. The node's own
// family from the spawn data serves only while there is no building or its store is not found.
FamilyType RacketNode::GetControllingFamily() const {
  if (IsBound()) {
    if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) {
      if (const BuildingStore* store = buildings->GetStoreByGUID(m_GuidBuilding, false))
        return static_cast<FamilyType>(store->m_ControllingFamily);
    }
  }
  return m_ControllingFamily;
}

// Looks only at this node's own list. It does not tell whether the other node lists this one.
bool RacketNode::IsConnectedTo(const RacketNode& node) const {
  for (unsigned int i = 0; i < m_Connections.m_size; ++i)
    if (m_Connections.m_arr[i].Get() == &node) return true;
  return false;
}

// Adds one direction, and callers make the reverse call themselves. The node itself and known
// neighbours are ignored, so a link between two nodes that auto-connect has already joined adds
// nothing.
void RacketNode::AddConnection(RacketNode& node) {
  if (&node == this || IsConnectedTo(node)) return;
  if (m_Connections.m_size >= kMaxConnections) {
    if (!m_connectionsReported) {
      m_connectionsReported = true;
      Channel().Print("Rackets: racket node %08X holds %u connections: %08X is left out\n", GetGuid32().m_data,
                      kMaxConnections, node.GetGuid32().m_data);
    }
    return;
  }
  m_Connections.Add(SafePtr<RacketNode>(&node));
}

// The venue id is the only key. On a mismatch the node keeps the binding it had.
bool RacketNode::SetBuilding(const BuildingStore& store) {
  if (store.m_VenueID != m_VenueID) return false;
  m_GuidBuilding = store.m_GUID;
  return true;
}

std::uint32_t RacketNode::GetLocalizedContrabandType() const {
  const Racket* racket = GetRacket();
  return racket != nullptr ? racket->m_RacketName : 0;
}

// With showMessage true the game tells the player about the node; with false the player has found
// it. These are separate steps with separate bits: flags go from 0 to 1 on Reveal(true), then to 3
// on a later Reveal(false), which scores but does not announce again. Reveal(false) on a fresh
// bound node does both in one call. An unbound node cannot become revealed here.
void RacketNode::Reveal(bool showMessage) {
  if (!IsRevealed() && IsBound()) {
    m_Flags |= kFlagRevealed;
    Channel().Print("Rackets: node %08X revealed\n", GetGuid32().m_data);
    if (RacketManager* manager = RacketManager::GetSingletonPtr()) manager->SendRacketRevealed();
    if (showMessage) {
      BuildingManager* buildings = BuildingManager::GetSingletonPtr();
      if (const BuildingStore* store = buildings != nullptr ? buildings->GetStoreByGUID(m_GuidBuilding, false) : nullptr)
        store->DisplayRevealedMsg(0);
    }
  }
  // Discovery counts once per node and does not depend on the node being bound.
  if ((m_Flags & kFlagDiscovered) == 0 && !showMessage) {
    if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr()) keeper->IssueScoreEvent(kDiscoveryScoreEvent);
    m_Flags |= kFlagDiscovered;
    Channel().Print("Rackets: node %08X discovered by the player, family %d\n", GetGuid32().m_data,
                    static_cast<int>(GetControllingFamily()));
    // Neighbours are revealed with showMessage true, which never enters this branch, so the reveal
    // does not run on through the whole graph.
    if (GetControllingFamily() == FAMILY_TYPE_VANTORRE) RevealConnectedNodes();
  }
}

// Sets the revealed bit directly instead of calling Reveal, so neither the revealed notice nor the
// discovery score is issued. The discovered bit stays as it was. The takeover messages go out
// before the neighbours are revealed.
void RacketNode::HandleNodeTakeover() {
  m_Flags |= kFlagRevealed;
  Channel().Print("Rackets: node %08X taken over\n", GetGuid32().m_data);
  if (!m_EventSendOnPlayerTakeover.IsNull()) PXD::SendMsg(m_EventSendOnPlayerTakeover);
  if (RacketManager* manager = RacketManager::GetSingletonPtr()) manager->SendRacketTakeOver();
  RevealConnectedNodes();
  if (Player* player = GetFirstPlayer())
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::TAKE_OVER_A_RACKET);
}

PXD::CAttributeHandler* NetworkRacketNode::MakeNew(const PXD::CAttributePacket& packet) {
  return new NetworkRacketNode(packet);
}

bool NetworkRacketNode::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return RacketNode::QueryInterface(interfaceId, out);
}

// Announces all direct neighbours at once. Reveal itself passes over those already revealed or
// still unbound.
void NetworkRacketNode::RevealConnectedNodes() {
  for (unsigned int i = 0; i < m_Connections.m_size; ++i)
    if (RacketNode* n = m_Connections.m_arr[i].Get()) n->Reveal(true);
}

// ---- TransportRacketNode --------------------------------------------------

PXD::CAttributeHandler* TransportRacketNode::MakeNew(const PXD::CAttributePacket& packet) {
  return new TransportRacketNode(packet);
}

void TransportRacketNode::HandleAttributes(const PXD::CAttributePacket& packet) {
  RacketNode::HandleAttributes(packet);
  // Must follow the base call, which reads the family. This copy is what ChoiceFor falls back on
  // when it is not to use the present owner.
  m_PXDRacketFamily = m_ControllingFamily;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_NodeType = static_cast<TransportRacketNodeType>(it->GetAs_u32()); break;
      case 1: m_RacketType = static_cast<RacketType>(it->GetAs_u32()); break;
      case 2: m_RacketTruckWorth = it->GetAs_u32(); break;
      case 3: m_RacketTruckSpawnChance = it->GetAs_f32(); break;
      // Only the low byte is kept, so 260 would be stored as 4.
      case 4: m_RacketTruckGuardAmount = static_cast<std::uint8_t>(it->GetAs_u32() & 0xFF); break;
      default: break;
    }
  }
}

bool TransportRacketNode::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return RacketNode::QueryInterface(interfaceId, out);
}

// Passing the previous result as after walks through the neighbours of one type. With front A,
// warehouse, front B, asking for fronts after A starts at index 1 and gives B; after B it starts
// at 3 and gives null. An after that is not a neighbour starts from the beginning.
TransportRacketNode* TransportRacketNode::GetConnectedNode(TransportRacketNodeType type,
                                                           const TransportRacketNode* after) const {
  unsigned int start = 0;
  if (after != nullptr) {
    for (unsigned int i = 0; i < m_Connections.m_size; ++i) {
      if (m_Connections.m_arr[i].Get() == after) {
        start = i + 1;
        break;
      }
    }
  }
  for (unsigned int i = start; i < m_Connections.m_size; ++i) {
    TransportRacketNode* n = AsTransport(m_Connections.m_arr[i].Get());
    if (n != nullptr && n->m_NodeType == type) return n;
  }
  return nullptr;
}

// Opens a transport racket in small steps: fronts lead to more fronts and then to their warehouse,
// warehouses lead to other warehouses and then to the hub.
void TransportRacketNode::RevealConnectedNodes() {
  switch (m_NodeType) {
    case TRANSPORT_RACKET_NODE_TYPE_FRONT: {
      TransportRacketNode* warehouse = GetConnectedNode(TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE, nullptr);
      if (warehouse == nullptr) return;
      // Fronts are not joined to each other, so siblings are reached through the warehouse. One is
      // revealed per call: with fronts A, B and C, taking A shows B, taking B shows C, and taking
      // C shows the warehouse.
      for (unsigned int i = 0; i < warehouse->m_Connections.m_size; ++i) {
        TransportRacketNode* n = AsTransport(warehouse->m_Connections.m_arr[i].Get());
        if (n != nullptr && n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_FRONT && !n->IsRevealed() &&
            n->m_RacketType == m_RacketType) {
          n->Reveal(true);
          return;
        }
      }
      if (!warehouse->IsRevealed()) warehouse->Reveal(true);
      return;
    }
    case TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE: {
      for (unsigned int i = 0; i < m_Connections.m_size; ++i) {
        TransportRacketNode* n = AsTransport(m_Connections.m_arr[i].Get());
        // The fronts are only marked, without a notice for each; the one announcement is left to
        // the warehouse or hub below.
        if (n != nullptr && n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_FRONT) n->m_Flags |= kFlagRevealed;
      }
      TransportRacketNode* hub = GetConnectedNode(TRANSPORT_RACKET_NODE_TYPE_HUB, nullptr);
      if (hub == nullptr) return;
      // The same pattern one level up: the next hidden warehouse of the hub, or the hub itself
      // once none is left.
      for (unsigned int i = 0; i < hub->m_Connections.m_size; ++i) {
        TransportRacketNode* n = AsTransport(hub->m_Connections.m_arr[i].Get());
        if (n != nullptr && n->m_NodeType == TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE && !n->IsRevealed()) {
          n->Reveal(true);
          return;
        }
      }
      hub->Reveal(true);
      return;
    }
    case TRANSPORT_RACKET_NODE_TYPE_HUB: {
      if (const Racket* racket = GetRacket()) {
        // Uses the racket's list instead of the connections, so nodes not joined to the hub are
        // marked too, silently.
        for (unsigned int i = 0; i < racket->GetNumNodes(); ++i) racket->GetNode(i)->m_Flags |= kFlagRevealed;
      }
      return;
    }
    default: return;
  }
}

// With useFamily, the given family is used, or the one from the spawn data if it is
// FAMILY_TYPE_NONE. Without it, family is ignored and the present owner counts. The result is
// always true, and callers here do not read it.
bool TransportRacketNode::ChoiceFor(bool useFamily, FamilyType family, ListChoiceInfo& info) const {
  if (useFamily) {
    info.m_Family = family != FAMILY_TYPE_NONE ? family : m_PXDRacketFamily;
  } else {
    info.m_Family = GetControllingFamily();
  }
  info.m_GuidBuilding = m_GuidBuilding;
  return true;
}

// The list belongs to the racket and the choice data to the node. Null when the node has no
// racket, or one that is not a transport racket.
const Common::guid128_t* TransportRacketNode::GetTruckDriverSpawnGuid(bool useFamily, FamilyType family) const {
  const auto* racket = Framework::_QueryInterface<TransportRacket>(GetRacket(), TransportRacket::kClassId);
  if (racket == nullptr) return nullptr;
  ListChoiceInfo info;
  ChoiceFor(useFamily, family, info);
  return racket->GetTruckDriverSpawnGuid(info);
}

const Common::guid128_t* TransportRacketNode::GetTruckThugSpawnGuid(bool useFamily, FamilyType family) const {
  const auto* racket = Framework::_QueryInterface<TransportRacket>(GetRacket(), TransportRacket::kClassId);
  if (racket == nullptr) return nullptr;
  ListChoiceInfo info;
  ChoiceFor(useFamily, family, info);
  return racket->GetTruckThugSpawnGuid(info);
}

// Replaces the racket's name with a key made from the contraband number: liquor, 3, hashes
// "transport_racket_contraband_3". The prefix has 28 characters, so any int fits in the 48 bytes.
std::uint32_t TransportRacketNode::GetLocalizedContrabandType() const {
  char text[48];
  std::snprintf(text, sizeof text, "%s%d", "transport_racket_contraband_", static_cast<int>(m_RacketType));
  return Common::HashString_SDBM(text);
}

// ---- links ----------------------------------------------------------------

RacketNodeLink::RacketNodeLink(const PXD::CAttributePacket& packet) : Base(packet) {
  m_postSpawnLinked = LinkMsgOnce(PostSpawnMsgId());
}

RacketNodeLink::~RacketNodeLink() {
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnMsgId());
}

// The two link classes use the same command numbers under different class ids, so each passes its
// own section.
void RacketNodeLink::ReadNodes(const PXD::CAttributePacket& packet, std::uint32_t sectionId) {
  for (PXD::CAttributeCommandIterator it(packet, sectionId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) m_GuidSrcNode = it->GetAs_PXDGUID();
    if (it->GetCommandId() == 1) m_GuidDstNode = it->GetAs_PXDGUID();
  }
}

// Both ends are looked up only now, when the spawn data has been read. If either is missing
// nothing is joined, and there is no second try because the message is unlinked either way. The
// nodes need not have joined their racket yet.
void RacketNodeLink::HandleEvents(PXD::CMsg& msg) {
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnMsgId())) {
    auto* a = Framework::_QueryInterface<RacketNode>(FindBase(m_GuidSrcNode), RacketNode::kClassId);
    auto* b = Framework::_QueryInterface<RacketNode>(FindBase(m_GuidDstNode), RacketNode::kClassId);
    if (a != nullptr && b != nullptr) {
      a->AddConnection(*b);
      b->AddConnection(*a);
    }
    UnLinkMsg(PostSpawnMsgId());
    m_postSpawnLinked = false;
    return;
  }
  Base::HandleEvents(msg);
}

PXD::CAttributeHandler* NetworkRacketNodeLink::MakeNew(const PXD::CAttributePacket& packet) {
  return new NetworkRacketNodeLink(packet);
}

void NetworkRacketNodeLink::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadNodes(packet, kClassId);
}

// The id is static and shared by all transport links, so each registration here needs its
// counterpart in the destructor.
TransportRacketNodeLink::TransportRacketNodeLink(const PXD::CAttributePacket& packet) : RacketNodeLink(packet) {
  PXD::CEventHandler::RegisterMsg(iMsgDoTransportNodeDelivery, "iMsgDoTransportNodeDelivery");
}

TransportRacketNodeLink::~TransportRacketNodeLink() { PXD::CEventHandler::UnRegisterMsg(iMsgDoTransportNodeDelivery); }

PXD::CAttributeHandler* TransportRacketNodeLink::MakeNew(const PXD::CAttributePacket& packet) {
  return new TransportRacketNodeLink(packet);
}

void TransportRacketNodeLink::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadNodes(packet, kClassId);
}

}  // namespace TULM::Modules

/*
 * Opens or closes one navigation graph node, or one of its connections, and writes the first
 * values back on destruction. Attributes give the configuration and the two messages; the
 * post-spawn message applies the configured state, and later messages change it through
 * SetNodeState. Both go through SetupGraphNode, which finds the node, saves the original bits once
 * and then writes. m_flags carries configuration, progress and saved values together, so the three
 * groups of bits must stay apart.
 */
#include "modules/traffic/node_controller.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/node_finder_visitor.h"
#include "modules/weapons/collide_utils.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;
using Graph = Framework::Navigation::Graph;

// Records a found value in bit `to` of the flag word.
void SaveBit(std::uint32_t& flags, std::uint32_t to, bool value) { flags = value ? (flags | to) : (flags & ~to); }

template <typename T>
T WithBit(T word, T bit, bool on) {
  // The bit operations promote a 16-bit word to int, so the result is cast back to the word's own
  // type.
  return static_cast<T>(on ? (word | bit) : (word & ~bit));
}

}  // namespace

NodeController::NodeController(const PXD::CAttributePacket& packet) : Entity(packet, 0x4000) {
  FM::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

NodeController::~NodeController() {
  // The restore has to run before the node handle is cleared, since it writes through that handle.
  SetupGraphNode(true);
  FM::ReleaseLinkedId(*this, m_EnableNodeMessage);
  FM::ReleaseLinkedId(*this, m_DisableNodeMessage);
  FM::ReleaseLinkedId(*this, m_postSpawn);
  m_nodeHandle.Clear();
}

PXD::CAttributeHandler* NodeController::MakeNew(const PXD::CAttributePacket& packet) {
  return new NodeController(packet);
}

void NodeController::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      // Masking both sides keeps the found and saved bits when attributes are handled again, and
      // drops such bits from the packet.
      case kCmdFlags: m_flags = (m_flags & ~kConfigurationFlags) | (it->GetAs_u32() & kConfigurationFlags); break;
      case kCmdEnableNodeMessage: FM::RelinkMsg(*this, m_EnableNodeMessage, it->GetAs_char_ptr()); break;
      case kCmdDisableNodeMessage: FM::RelinkMsg(*this, m_DisableNodeMessage, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

bool NodeController::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void NodeController::HandleEvents(PXD::CMsg& msg) {
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    PostSpawnInitialize();
  } else if (!m_EnableNodeMessage.IsNull() && msg.IsMsg(m_EnableNodeMessage)) {
    SetNodeState(true);
  } else if (!m_DisableNodeMessage.IsNull() && msg.IsMsg(m_DisableNodeMessage)) {
    SetNodeState(false);
  }
  Entity::HandleEvents(msg);
}

void NodeController::PostSpawnInitialize() {
  // This writes the configured state even when it is open: a node that is closed in the graph data
  // gets its closed bit cleared, and the old value is saved for the destructor.
  SetupGraphNode(false);
  FM::ReleaseLinkedId(*this, m_postSpawn);
}

void NodeController::SetNodeState(bool enable) {
  m_flags = enable ? (m_flags & ~kFlagClosed) : (m_flags | kFlagClosed);
  SetupGraphNode(false);
  const ZwV3d pos = GetPosition();
  const char* what = (m_flags & kFlagConnection) != 0 ? "connection" : "node";
  TrafficManager::ReportChannel().Print("NodeController %08X: %s at (%.1f, %.1f, %.1f) %s%s\n", GetInstanceId().m_data[3],
                                        what, static_cast<double>(pos.x), static_cast<double>(pos.y),
                                        static_cast<double>(pos.z), enable ? "opened" : "closed",
                                        (m_flags & kFlagFound) != 0 ? "" : " (no graph node there)");
}

void NodeController::SetupGraphNode(bool restore) {
  // Without a saved value there is nothing to put back, so a controller that wrote nothing leaves
  // the graph alone.
  if (restore && (m_flags & kFlagSaved) == 0) return;
  const ZwV3d pos = GetPosition();
  // The found bit is set only after the handle resolves, so a failed search is repeated at the
  // next call and a successful one is not.
  if ((m_flags & kFlagFound) == 0) {
    NodeFinderVisitor finder(pos, kSearchRadius);
    Graph::VisitNearestNodesForAllGraphs(pos, finder, kSearchRadius * kSearchRadius);
    m_nodeHandle = finder.m_nodeHandle;
    const Graph* graph = nullptr;
    const Graph::Node* node = nullptr;
    if (m_nodeHandle.Dereference(graph, node) && node != nullptr) {
      if ((m_flags & kFlagConnection) != 0) {
        float best = 0.0f;
        m_whichConnection = 0;
        const ZwV3d from = graph->GetNodePos(*node);
        // Picks the connection whose line from the node passes closest to the controller. The
        // first one seeds the minimum and a tie keeps the lower index. A node without connections
        // leaves index 0, which the bound check before the write rejects.
        for (unsigned i = 0; i < node->m_nConnection; ++i) {
          const ZwV3d to = graph->GetNodePos(graph->GetConnectionDestination(graph->GetNodeConnection(*node, i)));
          const float d = CollideUtils::MinDistPointToLineSq(pos, from, to, nullptr, true);
          if (i == 0 || d < best) {
            best = d;
            m_whichConnection = i;
          }
        }
      }
      m_flags |= kFlagFound;
    }
  }
  const Graph* graph = nullptr;
  const Graph::Node* node = nullptr;
  if ((m_flags & kFlagFound) == 0 || !m_nodeHandle.Dereference(graph, node) || node == nullptr) return;

  // Originals are recorded on the first write alone. A second recording would take the
  // controller's own value for the original: after closing an open node it would save "closed",
  // and the destructor would leave the node closed.
  const bool save = (m_flags & kFlagSaved) == 0;
  const bool closed = (m_flags & kFlagClosed) != 0;
  // The value for a flag: the one saved with restore, else the state.
  auto value = [&](std::uint32_t savedBit) { return restore ? (m_flags & savedBit) != 0 : closed; };

  if ((m_flags & kFlagConnection) != 0) {
    if (m_whichConnection < node->m_nConnection) {
      const Graph::Connection& c = graph->GetNodeConnection(*node, m_whichConnection);
      if ((m_flags & kFlagSpawnProperty) != 0) {
        Graph::Property p;
        unsigned word = 0;
        if (graph->GetPropertyByInstanceIndex(c.m_iPropertyInstance, kConnectionNoSpawnProperty, p) &&
            p.GetUInt32(word)) {
          // The save must come before the word is changed, and the changed word reaches the graph
          // only through SetUInt32.
          if (save) SaveBit(m_flags, kSavedSpawnBit, (word & 0x1u) != 0);
          word = WithBit(word, 0x1u, value(kSavedSpawnBit));
          p.SetUInt32(word);
        }
      } else {
        const std::uint16_t f = graph->GetConnectionFlags(c);
        if (save) SaveBit(m_flags, kSavedGraphFlag, (f & kConnectionClosed) != 0);
        graph->SetConnectionFlags(c, WithBit(f, kConnectionClosed, value(kSavedGraphFlag)));
      }
    }
  } else {
    // The two flags choose the target on a node: neither writes the node's closed flag,
    // kFlagSpawnProperty alone writes the spawn property, and kFlagSpawnAndNode writes both.
    const bool spawn = (m_flags & (kFlagSpawnProperty | kFlagSpawnAndNode)) != 0;
    if (spawn) {
      Graph::Property p;
      unsigned word = 0;
      if (graph->GetPropertyByInstanceIndex(node->m_iPropertyInstance, kNodeSpawnFlagsProperty, p) &&
          p.GetUInt32(word)) {
        // Bit 0x8 is saved and written under the same condition, so a restore does not touch it
        // for a controller that never controlled it.
        if ((m_flags & kFlagNotCandidate) != 0) {
          if (save) SaveBit(m_flags, kSavedNotCandidate, (word & 0x8u) != 0);
          word = WithBit(word, 0x8u, value(kSavedNotCandidate));
        }
        if (save) SaveBit(m_flags, kSavedSpawnBit, (word & 0x2u) != 0);
        word = WithBit(word, 0x2u, value(kSavedSpawnBit));
        p.SetUInt32(word);
      }
    }
    if ((m_flags & kFlagSpawnProperty) == 0 || (m_flags & kFlagSpawnAndNode) != 0) {
      const std::uint16_t f = graph->GetNodeFlags(*node);
      if (save) SaveBit(m_flags, kSavedGraphFlag, (f & kNodeClosed) != 0);
      graph->SetNodeFlags(*node, WithBit(f, kNodeClosed, value(kSavedGraphFlag)));
    }
  }
  m_flags |= kFlagSaved;
}

}  // namespace TULM::Modules

/*
 * Keeps the places NPCs can flee to and picks one for an NPC on request. A node reads its settings
 * from attribute packets, enters the manager's list on the post-spawn message and leaves it in its
 * destructor; the list holds plain pointers and does not own the nodes. Both searches walk the
 * whole list unless a very close node ends them early, filtering by availability, chance, distance
 * and direction. They can also release the node the NPC holds, which spends one of its uses.
 */
#include "modules/cover/flee_hint_node.h"

#include <cfloat>
#include <cmath>

#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "modules/destructible/destructible.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kSystemCommandsSection = 0xB390B11A;
// Cosine of about 50 degrees. A node is rejected when its direction from the NPC lies within that
// angle of the direction to the threat: 45 degrees gives 0.71 and fails, 60 degrees gives 0.5 and
// passes.
constexpr float kAwayCos = 0.64f;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Unit(ZwV3d v) {
  const float len = std::sqrt(Dot(v, v));
  // Written so that a NaN length also gives the zero vector. Its dot product with a finite
  // direction is 0, which passes the kAwayCos tests.
  if (!(len > 1e-6f)) return ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{v.x / len, v.y / len, v.z / len};
}

Framework::Entity* LocalPlayerEntity() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* base = players != nullptr ? players->GetPlayer(0) : nullptr;
  void* entity = nullptr;
  if (base == nullptr || !base->QueryInterface(Framework::Entity::kClassId, entity)) return nullptr;
  return static_cast<Framework::Entity*>(entity);
}

}  // namespace

// ---- nodes -------------------------------------------------------------------

FleeHintNode::FleeHintNode(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(m_postSpawn, "iMsgPostSpawnInitialize");
  LinkMsg(m_postSpawn);
}

FleeHintNode::~FleeHintNode() {
  // Leaves the list first, so no search can meet a pointer to a dead node. A node that never got
  // its post-spawn message is simply not found there.
  if (FleeHintNodeManager* manager = FleeHintNodeManager::GetSingletonPtr()) manager->UnRegisterNode(this);
  UnLinkMsg(m_postSpawn);
  PXD::CEventHandler::UnRegisterMsg(m_postSpawn);
  m_pDestructible = nullptr;
  m_pNPC = nullptr;
}

bool FleeHintNode::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

void FleeHintNode::SetMatrix(const ZwMatrix& m) {
  m_pos = m.pos;
  m_fwd = Unit(m.at);
}

void FleeHintNode::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsSection); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 1) continue;
    ZwMatrix m;
    it->GetCommandData(m);
    SetMatrix(m);
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const PXD::CAttributeCommand& c = *it;
    switch (c.GetCommandId()) {
      case 0: m_nodeAction = c.GetAs_u32(); break;
      case 1: m_pedGraph = c.GetAs_PXDGUID(); break;
      case 2: m_DestructibleGUID = c.GetAs_PXDGUID(); break;
      case 3: {
        const float d = c.GetAs_f32();
        // Stored squared so that searches can compare it with squared lengths and need no root: 15
        // becomes 225.
        m_useDistanceSquared = d * d;
        break;
      }
      // The packet gives a percentage: 25 becomes 0.25.
      case 4: m_useProbability = c.GetAs_f32() / 100.0f; break;
      // Only the low 8 bits are kept, so 256 becomes 0 and makes the node unavailable.
      case 5: m_numAllowedUses = static_cast<std::uint8_t>(c.GetAs_u32() & 0xFF); break;
      case 7:
        if (const char* s = c.GetAs_char_ptr(); s[0] != '\0') m_pAnimationString1 = static_cast<std::int32_t>(Common::HashString_SDBM(s));
        break;
      case 8: m_numAnimRuns1 = c.GetAs_s32(); break;
      case 9:
        if (const char* s = c.GetAs_char_ptr(); s[0] != '\0') m_pAnimationString2 = static_cast<std::int32_t>(Common::HashString_SDBM(s));
        break;
      case 10: m_numAnimRuns2 = c.GetAs_s32(); break;
      default: break;
    }
  }
}

void FleeHintNode::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!msg.IsMsg(m_postSpawn)) return;
  if (FleeHintNodeManager* manager = FleeHintNodeManager::GetSingletonPtr()) manager->RegisterNode(this);
  // The destructible is looked up by id only when none is bound yet and the packet named one.
  if (m_pDestructible.Get() == nullptr && !m_DestructibleGUID.IsClear()) {
    if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
      if (Framework::Base* base = sim->FindBase(m_DestructibleGUID))
        m_pDestructible = Framework::_QueryInterface<Destructible>(base, Destructible::kClassId);
    }
  }
  // Unlinked after the first delivery so that the node is registered once; RegisterNode itself
  // does not look for duplicates.
  UnLinkMsg(m_postSpawn);
}

bool FleeHintNode::IsAvailable(const NPC* npc) const {
  // A node without uses left is refused even to the NPC that holds it.
  if (m_numAllowedUses == 0) return false;
  const NPC* holder = m_pNPC.Get();
  return holder == nullptr || holder == npc;
}

std::int32_t FleeHintNode::GetAnimationName(int loopIndex) const {
  const int cycle = m_numAnimRuns1 + m_numAnimRuns2;
  if (cycle <= 0) return m_pAnimationString2;
  // Brings negative indices into the cycle too. With 2 runs of the first animation and 1 of the
  // second, indices 0 and 1 give the first, 2 the second, 3 the first again, and -1 the second.
  const int at = ((loopIndex % cycle) + cycle) % cycle;
  return at < m_numAnimRuns1 ? m_pAnimationString1 : m_pAnimationString2;
}

// ---- the manager ---------------------------------------------------------------

FleeHintNodeManager::FleeHintNodeManager(unsigned int initialCapacity, KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator), m_pFleeHintNodes(initialCapacity, allocator, KZ::TagValuePair()) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

FleeHintNodeManager::~FleeHintNodeManager() {
  // Emptied while the allocator reference taken in the constructor is still held.
  m_pFleeHintNodes.Clear();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void FleeHintNodeManager::RegisterNode(FleeHintNode* node) { m_pFleeHintNodes.Add(node); }

void FleeHintNodeManager::UnRegisterNode(FleeHintNode* node) {
  if (node == nullptr) return;
  const int index = FindNodeIndex(node);
  if (index >= 0) m_pFleeHintNodes.Delete(static_cast<std::uint32_t>(index));
}

int FleeHintNodeManager::FindNodeIndex(const FleeHintNode* node) const {
  for (std::uint32_t i = 0; i < m_pFleeHintNodes.Size(); ++i)
    if (m_pFleeHintNodes[i] == node) return static_cast<int>(i);
  return -1;
}

bool FleeHintNodeManager::Release(FleeHintNode* node, const NPC* npc, bool release) {
  if (!release || npc == nullptr || node->m_pNPC.Get() != npc) return false;
  node->m_pNPC = nullptr;
  // Callers check IsAvailable first, which guarantees at least one use here; from 0 the unsigned
  // count would wrap to 255.
  --node->m_numAllowedUses;
  return true;
}

bool FleeHintNodeManager::PassesProbability(const FleeHintNode* node) {
  const float r = static_cast<float>(PXD::RuntimeRand()) / 32767.0f;
  // Every call draws anew, so a node refused in one search may pass in the next.
  return r < node->m_useProbability;
}

FleeHintNode* FleeHintNodeManager::GetNearestAvailableFleeNode(NPC* npc, bool release) {
  if (npc == nullptr) return nullptr;
  Framework::Entity* player = LocalPlayerEntity();
  if (player == nullptr) return nullptr;
  NPCDecisionMaking::EntityOrInterestingObject& target = npc->m_decisionMaking.m_EOITarget;
  if (!target.HasValidPosition()) return nullptr;
  const ZwV3d at = npc->GetPosition();
  const ZwV3d dirPlayer = Unit(Sub(player->GetPosition(), at));
  const ZwV3d dirTarget = Unit(Sub(target.GetPositionNoUpdate(), at));
  const bool targetIsPlayer = target.m_pentity.Get() == player;
  float best = FLT_MAX;
  FleeHintNode* result = nullptr;
  for (std::uint32_t i = 0; i < m_pFleeHintNodes.Size(); ++i) {
    FleeHintNode* node = m_pFleeHintNodes[i];
    if (node == nullptr || !node->IsAvailable(npc)) continue;
    // Must precede the distance test: an NPC standing on the node it has just released would
    // otherwise be handed it straight back.
    if (Release(node, npc, release)) continue;
    const ZwV3d v = Sub(node->m_pos, at);
    const float dSq = Dot(v, v);
    // Within 1 unit the node wins at once, without the height, chance, use distance and direction
    // tests.
    if (dSq < 1.0f) return node;
    if (!(std::fabs(at.y - node->m_pos.y) < 2.0f)) continue;
    if (!PassesProbability(node)) continue;
    if (!(dSq < node->m_useDistanceSquared && dSq < best)) continue;
    const ZwV3d dirNode = Unit(v);
    if (!(Dot(dirPlayer, dirNode) < kAwayCos)) continue;
    // Skipped when the target is the player, whose direction the line before has tested.
    if (!targetIsPlayer && !(Dot(dirTarget, dirNode) < kAwayCos)) continue;
    result = node;
    best = dSq;
  }
  return result;
}

FleeHintNode* FleeHintNodeManager::GetNearestAvailableFleeNodeOutsideOfRangeSqred(NPC* npc, bool release,
                                                                                   const ZwV3d& threat, float minDistSq,
                                                                                   float maxDistSq) {
  if (npc == nullptr) return nullptr;
  const ZwV3d at = npc->GetPosition();
  const ZwV3d dirThreat = Unit(Sub(threat, at));
  float best = FLT_MAX;
  FleeHintNode* result = nullptr;
  for (std::uint32_t i = 0; i < m_pFleeHintNodes.Size(); ++i) {
    FleeHintNode* node = m_pFleeHintNodes[i];
    if (node == nullptr || !node->IsAvailable(npc)) continue;
    if (Release(node, npc, release)) continue;
    const ZwV3d t = Sub(node->m_pos, threat);
    const float tSq = Dot(t, t);
    // Both bounds are squared and inclusive, measured from the threat and not from the NPC. With
    // 25 and 400, a node 6 units from the threat passes and one 4 units away fails.
    if (tSq > maxDistSq || tSq < minDistSq) continue;
    if (!PassesProbability(node)) continue;
    const ZwV3d v = Sub(node->m_pos, at);
    const float vSq = Dot(v, v);
    if (vSq > node->m_useDistanceSquared || vSq > best) continue;
    if (!(Dot(Unit(v), dirThreat) < kAwayCos)) continue;
    result = node;
    best = vSq;
    // Under 2 units from the NPC is close enough to stop, so a nearer node later in the list is
    // not considered.
    if (vSq < 4.0f) return result;
  }
  return result;
}

}  // namespace TULM::Modules

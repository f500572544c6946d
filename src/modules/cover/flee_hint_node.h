#pragma once
// Flee hint nodes: places a fleeing NPC can run to and do something (hide
// behind a prop), each with a chance of being offered, a distance within
// which it is offered and a number of uses. Every placed node registers
// itself with the manager, a flat list, which finds the nearest acceptable
// node away from the player and the NPC's fear target, or within a distance
// band from a threat. The NPC flee behaviour claims the node. Main thread
// only.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/managed_array.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class Destructible;
class NPC;

class FleeHintNode : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("FleeHintNode");

  explicit FleeHintNode(const PXD::CAttributePacket& packet);
  ~FleeHintNode() override;
  FleeHintNode(const FleeHintNode&) = delete;
  FleeHintNode& operator=(const FleeHintNode&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new FleeHintNode(packet); }

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Uses left, and free or held by this NPC.
  bool IsAvailable(const NPC* npc) const;
  // A loops of the first animation, then B of the second.
  std::int32_t GetAnimationName(int loopIndex) const;
  void SetMatrix(const ZwMatrix& m);

  Common::guid128_t m_DestructibleGUID{0, 0, 0, 0};
  SafePtr<Destructible> m_pDestructible;
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  ZwV3d m_fwd{0.0f, 0.0f, 0.0f};
  Common::guid128_t m_pedGraph{0, 0, 0, 0};
  std::uint32_t m_nodeAction = 0;
  SafePtr<NPC> m_pNPC;
  float m_useProbability = 1.0f;
  float m_useDistanceSquared = 20.25f;
  std::uint8_t m_numAllowedUses = 1;
  std::int32_t m_pAnimationString1 = 0;
  std::int32_t m_pAnimationString2 = 0;
  std::int32_t m_numAnimRuns1 = 0;
  std::int32_t m_numAnimRuns2 = 0;

 private:
  PXD::CEventId m_postSpawn;
};

class FleeHintNodeManager : public Singleton<FleeHintNodeManager>, public PXD::CEventHandler {
 public:
  FleeHintNodeManager(unsigned int initialCapacity, KZ::Allocator::IAllocator* allocator);
  ~FleeHintNodeManager() override;
  void HandleEvents(PXD::CMsg&) override {}

  void RegisterNode(FleeHintNode* node);
  void UnRegisterNode(FleeHintNode* node);
  int FindNodeIndex(const FleeHintNode* node) const;
  std::uint32_t GetNumNodes() const { return m_pFleeHintNodes.Size(); }

  FleeHintNode* GetNearestAvailableFleeNode(NPC* npc, bool release);
  FleeHintNode* GetNearestAvailableFleeNodeOutsideOfRangeSqred(NPC* npc, bool release, const ZwV3d& threat,
                                                              float minDistSq, float maxDistSq);

  FleeHintNode* m_pHeadNode = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator;
  ManagedArray<FleeHintNode*> m_pFleeHintNodes;

 private:
  // The release step of both searches: true when the node was let go.
  static bool Release(FleeHintNode* node, const NPC* npc, bool release);
  // One draw of the framework's 15-bit generator against the node's chance.
  static bool PassesProbability(const FleeHintNode* node);
};

}  // namespace TULM::Modules

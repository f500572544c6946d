#pragma once
// Every cover node of the loaded world in a 32 x 32 grid of 8-unit cells
// that repeats every 256 units, and the NPCs' questions over it: the best
// valid node against the current enemy, the nearest free node, the nearest
// free node away from a threat and the stored node with a given id. Cover
// tables ("COVERNODETABLE" v2) load per stream; their batches are switched
// on and off by named level messages. Main thread only.
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/resource_handler.h"
#include "modules/cover/cover_hint_node.h"

namespace TULM::Modules {

class NPC;
class CombatKnowledge;
class CombatControl;

// The 29 cell offsets a search visits, nearest first.
struct CoverNodeIndexSequence {
  static constexpr int kCount = 29;
  std::int8_t dx[kCount];
  std::int8_t dz[kCount];
};

class CoverHintNodeValidateInfo {
 public:
  CoverHintNodeValidateInfo(ZwV3d& crowdDir, ZwV3d& userPos, ZwV3d& targetPos, ZwV3d& toEnemy)
      : m_vCrowdDir(crowdDir), m_vUserPos(userPos), m_vTargetPos(targetPos), m_vToEnemy(toEnemy) {}

  bool bTethered = false;
  ZwV3d& m_vCrowdDir;
  ZwV3d& m_vUserPos;
  ZwV3d& m_vTargetPos;
  ZwV3d& m_vToEnemy;
  CoverHintNode* pBadNode = nullptr;
  CombatKnowledge* pKnowledge = nullptr;
  CombatControl* pControl = nullptr;
  NPC* pUser = nullptr;
  unsigned int* excludeList = nullptr;
  std::int32_t numExcluded = 0;
  std::int32_t coverType = 0;
  float fMaxDistSq = 0.0f;
  float fMinDistSq = 0.0f;
  float toEnemyDist = 0.0f;
  float fBestScore = 0.0f;
  float desired_distance = 0.0f;
};

// A stored table's batch: its nodes, the name that toggles it and its
// links in the target-name and stream lists.
struct CoverHintNodeBatch {
  CoverHintNodeBatch* m_pNext = nullptr;
  CoverHintNodeBatch* m_pPrev = nullptr;
  std::uint32_t m_nNodesInBatch = 0;
  std::uint32_t m_targetName = 0;
  std::uint32_t m_streamGUID = 0;
  CoverHintNodeBatch* m_pStreamNext = nullptr;
  CoverHintNodeBatch* m_pStreamPrev = nullptr;
  CoverHintNode* m_pNodes = nullptr;
};

// What one loaded table keeps: the parsed batches and nodes.
struct CoverNodeTable {
  std::uint32_t m_version = 0;
  std::uint32_t m_key = 0;
  std::uint32_t m_numBatches = 0;
  CoverHintNodeBatch* m_pBatches = nullptr;
  std::uint32_t m_numNodes = 0;
  CoverHintNode* m_pNodes = nullptr;
};

class CoverHintNodeManager : public Singleton<CoverHintNodeManager>,
                             public PXD::CEventHandler,
                             public PXD::CResourceHandler {
 public:
  static constexpr int kGridSize = 32;
  static constexpr int kCells = kGridSize * kGridSize;
  static constexpr std::uint32_t kHashBuckets = 40;
  static constexpr std::uint32_t kTableVersion = 2;
  static constexpr std::size_t kTableHeaderSize = 12;
  static constexpr std::size_t kBatchHeaderSize = 28;
  static constexpr std::size_t kNodeRecordSize = 136;
  static constexpr float kEarlyOutScore = 128.0f;

  struct CellList {
    CoverHintNode* head = nullptr;
    CoverHintNode* tail = nullptr;
  };
  struct CoverNodeTargetName {
    PXD::CEventId m_eventID;
    std::uint32_t m_hash = 0;
    CoverHintNodeBatch* m_head = nullptr;  // m_coverNodeBatchList
    CoverHintNodeBatch* m_tail = nullptr;
    CoverNodeTargetName* m_pHashNext = nullptr;
  };
  struct CoverNodeStreamEntry {
    std::uint32_t m_streamGUID = 0;
    CoverHintNodeBatch* m_pHead = nullptr;
    CoverNodeStreamEntry* m_pHashNext = nullptr;
  };

  CoverHintNodeManager();
  ~CoverHintNodeManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // A table of `size` bytes under the resource id `id`: parsed, bound and
  // its nodes registered. Null, with a message, when its counts do not fit
  // its size; a version other than 2 gives a table without nodes.
  CoverNodeTable* LoadTable(const void* data, std::size_t size, const TULM::Common::guid128_t& id);
  // Whether the counts of a table fit its size (12 + the sum of 28 + 136 n);
  // the reason in `error` otherwise. Tables of other versions pass.
  static bool ValidateTable(const void* data, std::size_t size, char* error, std::size_t errorSize);
  void UnloadTable(CoverNodeTable* table);

  void RegisterNode(CoverHintNode* node);
  void UnRegisterNode(CoverHintNode* node);
  static bool IsNodeRegistered(const CoverHintNode& node) { return node.IsRegistered(); }
  // Cell of a position (x and z; NaN and huge values are clamped first).
  static int GetCoverNodeIndex(float x, float z);
  static int GetNeighbourIndex(int index, int dx, int dz);
  static const CoverNodeIndexSequence& GetSearchOrder();

  CoverHintNode* GetNearestValidCoverNode(NPC* user, CombatKnowledge* knowledge, float maxDistSq, float minDistSq,
                                          const ZwV3d* ignored, int coverTypeMask);
  bool ValidateNode(CoverHintNode* node, CoverHintNodeValidateInfo& info, float& score, unsigned int& unused);
  bool IsCoverBlocked(CoverHintNode* node, unsigned int* excludeIds, int numExclude);
  CoverHintNode* GetApproximateNearestUnusedCoverNode(const ZwV3d& pos);
  CoverHintNode* GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(const NPC* npc, const ZwV3d& threat,
                                                                         float minDistSq, float maxDistSq);
  CoverHintNode* FindCoverNodeByGUID(const TULM::Common::guid128_t& id);

  std::uint32_t GetNumRegistered() const { return m_coverHintNodes; }
  const CellList& GetCell(int index) const { return m_CoverHintNode[index]; }

  CellList m_CoverHintNode[kCells];
  std::uint32_t m_coverHintNodes = 0;
  CoverHintNode* m_pHeadNode = nullptr;
  CoverHintNode* m_pDebugNode = nullptr;

  static CoverNodeTargetName** s_targetNameHashTable;
  static CoverNodeStreamEntry** s_streamCoverNodeHashTable;

 private:
  CoverNodeTargetName* FindTargetName(std::uint32_t hash) const;
  CoverNodeStreamEntry* FindStream(std::uint32_t key) const;
  // The node's score when it passes; else a negative value.
  CoverHintNode* SearchCells(const ZwV3d& around, CoverHintNodeValidateInfo& info, CoverHintNode* best);
};

}  // namespace TULM::Modules

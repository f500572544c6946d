/*
 * Finds cover for NPCs and loads the nodes it chooses from. Nodes hang in intrusive lists, one per
 * cell of a horizontal grid that wraps around, and searches visit cells outward from a position,
 * scoring nodes so that the lowest score wins. LoadTable turns a big-endian image into one array
 * of batches and one of nodes, links each batch by target name and by stream key, and registers
 * its nodes in the grid. UnloadTable undoes those links before it frees the arrays. A target name
 * message reaches the nodes through the name's batch list.
 */
#include "modules/cover/cover_hint_node_manager.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/endian.h"
#include "foundation/rand_float.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/item/item.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// Both tables exist only between the manager's constructor and destructor. The find methods index
// them without a null test, so they need a live manager.
CoverHintNodeManager::CoverNodeTargetName** CoverHintNodeManager::s_targetNameHashTable = nullptr;
CoverHintNodeManager::CoverNodeStreamEntry** CoverHintNodeManager::s_streamCoverNodeHashTable = nullptr;

namespace {

constexpr float kCellShiftClamp = 2.0e9f;
constexpr float kBlockRadius = 0.4796f;
// Less the radius of 0.4796 this leaves 0.25, so the capsule's lowest point clears the node's
// position by the curb offset and low kerbs or floor bumps do not block it.
constexpr float kBlockBottom = 0.7296f;
constexpr unsigned int kBlockLayerMask = 0x00040936u;
constexpr unsigned int kMaterialMask = 0x80000000u;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
float DistSq(const ZwV3d& a, const ZwV3d& b) { return Dot(Sub(a, b), Sub(a, b)); }
bool Normalise(ZwV3d& v) {
  const float len = std::sqrt(Dot(v, v));
  if (!(len > 1e-6f)) {
    v = ZwV3d{0.0f, 0.0f, 0.0f};
    return false;
  }
  v = ZwV3d{v.x / len, v.y / len, v.z / len};
  return true;
}

CoverNodeIndexSequence BuildCNIndexList() {
  CoverNodeIndexSequence seq{};
  int n = 0;
  // Going through the squared distances in rising order sorts the offsets without a sort: first
  // (0,0), then the four direct neighbours, then the four diagonals. Within three cells 29 offsets
  // qualify; the count test keeps the writes inside the arrays.
  for (int r = 0; r <= 9; ++r)
    for (int dx = -3; dx <= 3; ++dx)
      for (int dz = -3; dz <= 3; ++dz)
        if (dx * dx + dz * dz == r && n < CoverNodeIndexSequence::kCount) {
          seq.dx[n] = static_cast<std::int8_t>(dx);
          seq.dz[n] = static_cast<std::int8_t>(dz);
          ++n;
        }
  return seq;
}

const CoverNodeIndexSequence g_searchOrder = BuildCNIndexList();

// The value truncated toward zero; NaN counts as 0 and huge values stop at
// the clamp, so no conversion is undefined.
int TruncateClamped(float v) {
  if (!(v == v)) return 0;
  if (v > kCellShiftClamp) v = kCellShiftClamp;
  if (v < -kCellShiftClamp) v = -kCellShiftClamp;
  return static_cast<int>(v);
}

std::uint32_t Be32(const unsigned char* p) { return KZ::Endian::big_get(p, 4); }
float BeF(const unsigned char* p) { return KZ::Endian::big_get_float(p); }
ZwV3d BeV3(const unsigned char* p) { return ZwV3d{BeF(p), BeF(p + 4), BeF(p + 8)}; }

}  // namespace

const CoverNodeIndexSequence& CoverHintNodeManager::GetSearchOrder() { return g_searchOrder; }

CoverHintNodeManager::CoverHintNodeManager() {
  AddHandledResourceType("COVERNODETABLE", 0, 2);
  // The trailing parentheses set every bucket to null, which the chain walks rely on to end.
  s_targetNameHashTable = new CoverNodeTargetName*[kHashBuckets]();
  s_streamCoverNodeHashTable = new CoverNodeStreamEntry*[kHashBuckets]();
}

// Frees the hash entries but not the batches or nodes they point to, which belong to their tables.
// Tables have to be unloaded earlier, since UnloadTable still looks into these hash tables. Each
// entry's message is unlinked and unregistered before the entry that holds its id is deleted.
CoverHintNodeManager::~CoverHintNodeManager() {
  for (std::uint32_t b = 0; b < kHashBuckets; ++b) {
    for (CoverNodeTargetName* e = s_targetNameHashTable[b]; e != nullptr;) {
      CoverNodeTargetName* next = e->m_pHashNext;
      UnLinkMsg(e->m_eventID);
      PXD::CEventHandler::UnRegisterMsg(e->m_eventID);
      delete e;
      e = next;
    }
    for (CoverNodeStreamEntry* e = s_streamCoverNodeHashTable[b]; e != nullptr;) {
      CoverNodeStreamEntry* next = e->m_pHashNext;
      delete e;
      e = next;
    }
  }
  delete[] s_targetNameHashTable;
  delete[] s_streamCoverNodeHashTable;
  s_targetNameHashTable = nullptr;
  s_streamCoverNodeHashTable = nullptr;
}

// Cells are 8 units wide and the mask wraps them, which needs kGridSize to be a power of two. An x
// of 20 falls in column 2 and an x of -9 in column kGridSize - 2. Places a whole grid width apart
// share a cell, so being in a cell does not prove that a node is near.
int CoverHintNodeManager::GetCoverNodeIndex(float x, float z) {
  const int column = (TruncateClamped(x) >> 3) & (kGridSize - 1);
  const int row = (TruncateClamped(z) >> 3) & (kGridSize - 1);
  return row * kGridSize + column;
}

// Row and column wrap separately: one step left of column 0 gives the last column of the same row,
// where plain index arithmetic would slip into the row before.
int CoverHintNodeManager::GetNeighbourIndex(int index, int dx, int dz) {
  const int row = index / kGridSize, column = index % kGridSize;
  return ((row + dz) & (kGridSize - 1)) * kGridSize + ((column + dx) & (kGridSize - 1));
}

// Pushes the node at the head of its cell's list; null and registered nodes are ignored, so a
// repeated call cannot link one twice. The cell follows from m_pos, which must therefore stay
// unchanged until UnRegisterNode.
void CoverHintNodeManager::RegisterNode(CoverHintNode* node) {
  if (node == nullptr || node->IsRegistered()) return;
  CellList& cell = m_CoverHintNode[GetCoverNodeIndex(node->m_pos.x, node->m_pos.z)];
  node->m_pPrev = nullptr;
  node->m_pNext = cell.head;
  if (cell.head != nullptr) cell.head->m_pPrev = node;
  else cell.tail = node;
  cell.head = node;
  node->SetRegistered();
  ++m_coverHintNodes;
}

void CoverHintNodeManager::UnRegisterNode(CoverHintNode* node) {
  if (node == nullptr || !node->IsRegistered()) return;
  // The cell is worked out again from the position, not remembered. It matters when the node is
  // first or last, because the head or tail of that cell is then rewritten.
  CellList& cell = m_CoverHintNode[GetCoverNodeIndex(node->m_pos.x, node->m_pos.z)];
  if (node->m_pPrev != nullptr) node->m_pPrev->m_pNext = node->m_pNext;
  else cell.head = node->m_pNext;
  if (node->m_pNext != nullptr) node->m_pNext->m_pPrev = node->m_pPrev;
  else cell.tail = node->m_pPrev;
  node->m_pNext = node->m_pPrev = nullptr;
  node->ClearRegistered();
  --m_coverHintNodes;
}

bool CoverHintNodeManager::IsCoverBlocked(CoverHintNode* node, unsigned int* excludeIds, int numExclude) {
  if (node == nullptr) return false;
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  if (world == nullptr) return false;
  // The top centre sits one radius below the raised cover height: 1.1 + 0.25 - 0.4796 = 0.8704 for
  // a crouch node and 1.8288 + 0.25 - 0.4796 = 1.5992 for the other types.
  const float top = node->GetCoverHeight() + CoverHintNode::CVRHINTNODE_CURBOFFSET - kBlockRadius;
  // Both live on the stack: their own first reference keeps them.
  hkCapsuleShape capsule(hkVector4(0.0f, kBlockBottom, 0.0f, 0.0f), hkVector4(0.0f, top, 0.0f, 0.0f), kBlockRadius);
  hkTransform at;
  at.setIdentity();
  at.getTranslation() = hkVector4(node->m_pos.x, node->m_pos.y, node->m_pos.z, 1.0f);
  const Havok::DetailedFilterInfo filter(kBlockLayerMask, kMaterialMask, excludeIds,
                                         numExclude > 0 ? static_cast<unsigned int>(numExclude) : 0u);
  hkSimpleShapePhantom probe(&capsule, at, Havok::CalcFilterInfo(filter));
  hkAllCdBodyPairCollector pairs;
  world->getPenetrations(probe.getCollidable(), *world->getCollisionInput(), pairs);
  return pairs.getNumHits() > 0;
}

// Runs the tests from cheap to costly, so that the physics query comes last and only for a node
// that would win. The score starts as the gap between the squared distance and the desired one
// times a random factor. It is handed out only on success; on false the caller's value is
// untouched.
bool CoverHintNodeManager::ValidateNode(CoverHintNode* node, CoverHintNodeValidateInfo& info, float& score,
                                        unsigned int&) {
  // 1. Kind, claim and activity.
  if (node == nullptr || (node->m_eCoverType & static_cast<std::uint32_t>(info.coverType)) == 0 ||
      !node->CanUse(info.pUser) || !node->IsActive())
    return false;
  // 2. Distance from the user.
  const ZwV3d d = Sub(node->m_pos, info.m_vUserPos);
  const float dSq = Dot(d, d);
  if (!(info.fMinDistSq <= dSq && dSq < info.fMaxDistSq)) return false;
  // 3. At least 3 units short of the enemy along the line to it.
  const float t = Dot(d, info.m_vToEnemy);
  // With the enemy 10 away, nodes more than 7 along the line to it are refused. The test for a
  // positive t keeps nodes behind the user when the enemy is nearer than 3, where the limit is
  // negative. Without a target the direction is zero, so t is 0 and this passes.
  if (t > 0.0f && t > info.toEnemyDist - 3.0f) return false;
  // 4 to 7. The score and its penalties.
  float s = std::fabs(dSq - info.desired_distance * RandFloat());
  float penalty = 0.0f;
  if (info.pKnowledge != nullptr && info.pKnowledge->TestSituationFlag(SIT_STRATEGIC_COVER)) {
    // Strategic cover also weighs how far the node's squared distance from the target is from the
    // desired value.
    s += std::fabs(DistSq(info.m_vTargetPos, node->m_pos) - info.desired_distance);
    ZwV3d n = d;
    Normalise(n);
    // A node straight along m_vCrowdDir lowers the score by 64, one the opposite way raises it by
    // 64, and one at right angles changes nothing.
    penalty += 64.0f * -Dot(n, info.m_vCrowdDir);
  }
  if (!node->OnCorrectSideOfWall(info.m_vTargetPos)) penalty += 128.0f;
  s += penalty;
  // The node that failed before is not barred, only made dear: with a desired distance of 0 it
  // costs as much as standing 16 units away, so it can still win when nothing better is left.
  if (node == info.pBadNode) s += 256.0f;
  // 8. It must beat the best so far.
  if (s >= info.fBestScore) return false;
  // 9 to 11. Cover against the enemy, the tether and room to stand.
  if (!node->IsValidCoverFrom(info.pKnowledge, info.pUser)) return false;
  if (info.bTethered && info.pControl != nullptr && !info.pControl->IsInGuardRange(node->m_pos)) return false;
  // The body query costs the most, so it follows the claim, range, score, cover and tether tests.
  if (IsCoverBlocked(node, info.excludeList, info.numExcluded)) return false;
  score = s;
  return true;
}

// Looks at cells up to three away, nearest first, and lets each accepted node lower
// info.fBestScore, which makes ValidateNode drop later ones sooner. The node passed in as best is
// returned when nothing beats it. Nodes from a distant place that share a wrapped cell are left to
// ValidateNode's distance test. A score under kEarlyOutScore ends the search at once.
CoverHintNode* CoverHintNodeManager::SearchCells(const ZwV3d& around, CoverHintNodeValidateInfo& info,
                                                 CoverHintNode* best) {
  const int centre = GetCoverNodeIndex(around.x, around.z);
  unsigned int unused = 0;
  for (int i = 0; i < CoverNodeIndexSequence::kCount; ++i) {
    const int cell = GetNeighbourIndex(centre, g_searchOrder.dx[i], g_searchOrder.dz[i]);
    for (CoverHintNode* node = m_CoverHintNode[cell].head; node != nullptr; node = node->m_pNext) {
      float score = 0.0f;
      if (!ValidateNode(node, info, score, unused)) continue;
      best = node;
      info.fBestScore = score;
      if (score < kEarlyOutScore) return best;
    }
  }
  return best;
}

CoverHintNode* CoverHintNodeManager::GetNearestValidCoverNode(NPC* user, CombatKnowledge* knowledge, float maxDistSq,
                                                              float minDistSq, const ZwV3d*, int coverTypeMask) {
  if (user == nullptr || knowledge == nullptr) return nullptr;
  // The user and its gun would otherwise count as bodies blocking the spot. The info keeps a
  // pointer to this local array, so it must not outlive the call.
  unsigned int exclude[2] = {user->GetUID(), 0};
  int numExcluded = 1;
  if (Gun* gun = user->GetActiveGun()) exclude[numExcluded++] = gun->GetUID();
  ZwV3d userPos = user->GetPosition();
  // Without a valid target position the user's own stands in, which makes the enemy direction and
  // distance zero and lets the enemy line test pass.
  ZwV3d targetPos = userPos;
  if (user->m_decisionMaking.m_EOITarget.HasValidPosition())
    targetPos = user->m_decisionMaking.m_EOITarget.GetPositionNoUpdate();
  ZwV3d toEnemy{0.0f, 0.0f, 0.0f};
  float toEnemyDist = 0.0f;
  if (knowledge->GetTargetEntity() != nullptr) {
    toEnemy = Sub(targetPos, userPos);
    toEnemyDist = std::sqrt(Dot(toEnemy, toEnemy));
    Normalise(toEnemy);
  }
  ZwV3d crowdDir = knowledge->m_vCrowdedDir;
  Normalise(crowdDir);
  CoverHintNodeValidateInfo info(crowdDir, userPos, targetPos, toEnemy);
  CombatControl& control = knowledge->GetCombatControl();
  info.bTethered = control.TestFlag(CombatControl::kGuardPointActive);
  info.pKnowledge = knowledge;
  info.pControl = &control;
  info.pUser = user;
  info.excludeList = exclude;
  info.numExcluded = numExcluded;
  info.coverType = coverTypeMask;
  info.fMaxDistSq = maxDistSq;
  info.fMinDistSq = minDistSq;
  info.toEnemyDist = toEnemyDist;
  // Compared with squared distances, so 144 means 12 units; when not fleeing, 0 makes the base
  // score the plain squared distance and favours the closest node.
  info.desired_distance = knowledge->TestSituationFlag(SIT_FLEE_ENEMY) ? 144.0f : 0.0f;
  // The largest float lets the first usable node through the score test.
  info.fBestScore = FLT_MAX;
  info.pBadNode = knowledge->m_pFailedCoverNode.Get();
  // The node the knowledge saw nearby is tried first.
  CoverHintNode* best = nullptr;
  if (CoverHintNode* nearby = knowledge->m_pNearbyCoverNode.Get()) {
    float score = 0.0f;
    unsigned int unused = 0;
    if (ValidateNode(nearby, info, score, unused)) {
      best = nearby;
      info.fBestScore = score;
      if (score < kEarlyOutScore) return best;
    }
  }
  return SearchCells(userPos, info, best);
}

// Returns the first free node less than 2 units above or below the position, in cell order and
// then list order. No horizontal distance is measured, so a closer node later in the same cell can
// be passed over. Null when no visited cell has one.
CoverHintNode* CoverHintNodeManager::GetApproximateNearestUnusedCoverNode(const ZwV3d& pos) {
  const int centre = GetCoverNodeIndex(pos.x, pos.z);
  for (int i = 0; i < CoverNodeIndexSequence::kCount; ++i) {
    const int cell = GetNeighbourIndex(centre, g_searchOrder.dx[i], g_searchOrder.dz[i]);
    for (CoverHintNode* node = m_CoverHintNode[cell].head; node != nullptr; node = node->m_pNext) {
      if ((node->m_statusFlags & CoverHintNode::kStatusInUse) != 0) continue;
      if (std::fabs(node->m_pos.y - pos.y) < 2.0f) return node;
    }
  }
  return nullptr;
}

// The limits apply to the distance from the threat, while the choice goes to the node closest to
// the NPC. Nodes in use are skipped, and null comes back for a null NPC or when nothing fits.
CoverHintNode* CoverHintNodeManager::GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(const NPC* npc,
                                                                                           const ZwV3d& threat,
                                                                                           float minDistSq,
                                                                                           float maxDistSq) {
  if (npc == nullptr) return nullptr;
  const ZwV3d at = npc->GetPosition();
  ZwV3d dirThreat = Sub(threat, at);
  Normalise(dirThreat);
  float best = FLT_MAX;
  CoverHintNode* result = nullptr;
  const int centre = GetCoverNodeIndex(at.x, at.z);
  for (int i = 0; i < CoverNodeIndexSequence::kCount; ++i) {
    const int cell = GetNeighbourIndex(centre, g_searchOrder.dx[i], g_searchOrder.dz[i]);
    for (CoverHintNode* node = m_CoverHintNode[cell].head; node != nullptr; node = node->m_pNext) {
      if ((node->m_statusFlags & CoverHintNode::kStatusInUse) != 0) continue;
      const float tSq = DistSq(threat, node->m_pos);
      if (tSq < minDistSq || tSq > maxDistSq) continue;
      ZwV3d v = Sub(node->m_pos, at);
      const float vSq = Dot(v, v);
      if (vSq > best) continue;
      Normalise(v);
      // A cosine of 0.64 is about 50 degrees, so nodes within that angle of the way to the threat
      // are skipped and the NPC is not sent towards it. A zero vector gives 0 and passes.
      if (!(Dot(v, dirThreat) < 0.64f)) continue;
      result = node;
      best = vSq;
      // Under 2 units from the NPC is close enough to stop looking.
      if (vSq < 4.0f) return result;
    }
  }
  return result;
}

CoverHintNodeManager::CoverNodeTargetName* CoverHintNodeManager::FindTargetName(std::uint32_t hash) const {
  for (CoverNodeTargetName* e = s_targetNameHashTable[hash % kHashBuckets]; e != nullptr; e = e->m_pHashNext)
    if (e->m_hash == hash) return e;
  return nullptr;
}

CoverHintNodeManager::CoverNodeStreamEntry* CoverHintNodeManager::FindStream(std::uint32_t key) const {
  for (CoverNodeStreamEntry* e = s_streamCoverNodeHashTable[key % kHashBuckets]; e != nullptr; e = e->m_pHashNext)
    if (e->m_streamGUID == key) return e;
  return nullptr;
}

CoverHintNode* CoverHintNodeManager::FindCoverNodeByGUID(const TULM::Common::guid128_t& id) {
  // LoadTable files batches under the first word of the table's id, so a node is found only when
  // its own id starts with that same word. The full id is then compared node by node through the
  // stream's batches.
  const CoverNodeStreamEntry* stream = FindStream(id.m_data[0]);
  if (stream == nullptr) return nullptr;
  for (CoverHintNodeBatch* b = stream->m_pHead; b != nullptr; b = b->m_pStreamNext)
    for (std::uint32_t i = 0; i < b->m_nNodesInBatch; ++i)
      if (b->m_pNodes[i].m_guid == id) return &b->m_pNodes[i];
  return nullptr;
}

void CoverHintNodeManager::HandleEvents(PXD::CMsg& msg) {
  for (std::uint32_t bucket = 0; bucket < kHashBuckets; ++bucket) {
    for (CoverNodeTargetName* e = s_targetNameHashTable[bucket]; e != nullptr; e = e->m_pHashNext) {
      if (!msg.IsMsg(e->m_eventID)) continue;
      // One entry serves every batch that shares the name, even from different tables, so the walk
      // can stop after the first match. The nodes only join or leave the grid here; the batch
      // chain itself stays as it is.
      for (CoverHintNodeBatch* b = e->m_head; b != nullptr; b = b->m_pNext)
        for (std::uint32_t i = 0; i < b->m_nNodesInBatch; ++i) b->m_pNodes[i].OnTargetNameMsg();
      return;
    }
  }
}

// Checks that the header and each batch with its nodes lie inside the image, which lets LoadTable
// read without bounds tests. The reason for a refusal goes to error when a buffer is given.
bool CoverHintNodeManager::ValidateTable(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto fail = [&](const char* fmt, auto... args) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, fmt, args...);
    return false;
  };
  if (bytes == nullptr || size < kTableHeaderSize) return fail("%zu bytes hold no header", size);
  // Another version is accepted unchecked, because LoadTable reads nothing past the version word
  // in that case and returns an empty table.
  if (Be32(bytes) != kTableVersion) return true;
  const std::uint32_t numBatches = Be32(bytes + 8);
  std::size_t offset = kTableHeaderSize;
  for (std::uint32_t b = 0; b < numBatches; ++b) {
    if (size - offset < kBatchHeaderSize) return fail("batch %u of %u lies past the %zu bytes", b, numBatches, size);
    const std::uint32_t n = Be32(bytes + offset + 8);
    offset += kBatchHeaderSize;
    // Dividing the remaining bytes avoids multiplying an unchecked count, which could wrap where
    // size_t has 32 bits. Since offset never passes size, the subtraction cannot go below zero.
    if (n > (size - offset) / kNodeRecordSize) return fail("batch %u's %u nodes lie past the %zu bytes", b, n, size);
    offset += static_cast<std::size_t>(n) * kNodeRecordSize;
  }
  return true;
}

// Goes over the image twice: first to count nodes so that batches and nodes each get a single
// array, then to fill and link them. The lists point into these arrays, so they must not move
// until UnloadTable. Returns null when the image is refused or the table's own memory runs out.
CoverNodeTable* CoverHintNodeManager::LoadTable(const void* data, std::size_t size, const TULM::Common::guid128_t& id) {
  char error[96] = "";
  if (!ValidateTable(data, size, error, sizeof error)) {
    ReportChannel().Print("COVERNODETABLE: refused: %s\n", error);
    return nullptr;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  auto* table = new (std::nothrow) CoverNodeTable;
  if (table == nullptr) return nullptr;
  table->m_version = Be32(bytes);
  table->m_key = id.m_data[0];
  if (table->m_version != kTableVersion) return table;  // bound, but adds nothing
  const std::uint32_t numBatches = Be32(bytes + 8);
  std::uint64_t numNodes = 0;
  for (std::size_t b = 0, offset = kTableHeaderSize; b < numBatches; ++b) {
    const std::uint32_t n = Be32(bytes + offset + 8);
    offset += kBatchHeaderSize + static_cast<std::size_t>(n) * kNodeRecordSize;
    numNodes += n;
  }
  table->m_numBatches = numBatches;
  table->m_numNodes = static_cast<std::uint32_t>(numNodes);
  table->m_pBatches = numBatches > 0 ? new (std::nothrow) CoverHintNodeBatch[numBatches] : nullptr;
  table->m_pNodes = numNodes > 0 ? new (std::nothrow) CoverHintNode[numNodes] : nullptr;
  // A null array is an error only when its count is above zero; an empty table rightly has none.
  // Deleting a null array does nothing, so both can be released here.
  if ((numBatches > 0 && table->m_pBatches == nullptr) || (numNodes > 0 && table->m_pNodes == nullptr)) {
    delete[] table->m_pBatches;
    delete[] table->m_pNodes;
    delete table;
    return nullptr;
  }
  std::size_t offset = kTableHeaderSize;
  // Hands out consecutive slices of the node array: batches of 3 and 2 nodes start at elements 0
  // and 3.
  CoverHintNode* nextNode = table->m_pNodes;
  for (std::uint32_t b = 0; b < numBatches; ++b) {
    const unsigned char* h = bytes + offset;
    CoverHintNodeBatch& batch = table->m_pBatches[b];
    batch.m_nNodesInBatch = Be32(h + 8);
    batch.m_targetName = Be32(h + 12);
    batch.m_streamGUID = table->m_key;  // the stream key overwrites the stored word
    batch.m_pNodes = nextNode;
    offset += kBatchHeaderSize;
    for (std::uint32_t i = 0; i < batch.m_nNodesInBatch; ++i, offset += kNodeRecordSize) {
      const unsigned char* r = bytes + offset;
      CoverHintNode& node = nextNode[i];
      node.m_guid = TULM::Common::guid128_t(Be32(r + 16), Be32(r + 20), Be32(r + 24), Be32(r + 28));
      // Axes, cosines and squared ranges are taken as stored, without the conversions that
      // SetMatrix and the setters make, so the data must already hold them in that form.
      node.m_right = BeV3(r + 32);
      node.m_up = BeV3(r + 44);
      node.m_at = BeV3(r + 56);
      node.m_pos = BeV3(r + 68);
      node.m_fCoverYawAngleCos = BeF(r + 80);
      node.m_fCoverPitchAngleCos = BeF(r + 84);
      node.m_fMinCoverDistSq = BeF(r + 88);
      node.m_fMaxCoverDistSq = BeF(r + 92);
      node.m_vExposePosition = BeV3(r + 104);
      node.m_vRightExposePosition = BeV3(r + 116);
      node.m_ErrorCode = Be32(r + 128);
      node.m_eCoverType = static_cast<CoverHintNode::CoverType>(r[132]);
      node.m_settingsFlags = r[133];
      // Taken as stored, but never registered or claimed by the data.
      node.m_statusFlags = r[134] & ~(CoverHintNode::kStatusRegistered | CoverHintNode::kStatusInUse);
      node.m_padding = 0;
    }
    nextNode += batch.m_nNodesInBatch;
    // A batch without a target name joins no message list, so no message can switch its nodes.
    if (batch.m_targetName != 0) {
      CoverNodeTargetName* entry = FindTargetName(batch.m_targetName);
      // A new entry is made only for a name not yet known. If memory fails, the batch stays off
      // the list but its nodes are still registered.
      if (entry == nullptr && (entry = new (std::nothrow) CoverNodeTargetName) != nullptr) {
        entry->m_hash = batch.m_targetName;
        PXD::CEventHandler::RegisterMsg(entry->m_eventID, batch.m_targetName);
        LinkMsg(entry->m_eventID);
        CoverNodeTargetName*& slot = s_targetNameHashTable[batch.m_targetName % kHashBuckets];
        entry->m_pHashNext = slot;
        slot = entry;
      }
      if (entry != nullptr) {
        batch.m_pNext = entry->m_head;
        if (entry->m_head != nullptr) entry->m_head->m_pPrev = &batch;
        else entry->m_tail = &batch;
        entry->m_head = &batch;
      }
    }
    // The first batch creates the stream entry and the later ones find it, so all batches of the
    // table hang under one key, newest first.
    CoverNodeStreamEntry* stream = FindStream(table->m_key);
    if (stream == nullptr && (stream = new (std::nothrow) CoverNodeStreamEntry) != nullptr) {
      stream->m_streamGUID = table->m_key;
      CoverNodeStreamEntry*& slot = s_streamCoverNodeHashTable[table->m_key % kHashBuckets];
      stream->m_pHashNext = slot;
      slot = stream;
    }
    if (stream != nullptr) {
      batch.m_pStreamNext = stream->m_pHead;
      if (stream->m_pHead != nullptr) stream->m_pHead->m_pStreamPrev = &batch;
      stream->m_pHead = &batch;
    }
    // Comes after the records are filled, because the grid cell is computed from the position.
    for (std::uint32_t i = 0; i < batch.m_nNodesInBatch; ++i) RegisterNode(&batch.m_pNodes[i]);
  }
  return table;
}

// Takes each batch off its name and stream lists and its nodes out of the grid, then frees the
// arrays. Null is accepted, and a table without batches goes straight to the deletes.
void CoverHintNodeManager::UnloadTable(CoverNodeTable* table) {
  if (table == nullptr) return;
  for (std::uint32_t b = 0; b < table->m_numBatches; ++b) {
    CoverHintNodeBatch& batch = table->m_pBatches[b];
    if (batch.m_targetName != 0) {
      if (CoverNodeTargetName* entry = FindTargetName(batch.m_targetName)) {
        // A batch may be missing from the list when its entry could not be allocated on load.
        // Unlinking it regardless would be harmful: its empty m_pPrev would make the code
        // overwrite the head of a list it is not in.
        bool listed = false;
        for (CoverHintNodeBatch* it = entry->m_head; it != nullptr && !listed; it = it->m_pNext) listed = it == &batch;
        if (listed) {
          if (batch.m_pPrev != nullptr) batch.m_pPrev->m_pNext = batch.m_pNext;
          else entry->m_head = batch.m_pNext;
          if (batch.m_pNext != nullptr) batch.m_pNext->m_pPrev = batch.m_pPrev;
          else entry->m_tail = batch.m_pPrev;
        }
        // When the last batch with this name goes, so do the entry and its message registration;
        // while other tables still use the name, both stay.
        if (entry->m_head == nullptr) {
          CoverNodeTargetName** link = &s_targetNameHashTable[entry->m_hash % kHashBuckets];
          while (*link != entry) link = &(*link)->m_pHashNext;
          *link = entry->m_pHashNext;
          UnLinkMsg(entry->m_eventID);
          PXD::CEventHandler::UnRegisterMsg(entry->m_eventID);
          delete entry;
        }
      }
    }
    // The stream list gets the same membership test, and its entry goes with its last batch.
    if (CoverNodeStreamEntry* stream = FindStream(batch.m_streamGUID)) {
      bool listed = false;
      for (CoverHintNodeBatch* it = stream->m_pHead; it != nullptr && !listed; it = it->m_pStreamNext)
        listed = it == &batch;
      if (listed) {
        if (batch.m_pStreamPrev != nullptr) batch.m_pStreamPrev->m_pStreamNext = batch.m_pStreamNext;
        else stream->m_pHead = batch.m_pStreamNext;
        if (batch.m_pStreamNext != nullptr) batch.m_pStreamNext->m_pStreamPrev = batch.m_pStreamPrev;
      }
      if (stream->m_pHead == nullptr) {
        CoverNodeStreamEntry** link = &s_streamCoverNodeHashTable[stream->m_streamGUID % kHashBuckets];
        while (*link != stream) link = &(*link)->m_pHashNext;
        *link = stream->m_pHashNext;
        delete stream;
      }
    }
    // Cells and neighbouring nodes hold raw pointers to these nodes, so they have to leave the
    // grid before the array is deleted. Those already taken out by a message are skipped.
    for (std::uint32_t i = 0; i < batch.m_nNodesInBatch; ++i) UnRegisterNode(&batch.m_pNodes[i]);
  }
  delete[] table->m_pNodes;
  delete[] table->m_pBatches;
  delete table;
}

void* CoverHintNodeManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) {
    ReportChannel().Print("COVERNODETABLE: no memory for a table of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  // Without an id the table is filed under key 0.
  const TULM::Common::guid128_t id = info.m_pGUID != nullptr ? *info.m_pGUID : TULM::Common::guid128_t(0, 0, 0, 0);
  CoverNodeTable* table = LoadTable(data, info.m_dataSize, id);
  // The image is parsed into host records and not kept.
  if (info.HoldsData()) info.ReleaseResourceData();
  return table;
}

void CoverHintNodeManager::UnloadResource(CResourceUnloadInfo& info) {
  // Expects m_pData to be the table that LoadResource returned, or null, which UnloadTable
  // ignores.
  UnloadTable(static_cast<CoverNodeTable*>(info.m_pData));
}

}  // namespace TULM::Modules

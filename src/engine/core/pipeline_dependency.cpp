// The cluster dependency analysis run when a pipeline unlocks: which clusters
// each node must find in the packet, which survive through each output, the
// lifetime (scope) of each cluster instance and the packet slot it occupies,
// then the run-time tables of every node. All memory comes from the
// pipeline's own block: temporary records from the top of the scratch area,
// persistent tables from its bottom.
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/pipeline.h"

namespace {

struct ReqTable;
struct ReqScope;

// Entries live by value in their table's array, and scopes link them by address. Only Kill moves
// an entry, and it runs in the first pass, before any scope exists. Later passes may append but
// must not remove or reorder, or the scope lists would point at the wrong cluster.
struct ReqEntry {
  ZxClusterDefinition* clusterDef;
  std::int32_t req;  // ZxClusterValidityReq; 0: present but not read here
  std::int32_t refCount;  // inputs of the node that still deliver it
  // Null until BuildScopes gives the entry a lifetime; that pass also reads null as "no earlier
  // node delivered this".
  ReqScope* scope;
  ReqEntry* nextInScope;
  // Lets AssignSlots get from an entry in a scope list to the slot mask of the node holding it.
  ReqTable* table;
  std::uint32_t continuity;  // bit j: leaves the node through output j
  std::uint32_t slot;
  ZxPipelineNode* node;  // the node that asked for it
};

// Holds at most one entry per cluster definition, since Add looks for an existing one first. The
// capacity is the pipeline's distinct cluster count, so the array never needs to grow.
struct ReqTable {
  std::uint32_t numEntries;
  std::uint32_t capacity;
  std::uint32_t slotMask;  // packet slots used at this node
  ReqEntry* entries;
  ZxPipelineNode* node;
};

// One cluster instance's lifetime: every node entry that holds it.
struct ReqScope {
  // Head of the entry list, linked through nextInScope. Every entry on it holds the same cluster
  // definition.
  ReqEntry* first;
  // Chain of scopes absorbed by Merge. Walking it from a root reaches every scope of the merged
  // lifetime.
  ReqScope* nextMerged;
  // Links the live roots only; an absorbed scope is taken off this list.
  ReqScope* nextRoot;
  // Null in a root. An absorbed scope points to the one that took it in, and Root climbs these
  // links.
  ReqScope* parent;
};

// Scratch pointers of the running analysis.
struct MemoryLimits {
  std::uint8_t* top;
  std::uint8_t* bottom;
};

// One set of limits for the whole process, filled and cleared by _zxChaseDependencies, so only one
// analysis can run at a time.
MemoryLimits gMemoryLimits;

constexpr std::size_t kScratchAlign = 8;

// Rounds up to a multiple of 8: 13 becomes 16, 16 stays 16, 0 stays 0. Only sizes are rounded, so
// the area's two ends must already be aligned for the blocks to be.
inline std::size_t Round(std::size_t size) { return (size + kScratchAlign - 1) & ~(kScratchAlign - 1); }

// Takes temporary records downwards from the top. Both allocators test against the gap between the
// two pointers, so the two stacks can meet but never overlap. Nothing is freed singly; the records
// are abandoned when the analysis ends.
void* StalacTiteAlloc(std::size_t size) {
  size = Round(size);
  if (size > static_cast<std::size_t>(gMemoryLimits.top - gMemoryLimits.bottom)) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, size));
    return nullptr;
  }
  gMemoryLimits.top -= size;
  return gMemoryLimits.top;
}

// Takes persistent tables upwards from the bottom. What lies below the final bottom pointer stays
// in the pipeline's block after the analysis.
void* StalacMiteAlloc(std::size_t size) {
  size = Round(size);
  if (size > static_cast<std::size_t>(gMemoryLimits.top - gMemoryLimits.bottom)) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, size));
    return nullptr;
  }
  std::uint8_t* p = gMemoryLimits.bottom;
  gMemoryLimits.bottom += size;
  return p;
}

std::uint32_t Fail(std::uint32_t code) {
  _zwErrorRecord(1, code);
  return code;
}

inline ReqTable* TableOf(const ZxPipelineNode& node) { return static_cast<ReqTable*>(node.topSortData->req); }

// Validity of cluster C at output j of the node.
std::int32_t Validity(const ZxPipelineNode& node, std::uint32_t j, const ZxClusterDefinition* c) {
  // The node's output index also indexes the definition's output specs, so a node must not have
  // more outputs than its definition describes.
  const ZxIoSpec& io = node.nodeDef->io;
  const ZxOutputSpec& out = io.outputs[j];
  for (std::uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
    if (io.clustersOfInterest[k].clusterDef == c) return out.outputClusters[k];
  }
  // A cluster the node does not list gets the output's blanket rule, which is how clusters unknown
  // to a node pass through it or are dropped.
  return out.allOtherClusters;
}

ReqEntry* Find(ReqTable* table, const ZxClusterDefinition* c) {
  for (std::uint32_t i = 0; i < table->numEntries; ++i) {
    if (table->entries[i].clusterDef == c) return &table->entries[i];
  }
  return nullptr;
}

// Adds C, or upgrades an existing entry to required.
ReqEntry* Add(ReqTable* table, ZxClusterDefinition* c, std::int32_t req, std::int32_t refCount,
              ZxPipelineNode* asker) {
  // An existing entry keeps its refCount and is never downgraded: optional then required gives
  // required, and required then optional stays required.
  if (ReqEntry* e = Find(table, c)) {
    if (req == zxCLREQ_REQUIRED) {
      e->req = zxCLREQ_REQUIRED;
      e->node = asker;
    }
    return e;
  }
  // A full table gives null, which the callers turn into E_ZX_SCRATCHEXHAUSTED.
  if (table->numEntries == table->capacity) return nullptr;
  ReqEntry* e = &table->entries[table->numEntries++];
  *e = ReqEntry{c, req, refCount, nullptr, nullptr, table, 0, zxNOSLOT, asker};
  return e;
}

// Kills C along the path into node d: at the last delivering input the entry
// goes, and so does C wherever it would have passed on unchanged.
void Kill(ZxPipeline* pipeline, ZxClusterDefinition* c, std::uint32_t d) {
  ZxPipelineNode& node = pipeline->nodes[d];
  ReqTable* table = TableOf(node);
  ReqEntry* e = Find(table, c);
  if (e == nullptr) return;
  // With two inputs, the first one to drop the cluster takes the count from 2 to 1 and the entry
  // stays, as the other input may still deliver it. The second takes it to 0 and the entry goes.
  if (--e->refCount > 0) return;
  *e = table->entries[--table->numEntries];
  // Only unchanged outputs are followed: behind an output that makes the cluster valid, the later
  // nodes get it from this node and lose nothing. The recursion ends because the graph has no
  // cycles.
  for (std::uint32_t j = 0; j < node.numOutputs; ++j) {
    const std::uint32_t t = node.outputs[j];
    if (t != zxNOOUTPUT && Validity(node, j, c) == zxCLVALID_NOCHANGE) Kill(pipeline, c, t);
  }
}

// Walks the nodes backwards, so the tables of all successors are complete before a node reads
// them. Each node gathers what its successors need and it does not supply, then adds its own
// inputs. This relies on the nodes already being in topological order.
std::uint32_t PropagateRequirements(ZxPipeline* pipeline, std::uint32_t n) {
  for (std::uint32_t i = pipeline->numNodes; i-- > 0;) {
    ZxPipelineNode& node = pipeline->nodes[i];
    const ZxIoSpec& io = node.nodeDef->io;
    for (std::uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
      const ZxClusterDefinition* c = io.clustersOfInterest[k].clusterDef;
      if (c == nullptr) return Fail(E_ZX_NULLCLUSTER);
      // Validity stops at the first match, so a second listing of the same cluster could never
      // take effect; it is rejected here.
      for (std::uint32_t k2 = 0; k2 < k; ++k2) {
        if (io.clustersOfInterest[k2].clusterDef == c) return Fail(E_ZX_CLUSTERTWICE);
      }
    }
    auto* table = static_cast<ReqTable*>(StalacTiteAlloc(sizeof(ReqTable)));
    // With n of 0 this asks for zero bytes, which succeeds without moving the top pointer.
    auto* entries = static_cast<ReqEntry*>(StalacTiteAlloc(n * sizeof(ReqEntry)));
    if (table == nullptr || entries == nullptr) return Fail(E_ZX_SCRATCHEXHAUSTED);
    *table = ReqTable{0, n, 0, entries, &node};
    node.topSortData->req = table;
    const auto numIns = static_cast<std::int32_t>(node.topSortData->numIns);
    for (std::uint32_t j = 0; j < node.numOutputs; ++j) {
      const std::uint32_t t = node.outputs[j];
      if (t == zxNOOUTPUT) continue;
      ReqTable* d = TableOf(pipeline->nodes[t]);
      for (std::uint32_t e = 0; e < d->numEntries;) {
        ReqEntry& entry = d->entries[e];
        const std::int32_t v = Validity(node, j, entry.clusterDef);
        // Three outcomes. Unchanged hands the need up to this node. Valid means this node supplies
        // the cluster, so the need stops here. Invalid is an error for a required cluster, while
        // an optional one is killed along this path.
        if (v != zxCLVALID_NOCHANGE) {
          if (entry.req == zxCLREQ_REQUIRED) {
            if (v != zxCLVALID_VALID) return Fail(E_ZX_CLUSTERDROPPED);
          } else if (v == zxCLVALID_INVALID) {
            const std::uint32_t before = d->numEntries;
            Kill(pipeline, entry.clusterDef, t);
            // Kill filled the freed place with the table's last entry, so the index must not
            // advance or that entry would be skipped. If another input still delivers the cluster,
            // nothing moved and the walk goes on.
            if (d->numEntries < before) continue;  // the last entry moved into this place
          }
        } else if (Add(table, entry.clusterDef, entry.req, numIns, entry.node) == nullptr) {
          return Fail(E_ZX_SCRATCHEXHAUSTED);
        }
        ++e;
      }
    }
    // Own inputs come after the successors' needs, so a cluster that is optional further on but
    // required here ends up required, with this node as the asker.
    for (std::uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
      const std::int32_t req = io.inputRequirements != nullptr ? io.inputRequirements[k] : zxCLREQ_DONTWANT;
      if (req == zxCLREQ_DONTWANT) continue;
      if (Add(table, io.clustersOfInterest[k].clusterDef, req, numIns, &node) == nullptr) {
        return Fail(E_ZX_SCRATCHEXHAUSTED);
      }
    }
  }
  return 0;
}

// Walks forwards, adding the clusters a node creates or is forced to hold and noting which outputs
// each one leaves by. Successors come later in the order, so their tables still hold just the
// needs found by the first pass.
std::uint32_t OutputClusters(ZxPipeline* pipeline) {
  for (std::uint32_t i = 0; i < pipeline->numNodes; ++i) {
    ZxPipelineNode& node = pipeline->nodes[i];
    ReqTable* table = TableOf(node);
    const ZxIoSpec& io = node.nodeDef->io;
    for (std::uint32_t k = 0; k < io.numClustersOfInterest; ++k) {
      if (io.clustersOfInterest[k].forcePresent != zxCLFORCEPRESENT) continue;
      // The "don't want" value marks an entry that is present without being read as input. If the
      // cluster is already in the table, Add leaves it untouched.
      if (Add(table, io.clustersOfInterest[k].clusterDef, zxCLREQ_DONTWANT, 1, &node) == nullptr) {
        return Fail(E_ZX_SCRATCHEXHAUSTED);
      }
    }
    // Continuity has one bit per output in a 32-bit word, hence the limit; a shift by 32 or more
    // would be undefined.
    for (std::uint32_t j = 0; j < node.numOutputs && j < zxMAXNODEOUTPUTS; ++j) {
      const std::uint32_t t = node.outputs[j];
      if (t == zxNOOUTPUT) continue;
      ReqTable* d = TableOf(pipeline->nodes[t]);
      for (std::uint32_t e = 0; e < d->numEntries; ++e) {
        ZxClusterDefinition* c = d->entries[e].clusterDef;
        const std::int32_t v = Validity(node, j, c);
        if (v == zxCLVALID_INVALID) continue;
        ReqEntry* own = Find(table, c);
        if (v == zxCLVALID_VALID && own == nullptr) {
          own = Add(table, c, zxCLREQ_DONTWANT, 1, &node);
          if (own == nullptr) return Fail(E_ZX_SCRATCHEXHAUSTED);
        }
        // A cluster needed behind outputs 0 and 2 but not behind 1 ends with continuity binary
        // 101.
        if (own != nullptr) own->continuity |= 1u << j;
      }
    }
  }
  return 0;
}

ReqScope* Root(ReqScope* s) {
  while (s->parent != nullptr) s = s->parent;
  return s;
}

void RemoveRoot(ReqScope** roots, ReqScope* s) {
  for (ReqScope** p = roots; *p != nullptr; p = &(*p)->nextRoot) {
    if (*p == s) {
      *p = s->nextRoot;
      s->nextRoot = nullptr;
      return;
    }
  }
}

// Joins two lifetimes into one so that they share a slot. The second root is hung behind the end
// of the first one's chain and brings its own merged scopes along, then leaves the root list so it
// is not given a slot of its own.
void Merge(ReqScope** roots, ReqScope* a, ReqScope* b) {
  ReqScope* ra = Root(a);
  ReqScope* rb = Root(b);
  if (ra == rb) return;
  ReqScope* last = ra;
  while (last->nextMerged != nullptr) last = last->nextMerged;
  last->nextMerged = rb;
  rb->parent = ra;
  RemoveRoot(roots, rb);
}

// Walks forwards, so by the time a node is reached its predecessors have already handed over their
// scopes. An entry still without one begins a new lifetime at this node.
std::uint32_t BuildScopes(ZxPipeline* pipeline, ReqScope** roots) {
  for (std::uint32_t i = 0; i < pipeline->numNodes; ++i) {
    ZxPipelineNode& node = pipeline->nodes[i];
    ReqTable* table = TableOf(node);
    for (std::uint32_t e = 0; e < table->numEntries; ++e) {
      ReqEntry& entry = table->entries[e];
      if (entry.scope != nullptr) continue;
      auto* scope = static_cast<ReqScope*>(StalacTiteAlloc(sizeof(ReqScope)));
      if (scope == nullptr) return Fail(E_ZX_SCRATCHEXHAUSTED);
      *scope = ReqScope{&entry, nullptr, *roots, nullptr};
      *roots = scope;
      entry.scope = scope;
    }
    for (std::uint32_t j = 0; j < node.numOutputs && j < zxMAXNODEOUTPUTS; ++j) {
      const std::uint32_t t = node.outputs[j];
      if (t == zxNOOUTPUT) continue;
      ReqTable* d = TableOf(pipeline->nodes[t]);
      for (std::uint32_t e = 0; e < d->numEntries; ++e) {
        ReqEntry& s = d->entries[e];
        // Such an entry was added because its own node creates or forces the cluster, so it starts
        // a new instance and does not continue the one arriving.
        if (s.req == zxCLREQ_DONTWANT) continue;
        ReqEntry* own = Find(table, s.clusterDef);
        if (own == nullptr || (own->continuity & (1u << j)) == 0) continue;
        if (s.scope == nullptr) {
          s.scope = own->scope;
          s.nextInScope = own->scope->first;
          own->scope->first = &s;
        } else {
          // Happens where branches rejoin. If nodes 1 and 2 each create a cluster that node 3
          // reads, node 3 first joins node 1's scope, then node 2's scope is merged with it, so
          // both write the slot node 3 reads. Branches that already share a root are left alone.
          Merge(roots, own->scope, s.scope);
        }
      }
    }
  }
  return 0;
}

// Greedy assignment: each lifetime takes the lowest slot free at every node it touches, so
// lifetimes that never meet at a node can share one. If the nodes' masks combine to binary 101,
// slot 1 is chosen. Returns the highest slot used plus one, or 0 without scopes.
std::uint32_t AssignSlots(ReqScope* roots) {
  std::uint32_t slots = 0;
  for (ReqScope* root = roots; root != nullptr; root = root->nextRoot) {
    std::uint32_t mask = 0;
    for (ReqScope* s = root; s != nullptr; s = s->nextMerged) {
      for (ReqEntry* e = s->first; e != nullptr; e = e->nextInScope) mask |= e->table->slotMask;
    }
    std::uint32_t slot = 0;
    while (slot < 32 && (mask & (1u << slot)) != 0) ++slot;
    for (ReqScope* s = root; s != nullptr; s = s->nextMerged) {
      for (ReqEntry* e = s->first; e != nullptr; e = e->nextInScope) {
        e->slot = slot;
        if (slot < 32) e->table->slotMask |= 1u << slot;
      }
    }
    if (slot + 1 > slots) slots = slot + 1;
  }
  return slots;
}

// Needs at least one node, because the head's table is read at the end, and the slot count already
// stored in the pipeline. Returns an error code without recording it; the caller does that.
std::uint32_t WriteTables(ZxPipeline* pipeline, ReqScope* roots, std::uint32_t n) {
  // Clears just the gap, leaving the temporary records above it intact. The tables below rely on
  // this: slots unused at a node read as null, and private data starts zeroed.
  std::memset(gMemoryLimits.bottom, 0, static_cast<std::size_t>(gMemoryLimits.top - gMemoryLimits.bottom));
  const std::uint32_t slots = pipeline->packetNumClusterSlots;

  auto* packet = static_cast<ZxPacket*>(StalacMiteAlloc(sizeof(ZxPacket) + slots * sizeof(ZxCluster)));
  if (packet == nullptr) return E_ZX_SCRATCHEXHAUSTED;
  packet->numClusters = static_cast<std::uint16_t>(slots);
  packet->pipeline = pipeline;
  pipeline->embeddedPacket = packet;
  pipeline->embeddedPacketState = zxPKST_PACKETLESS;

  // One pipeline cluster per distinct definition, in root-list order.
  std::uint32_t numClusters = 0;
  // A zero-byte request yields the current bottom without moving it. The records allocated in the
  // next loop then form one contiguous array from here, so no other persistent allocation may come
  // between them.
  auto* clusters = static_cast<ZxPipelineCluster*>(StalacMiteAlloc(0));
  auto clusterOf = [&](const ZxClusterDefinition* c) -> ZxPipelineCluster* {
    for (std::uint32_t i = 0; i < numClusters; ++i) {
      if (clusters[i].clusterRef == c) return &clusters[i];
    }
    return nullptr;
  };
  for (ReqScope* root = roots; root != nullptr; root = root->nextRoot) {
    ZxClusterDefinition* c = root->first->clusterDef;
    // Separate lifetimes of the same cluster share one record, so a definition already written is
    // passed over.
    if (clusterOf(c) != nullptr || numClusters == n) continue;
    if (StalacMiteAlloc(sizeof(ZxPipelineCluster)) == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    clusters[numClusters++] = ZxPipelineCluster{c, c->defaultAttributes};
  }

  for (std::uint32_t i = 0; i < pipeline->numNodes; ++i) {
    ZxPipelineNode& node = pipeline->nodes[i];
    const ZxNodeDefinition* def = node.nodeDef;
    const std::uint32_t coi = def->io.numClustersOfInterest;
    node.slotClusterRefs = nullptr;
    node.inputToClusterSlot = nullptr;
    node.privateData = nullptr;
    if (slots > 0) {
      node.slotClusterRefs = static_cast<ZxPipelineCluster**>(StalacMiteAlloc(slots * sizeof(ZxPipelineCluster*)));
      if (node.slotClusterRefs == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    }
    // Word 0 describes the whole node and word s + 1 describes slot s, hence the extra element.
    node.slotsContinue = static_cast<std::uint32_t*>(StalacMiteAlloc((slots + 1) * sizeof(std::uint32_t)));
    if (node.slotsContinue == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    if (coi > 0) {
      node.inputToClusterSlot = static_cast<std::uint32_t*>(StalacMiteAlloc(coi * sizeof(std::uint32_t)));
      if (node.inputToClusterSlot == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    }
    if (def->pipelineNodePrivateDataSize > 0) {
      node.privateData = StalacMiteAlloc(def->pipelineNodePrivateDataSize);
      if (node.privateData == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    }
    const ReqTable* table = TableOf(node);
    std::uint32_t all = 0xFFFFFFFFu;
    for (std::uint32_t e = 0; e < table->numEntries; ++e) {
      const ReqEntry& entry = table->entries[e];
      node.slotClusterRefs[entry.slot] = clusterOf(entry.clusterDef);
      node.slotsContinue[entry.slot + 1] = entry.continuity;
      // Keeps only the outputs that every cluster here flows through: 11 and 01 in binary give 01.
      // A node without clusters keeps all bits set.
      all &= entry.continuity;
    }
    node.slotsContinue[0] = all;
    for (std::uint32_t k = 0; k < coi; ++k) {
      node.inputToClusterSlot[k] = zxNOSLOT;
      for (std::uint32_t s = 0; s < slots; ++s) {
        const ZxPipelineCluster* pc = node.slotClusterRefs[s];
        // A node has at most one entry per definition, so the first match is the only one. A
        // cluster not held at this node keeps zxNOSLOT.
        if (pc != nullptr && pc->clusterRef == def->io.clustersOfInterest[k].clusterDef) {
          node.inputToClusterSlot[k] = s;
          break;
        }
      }
    }
  }

  // The head node's wanted clusters, sorted by definition address.
  const ReqTable* head = TableOf(pipeline->nodes[0]);
  std::uint32_t count = 0;
  for (std::uint32_t e = 0; e < head->numEntries; ++e) count += head->entries[e].req != zxCLREQ_DONTWANT ? 1 : 0;
  pipeline->numInputRequirements = count;
  pipeline->inputRequirements = nullptr;
  if (count > 0) {
    auto* reqs = static_cast<ZxPipelineRequiresCluster*>(StalacMiteAlloc(count * sizeof(ZxPipelineRequiresCluster)));
    if (reqs == nullptr) return E_ZX_SCRATCHEXHAUSTED;
    std::uint32_t r = 0;
    for (std::uint32_t e = 0; e < head->numEntries; ++e) {
      const ReqEntry& entry = head->entries[e];
      if (entry.req == zxCLREQ_DONTWANT) continue;
      reqs[r++] = ZxPipelineRequiresCluster{entry.clusterDef, static_cast<ZxClusterValidityReq>(entry.req),
                                            entry.slot};
    }
    pipeline->inputRequirements = reqs;
    // Definitions are unique within a table, so the keys differ and it does not matter that the
    // sort is not stable.
    _zx_zxRadixExchangeSort(reqs, count, sizeof(ZxPipelineRequiresCluster),
                            offsetof(ZxPipelineRequiresCluster, clusterDef), 0, UINTPTR_MAX);
  }
  return 0;
}

// Copied out bytewise, so the key need not be aligned within the record.
inline std::uintptr_t KeyOf(const std::uint8_t* record, std::uint32_t keyOffset) {
  std::uintptr_t key;
  std::memcpy(&key, record + keyOffset, sizeof(key));
  return key;
}

// Records are exchanged whole, a word at a time where their size allows.
constexpr std::uint32_t kBufferBytes = 128;

// Reads both words before writing either. The size must be a multiple of the word, which Exchange
// ensures by its choice of type.
template <typename Word>
void ExchangeWords(std::uint8_t* a, std::uint8_t* b, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; i += sizeof(Word)) {
    Word x, y;
    std::memcpy(&x, a + i, sizeof(Word));
    std::memcpy(&y, b + i, sizeof(Word));
    std::memcpy(a + i, &y, sizeof(Word));
    std::memcpy(b + i, &x, sizeof(Word));
  }
}

void Exchange(std::uint8_t* a, std::uint8_t* b, std::uint32_t size) {
  if (size % sizeof(std::uint64_t) == 0) {
    ExchangeWords<std::uint64_t>(a, b, size);
  } else if (size % sizeof(std::uint32_t) == 0) {
    ExchangeWords<std::uint32_t>(a, b, size);
  } else {
    ExchangeWords<std::uint8_t>(a, b, size);
  }
}

}  // namespace

// Counts a cluster only at its first appearance. Nodes listing {A, B} and {B, C} give 3, since B
// is found again in the earlier node. No memory is needed, so this can run before the scratch area
// is sized.
std::uint32_t _zxPipelineCountDistinctClusters(const ZxPipeline* pipeline) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < pipeline->numNodes; ++i) {
    const ZxNodeDefinition* def = pipeline->nodes[i].nodeDef;
    if (def == nullptr) continue;
    for (std::uint32_t k = 0; k < def->io.numClustersOfInterest; ++k) {
      const ZxClusterDefinition* c = def->io.clustersOfInterest[k].clusterDef;
      if (c == nullptr) continue;
      bool seen = false;
      for (std::uint32_t i2 = 0; i2 <= i && !seen; ++i2) {
        const ZxNodeDefinition* d2 = pipeline->nodes[i2].nodeDef;
        if (d2 == nullptr) continue;
        // Within the current node only the positions before k count as earlier; otherwise the
        // cluster would find itself.
        const std::uint32_t limit = i2 == i ? k : d2->io.numClustersOfInterest;
        for (std::uint32_t k2 = 0; k2 < limit; ++k2) {
          if (d2->io.clustersOfInterest[k2].clusterDef == c) {
            seen = true;
            break;
          }
        }
      }
      n += seen ? 0 : 1;
    }
  }
  return n;
}

// The passes depend on each other's results and must keep this order; the first failure skips the
// rest. The bottom pointer is handed back even then, so it may have advanced over partly written
// tables.
std::uint32_t _zxChaseDependencies(ZxPipeline* pipeline, std::uint8_t** bottom, std::uint8_t* top) {
  gMemoryLimits.bottom = *bottom;
  gMemoryLimits.top = top;
  const std::uint32_t n = _zxPipelineCountDistinctClusters(pipeline);
  ReqScope* roots = nullptr;
  std::uint32_t result = PropagateRequirements(pipeline, n);
  if (result == 0) result = OutputClusters(pipeline);
  if (result == 0) result = BuildScopes(pipeline, &roots);
  if (result == 0) {
    pipeline->packetNumClusterSlots = AssignSlots(roots);
    result = WriteTables(pipeline, roots, n);
    // The earlier passes record their own errors through Fail; WriteTables only returns its code,
    // so it is recorded here.
    if (result != 0) Fail(result);
  }
  *bottom = gMemoryLimits.bottom;
  // Leaves no gap between the pointers, so the limits no longer refer to the pipeline's block.
  gMemoryLimits = MemoryLimits{};
  return result;
}

void _zx_zxRadixExchangeSort(void* records, std::uint32_t count, std::uint32_t recordSize, std::uint32_t keyOffset,
                             std::uintptr_t lowKey, std::uintptr_t highKey) {
  if (records == nullptr || recordSize < keyOffset + sizeof(std::uintptr_t) || lowKey >= highKey) return;
  auto* base = static_cast<std::uint8_t*>(records);
  auto at = [&](std::uint32_t i) { return base + static_cast<std::size_t>(i) * recordSize; };
  constexpr std::uint32_t kSmall = 6;
  // Partitions of fewer than 6 records are not split further; the insertion sort at the end
  // finishes them, and none of their records has far to move.
  if (count >= kSmall) {
    // Finds the highest set bit of highKey, where splitting starts: 0x1FF gives 8. Higher bits are
    // never examined, so a tight upper key saves passes.
    std::int32_t topBit = 0;
    while (topBit + 1 < static_cast<std::int32_t>(sizeof(std::uintptr_t) * 8) &&
           (highKey >> (topBit + 1)) != 0) {
      ++topBit;
    }
    // Pending partitions: [lo, hi) still to split at `bit`.
    struct Pending {
      std::uint32_t lo, hi;
      std::int32_t bit;
    };
    Pending stack[sizeof(std::uintptr_t) * 8 + 2];
    std::uint32_t depth = 0;
    stack[depth++] = Pending{0, count, topBit};
    while (depth > 0) {
      const Pending p = stack[--depth];
      const std::uintptr_t mask = std::uintptr_t{1} << p.bit;
      std::uint32_t i = p.lo;
      std::uint32_t j = p.hi;
      // Moves records with the bit clear to the front. Keys 5 2 6 1 7 3 split at bit 2 become 3 2
      // 1 6 7 5, with i stopping at 3, so the halves are [0, 3) and [3, 6).
      while (true) {
        while (i < j && (KeyOf(at(i), keyOffset) & mask) == 0) ++i;
        while (i < j && (KeyOf(at(j - 1), keyOffset) & mask) != 0) --j;
        if (i >= j) break;
        Exchange(at(i), at(j - 1), recordSize);
        ++i;
        --j;
      }
      // No lower bit is left to tell these records apart.
      if (p.bit == 0) continue;
      // The larger half is pushed first so the stack stays shallow.
      const Pending low{p.lo, i, p.bit - 1};
      const Pending high{i, p.hi, p.bit - 1};
      const bool lowLarger = (low.hi - low.lo) >= (high.hi - high.lo);
      const Pending& first = lowLarger ? low : high;
      const Pending& second = lowLarger ? high : low;
      if (first.hi - first.lo >= kSmall) stack[depth++] = first;
      if (second.hi - second.lo >= kSmall) stack[depth++] = second;
    }
  }
  if (count < 2) return;
  // The smallest of the first few records is the smallest of all: it becomes
  // the sentinel of the insertion sort.
  const std::uint32_t head = count < 5 ? count : 5;
  std::uint32_t smallest = 0;
  for (std::uint32_t i = 1; i < head; ++i) {
    if (KeyOf(at(i), keyOffset) < KeyOf(at(smallest), keyOffset)) smallest = i;
  }
  if (smallest != 0) Exchange(at(0), at(smallest), recordSize);
  std::uint8_t held[kBufferBytes];
  // Starts at 2 because record 0 is now the smallest, which already puts the first two in order.
  for (std::uint32_t i = 2; i < count; ++i) {
    const std::uintptr_t key = KeyOf(at(i), keyOffset);
    std::uint32_t j = i;
    // The bound only matters for keys outside [lowKey, highKey].
    while (j > 0 && KeyOf(at(j - 1), keyOffset) > key) --j;
    if (j == i) continue;
    // A record that fits the buffer is moved with one block shift. A larger one travels to its
    // place by swaps with its neighbours, which needs no room for a whole record.
    if (recordSize <= kBufferBytes) {
      std::memcpy(held, at(i), recordSize);
      std::memmove(at(j + 1), at(j), static_cast<std::size_t>(i - j) * recordSize);
      std::memcpy(at(j), held, recordSize);
    } else {
      for (std::uint32_t k = i; k > j; --k) Exchange(at(k), at(k - 1), recordSize);
    }
  }
}

// Must grow along with the allocations made in the passes: a new table or record that is not added
// here can make the analysis run out of scratch. Every node needs its definition set.
std::size_t _zxChaseDependenciesScratchSize(const ZxPipeline* pipeline, std::uint32_t n) {
  const std::size_t nodes = pipeline->numNodes;
  // Slots never exceed the scopes, one per node entry at most, nor 33.
  std::size_t slots = nodes * n;
  // The real slot count is known only after the analysis, so the bound stands in: 3 nodes with 4
  // clusters count as 12 slots, 10 nodes with 4 as 33 instead of 40.
  if (slots > 33) slots = 33;
  std::size_t bytes = nodes * (Round(sizeof(ReqTable)) + Round(n * sizeof(ReqEntry)) + n * Round(sizeof(ReqScope)));
  bytes += Round(sizeof(ZxPacket) + slots * sizeof(ZxCluster)) + n * Round(sizeof(ZxPipelineCluster)) +
           Round(n * sizeof(ZxPipelineRequiresCluster));
  for (std::uint32_t i = 0; i < pipeline->numNodes; ++i) {
    const ZxNodeDefinition* def = pipeline->nodes[i].nodeDef;
    bytes += Round(slots * sizeof(ZxPipelineCluster*)) + Round((slots + 1) * sizeof(std::uint32_t)) +
             Round(def->io.numClustersOfInterest * sizeof(std::uint32_t)) + Round(def->pipelineNodePrivateDataSize);
  }
  return bytes;
}

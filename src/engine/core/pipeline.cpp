/*
 * Builds pipelines of connected nodes and runs them. A pipeline is edited in a locked layout,
 * whose single memory block has fixed room for the maximum number of nodes, and executed in a
 * packed, unlocked one. Unlocking checks and sorts the node graph, packs the outputs, builds the
 * cluster tables, shrinks the block and calls the nodes' initialisation callbacks; locking
 * reverses this. Execution starts at node 0 and uses one heap and one context shared by all
 * pipelines. The module must be open before a pipeline can be created, since pipeline records come
 * from its free list.
 */
#include "engine/core/pipeline.h"

#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/pipeline_heap.h"

// The extern is needed because a const at namespace scope would otherwise be visible only in this
// source file.
extern const std::int32_t zwPIPEMODULEBYTES = static_cast<std::int32_t>(sizeof(ZxPipelineGlobals));

namespace {

ZwModuleInfo pipeModule;
// Nonzero while the module is open; _zxPipelineGetGlobals returns null otherwise.
std::int32_t ZxPipelineInstanced = 0;
ZxHeap* _zxHeapGlobal = nullptr;
ZwFreeList _zxPipesFreeList;

// State of the running execution. There is a single instance, filled at the start of
// ZxPipelineExecute and cleared at its end.
struct ZxExecutionContext {
  ZxPipeline* pipeline;
  std::int32_t success;
  ZxPipelineNodeParam params;
};

ZxExecutionContext _zxExecCtxGlobal;

constexpr std::uint32_t M = _zxPipelineMaxNodes;
constexpr std::size_t kOutputArrayBytes = zxMAXNODEOUTPUTS * sizeof(std::uint32_t);
// Locked layout: M node records, M output arrays of 32 entries, M sort records.
constexpr std::size_t kNodeArea = M * sizeof(ZxPipelineNode);
constexpr std::size_t kOutputArea = M * kOutputArrayBytes;
constexpr std::size_t kLockedSize = kNodeArea + kOutputArea + M * sizeof(ZxPipelineNodeTopSortData);
constexpr std::size_t kAlign = 8;

// Rounds up to the next multiple of 8, so 13 becomes 16 and 16 stays 16. The mask works because
// kAlign is a power of two.
inline std::size_t Round(std::size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

inline std::uint8_t* Block(const ZxPipeline* p) { return static_cast<std::uint8_t*>(p->superBlock); }

// Position of node i's full-size array. With 32 outputs of 4 bytes an array takes 128 bytes, so
// that of node 3 starts 384 bytes into the output area.
inline std::uint32_t* OutputArray(const ZxPipeline* p, std::uint32_t i) {
  return reinterpret_cast<std::uint32_t*>(Block(p) + kNodeArea + i * kOutputArrayBytes);
}

// Holds for the locked layout only; while unlocking, the sort records move to the end of the
// block.
inline ZxPipelineNodeTopSortData* SortRecord(const ZxPipeline* p, std::uint32_t i) {
  return reinterpret_cast<ZxPipelineNodeTopSortData*>(Block(p) + kNodeArea + kOutputArea) + i;
}

// Rebases a pointer that lay inside the old block and leaves null or outside pointers alone. With
// an old base of 1000 and a new base of 5000, 1040 becomes 5040. The old base is an integer
// because that memory may already be gone.
template <typename T>
void Shift(T*& pointer, std::uintptr_t oldBase, std::size_t oldSize, std::uint8_t* newBase) {
  const auto value = reinterpret_cast<std::uintptr_t>(pointer);
  if (value >= oldBase && value < oldBase + oldSize) pointer = reinterpret_cast<T*>(newBase + (value - oldBase));
}

// Every pointer into the block follows it when reallocation moves it.
void ShiftPointers(ZxPipeline* p, std::uintptr_t oldBase, std::size_t oldSize) {
  std::uint8_t* base = Block(p);
  Shift(p->nodes, oldBase, oldSize, base);
  Shift(p->embeddedPacket, oldBase, oldSize, base);
  Shift(p->inputRequirements, oldBase, oldSize, base);
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    // Nodes are read from the new block, but the pointers inside them still hold old addresses
    // until they are shifted here.
    ZxPipelineNode& node = p->nodes[i];
    Shift(node.outputs, oldBase, oldSize, base);
    Shift(node.slotClusterRefs, oldBase, oldSize, base);
    Shift(node.slotsContinue, oldBase, oldSize, base);
    Shift(node.privateData, oldBase, oldSize, base);
    Shift(node.inputToClusterSlot, oldBase, oldSize, base);
    Shift(node.topSortData, oldBase, oldSize, base);
    // The table's entries point into the block as well. They can be reached only after the table
    // pointer itself has been shifted above.
    if (!p->locked && node.slotClusterRefs != nullptr) {
      for (std::uint32_t s = 0; s < p->packetNumClusterSlots; ++s) Shift(node.slotClusterRefs[s], oldBase, oldSize, base);
    }
  }
  if (!p->locked && p->embeddedPacket != nullptr) {
    // The packet pointer was shifted at the top, so its fields can be read at their new place and
    // rebased in turn.
    ZxPacket* packet = p->embeddedPacket;
    Shift(packet->inputToClusterSlot, oldBase, oldSize, base);
    Shift(packet->slotsContinue, oldBase, oldSize, base);
    Shift(packet->slotClusterRefs, oldBase, oldSize, base);
    ZxCluster* clusters = ZxPacketGetClusters(packet);
    for (std::uint32_t c = 0; c < packet->numClusters; ++c) Shift(clusters[c].clusterRef, oldBase, oldSize, base);
  }
}

// Reallocates the block and repairs the pointers into it. On failure the old block, its size and
// all pointers stay valid, so callers can simply return or fall back.
bool Resize(ZxPipeline* p, std::size_t size) {
  // Saved as a number before the reallocation, after which the old pointer may no longer be used.
  const auto oldBase = reinterpret_cast<std::uintptr_t>(p->superBlock);
  const std::size_t oldSize = p->superBlockSize;
  void* block = Mem().zwrealloc(p->superBlock, size, zxMEMHINT_SUPERBLOCKRESIZE);
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, size));
    return false;
  }
  p->superBlock = block;
  p->superBlockSize = static_cast<std::uint32_t>(size);
  p->nodes = static_cast<ZxPipelineNode*>(block);
  if (reinterpret_cast<std::uintptr_t>(block) != oldBase) ShiftPointers(p, oldBase, oldSize);
  return true;
}

// Each node's outputs point again at its array of 32 (which still holds its
// connections) and every node gets a zeroed sort record.
void ExpandToLocked(ZxPipeline* p) {
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    p->nodes[i].outputs = OutputArray(p, i);
    p->nodes[i].topSortData = SortRecord(p, i);
    // Growing the block or reusing the space of unlocked tables leaves arbitrary bytes in this
    // area.
    std::memset(p->nodes[i].topSortData, 0, sizeof(ZxPipelineNodeTopSortData));
  }
}

// An editable definition goes with its last user.
void ReleaseDefinition(ZxPipeline* p, ZxNodeDefinition* def, std::uint32_t except) {
  // InputPipesCnt covers only nodes that have been initialised by an unlock. Nodes of a locked
  // pipeline are not in it, which is why the node list is searched as well.
  if (def == nullptr || def->editable != zxNODEDEFEDITABLE || def->InputPipesCnt != 0) return;
  // Nodes still being edited in this pipeline keep it alive.
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    if (i != except && p->nodes[i].nodeDef == def) return;
  }
  Mem().zwfree(def);
}

// Counterpart of the increment in InitialiseNodes: nodeTerm runs when the last initialised node
// using the definition lets go of it.
void GiveBackDefinition(ZxNodeDefinition* def) {
  if (--def->InputPipesCnt == 0 && def->nodeMethods.nodeTerm != nullptr) def->nodeMethods.nodeTerm(def);
}

// Removes a node and closes the gap by moving each later node down one place, then renumbers the
// connections. Removing the last node moves nothing.
void DestroyLockedNode(ZxPipeline* p, std::uint32_t index) {
  ZxPipelineNode& node = p->nodes[index];
  if (node.initializationData != nullptr) Mem().zwfree(node.initializationData);
  // Has to come before the move, while index still names the node that is leaving.
  ReleaseDefinition(p, node.nodeDef, index);
  for (std::uint32_t k = index + 1; k < p->numNodes; ++k) {
    p->nodes[k - 1] = p->nodes[k];
    // Output arrays and sort records sit at fixed places per index, so their contents are copied
    // and the pointers set to the new place.
    std::memcpy(OutputArray(p, k - 1), OutputArray(p, k), kOutputArrayBytes);
    *SortRecord(p, k - 1) = *SortRecord(p, k);
    p->nodes[k - 1].outputs = OutputArray(p, k - 1);
    p->nodes[k - 1].topSortData = SortRecord(p, k - 1);
  }
  --p->numNodes;
  std::memset(&p->nodes[p->numNodes], 0, sizeof(ZxPipelineNode));
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    ZxPipelineNode& n = p->nodes[i];
    for (std::uint32_t j = 0; j < n.numOutputs; ++j) {
      // Unconnected outputs are passed over first, or the marker could be decremented like an
      // index.
      if (n.outputs[j] == zxNOOUTPUT) continue;
      // Connections to the removed node are cut and higher indices drop by one. After removing
      // node 2, an output of 2 becomes unconnected, 5 becomes 4 and 1 stays.
      if (n.outputs[j] == index) {
        n.outputs[j] = zxNOOUTPUT;
      } else if (n.outputs[j] > index) {
        --n.outputs[j];
      }
    }
  }
}

// Terminates and clears one node in place without renumbering the others. The caller works from
// the last node down and lowers numNodes itself.
void DestroyUnlockedNode(ZxPipeline* p, std::uint32_t index) {
  ZxPipelineNode& node = p->nodes[index];
  ZxNodeDefinition* def = node.nodeDef;
  if (def != nullptr) {
    // The node callback runs while the node is still intact and before the definition's count
    // drops, since that can trigger nodeTerm.
    if (def->nodeMethods.pipelineNodeTerm != nullptr) def->nodeMethods.pipelineNodeTerm(&node);
    GiveBackDefinition(def);
  }
  if (node.initializationData != nullptr) Mem().zwfree(node.initializationData);
  std::memset(&node, 0, sizeof(node));
  // Comes last because the definition can be freed only after its count has been lowered and this
  // node no longer refers to it.
  ReleaseDefinition(p, def, index);
}

// Appends a node to the locked layout. The caller has made sure there is room; the limits are
// checked before anything is written, so a refusal changes nothing.
bool CreateNode(ZxPipeline* p, ZxNodeDefinition* def) {
  if (def == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NULLARGUMENT));
    return false;
  }
  if (def->io.numOutputs > zxMAXNODEOUTPUTS) {
    _zwErrorRecord(1, E_ZX_TOOMANYOUTPUTS);
    return false;
  }
  if (def->io.numClustersOfInterest > zxMAXCLUSTERSOFINTEREST) {
    _zwErrorRecord(1, E_ZX_TOOMANYCLUSTERS);
    return false;
  }
  const std::uint32_t index = p->numNodes;
  ZxPipelineNode& node = p->nodes[index];
  std::memset(&node, 0, sizeof(node));
  node.numOutputs = def->io.numOutputs;
  node.outputs = OutputArray(p, index);
  // The array may still hold connections of an earlier node at this index.
  for (std::uint32_t j = 0; j < node.numOutputs; ++j) node.outputs[j] = zxNOOUTPUT;
  node.topSortData = SortRecord(p, index);
  std::memset(node.topSortData, 0, sizeof(ZxPipelineNodeTopSortData));
  node.nodeDef = def;
  ++p->numNodes;
  return true;
}

// Swaps nodes a and b, keeping each record's pointers to its own storage and
// exchanging every output index that names either.
void SwapNodes(ZxPipeline* p, std::uint32_t a, std::uint32_t b) {
  const ZxPipelineNode t = p->nodes[a];
  p->nodes[a] = p->nodes[b];
  p->nodes[b] = t;
  std::uint32_t outputs[zxMAXNODEOUTPUTS];
  std::memcpy(outputs, OutputArray(p, a), kOutputArrayBytes);
  std::memcpy(OutputArray(p, a), OutputArray(p, b), kOutputArrayBytes);
  std::memcpy(OutputArray(p, b), outputs, kOutputArrayBytes);
  const ZxPipelineNodeTopSortData s = *SortRecord(p, a);
  *SortRecord(p, a) = *SortRecord(p, b);
  *SortRecord(p, b) = s;
  // Swapping whole records also swapped these pointers, so each is set back to the storage of its
  // own index.
  for (std::uint32_t i : {a, b}) {
    p->nodes[i].outputs = OutputArray(p, i);
    p->nodes[i].topSortData = SortRecord(p, i);
  }
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    ZxPipelineNode& n = p->nodes[i];
    for (std::uint32_t j = 0; j < n.numOutputs; ++j) {
      // The else keeps an index from being exchanged twice. Swapping 1 and 3 turns outputs 3, 1, 4
      // into 1, 3, 4.
      if (n.outputs[j] == a) {
        n.outputs[j] = b;
      } else if (n.outputs[j] == b) {
        n.outputs[j] = a;
      }
    }
  }
}

// Puts the node at the next free position and follows its outputs. A target is entered only when
// its last incoming connection has been counted. If 0 feeds 1 and 2 and both feed 3, the path
// through 1 leaves 3 waiting at one of two, and the path through 2 then places it, giving 0, 1, 2,
// 3.
void Visit(ZxPipeline* p, std::uint32_t index, std::uint32_t* next) {
  if (index != *next) SwapNodes(p, index, *next);
  // From here on the node sits below *next, so later swaps no longer move it and the reference to
  // it stays good.
  index = (*next)++;
  ZxPipelineNode& node = p->nodes[index];
  for (std::uint32_t j = 0; j < node.numOutputs; ++j) {
    // Read afresh on each turn because the recursion may have swapped nodes and renumbered this
    // output.
    const std::uint32_t t = node.outputs[j];
    if (t == zxNOOUTPUT) continue;
    ZxPipelineNodeTopSortData* sort = p->nodes[t].topSortData;
    if (++sort->numInsVisited == sort->numIns) Visit(p, t, next);
  }
}

// Reorders the nodes so that every connection leads to a higher index, with the entry point first.
// The pipeline must be locked, since the swaps rely on the fixed places of the arrays.
bool TopologicalSort(ZxPipeline* p) {
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    p->nodes[i].topSortData->numIns = 0;
    p->nodes[i].topSortData->numInsVisited = 0;
  }
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    const ZxPipelineNode& n = p->nodes[i];
    for (std::uint32_t j = 0; j < n.numOutputs; ++j) {
      if (n.outputs[j] != zxNOOUTPUT) ++p->nodes[n.outputs[j]].topSortData->numIns;
    }
  }
  // The entry point must run first, so nothing may feed it.
  if (p->nodes[p->entryPoint].topSortData->numIns != 0) {
    _zwErrorRecord(1, E_ZX_BADENTRYPOINT);
    return false;
  }
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    // Any other node without an incoming connection could never be reached.
    if (i != p->entryPoint && p->nodes[i].topSortData->numIns == 0) {
      _zwErrorRecord(1, E_ZX_NODEWITHOUTINPUT);
      return false;
    }
  }
  std::uint32_t next = 0;
  Visit(p, p->entryPoint, &next);
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    const ZxPipelineNodeTopSortData* s = p->nodes[i].topSortData;
    // Nodes on a cycle wait for each other: their visited count stays below numIns, and they are
    // never placed below next.
    if (s->numInsVisited != s->numIns || (i >= next)) {
      _zwErrorRecord(1, E_ZX_NODENOTREACHED);
      return false;
    }
  }
  // The first Visit moved the entry node to position 0.
  p->entryPoint = 0;
  return true;
}

// Puts a pipeline whose unlock failed back into the locked layout. When the
// block cannot be grown back the nodes are dropped, leaving an empty, valid,
// locked pipeline.
void BackToLocked(ZxPipeline* p) {
  // If it was the shrinking that failed, the block still has its full size and no growth is
  // needed.
  if (p->superBlockSize < kLockedSize && !Resize(p, kLockedSize)) {
    // Initialisation data is allocated outside the block, so it has to be freed before the nodes
    // are forgotten.
    for (std::uint32_t i = 0; i < p->numNodes; ++i) {
      if (p->nodes[i].initializationData != nullptr) Mem().zwfree(p->nodes[i].initializationData);
    }
    p->numNodes = 0;
    p->locked = 1;
    return;
  }
  p->locked = 1;
  ExpandToLocked(p);
}

// Runs the initialisation callbacks from the last node to the first; on any
// failure everything initialised is terminated again.
bool InitialiseNodes(ZxPipeline* p) {
  std::uint32_t initialised = 0;  // nodes numNodes - initialised .. numNodes - 1
  bool ok = true;
  for (std::uint32_t i = p->numNodes; i-- > 0 && ok;) {
    ZxPipelineNode& node = p->nodes[i];
    ZxNodeDefinition* def = node.nodeDef;
    // Only the first user of a definition triggers nodeInit; later ones just raise the count. If
    // nodeInit fails the count is taken back directly, without calling nodeTerm.
    if (def->InputPipesCnt++ == 0 && def->nodeMethods.nodeInit != nullptr && !def->nodeMethods.nodeInit(def)) {
      --def->InputPipesCnt;
      ok = false;
      break;
    }
    // The definition is already counted here but the node is not yet in initialised, so its share
    // is returned now and the clean-up below skips it.
    if (def->nodeMethods.pipelineNodeInit != nullptr && !def->nodeMethods.pipelineNodeInit(&node)) {
      GiveBackDefinition(def);
      ok = false;
      break;
    }
    ++initialised;
  }
  if (ok) {
    // Configuration is a second pass, so every node of the pipeline has been initialised before
    // the first config callback runs.
    for (std::uint32_t i = p->numNodes; i-- > 0 && ok;) {
      ZxPipelineNode& node = p->nodes[i];
      const ZxPipelineNodeConfigFn config = node.nodeDef->nodeMethods.pipelineNodeConfig;
      if (config != nullptr && !config(&node, p)) ok = false;
    }
  }
  if (ok) return true;
  // Walks down from the last node over those that succeeded. With five nodes and a failure at node
  // 2, initialised is 2 and nodes 4 and 3 are terminated. After a config failure it covers all
  // nodes.
  for (std::uint32_t k = 0; k < initialised; ++k) {
    ZxPipelineNode& node = p->nodes[p->numNodes - 1 - k];
    if (node.nodeDef->nodeMethods.pipelineNodeTerm != nullptr) node.nodeDef->nodeMethods.pipelineNodeTerm(&node);
    GiveBackDefinition(node.nodeDef);
  }
  return false;
}

}  // namespace

std::size_t _zxPipelineLockedSize() { return kLockedSize; }

ZxPipelineGlobals* _zxPipelineGetGlobals() {
  return ZxPipelineInstanced ? static_cast<ZxPipelineGlobals*>(_zwModuleGlobals(pipeModule)) : nullptr;
}

// Refuses a second open. Creates the heap first and then the free list of pipeline records,
// destroying the heap again if the list cannot be made.
std::int32_t _zxPipelineOpen() {
  if (ZxPipelineInstanced) return 0;
  _zxHeapGlobal = ZxHeapCreate(_zxHeapInitialSize);
  if (_zxHeapGlobal == nullptr) return 0;
  // Fetched directly because _zxPipelineGetGlobals answers null until the flag below is set.
  auto* g = static_cast<ZxPipelineGlobals*>(_zwModuleGlobals(pipeModule));
  std::memset(g, 0, sizeof(*g));
  g->pipesFreeList = ZwFreeListCreateAndPreallocateSpace(
      static_cast<std::int32_t>(sizeof(ZxPipeline)), _zxPipesFreeListBlockSize, 4, _zxPipesFreeListPreallocBlocks,
      &_zxPipesFreeList, zxMEMHINT_PIPESFREELIST);
  if (g->pipesFreeList == nullptr) {
    ZxHeapDestroy(_zxHeapGlobal);
    _zxHeapGlobal = nullptr;
    return 0;
  }
  g->maxNodesPerPipeline = _zxPipelineMaxNodes;
  // Must be set before the next call, which reaches the module data through _zxPipelineGetGlobals
  // and would refuse the vector without it.
  ZxPipelineInstanced = 1;
  ZxRenderStateVectorSetDefaultRenderStateVector(&g->defaultRenderStateVector);
  return 1;
}

std::int32_t _zxPipelineClose() {
  // The free list is reached through the module data, so this has to happen before
  // ZxPipelineInstanced is cleared.
  if (ZxPipelineGlobals* g = _zxPipelineGetGlobals()) {
    if (g->pipesFreeList != nullptr) ZwFreeListDestroy(g->pipesFreeList);
    g->pipesFreeList = nullptr;
  }
  ZxHeapDestroy(_zxHeapGlobal);
  _zxHeapGlobal = nullptr;
  ZxPipelineInstanced = 0;
  return 1;
}

void* _zwRenderPipelineOpen(void* instance, std::int32_t offset, std::int32_t) {
  // _zxPipelineOpen finds the module data through this offset, so it is stored first.
  pipeModule.globalsOffset = offset;
  if (!_zxPipelineOpen()) return nullptr;
  ++pipeModule.numInstances;
  return instance;
}

void* _zwRenderPipelineClose(void* instance, std::int32_t, std::int32_t) {
  _zxPipelineClose();
  if (pipeModule.numInstances > 0) --pipeModule.numInstances;
  return instance;
}

std::int32_t _zwPipeAttach() { return 1; }

void _zwPipeInitForCamera() {}

ZxHeap* ZxHeapGetGlobalHeap() { return _zxHeapGlobal; }

// Returns a zeroed record: unlocked, without nodes or a block. ZxPipelineLock must be called
// before nodes can be added.
ZxPipeline* ZxPipelineCreate() {
  ZxPipelineGlobals* g = _zxPipelineGetGlobals();
  if (g == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_WRONGSTATE));
    return nullptr;
  }
  auto* p = static_cast<ZxPipeline*>(ZwFreeListAlloc(g->pipesFreeList, zxMEMHINT_PIPELINE));
  if (p == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZxPipeline)));
    return nullptr;
  }
  std::memset(p, 0, sizeof(*p));
  return p;
}

// Removes the nodes from last to first, in the way that suits the layout, then frees the block and
// returns the record to the free list. Unlocked nodes also get their terminate callbacks; for
// locked ones these ran when the pipeline was locked.
void _zxPipelineDestroy(ZxPipeline* p) {
  if (p == nullptr) return;
  if (p->nodes != nullptr) {
    if (p->locked) {
      while (p->numNodes > 0) DestroyLockedNode(p, p->numNodes - 1);
    } else {
      while (p->numNodes > 0) {
        DestroyUnlockedNode(p, p->numNodes - 1);
        --p->numNodes;
      }
    }
  }
  if (p->superBlock != nullptr) Mem().zwfree(p->superBlock);
  if (ZxPipelineGlobals* g = _zxPipelineGetGlobals()) ZwFreeListFree(g->pipesFreeList, p);
}

// Makes a pipeline editable. The first call allocates the block; later ones grow the packed block
// back and terminate the nodes. A locked pipeline is returned unchanged.
ZxPipeline* ZxPipelineLock(ZxPipeline* p) {
  if (p == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NULLARGUMENT));
    return nullptr;
  }
  if (p->locked) return p;
  if (p->superBlock == nullptr) {
    void* block = Mem().zwmalloc(kLockedSize, zxMEMHINT_SUPERBLOCK);
    if (block == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, kLockedSize));
      return nullptr;
    }
    std::memset(block, 0, kLockedSize);
    p->superBlock = block;
    p->superBlockSize = static_cast<std::uint32_t>(kLockedSize);
    p->nodes = static_cast<ZxPipelineNode*>(block);
  } else {
    // Done before any other change, so if memory runs out the pipeline remains unlocked and as it
    // was.
    if (p->superBlockSize < kLockedSize && !Resize(p, kLockedSize)) return nullptr;
    ExpandToLocked(p);
  }
  p->locked = 1;
  // Undoes InitialiseNodes: each node is terminated and gives up its share of its definition.
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    ZxPipelineNode& node = p->nodes[i];
    if (node.nodeDef->nodeMethods.pipelineNodeTerm != nullptr) node.nodeDef->nodeMethods.pipelineNodeTerm(&node);
    GiveBackDefinition(node.nodeDef);
    node.slotClusterRefs = nullptr;
  }
  return p;
}

// Appends the nodes in order and connects output 0 of each to the next. Three definitions added to
// a pipeline of two nodes become nodes 2, 3 and 4 with paths 2 to 3 and 3 to 4, and the first
// index reported is 2.
ZxPipeline* _zxLockedPipeAddFragmentList(ZxPipeline* p, std::uint32_t* firstIndexOut,
                                         ZxNodeDefinition* const* definitions, std::uint32_t count) {
  if (p == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NULLARGUMENT));
    return nullptr;
  }
  if (count == 0) return nullptr;
  // Nodes go only into the locked layout; an unlocked block has no room.
  if (!p->locked) {
    _zwErrorRecord(1, E_ZX_NOTLOCKED);
    return nullptr;
  }
  if (p->numNodes + count > _zxPipelineMaxNodes) {
    _zwErrorRecord(1, E_ZX_TOOMANYNODES);
    return nullptr;
  }
  const std::uint32_t first = p->numNodes;
  for (std::uint32_t i = 0; i < count; ++i) {
    bool ok = CreateNode(p, definitions[i]);
    if (ok && i > 0) {
      ok = ZxLockedPipeAddPath(p, ZxPipelineNodeFindOutputByIndex(&p->nodes[first + i - 1], 0),
                               ZxPipelineNodeFindInput(&p->nodes[first + i])) != nullptr;
    }
    // Also reached when a node that should lead to the next has no outputs. Everything added by
    // this call is removed from the end, so earlier nodes keep their indices; editable definitions
    // left without a user are freed with them.
    if (!ok) {
      while (p->numNodes > first) DestroyLockedNode(p, p->numNodes - 1);
      return nullptr;
    }
  }
  if (firstIndexOut != nullptr) *firstIndexOut = first;
  return p;
}

// Takes definitions up to a terminating null, which the caller must supply.
ZxPipeline* ZxLockedPipeAddFragment(ZxPipeline* p, std::uint32_t* firstIndexOut, ZxNodeDefinition* definition,
                                    ...) {
  ZxNodeDefinition* definitions[_zxPipelineMaxNodes + 1];
  std::uint32_t count = 0;
  va_list args;
  va_start(args, definition);
  for (ZxNodeDefinition* d = definition; d != nullptr; d = va_arg(args, ZxNodeDefinition*)) {
    // Counts every argument but stores only as many as the array holds. An overlong list is
    // refused below, or in the list function for a null or unlocked pipeline, before the missing
    // entries would be read.
    if (count <= _zxPipelineMaxNodes) definitions[count] = d;
    ++count;
  }
  va_end(args);
  if (p != nullptr && p->locked && count > 0 && p->numNodes + count > _zxPipelineMaxNodes) {
    _zwErrorRecord(1, E_ZX_TOOMANYNODES);
    return nullptr;
  }
  return _zxLockedPipeAddFragmentList(p, firstIndexOut, definitions, count);
}

// Stores the index of inputNode in the given output. Both pointers are checked against the block
// and turned into indices, so pointers into another pipeline or between two entries are refused.
ZxPipeline* ZxLockedPipeAddPath(ZxPipeline* p, std::uint32_t* output, ZxPipelineNode* inputNode) {
  if (p == nullptr || output == nullptr || inputNode == nullptr || !p->locked) return nullptr;
  // Both ends must belong to this pipeline's nodes.
  const auto out = reinterpret_cast<std::uintptr_t>(output);
  const auto outputsBegin = reinterpret_cast<std::uintptr_t>(OutputArray(p, 0));
  // One past the last node's array; with no nodes it equals the start, so every output is refused.
  const auto outputsEnd = reinterpret_cast<std::uintptr_t>(OutputArray(p, p->numNodes));
  if (out < outputsBegin || out >= outputsEnd || (out - outputsBegin) % sizeof(std::uint32_t) != 0) return nullptr;
  // At byte offset 268, with arrays of 128 bytes, owner is 268 / 128 = 2 and slot is 12 / 4 = 3.
  const std::size_t owner = (out - outputsBegin) / kOutputArrayBytes;
  const std::size_t slot = (out - outputsBegin) % kOutputArrayBytes / sizeof(std::uint32_t);
  // Arrays always have their full length, so a slot beyond the node's own number of outputs must
  // be caught separately.
  if (slot >= p->nodes[owner].numOutputs) return nullptr;
  const auto in = reinterpret_cast<std::uintptr_t>(inputNode);
  const auto nodesBegin = reinterpret_cast<std::uintptr_t>(p->nodes);
  if (in < nodesBegin || in >= nodesBegin + p->numNodes * sizeof(ZxPipelineNode) ||
      (in - nodesBegin) % sizeof(ZxPipelineNode) != 0) {
    return nullptr;
  }
  // An existing connection is never overwritten.
  if (*output != zxNOOUTPUT) return nullptr;
  *output = static_cast<std::uint32_t>((in - nodesBegin) / sizeof(ZxPipelineNode));
  return p;
}

// The result points into the node's current output array, so it must not be kept across node
// removal, locking or unlocking.
std::uint32_t* ZxPipelineNodeFindOutputByIndex(ZxPipelineNode* node, std::uint32_t index) {
  if (node == nullptr || node->nodeDef == nullptr || index >= node->numOutputs) return nullptr;
  return &node->outputs[index];
}

ZxPipelineNode* ZxPipelineNodeFindInput(ZxPipelineNode* node) {
  return node != nullptr && node->nodeDef != nullptr ? node : nullptr;
}

ZxPipelineNode* ZxPipelineFindNodeByName(ZxPipeline* p, const char* name, ZxPipelineNode* startNode,
                                         std::int32_t* indexOut) {
  if (indexOut != nullptr) *indexOut = -1;
  if (p == nullptr || name == nullptr || p->nodes == nullptr) return nullptr;
  // Starts after startNode, which must belong to p. Passing the previous hit back in therefore
  // steps through nodes with the same name; a start node at index 2 continues at 3.
  std::uint32_t i = startNode != nullptr ? static_cast<std::uint32_t>(startNode - p->nodes) + 1 : 0;
  for (; i < p->numNodes; ++i) {
    const ZxNodeDefinition* def = p->nodes[i].nodeDef;
    if (def != nullptr && def->name != nullptr && std::strcmp(def->name, name) == 0) {
      if (indexOut != nullptr) *indexOut = static_cast<std::int32_t>(i);
      return &p->nodes[i];
    }
  }
  return nullptr;
}

// Turns an edited pipeline into an executable one. Until the flag is cleared near the end, a
// failure leaves it locked; after that, BackToLocked restores the locked state.
ZxPipeline* ZxLockedPipeUnlock(ZxPipeline* p) {
  if (p == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NULLARGUMENT));
    return nullptr;
  }
  if (!p->locked) {
    _zwErrorRecord(1, E_ZX_NOTLOCKED);
    return nullptr;
  }
  // Nothing to sort or initialise, so the flag simply changes; ZxPipelineExecute refuses a
  // pipeline without nodes.
  if (p->numNodes == 0) {
    p->packetNumClusterSlots = 0;
    p->embeddedPacket = nullptr;
    p->embeddedPacketState = zxPKST_PACKETLESS;
    p->numInputRequirements = 0;
    p->inputRequirements = nullptr;
    p->locked = 0;
    return p;
  }
  if (p->entryPoint >= p->numNodes || p->nodes[p->entryPoint].nodeDef == nullptr) {
    _zwErrorRecord(1, E_ZX_BADENTRYPOINT);
    return nullptr;
  }
  const std::uint32_t n = _zxPipelineCountDistinctClusters(p);
  const std::uint32_t numNodes = p->numNodes;
  std::size_t totalOutputs = 0;
  for (std::uint32_t i = 0; i < numNodes; ++i) totalOutputs += p->nodes[i].numOutputs;
  // Nodes, the kept output arrays, the packed outputs and a word of gap per
  // output, the analysis scratch, and the sort records at the end.
  const std::size_t tablesStart = Round(kNodeArea + numNodes * kOutputArrayBytes + 2 * totalOutputs * sizeof(std::uint32_t));
  std::size_t size = tablesStart + _zxChaseDependenciesScratchSize(p, n) +
                     Round(numNodes * sizeof(ZxPipelineNodeTopSortData));
  if (size < kLockedSize) size = kLockedSize;
  size = Round(size);
  // The block grows before sorting and packing, so the pointers set up below stay good until the
  // final resize.
  if (p->superBlockSize < size && !Resize(p, size)) return nullptr;
  if (!TopologicalSort(p)) return nullptr;

  // Sort records to the end of the block, last node highest.
  std::uint8_t* block = Block(p);
  auto* sortRecords =
      reinterpret_cast<ZxPipelineNodeTopSortData*>(block + p->superBlockSize) - numNodes;
  // Has to precede the packing. With the maximum number of nodes the packed outputs begin exactly
  // where the sort records were. memmove allows for old and new places that overlap.
  std::memmove(sortRecords, SortRecord(p, 0), numNodes * sizeof(ZxPipelineNodeTopSortData));
  auto* packed = reinterpret_cast<std::uint32_t*>(block + kNodeArea + numNodes * kOutputArrayBytes);
  for (std::uint32_t i = 0; i < numNodes; ++i) {
    ZxPipelineNode& node = p->nodes[i];
    node.topSortData = &sortRecords[i];
    node.slotClusterRefs = nullptr;
    node.slotsContinue = nullptr;
    node.privateData = nullptr;
    node.inputToClusterSlot = nullptr;
    if (node.numOutputs == 0) {
      node.outputs = nullptr;
      continue;
    }
    // Copies only the used entries: nodes with 2, 0 and 1 outputs take words 0 and 1, none, and
    // word 2. The full arrays stay untouched, which lets ExpandToLocked restore the connections
    // later.
    std::memcpy(packed, node.outputs, node.numOutputs * sizeof(std::uint32_t));
    node.outputs = packed;
    packed += node.numOutputs;
  }
  p->embeddedPacket = nullptr;
  p->inputRequirements = nullptr;
  p->numInputRequirements = 0;
  std::uint8_t* bottom = block + tablesStart;
  // Works in the space between the packed outputs and the sort records. bottom is passed by
  // address, and its value afterwards marks the end of what the block must keep.
  if (_zxChaseDependencies(p, &bottom, reinterpret_cast<std::uint8_t*>(sortRecords)) != 0) {
    p->embeddedPacket = nullptr;
    p->inputRequirements = nullptr;
    p->numInputRequirements = 0;
    // The pipeline is still marked locked here, so the outputs only need to point back at the full
    // arrays.
    ExpandToLocked(p);
    return nullptr;
  }
  // Unlocked from here on: reallocation shifts the run-time tables too.
  p->locked = 0;
  if (!Resize(p, static_cast<std::size_t>(bottom - block))) {
    BackToLocked(p);
    return nullptr;
  }
  // The sort records were at the old end of the block, which the resize has given up.
  for (std::uint32_t i = 0; i < numNodes; ++i) p->nodes[i].topSortData = nullptr;
  // Runs after the last resize, so the node addresses handed to the callbacks stay the same until
  // the pipeline is locked again.
  if (!InitialiseNodes(p)) {
    BackToLocked(p);
    return nullptr;
  }
  return p;
}

// Runs an unlocked pipeline and returns it, or null if it cannot run or its body reports failure.
// A nonzero resetHeap first discards what earlier executions left on the shared heap.
ZxPipeline* ZxPipelineExecute(ZxPipeline* p, void* data, std::int32_t resetHeap) {
  if (p == nullptr || p->locked || p->numNodes == 0) return nullptr;
  if (resetHeap && _zxHeapGlobal != nullptr && _zxHeapGlobal->dirty) _zxHeapReset(_zxHeapGlobal);
  _zxExecCtxGlobal.success = 1;
  _zxExecCtxGlobal.pipeline = p;
  _zxExecCtxGlobal.params.dataParam = data;
  _zxExecCtxGlobal.params.heap = _zxHeapGlobal;
  p->embeddedPacketState = zxPKST_PACKETLESS;
  // Sorting has put the entry point at index 0. Only this node's body is called here, and a
  // missing body counts as success.
  ZxPipelineNode* head = &p->nodes[0];
  const ZxNodeBodyFn body = head->nodeDef->nodeMethods.nodeBody;
  if (body != nullptr && !body(head, &_zxExecCtxGlobal.params)) _zxExecCtxGlobal.success = 0;
  // A packet the nodes left behind is destroyed, so its cluster data goes back to the heap even
  // after a failed run.
  if ((p->embeddedPacketState == zxPKST_INUSE || p->embeddedPacketState == zxPKST_PENDING) &&
      p->embeddedPacket != nullptr) {
    _zxPacketDestroy(p->embeddedPacket);
  }
  const bool success = _zxExecCtxGlobal.success != 0;
  _zxExecCtxGlobal = ZxExecutionContext{};
  return success ? p : nullptr;
}

// Releases the cluster data and resets the clusters; the packet's own memory is not freed here.
void _zxPacketDestroy(ZxPacket* packet) {
  if (packet == nullptr) return;
  if (packet->pipeline != nullptr) packet->pipeline->embeddedPacketState = zxPKST_UNUSED;
  ZxCluster* clusters = ZxPacketGetClusters(packet);
  for (std::uint32_t i = 0; i < packet->numClusters; ++i) {
    ZxCluster& c = clusters[i];
    // A cluster without a reference is not in use and has nothing to release.
    if (c.clusterRef == nullptr) continue;
    // Data flagged as external does not belong to the heap, so only the pointer to it is dropped.
    if (c.data != nullptr && (c.flags & zxCLUSTERFLAG_EXTERNALDATA) == 0) ZxHeapFree(_zxHeapGlobal, c.data);
    c.flags = 0;
    c.stride = 0;
    c.data = nullptr;
    c.numAlloced = 0;
    c.numUsed = 0;
    c.clusterRef = nullptr;
  }
  packet->flags = 0;
}

// Once the engine has started, copies the module's default vector into the caller's. Before that
// only the default vector itself is accepted and filled with the fixed values below, as
// _zxPipelineOpen does; any other vector is refused as a wrong state.
ZxRenderStateVector* ZxRenderStateVectorSetDefaultRenderStateVector(ZxRenderStateVector* vector) {
  if (vector == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NULLARGUMENT));
    return nullptr;
  }
  ZxPipelineGlobals* g = _zxPipelineGetGlobals();
  if (ZwEngineInstance->status == zwENGINESTATUSSTARTED && g != nullptr) {
    *vector = g->defaultRenderStateVector;
    return vector;
  }
  if (g == nullptr || vector != &g->defaultRenderStateVector) {
    _zwErrorRecord(0, _zwerror(E_ZW_WRONGSTATE));
    return nullptr;
  }
  *vector = ZxRenderStateVector{};
  vector->flags = 7;
  vector->shadeMode = 2;   // Gouraud
  vector->srcBlend = 5;    // source alpha
  vector->destBlend = 6;   // inverse source alpha
  vector->textureRaster = nullptr;
  vector->addressModeU = 1;  // wrap
  vector->addressModeV = 1;
  vector->filterMode = 2;  // linear
  vector->borderColor = ZwRGBA{255, 255, 255, 255};
  vector->fogType = 0;
  vector->fogColor = ZwRGBA{255, 255, 255, 255};
  return vector;
}

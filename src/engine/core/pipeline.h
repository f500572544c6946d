#pragma once
// Render pipelines: directed acyclic graphs of nodes, each an instance of a
// node definition (callbacks plus the data clusters it reads and writes).
// A pipeline is created empty, locked for editing, extended with fragments and
// paths, and unlocked: the nodes are sorted, the cluster dependencies
// analysed and every run-time table packed into the pipeline's one block.
// Executing calls the head node's body, which calls on to the nodes behind it.
#include <cstddef>
#include <cstdint>

#include "engine/core/image.h"

struct ZwRaster;
struct ZwFreeList;
struct ZxHeap;
struct ZxPipeline;
struct ZxPipelineNode;
struct ZxNodeDefinition;
struct ZxPacket;

enum ZxClusterForcePresent : std::int32_t {
  zxCLALLOWABSENT = 0,
  zxCLFORCEPRESENT = 1,
};

enum ZxClusterValidityReq : std::int32_t {
  zxCLREQ_DONTWANT = 0,
  zxCLREQ_REQUIRED = 1,
  zxCLREQ_OPTIONAL = 2,
};

enum ZxClusterValid : std::int32_t {
  zxCLVALID_NOCHANGE = 0,
  zxCLVALID_VALID = 1,
  zxCLVALID_INVALID = 2,
};

enum ZxNodeDefEditable : std::int32_t {
  zxNODEDEFCONST = 0,
  zxNODEDEFEDITABLE = 1,
};

enum zxEmbeddedPacketState : std::int32_t {
  zxPKST_PACKETLESS = 0,
  zxPKST_UNUSED = 1,
  zxPKST_INUSE = 2,
  zxPKST_PENDING = 3,
};

struct ZxClusterDefinition {
  const char* name;
  std::uint32_t defaultStride;
  std::uint32_t defaultAttributes;
  const char* attributeSet;
};

struct ZxClusterRef {
  ZxClusterDefinition* clusterDef;
  ZxClusterForcePresent forcePresent;
  std::uint32_t reserved;
};

struct ZxOutputSpec {
  const char* name;
  ZxClusterValid* outputClusters;  // one per cluster of interest
  ZxClusterValid allOtherClusters;
};

struct ZxIoSpec {
  std::uint32_t numClustersOfInterest;
  ZxClusterRef* clustersOfInterest;
  ZxClusterValidityReq* inputRequirements;  // one per cluster of interest
  std::uint32_t numOutputs;
  ZxOutputSpec* outputs;
};

// What the head node's body is handed.
struct ZxPipelineNodeParam {
  void* dataParam;
  ZxHeap* heap;
};

using ZxNodeBodyFn = std::int32_t (*)(ZxPipelineNode* node, const ZxPipelineNodeParam* params);
using ZxNodeInitFn = std::int32_t (*)(ZxNodeDefinition* definition);
using ZxNodeTermFn = void (*)(ZxNodeDefinition* definition);
using ZxPipelineNodeInitFn = std::int32_t (*)(ZxPipelineNode* node);
using ZxPipelineNodeTermFn = void (*)(ZxPipelineNode* node);
using ZxPipelineNodeConfigFn = std::int32_t (*)(ZxPipelineNode* node, ZxPipeline* pipeline);
using ZxConfigMsgHandlerFn = std::uint32_t (*)(ZxPipelineNode* node, std::uint32_t msg, std::uint32_t intParam,
                                                void* ptrParam);

struct ZxNodeMethods {
  ZxNodeBodyFn nodeBody;
  ZxNodeInitFn nodeInit;
  ZxNodeTermFn nodeTerm;
  ZxPipelineNodeInitFn pipelineNodeInit;
  ZxPipelineNodeTermFn pipelineNodeTerm;
  ZxPipelineNodeConfigFn pipelineNodeConfig;
  ZxConfigMsgHandlerFn configMsgHandler;
};

struct ZxNodeDefinition {
  const char* name;
  ZxNodeMethods nodeMethods;
  ZxIoSpec io;
  std::uint32_t pipelineNodePrivateDataSize;
  ZxNodeDefEditable editable;  // editable ones are engine memory, freed with their last node
  std::int32_t InputPipesCnt;  // nodes of unlocked pipelines using this definition
};

struct ZxPipelineCluster {
  ZxClusterDefinition* clusterRef;
  std::uint32_t creationAttributes;
};

// Used only while unlocking.
struct ZxPipelineNodeTopSortData {
  std::uint32_t numIns;
  std::uint32_t numInsVisited;
  void* req;  // the node's requirement table during the dependency analysis
};

struct ZxPipelineNode {
  ZxNodeDefinition* nodeDef;
  std::uint32_t numOutputs;
  std::uint32_t* outputs;  // node index per output, zxNOOUTPUT when unconnected
  ZxPipelineCluster** slotClusterRefs;  // per packet slot, the cluster held there here, or null
  std::uint32_t* slotsContinue;  // one word for the node, then one per slot: bit j flows on through output j
  void* privateData;
  std::uint32_t* inputToClusterSlot;  // per cluster of interest, its slot or zxNOSLOT
  ZxPipelineNodeTopSortData* topSortData;
  void* initializationData;  // an engine copy owned by the node
  std::uint32_t initializationDataSize;
};

struct ZxPipelineRequiresCluster {
  ZxClusterDefinition* clusterDef;
  ZxClusterValidityReq rqdOrOpt;
  std::uint32_t slotIndex;
};

struct ZxCluster {
  std::uint16_t flags;  // zxCLUSTERFLAG_EXTERNALDATA: data not owned by the heap
  std::uint16_t stride;
  void* data;
  void* currentData;
  std::uint32_t numAlloced;
  std::uint32_t numUsed;
  ZxPipelineCluster* clusterRef;
  std::uint32_t attributes;
};

// A header followed by numClusters cluster records (ZxPacketGetClusters).
struct ZxPacket {
  std::uint16_t flags;
  std::uint16_t numClusters;
  ZxPipeline* pipeline;
  std::uint32_t* inputToClusterSlot;
  std::uint32_t* slotsContinue;
  ZxPipelineCluster** slotClusterRefs;
};

inline ZxCluster* ZxPacketGetClusters(ZxPacket* packet) { return reinterpret_cast<ZxCluster*>(packet + 1); }
static_assert(sizeof(ZxPacket) % alignof(ZxCluster) == 0, "cluster records follow the packet header");

struct ZxPipeline {
  std::int32_t locked;
  std::uint32_t numNodes;
  ZxPipelineNode* nodes;  // topological order once unlocked; 0 is the head
  std::uint32_t packetNumClusterSlots;
  zxEmbeddedPacketState embeddedPacketState;
  ZxPacket* embeddedPacket;
  std::uint32_t numInputRequirements;
  ZxPipelineRequiresCluster* inputRequirements;  // sorted by cluster-definition address
  void* superBlock;
  std::uint32_t superBlockSize;
  std::uint32_t entryPoint;
  std::uint32_t pluginId;
  std::uint32_t pluginData;
};

// Render-state vector and its defaults.
struct ZxRenderStateVector {
  std::uint32_t flags;
  std::int32_t shadeMode;
  std::int32_t srcBlend;
  std::int32_t destBlend;
  ZwRaster* textureRaster;
  std::int32_t addressModeU;
  std::int32_t addressModeV;
  std::int32_t filterMode;
  ZwRGBA borderColor;
  std::int32_t fogType;
  ZwRGBA fogColor;
};

// Pipeline-system globals in the engine instance.
struct ZxPipelineGlobals {
  ZwFreeList* pipesFreeList;
  ZxRenderStateVector defaultRenderStateVector;
  std::int32_t reserved[2];
  std::uint32_t maxNodesPerPipeline;
};

inline constexpr std::uint32_t zxNOOUTPUT = 0xFFFFFFFFu;
inline constexpr std::uint32_t zxNOSLOT = 0xFFFFFFFFu;
inline constexpr std::uint32_t zxMAXNODEOUTPUTS = 32;
inline constexpr std::uint32_t zxMAXCLUSTERSOFINTEREST = 32;
inline constexpr std::uint32_t _zxPipelineMaxNodes = 64;
inline constexpr std::int32_t _zxPipesFreeListBlockSize = 64;
inline constexpr std::int32_t _zxPipesFreeListPreallocBlocks = 1;
inline constexpr std::uint32_t _zxHeapInitialSize = 4096;
inline constexpr std::uint16_t zxCLUSTERFLAG_EXTERNALDATA = 0x0002;

enum : std::uint32_t {
  zxMEMHINT_PIPESFREELIST = 0x40409,
  zxMEMHINT_PIPELINE = 0x30409,
  zxMEMHINT_SUPERBLOCK = 0x1030409,
  zxMEMHINT_SUPERBLOCKRESIZE = 0x1040409,
};

// Engine error codes of the pipeline system (plug-in value 1) and the core
// codes it uses.
enum : std::uint32_t {
  E_ZX_NODENOTREACHED = 28,
  E_ZX_CLUSTERDROPPED = 29,
  E_ZX_CLUSTERTWICE = 30,
  E_ZX_NULLCLUSTER = 31,
  E_ZX_SCRATCHEXHAUSTED = 32,
  E_ZX_NODEWITHOUTINPUT = 34,
  E_ZX_BADENTRYPOINT = 36,
  E_ZX_BADPRIMTYPE = 37,
  E_ZX_TOOMANYCLUSTERS = 40,
  E_ZX_TOOMANYOUTPUTS = 41,
  E_ZX_TOOMANYNODES = 42,
  E_ZX_NOTLOCKED = 52,
  E_ZW_NULLARGUMENT = 0x80000016,
  E_ZW_WRONGSTATE = 0x80000018,
};

// Module open and close (through _zwRenderPipelineOpen and Close).
std::int32_t _zxPipelineOpen();
std::int32_t _zxPipelineClose();
// The globals of the open pipeline system, or null.
ZxPipelineGlobals* _zxPipelineGetGlobals();

ZxPipeline* ZxPipelineCreate();
void _zxPipelineDestroy(ZxPipeline* pipeline);
ZxPipeline* ZxPipelineLock(ZxPipeline* pipeline);
// Appends a chain of nodes, one per definition of the null-terminated list,
// each connected from the previous node's output 0; writes the first new
// node's index.
ZxPipeline* ZxLockedPipeAddFragment(ZxPipeline* pipeline, std::uint32_t* firstIndexOut,
                                    ZxNodeDefinition* definition, ...);
// The same with the definitions given as an array of `count`.
ZxPipeline* _zxLockedPipeAddFragmentList(ZxPipeline* pipeline, std::uint32_t* firstIndexOut,
                                         ZxNodeDefinition* const* definitions, std::uint32_t count);
ZxPipeline* ZxLockedPipeAddPath(ZxPipeline* pipeline, std::uint32_t* output, ZxPipelineNode* inputNode);
std::uint32_t* ZxPipelineNodeFindOutputByIndex(ZxPipelineNode* node, std::uint32_t index);
ZxPipelineNode* ZxPipelineNodeFindInput(ZxPipelineNode* node);
ZxPipelineNode* ZxPipelineFindNodeByName(ZxPipeline* pipeline, const char* name, ZxPipelineNode* startNode,
                                         std::int32_t* indexOut);
ZxPipeline* ZxLockedPipeUnlock(ZxPipeline* pipeline);
ZxPipeline* ZxPipelineExecute(ZxPipeline* pipeline, void* data, std::int32_t resetHeap);
void _zxPacketDestroy(ZxPacket* packet);
ZxHeap* ZxHeapGetGlobalHeap();
ZxRenderStateVector* ZxRenderStateVectorSetDefaultRenderStateVector(ZxRenderStateVector* vector);

// Bytes the super block holds in the locked layout.
std::size_t _zxPipelineLockedSize();

// The cluster dependency analysis of an unlocking pipeline: 0, or the error
// code of the first pass that failed (also recorded as the engine error).
// Scratch memory comes from [bottom, top) of the pipeline's block; `bottom`
// advances over the persistent tables it writes.
std::uint32_t _zxChaseDependencies(ZxPipeline* pipeline, std::uint8_t** bottom, std::uint8_t* top);
// Distinct non-null cluster definitions among the nodes' clusters of interest.
std::uint32_t _zxPipelineCountDistinctClusters(const ZxPipeline* pipeline);

// Sorts fixed-size records in place by an unsigned pointer-sized key at
// keyOffset; does nothing unless records is set, recordSize holds the key and
// lowKey < highKey.
void _zx_zxRadixExchangeSort(void* records, std::uint32_t count, std::uint32_t recordSize, std::uint32_t keyOffset,
                             std::uintptr_t lowKey, std::uintptr_t highKey);

// Upper bound of the scratch bytes (temporary and persistent) the dependency
// analysis of this pipeline can use, with n distinct clusters.
std::size_t _zxChaseDependenciesScratchSize(const ZxPipeline* pipeline, std::uint32_t n);

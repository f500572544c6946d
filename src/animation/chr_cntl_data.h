#pragma once
// The character-control blobs as they lie in their loaded blocks: character
// records ("RCB", version 22) and motion banks ("BNK", version 9). Both are
// big-endian and used in place. Every pointer field is stored as a byte
// offset from the blob's start and named by the blob's relocation table; the
// check validates the table once and the hook-up turns each named field into
// a self-relative reference (ImageRef), 0 staying null. Fields the runtime
// fills at run time (the character's tables, the motions' decoder state) do
// not live in the blob: a side record keyed by the blob holds them.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

struct ChrCntl_AnimNode_s;
struct ChrCntl_StateTransition_s;

// A bone pose (also the in-memory pose of decoded frames): rotation
// quaternion x, y, z, w and translation x, y, z with w (1.0 from decoders).
struct ChrCntl_Transform {
  float rotation[4];
  float translation[4];
};
static_assert(sizeof(ChrCntl_Transform) == 32);

// The same 32 bytes as stored in a character blob.
struct ChrCntl_TransformData_s {
  BE<float> rotation[4];
  BE<float> translation[4];
};
static_assert(sizeof(ChrCntl_TransformData_s) == 32);

struct ChrCntl_Bone_s {
  BE<std::int32_t> parent;  // -1 for a root, else below the bone's own index
  BE<std::int32_t> bindTableIdx;
  BE<std::int32_t> bindSourceIdx;
  BE<std::int32_t> bindType;
};
static_assert(sizeof(ChrCntl_Bone_s) == 16);

// An entry of a table sorted ascending by the first word of its id.
struct ChrCntl_IndexLookupEntry_s {
  BE<std::uint32_t> resourceID[4];
  BE<std::int32_t> index;
};
static_assert(sizeof(ChrCntl_IndexLookupEntry_s) == 20);

// A 4x4 inverse bind matrix, row by row.
struct ChrCntl_MatrixData_s {
  BE<float> m[4][4];
};
static_assert(sizeof(ChrCntl_MatrixData_s) == 64);

struct ChrCntl_Skeleton_s {
  static constexpr std::int32_t kMaxBones = 130;

  BE<std::uint32_t> nameID;  // name hash
  BE<std::int32_t> numBones;
  ImageRef<ChrCntl_Bone_s> bones;
  ImageRef<ChrCntl_MatrixData_s> invBindMats;
  ImageRef<ChrCntl_IndexLookupEntry_s> boneIndexLookupTable;
};
static_assert(sizeof(ChrCntl_Skeleton_s) == 20);

struct ChrCntl_Locator_s {
  BE<std::uint32_t> id[4];
  BE<float> rotation[4];
  BE<float> translation[3];
  BE<std::int32_t> boneIndex;
};
static_assert(sizeof(ChrCntl_Locator_s) == 48);

struct ChrCntl_LocatorHeader_s {
  BE<std::int32_t> numLocators;
  ImageRef<ChrCntl_Locator_s> locators;
};
static_assert(sizeof(ChrCntl_LocatorHeader_s) == 8);

// One bone's change of a pose adjustment: the rotation multiplied onto the
// bone's (unless its w is exactly 1.0) and the translation added to it.
struct ChrCntl_PoseDelta_s {
  BE<float> rotation[4];
  BE<float> translation[4];
  BE<std::int32_t> boneIdx;
};
static_assert(sizeof(ChrCntl_PoseDelta_s) == 36);

struct ChrCntl_PoseAdjustment_s {
  BE<std::int32_t> adjustmentId;
  BE<std::int32_t> numPoseDeltas;
  ImageRef<ChrCntl_PoseDelta_s> poseDeltas;
};
static_assert(sizeof(ChrCntl_PoseAdjustment_s) == 12);

namespace KZ::WQT {

// A skeleton filter as stored: its bits a little-endian bit string (bit i is
// bit i & 7 of byte i >> 3) of (m_boneCount + 31) >> 5 words.
struct StoredSkeletonFilter_s {
  static constexpr std::int32_t kMaxBones = 131;

  ImageRef<std::uint8_t> m_buffer;
  BE<std::int32_t> m_boneCount;
};
static_assert(sizeof(StoredSkeletonFilter_s) == 8);

// A filter id that motions name in skeletonFilterId, and its filter.
struct SkeletonFilterRef {
  BE<std::int32_t> m_ID;
  ImageRef<StoredSkeletonFilter_s> m_filter;
};
static_assert(sizeof(SkeletonFilterRef) == 8);

}  // namespace KZ::WQT

// A character record, at offset 0 of a character blob.
struct ChrCntl_ChrInfo_s {
  static constexpr std::int32_t kVersion = 22;
  static constexpr std::uint32_t kTypeId = 0x38860031;  // name hash of "RCB"

  BE<std::uint32_t> offsetToRelocationTable;
  BE<std::int32_t> version;
  BE<std::uint32_t> nameID[4];
  BE<std::int32_t> numSkeletons;
  ImageRef<ChrCntl_Skeleton_s> skeletons;
  BE<std::int32_t> numSkeletonFilters;
  ImageRef<KZ::WQT::SkeletonFilterRef> skeletonFilterArr;
  // Run-time slots: the character's tables are kept in its side record.
  BE<std::uint32_t> skeletonFilterMap;
  BE<std::uint32_t> transitionRulesList;
  BE<std::uint32_t> m_nameNodeHash;
  BE<std::uint32_t> motionRefMap;
  BE<float> baseScale;
  ImageRef<BE<std::int32_t>> stateFrameCount;
  ImageRef<ChrCntl_LocatorHeader_s> locatorTable;  // numSkeletons headers
  BE<std::int32_t> numReferencedContainers;
  ImageRef<BE<std::uint32_t>> referencedContainerIds;
  BE<std::int32_t> numPoseAdjustments;
  ImageRef<ChrCntl_PoseAdjustment_s> poseAdjustments;
  BE<std::int32_t> numSkeletonBindings;
  ImageRef<ChrCntl_TransformData_s> skeletonBindings;

  std::uint32_t GetReferencedContainerId(int i) const { return referencedContainerIds.get()[i]; }
};
static_assert(sizeof(ChrCntl_ChrInfo_s) == 92);

struct ChrCntl_StateRef_s {
  ImageRef<char> stateName;  // the state id is its SDBM hash
  ImageRef<ChrCntl_AnimNode_s> stateTree;
};
static_assert(sizeof(ChrCntl_StateRef_s) == 8);

enum ChrCntl_EventParamTypes : std::int32_t {
  CHRCNTL_EVENT_PARAM_INT = 0,
  CHRCNTL_EVENT_PARAM_FLOAT = 1,
  CHRCNTL_EVENT_PARAM_STRING = 2,
  CHRCNTL_EVENT_PARAM_ENUM = 3,
};

// A parameter's 32-bit value: an integer, a float, an enumerator, or (for a
// string, whose field the relocation table names) a reference to the text.
struct ChrCntl_EventParam {
  BE<std::int32_t> type;
  ImageRef<char> paramVal;

  std::uint32_t Value() const { return paramVal.StoredOffset(); }
  float FloatValue() const { return std::bit_cast<float>(Value()); }
  const char* String() const { return paramVal.get(); }
};
static_assert(sizeof(ChrCntl_EventParam) == 8);

struct ChrCntl_EventParamBlock {
  std::uint8_t numParams;
  std::int8_t exclusionTimeIdx;
  std::int8_t exclusionHistoryIdx;
  std::uint8_t pad;
  ImageRef<ChrCntl_EventParam> params;
};
static_assert(sizeof(ChrCntl_EventParamBlock) == 8);

struct ChrCntl_EventInfo_s {
  BE<float> frameNum;
  ImageRef<char> eventName;
  ChrCntl_EventParamBlock paramBlock;
};
static_assert(sizeof(ChrCntl_EventInfo_s) == 16);

// Motion kinds: the low 31 bits of compression.
enum ChrCntl_Compression : std::int32_t {
  CHRCNTL_COMPRESSION_SKA = 0,
  CHRCNTL_COMPRESSION_TRICKY = 1,
  CHRCNTL_COMPRESSION_NOT_DECODED = 2,
  CHRCNTL_COMPRESSION_NONE = 3,
};
// Set on a Tricky motion whose bones carry no scale channels.
inline constexpr std::uint32_t kChrCntl_TrickyNoScale = 0x80000000u;

struct ChrCntl_Motion_s {
  BE<std::int32_t> numFrames;
  BE<std::int32_t> modelIndex;
  BE<std::int32_t> compression;
  // 0 in the file; at registration a reference to the data behind the
  // motion reference.
  ImageRef<std::uint8_t> compressedData;

  std::int32_t Kind() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(compression) & 0x7FFFFFFFu);
  }
};
static_assert(sizeof(ChrCntl_Motion_s) == 16);

// A motion reference; the motion's compressed data follows it, up to the
// next motion reference or the end of the bank's motion data.
struct ChrCntl_MotionRef_s {
  BE<std::uint32_t> id;
  BE<std::int32_t> version;
  BE<std::int32_t> isLooping;
  BE<std::int32_t> gameMovementFlags;
  BE<std::int32_t> gameMovementBone;
  BE<std::int32_t> skeletonFilterId;
  ChrCntl_Motion_s motion;
  BE<std::int32_t> numEvents;
  ImageRef<ChrCntl_EventInfo_s> events;

  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
};
static_assert(sizeof(ChrCntl_MotionRef_s) == 48);

// A motion bank, at offset 0 of a bank blob.
struct ChrCntl_MotionBankHeader_s {
  static constexpr std::int32_t kVersion = 9;
  static constexpr std::uint32_t kTypeId = 0x30B00ADF;  // name hash of "BNK"

  BE<std::uint32_t> offsetToRelocationTable;
  BE<std::int32_t> version;
  BE<std::uint32_t> sourceCharNameId;
  BE<std::uint32_t> chrInfoNameID[4];
  BE<std::int32_t> flags;  // non-zero: the bank carries a shared decoder buffer
  BE<std::uint32_t> maxInstVars;
  BE<std::int32_t> numStates;
  ImageRef<ImageRef<ChrCntl_StateRef_s>> states;
  BE<std::int32_t> numMotions;
  ImageRef<ImageRef<ChrCntl_MotionRef_s>> motions;
  BE<std::int32_t> numTransitions;
  ImageRef<ImageRef<ChrCntl_StateTransition_s>> transitions;
  BE<std::int32_t> numBytesShared;
  ImageRef<std::uint8_t> sharedBuffer;

  ChrCntl_StateRef_s* State(int i) const { return states.get()[i].get(); }
  ChrCntl_MotionRef_s* Motion(int i) const { return motions.get()[i].get(); }
};
static_assert(sizeof(ChrCntl_MotionBankHeader_s) == 68);

// Checks a loaded bank or character blob of `size` bytes before its
// hook-up: header and version, the relocation table (entries 4-aligned,
// inside the blob, each field once, outside the table, each target inside
// the blob), and every count and offset the runtime follows, each of those
// fields named by the table. The reason of a refusal goes to error when
// given.
bool ChrCntl_Motion_CheckBank(const void* data, std::size_t size, const char** error = nullptr);
bool Character_CheckRecord(const void* data, std::size_t size, const char** error = nullptr);

// The byte size of a motion's compressed data in its checked bank.
std::size_t ChrCntl_Motion_DataSize(const ChrCntl_MotionRef_s* ref);
// The 32-bit id given to a motion at its registration (never 0), 0 when it
// is not registered.
std::uint32_t ChrCntl_Motion_RegisteredId(const ChrCntl_MotionRef_s* ref);

// The shared decoder buffer of a registered motion's bank and its size,
// null (size 0) when the bank carries none.
const std::uint8_t* ChrCntl_Motion_SharedBuffer(const ChrCntl_MotionRef_s* ref, std::size_t* size);

float ChrCntl_Motion_NumDataFrames(const ChrCntl_MotionRef_s* ref);
int ChrCntl_Motion_ModelIndex(const ChrCntl_MotionRef_s* ref);
ChrCntl_Motion_s* ChrCntl_Motion_FromRef(ChrCntl_MotionRef_s* ref);

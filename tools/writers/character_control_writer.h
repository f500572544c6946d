#pragma once
// Writers of the character-control blobs the data manager reads: character
// records ("RCB", version 22: the record, skeletons with bones, inverse bind
// matrices and sorted bone lookup tables, locators, skeleton filters, pose
// adjustments, skeleton bindings) and motion banks ("BNK", version 9: the
// header, state references, motion references with their events and data,
// transitions, the shared buffer). Both are big-endian, every pointer a byte
// offset from the blob's start listed in the relocation table written last.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "writers/motion_encoder.h"

namespace quillmoor::writers {

// A bone pose: rotation quaternion x, y, z, w and translation x, y, z, w.
struct TransformContents {
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> translation{0.0f, 0.0f, 0.0f, 1.0f};
};

struct BoneContents {
  std::string name;  // its SDBM hash names the bone in the lookup table
  std::int32_t parent = -1;
  std::int32_t bindTableIdx = 0;
  std::int32_t bindSourceIdx = 0;
  std::int32_t bindType = 1;
};

struct LocatorContents {
  std::string name;
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
  std::int32_t boneIndex = 0;
};

struct SkeletonContents {
  std::string name;
  std::vector<BoneContents> bones;
  // One row-major 4x4 matrix per bone; empty writes identities.
  std::vector<std::array<float, 16>> invBindMats;
  std::vector<LocatorContents> locators;
};

struct SkeletonFilterContents {
  std::int32_t id = 0;
  std::int32_t boneCount = 0;
  std::vector<int> connected;  // bones whose bit is set
};

// The bone a delta changes and how (ChrCntl_PoseDelta_s).
struct PoseDeltaContents {
  std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> translation{0.0f, 0.0f, 0.0f, 1.0f};
  std::int32_t boneIdx = 0;
};

struct PoseAdjustmentContents {
  std::int32_t adjustmentId = 0;
  std::vector<PoseDeltaContents> deltas;
};

struct CharacterRecordContents {
  std::int32_t version = 22;
  TULM::Common::guid128_t nameID{TULM::Common::kClear};
  float baseScale = 1.0f;
  std::vector<SkeletonContents> skeletons;
  std::vector<SkeletonFilterContents> filters;
  std::vector<std::uint32_t> referencedContainerIds;
  std::vector<PoseAdjustmentContents> poseAdjustments;
  std::vector<TransformContents> skeletonBindings;
};

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordContents& contents);

struct EventParamContents {
  std::int32_t type = 0;    // 0 int, 1 float, 2 string, 3 enum
  std::uint32_t value = 0;  // int, enum or float bits
  std::string text;         // for a string
};

struct EventContents {
  float frameNum = 0.0f;
  std::string name;
  std::int8_t exclusionTimeIdx = -1;
  std::int8_t exclusionHistoryIdx = -1;
  std::vector<EventParamContents> params;
};

struct MotionContents {
  std::uint32_t id = 0;
  std::int32_t version = 0;
  std::int32_t isLooping = 0;
  std::int32_t gameMovementFlags = 0;
  std::int32_t gameMovementBone = 0;
  std::int32_t skeletonFilterId = -1;
  std::int32_t numFrames = 1;
  std::int32_t modelIndex = 0;
  std::int32_t compression = 3;
  std::vector<std::uint8_t> data;  // the encoded key data, written after the reference
  std::vector<EventContents> events;
};

// A float's bits, for the 32-bit words of parameter records.
inline std::uint32_t FloatWord(float f) { return std::bit_cast<std::uint32_t>(f); }

// An anim tree node. Its record is followed at once by its children's
// records (the first child right after it), then by its parameter records.
struct AnimNodeContents {
  std::uint8_t kind = 0;  // the first byte: kind 0-25, 0x80 an empty placeholder
  std::int16_t numFramesInstVarIndex = 0;
  std::vector<std::uint32_t> info;       // the kind's parameter record; empty for none
  std::vector<std::uint32_t> childInfo;  // what the parent reads about this node; empty for none
  std::int32_t motion = -1;              // kinds 0 and 22: the bank's motion, -1 none
  std::vector<AnimNodeContents> children;
};

// A condition tree node (12 bytes), its children's pointer array after it.
struct ConditionContents {
  std::uint8_t kind = 0;
  std::int16_t variableIndex = 0;
  float constant = 0.0f;
  std::vector<ConditionContents> children;
};

// A transition rule (56 bytes).
struct TransitionContents {
  std::int32_t fromStateId = -1;
  float startFrame = 0.0f;
  float endFrame = 1.0e6f;
  std::int32_t onEventIndex = -4;
  std::optional<ConditionContents> condition;
  std::int32_t toStateId = 0;
  float toFrame = 0.0f;
  float delay = 0.0f;
  float duration = 0.0f;
  std::int32_t outType = 0;
  std::int32_t inType = 0;
  std::int32_t flags = 0;
  std::vector<EventContents> events;
};

struct StateContents {
  std::string name;
  std::optional<AnimNodeContents> tree;
};

struct MotionBankContents {
  std::int32_t version = 9;
  std::uint32_t sourceCharNameId = 0;
  TULM::Common::guid128_t chrInfoNameID{TULM::Common::kClear};
  std::int32_t flags = 0;
  std::uint32_t maxInstVars = 0;
  std::vector<StateContents> states;
  std::vector<MotionContents> motions;
  std::vector<TransitionContents> transitions;
  std::vector<std::uint8_t> sharedBuffer;
  // The relocation table right behind the header instead of last (the last
  // motion's data then runs to the blob's end).
  bool relocationTableFirst = false;
};

std::vector<std::uint8_t> WriteMotionBank(const MotionBankContents& contents);

// A motion's frame count, kind and data from an encoder's output.
void SetEncodedMotion(MotionContents& motion, const EncodedMotion& encoded);

}  // namespace quillmoor::writers

#pragma once
// Character dialog trees (resource type "DLG", version 2): one big-endian
// image of a 52-byte header, its node records (20 bytes each), their
// connection arrays and payloads (voice-over variation tables, user-input
// records, predicate parameter records), the body-action matrix and records,
// and the zero-terminated arrays of HUD texts, subtitles and guid-named
// assets. Offsets are signed 32-bit byte counts from the base each field
// names, 0 for none. The records are declared here as the file lays them
// out; the loader (dialog_tree.cpp) and the project's writer share them.
#include <cstdint>
#include <cstring>

#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Modules {

struct DialogNode;

// One entry of a variation table.
struct Variation {
  BE<std::int32_t> nIndex;
};
static_assert(sizeof(Variation) == 4);

struct VariationTable {
  ImageRef<Variation> m_pVariations;  // base: this table
  BE<std::int16_t> m_numVariations;
  BE<std::uint16_t> m_variationHistory;  // run-time: variations used this round

  // The nIndex of the next variation of the round, its position in `index`.
  std::int32_t GetNextShuffledVariation(std::uint16_t& index);
  void ClearShuffleState() { m_variationHistory = 0; }
};
static_assert(sizeof(VariationTable) == 8);

struct VariationMatrix {
  BE<std::int32_t> m_numTables;
  ImageRef<VariationTable> m_pTables;  // base: this matrix

  // Entry `column` of table `row`; 0 for a row outside the tables.
  std::int32_t GetVariationFromTable(std::int32_t row, std::int32_t column) const;
  // The shuffled pick of table `row`; 0 for a row outside the tables.
  std::int32_t GetShuffledVariationFromTable(std::int32_t row, std::uint16_t& column);
};
static_assert(sizeof(VariationMatrix) == 8);

struct Bodyaction {
  BE<std::int32_t> m_bodyaction;  // index into the body assets, -1 the first
  BE<std::uint32_t> m_cameraFlags;
  BE<float> m_cameraBlendTime;
};
static_assert(sizeof(Bodyaction) == 12);

// A guid followed at once by its zero-terminated asset name.
struct GuidStringPair {
  BE<std::uint32_t> m_guid[4];

  Common::guid128_t Guid() const { return Common::guid128_t(m_guid[0], m_guid[1], m_guid[2], m_guid[3]); }
  const char* szString() const { return reinterpret_cast<const char*>(this) + sizeof(m_guid); }
};
static_assert(sizeof(GuidStringPair) == 16);

struct VoiceOver {
  BE<std::int32_t> m_voiceOver;
  BE<std::int32_t> m_textString;     // index into the subtitles
  BE<std::int32_t> m_audioAsset;     // index into the audio assets
  BE<std::int32_t> m_faceAnimAsset;  // index into the face assets
  BE<std::int32_t> m_bodyActionAsset;  // the speaker's row of the body-action matrix
  BE<std::int32_t> m_faceAnimAssetNonSpeaker;
  BE<std::int32_t> m_bodyActionAssetNonSpeaker;  // the listener's row
  BE<std::uint32_t> m_nFlags1;
  BE<std::uint32_t> m_nFlags2;  // bit 7: the line's combat restrictions
  BE<float> m_nTransition;
};
static_assert(sizeof(VoiceOver) == 40);

struct VoiceOverVariationTable {
  static constexpr std::int32_t kPlayer = 1;  // m_character: the player speaks

  BE<std::int32_t> m_character;
  ImageRef<VoiceOver> m_pVoiceOvers;  // base: this table
  BE<std::uint32_t> m_PlayerTrackingFlags;
  BE<std::uint32_t> m_NPCTrackingFlags;
  BE<std::uint16_t> m_numVoiceOvers;
  BE<std::uint16_t> m_variationHistory;  // run-time

  // The next voice-over of the round, by its index.
  std::int32_t GetNextShuffledVoiceover();
  void ClearShuffleState() { m_variationHistory = 0; }
};
static_assert(sizeof(VoiceOverVariationTable) == 20);

struct UserInput {
  static constexpr float kNoTimer = -1.0f;

  BE<float> m_fUserInputCountdownTimer;
  BE<std::int32_t> m_faceAnimAssetPlayer;
  BE<std::int32_t> m_bodyActionAssetPlayer;
  BE<std::int32_t> m_faceAnimAssetNPC;
  BE<std::int32_t> m_bodyActionAssetNPC;
  BE<std::uint32_t> m_cameraFlags;
  BE<float> m_cameraBlendTime;
  BE<std::uint32_t> m_hudFlags1;
  BE<std::uint32_t> m_hudFlags2;
  BE<std::uint32_t> m_PlayerTrackingFlags;
  BE<std::uint32_t> m_NPCTrackingFlags;
  BE<std::int32_t> m_hudText[2];  // indexes into the HUD texts
};
static_assert(sizeof(UserInput) == 52);

// Predicate parameter records.
struct DialogPredVarConst {
  BE<std::int32_t> varType;
  BE<std::int32_t> varTableId;
  BE<std::int32_t> varIndex;
  BE<std::uint32_t> constant;  // bConstant or iConstant (i32), or rConstant (float), by varType

  std::int32_t iConstant() const { return static_cast<std::int32_t>(constant.get()); }
  float rConstant() const {
    const std::uint32_t bits = constant.get();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};
static_assert(sizeof(DialogPredVarConst) == 16);

struct DialogPredTwoVars {
  BE<std::int32_t> varType;
  BE<std::int32_t> varTableId1;
  BE<std::int32_t> varIndex1;
  BE<std::int32_t> varTableId2;
  BE<std::int32_t> varIndex2;
};
static_assert(sizeof(DialogPredTwoVars) == 20);

struct DialogPredOneVar {
  BE<std::int32_t> varType;
  BE<std::int32_t> varTableId1;
  BE<std::int32_t> varIndex1;
};
static_assert(sizeof(DialogPredOneVar) == 12);

struct DialogPredTwoPreds {
  ImageRef<DialogNode> pPred1;  // base: this record
  ImageRef<DialogNode> pPred2;
};
static_assert(sizeof(DialogPredTwoPreds) == 8);

struct DialogPredOnePred {
  ImageRef<DialogNode> pPred1;  // base: this record
};
static_assert(sizeof(DialogPredOnePred) == 4);

struct DialogPredSwitchCase {
  BE<std::int32_t> constant;
  BE<std::int32_t> outcome;
};
static_assert(sizeof(DialogPredSwitchCase) == 8);

// Followed by numCases + 1 cases, the last the default (only its outcome is
// read).
struct DialogPredSwitch {
  BE<std::int32_t> varType;
  BE<std::int32_t> varTableId;
  BE<std::int32_t> varIndex;
  BE<std::int32_t> numCases;

  const DialogPredSwitchCase* Cases() const { return reinterpret_cast<const DialogPredSwitchCase*>(this + 1); }
};
static_assert(sizeof(DialogPredSwitch) == 16);

struct DialogPredList {
  BE<std::int32_t> varListId;
};
static_assert(sizeof(DialogPredList) == 4);

}  // namespace TULM::Modules

namespace TULM::DialogTreeFormat {

inline constexpr const char* kTypeName = "DLG";
inline constexpr std::int32_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 52;
inline constexpr std::size_t kNodeSize = 20;

// Node types.
inline constexpr std::int32_t kVoiceOverNode = 1;
inline constexpr std::int32_t kUserInputNode = 34;
inline constexpr std::int32_t kTerminalNode = 35;

// Predicate kinds by node type.
enum PredicateKind : std::int32_t {
  kNop = 0,
  kVarEqualConst = 2,
  kVarNotEqualConst = 3,
  kVarLessThanConst = 4,
  kVarGreaterThanConst = 5,
  kVarLessThanEqualConst = 6,
  kVarGreaterThanEqualConst = 7,
  kVarEqualVar = 8,
  kVarNotEqualVar = 9,
  kVarLessThanVar = 10,
  kVarGreaterThanVar = 11,
  kVarLessThanEqualVar = 12,
  kVarGreaterThanEqualVar = 13,
  kNotVar = 14,
  kVarAndVar = 15,
  kVarOrVar = 16,
  kVarNandVar = 17,
  kVarNorVar = 18,
  kVarXorVar = 19,
  kNotPred = 20,
  kPredAndPred = 21,
  kPredOrPred = 22,
  kPredNandPred = 23,
  kPredNorPred = 24,
  kPredXorPred = 25,
  kSwitchCaseVar = 26,
  kRandom = 28,
  kAssignVarRandom = 29,
  kIsNpcInList = 30,
  kIsNpcNotInList = 31,
  kInsertNpcInList = 32,
  kRemoveNpcFromList = 33,
  kAssignVarConst = 36,
  kAddConstToVariable = 37,
  kAddVariableToVariable = 38,
  kSubtractConstFromVariable = 39,
  kSubtractVariableFromVariable = 40,
  kMultiplyVariableByConst = 41,
  kMultiplyVariableByVariable = 42,
  kDivideVariableByConst = 43,
  kDivideVariableByVariable = 44,
};

// The predicate kind of a node type: every type that is neither a line, a
// choice, an end nor a listed kind is the no-op.
inline PredicateKind PredicateKindOf(std::int32_t nodeType) {
  if ((nodeType >= 2 && nodeType <= 26) || (nodeType >= 28 && nodeType <= 33) || (nodeType >= 36 && nodeType <= 44))
    return static_cast<PredicateKind>(nodeType);
  return kNop;
}

// The shapes of the predicate records.
enum class RecordForm { kNone, kVarConst, kTwoVars, kOneVar, kTwoPreds, kOnePred, kSwitch, kList };

inline RecordForm RecordFormOf(PredicateKind kind) {
  switch (kind) {
    case kVarEqualConst:
    case kVarNotEqualConst:
    case kVarLessThanConst:
    case kVarGreaterThanConst:
    case kVarLessThanEqualConst:
    case kVarGreaterThanEqualConst:
    case kAssignVarConst:
    case kAddConstToVariable:
    case kSubtractConstFromVariable:
    case kMultiplyVariableByConst:
    case kDivideVariableByConst:
      return RecordForm::kVarConst;
    case kVarEqualVar:
    case kVarNotEqualVar:
    case kVarLessThanVar:
    case kVarGreaterThanVar:
    case kVarLessThanEqualVar:
    case kVarGreaterThanEqualVar:
    case kVarAndVar:
    case kVarOrVar:
    case kVarNandVar:
    case kVarNorVar:
    case kVarXorVar:
    case kAddVariableToVariable:
    case kSubtractVariableFromVariable:
    case kMultiplyVariableByVariable:
    case kDivideVariableByVariable:
      return RecordForm::kTwoVars;
    case kNotVar:
      return RecordForm::kOneVar;
    case kPredAndPred:
    case kPredOrPred:
    case kPredNandPred:
    case kPredNorPred:
    case kPredXorPred:
      return RecordForm::kTwoPreds;
    case kNotPred:
      return RecordForm::kOnePred;
    case kSwitchCaseVar:
      return RecordForm::kSwitch;
    case kIsNpcInList:
    case kIsNpcNotInList:
    case kInsertNpcInList:
    case kRemoveNpcFromList:
      return RecordForm::kList;
    default:
      return RecordForm::kNone;  // the record is never read
  }
}

// Bytes of a fixed-size record form (a switch: its head).
inline std::size_t RecordSize(RecordForm form) {
  switch (form) {
    case RecordForm::kVarConst:
      return sizeof(Modules::DialogPredVarConst);
    case RecordForm::kTwoVars:
      return sizeof(Modules::DialogPredTwoVars);
    case RecordForm::kOneVar:
      return sizeof(Modules::DialogPredOneVar);
    case RecordForm::kTwoPreds:
      return sizeof(Modules::DialogPredTwoPreds);
    case RecordForm::kOnePred:
      return sizeof(Modules::DialogPredOnePred);
    case RecordForm::kSwitch:
      return sizeof(Modules::DialogPredSwitch);
    case RecordForm::kList:
      return sizeof(Modules::DialogPredList);
    case RecordForm::kNone:
      break;
  }
  return 0;
}

// Variable types of the predicate records.
inline constexpr std::int32_t kBooleanVariable = 0;
inline constexpr std::int32_t kIntegerVariable = 1;
inline constexpr std::int32_t kNormalVariable = 2;

}  // namespace TULM::DialogTreeFormat

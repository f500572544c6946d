#pragma once
// Sequence resources ("QUORL_SEQ_MASTER"): a master with an offset table of
// sequence binaries, each a time-ordered list of operations with their key
// tracks. One big-endian image used in place. Shared by the player (the
// reader), the writer in tools/writers/sequence_writer.h and `qmtool seq`.
//
// The master and binary headers are read through BE<> fields (they lie on
// 4-byte boundaries, which the check demands). Operations and their payloads
// may lie on any byte, so they are read byte by byte through the accessors
// below; key records are the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Quorl {

using TULM::Common::guid128_t;

namespace SequenceFormat {

inline constexpr const char kResourceType[] = "QUORL_SEQ_MASTER";
inline constexpr std::uint8_t kMasterMagic[4] = {0x73, 0x65, 0x71, 0x6D};  // "seqm"
inline constexpr std::uint8_t kBinMagic[4] = {0x73, 0x65, 0x71, 0x62};     // "seqb"
inline constexpr std::uint32_t kVersion = 3;
inline constexpr std::uint32_t kMasterSize = 16;
inline constexpr std::uint32_t kBinHeaderSize = 188;
inline constexpr std::uint32_t kBinNameSize = 128;
inline constexpr std::uint32_t kBinSizeOffset = 176;  // mSizeInBytes in the header
inline constexpr std::uint32_t kOpHeaderSize = 4;
inline constexpr std::uint32_t kMaxKeys = 65535;

// Key record sizes.
inline constexpr std::uint32_t kKey1dSize = 8;
inline constexpr std::uint32_t kKey3dSize = 16;
inline constexpr std::uint32_t kKey4dSize = 20;
inline constexpr std::uint32_t kCoeffSize = 24;
// The six channel counts ahead of a spline transform block's curves.
inline constexpr std::uint32_t kSplineCountsSize = 24;

// Operation codes.
enum OpCode : std::uint16_t {
  kSequenceEnd = 0x100,
  kSequenceWait = 0x101,
  kActorWait = 0x102,
  kActorCreate = 0x200,
  kActorTranslate = 0x201,
  kActorRotate = 0x202,
  kActorSetTargetPosition = 0x203,
  kActorSetTargetRotation = 0x204,
  kActorPlayAnim = 0x205,
  kActorTransformSampled = 0x206,
  kActorTransformSpline = 0x209,
  kActorHeadTrack = 0x20C,
  kActorLipSync = 0x20D,
  kActorEyeBlink = 0x20E,
  kActorAttach = 0x212,
  kActorShowHide = 0x213,
  kActorEvent = 0x214,
  kCameraCreate = 0x300,
  kCameraTransformSampled = 0x301,
  kCameraFOVSampled = 0x302,
  kCameraTransformSpline = 0x304,
  kCameraFOVSpline = 0x305,
  kScriptExecute = 0x400,
  kScriptExecuteText = 0x401,
  kScriptEvent = 0x402,
  kNoInterrupt = 0x403,
  kLetterBox = 0x500,
  kScreenFade = 0x501,
  kScreenBlur = 0x502,
  kScreenBloom = 0x503,
  kScreenDepth = 0x504,
  kVfxCreate = 0x600,
  kVfxTransformSampled = 0x601,
  kVfxOnOff = 0x602,
  kVfxAttachToActor = 0x603,
  kVfxTransformSpline = 0x604,
  kVfxAttachToScreen = 0x605,
  kVfxAttachToAlert = 0x606,
  kAudioPlaySeq = 0x700,
  kAudioPrimeStream = 0x701,
  kAudioPlayStream = 0x702,
  kTimeGradient = 0x800,
  kFadeAlpha = 0x801,
  kVoidCallback = 0x802,
};

// Fixed sizes of the operations that have one, and payload offsets.
inline constexpr std::uint32_t kGuidSize = 16;
inline constexpr std::uint32_t kActorCreateSize = 0x4C;
inline constexpr std::uint32_t kActorNameSize = 32;
inline constexpr std::uint32_t kTargetPositionSize = 0xCC;
inline constexpr std::uint32_t kAnimNameSize = 64;
inline constexpr std::uint32_t kTargetRotationSize = 0x28;
inline constexpr std::uint32_t kPlayAnimSize = 0x6C;
inline constexpr std::uint32_t kAttachSize = 0x68;
inline constexpr std::uint32_t kBoneNameSize = 32;
inline constexpr std::uint32_t kShowHideSize = 0x18;
inline constexpr std::uint32_t kCameraCreateSize = 0x0C;
inline constexpr std::uint32_t kLetterBoxSize = 0x0C;
inline constexpr std::uint32_t kScreenFadeSize = 0x18;
inline constexpr std::uint32_t kVfxCreateSize = 0x64;
inline constexpr std::uint32_t kVfxNameSize = 64;
inline constexpr std::uint32_t kVfxAttachToActorSize = 0x44;

// Each operation's name and payload layout, shared by the writer and the
// dump: blank-separated "field:kind" words in payload order from offset 4.
// Kinds: g 16-byte GUID, u u32, i s32, f float, c s8, b u8, t32 / t64
// fixed-width texts, T text to the end of the operation, K1 K3 K4 KC a u32
// count and that many Key1d / Key3d / Key4d / Coeff records, S a sampled
// transform block, P a spline transform block, B1 a count with Key1d and
// Key3d arrays, B2 a count with two Key1d arrays and a Key3d array. A kind
// ending in '?' may be left out (the eye blink's mode 1 carries no keys).
struct OpInfo {
  std::uint16_t code;
  const char* name;
  const char* layout;
};

inline constexpr OpInfo kOps[] = {
    {kSequenceEnd, "sequenceEnd", ""},
    {kSequenceWait, "sequenceWait", "seconds:f"},
    {kActorWait, "actorWait", "actor:g kind:i"},
    {kActorCreate, "actorCreate",
     "actor:g name:t32 scale:f flag:u persist:u reserved0:f reserved1:f reserved2:f"},
    {kActorTranslate, "actorTranslate", "actor:g translation:K3"},
    {kActorRotate, "actorRotate", "actor:g rotation:K4"},
    {kActorSetTargetPosition, "actorSetTargetPosition",
     "actor:g x:f y:f z:f moveCustom:b moveSource:b moveDest:b stopCustom:b stopSource:b stopDest:b "
     "groundCollision:b lerpToTarget:b moveAnim:t64 moveSpeed:f moveStartFrame:i moveBlend:i turnRate:f "
     "stopAnim:t64 stopSpeed:f stopStartFrame:i stopBlend:i stopDistance:f lerpDuration:f"},
    {kActorSetTargetRotation, "actorSetTargetRotation", "actor:g x:f y:f z:f w:f turnRate:f"},
    {kActorPlayAnim, "actorPlayAnim",
     "actor:g anim:t64 speed:f custom:u startFrame:i blend:i source:i destination:i"},
    {kActorTransformSampled, "actorTransformSampled", "actor:g transform:S"},
    {kActorTransformSpline, "actorTransformSpline", "actor:g transform:P"},
    {kActorHeadTrack, "actorHeadTrack", "actor:g lookAt:K3"},
    {kActorLipSync, "actorLipSync", "actor:g maxJaw:f jaw:K1"},
    {kActorEyeBlink, "actorEyeBlink", "actor:g mode:i blink:K3?"},
    {kActorAttach, "actorAttach", "actor:g target:g ownBone:t32 targetBone:t32 mode:i"},
    {kActorShowHide, "actorShowHide", "actor:g hide:i"},
    {kActorEvent, "actorEvent", "actor:g type:c value:c text:T"},
    {kCameraCreate, "cameraCreate", "camera:i lerpOut:f"},
    {kCameraTransformSampled, "cameraTransformSampled", "camera:i transform:S"},
    {kCameraFOVSampled, "cameraFOVSampled", "camera:i fov:K1"},
    {kCameraTransformSpline, "cameraTransformSpline", "camera:i transform:P"},
    {kCameraFOVSpline, "cameraFOVSpline", "camera:i fov:KC"},
    {kScriptExecute, "scriptExecute", ""},
    {kScriptExecuteText, "scriptExecuteText", ""},
    {kScriptEvent, "scriptEvent", "type:c value:c text:T"},
    {kNoInterrupt, "noInterrupt", "forbid:b"},
    {kLetterBox, "letterBox", "on:u seconds:f"},
    {kScreenFade, "screenFade", "toColour:u seconds:f r:f g:f b:f"},
    {kScreenBlur, "screenBlur", "tracks:B1"},
    {kScreenBloom, "screenBloom", "tracks:B1"},
    {kScreenDepth, "screenDepth", "tracks:B2"},
    {kVfxCreate, "vfxCreate", "vfx:i effect:g name:t64 x:f y:f z:f"},
    {kVfxTransformSampled, "vfxTransformSampled", "vfx:i transform:S"},
    {kVfxOnOff, "vfxOnOff", "vfx:i action:i"},
    {kVfxAttachToActor, "vfxAttachToActor", "vfx:i actor:g bone:t32 x:f y:f z:f"},
    {kVfxTransformSpline, "vfxTransformSpline", "vfx:i transform:P"},
    {kVfxAttachToScreen, "vfxAttachToScreen", "vfx:i"},
    {kVfxAttachToAlert, "vfxAttachToAlert", "vfx:i slot:i"},
    {kAudioPlaySeq, "audioPlaySeq", ""},
    {kAudioPrimeStream, "audioPrimeStream", ""},
    {kAudioPlayStream, "audioPlayStream", ""},
    {kTimeGradient, "timeGradient", ""},
    {kFadeAlpha, "fadeAlpha", ""},
    {kVoidCallback, "voidCallback", "designator:u"},
};

// The entry of a code or a name, or null.
constexpr const OpInfo* FindOp(std::uint16_t code) {
  for (const OpInfo& op : kOps) {
    if (op.code == code) return &op;
  }
  return nullptr;
}

// The name of an operation code ("" for codes the format does not know).
constexpr const char* OpName(std::uint16_t code) {
  const OpInfo* op = FindOp(code);
  return op != nullptr ? op->name : "";
}

}  // namespace SequenceFormat

// Byte readers over the image (any alignment).
inline std::uint32_t ReadU32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}
inline std::uint16_t ReadU16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline float ReadF32(const void* p) {
  const std::uint32_t bits = ReadU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline guid128_t ReadGuid(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return guid128_t(ReadU32(b), ReadU32(b + 4), ReadU32(b + 8), ReadU32(b + 12));
}

// Key records, packed without padding.
struct Key1d {
  unsigned char bytes[SequenceFormat::kKey1dSize];
  float mTime() const { return ReadF32(bytes); }
  float mValue() const { return ReadF32(bytes + 4); }
};
struct Key3d {
  unsigned char bytes[SequenceFormat::kKey3dSize];
  float mTime() const { return ReadF32(bytes); }
  float mX() const { return ReadF32(bytes + 4); }
  float mY() const { return ReadF32(bytes + 8); }
  float mZ() const { return ReadF32(bytes + 12); }
};
struct Key4d {
  unsigned char bytes[SequenceFormat::kKey4dSize];
  float mTime() const { return ReadF32(bytes); }
  float mX() const { return ReadF32(bytes + 4); }
  float mY() const { return ReadF32(bytes + 8); }
  float mZ() const { return ReadF32(bytes + 12); }
  float mW() const { return ReadF32(bytes + 16); }
};
struct Coeff {
  unsigned char bytes[SequenceFormat::kCoeffSize];
  float mTime() const { return ReadF32(bytes); }
  float inAngle() const { return ReadF32(bytes + 4); }
  float outAngle() const { return ReadF32(bytes + 8); }
  float inWeight() const { return ReadF32(bytes + 12); }
  float outWeight() const { return ReadF32(bytes + 16); }
  float mValue() const { return ReadF32(bytes + 20); }
};
static_assert(sizeof(Key1d) == 8 && sizeof(Key3d) == 16 && sizeof(Key4d) == 20 && sizeof(Coeff) == 24);

// An operation header; its payload follows.
struct Operation {
  unsigned char bytes[SequenceFormat::kOpHeaderSize];
  std::uint16_t mOpCode() const { return ReadU16(bytes); }
  std::uint16_t mSizeInBytes() const { return ReadU16(bytes + 2); }
  // The payload byte at offset `at` from the start of the operation.
  // (The payload lies past the header array, so it is reached from the operation's address.)
  const unsigned char* At(std::uint32_t at) const { return reinterpret_cast<const unsigned char*>(this) + at; }
  std::uint32_t U32(std::uint32_t at) const { return ReadU32(At(at)); }
  std::int32_t S32(std::uint32_t at) const { return static_cast<std::int32_t>(U32(at)); }
  float F32(std::uint32_t at) const { return ReadF32(At(at)); }
  guid128_t Guid(std::uint32_t at) const { return ReadGuid(At(at)); }
  const char* Text(std::uint32_t at) const { return reinterpret_cast<const char*>(At(at)); }
  // The next operation; a size of 0 gives this one.
  const Operation* Next() const { return reinterpret_cast<const Operation*>(At(mSizeInBytes())); }
};

// One sequence binary (header 188 bytes, the operations behind it).
struct SequenceBin {
  // True for the binary magic and version 3.
  bool IsValid() const;
  // The walk from the first operation meets 0x300 before 0x100 or a size of 0.
  bool containsCamera() const;
  const Operation* FirstOperation() const { return mpOperation.get(); }

  unsigned char maMagic[4];
  BE<std::uint32_t> mVersion;
  BE<std::uint32_t> mId;
  BE<float> mWorldToLocalTrans[4];
  BE<float> mWorldToLocalRot[4];
  std::uint8_t mKillVfxAtEnd;
  std::uint8_t mPad0;
  BE<std::uint16_t> mPad1;
  char maName[SequenceFormat::kBinNameSize];
  BE<std::uint32_t> mSizeInBytes;
  BE<float> mEndTime;
  ImageRef<Operation> mpOperation;
};
static_assert(sizeof(SequenceBin) == SequenceFormat::kBinHeaderSize);

// The master (16 bytes) at the start of a resource.
struct SequenceMaster {
  std::uint32_t NumBins() const { return mNumBins; }
  // Binary i after the fix-up (null when it was refused or i is past the table).
  SequenceBin* GetBin(std::uint32_t i) const;

  unsigned char maMagic[4];
  BE<std::uint32_t> mSizeInBytes;
  BE<std::uint32_t> mNumBins;
  ImageRef<ImageRef<SequenceBin>> mpOffsetTable;
};
static_assert(sizeof(SequenceMaster) == SequenceFormat::kMasterSize);

namespace SequenceFormat {

// Checks the operations of a binary of `size` bytes whose first operation is
// at `first` (offsets from the binary's start), without changing anything:
// each operation at least 4 bytes and inside the binary, fixed payloads,
// key arrays and spline blocks inside their operation, key counts up to
// 65535, texts terminated inside their field or operation, and the walk
// ending at an end operation or a size of 0. False with a message otherwise.
bool ValidateOperations(const unsigned char* bin, std::uint32_t size, std::uint32_t first, char* error,
                        std::size_t errorSize);

// Checks binary header and operations at `offset` of an unconverted master
// image of `imageSize` bytes (the master's own size bound).
bool ValidateBin(const unsigned char* image, std::uint32_t imageSize, std::uint32_t offset, char* error,
                 std::size_t errorSize);

// Checks an unconverted master of `size` bytes: its magic, a size that the
// data holds, and its offset table inside it on a 4-byte boundary. The
// binaries are checked one by one (ValidateBin).
bool ValidateMaster(const void* data, std::size_t size, char* error, std::size_t errorSize);

}  // namespace SequenceFormat

// Copies the text of a fixed-width field of `fieldSize` bytes into `out`
// (outSize bytes), cut at the field's end and always terminated.
void CopyBoundedText(char* out, std::size_t outSize, const char* field, std::size_t fieldSize);

}  // namespace TULM::Quorl

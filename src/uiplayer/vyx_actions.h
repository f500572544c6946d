#pragma once
// The converted action bytecode: opcode numbers, the layout of each opcode's
// operand record, and which opcodes the interpreter handles. Shared by the
// resolver, the validator, the interpreter and the authoring tool, so the
// format has one description.
#include <cstdint>

namespace TULM::Vyx {

enum Actions : int {
  VyxActionInvalid = -1,
  VyxActionEnd = 0x00,
  VyxActionNextFrame = 0x04,
  VyxActionPrevFrame = 0x05,
  VyxActionPlay = 0x06,
  VyxActionStop = 0x07,
  VyxActionToggleQuality = 0x08,
  VyxActionStopSounds = 0x09,
  VyxActionAdd = 0x0A,
  VyxActionSubtract = 0x0B,
  VyxActionMultiply = 0x0C,
  VyxActionDivide = 0x0D,
  VyxActionEquals = 0x0E,
  VyxActionLessThan = 0x0F,
  VyxActionAnd = 0x10,
  VyxActionOr = 0x11,
  VyxActionNot = 0x12,
  VyxActionStringEquals = 0x13,
  VyxActionStringLength = 0x14,
  VyxActionSubString = 0x15,
  VyxActionPop = 0x17,
  VyxActionToInteger = 0x18,
  VyxActionGetVariable = 0x1C,
  VyxActionSetVariable = 0x1D,
  VyxActionSetTarget2 = 0x20,
  VyxActionStringAdd = 0x21,
  VyxActionGetProperty = 0x22,
  VyxActionSetProperty = 0x23,
  VyxActionCloneSprite = 0x24,
  VyxActionRemoveSprite = 0x25,
  VyxActionTrace = 0x26,
  VyxActionStartDragMovie = 0x27,
  VyxActionStopDragMovie = 0x28,
  VyxActionStringLessThan = 0x29,
  VyxActionThrow = 0x2A,
  VyxActionCastOp = 0x2B,
  VyxActionImplementsOp = 0x2C,
  VyxActionRandom = 0x30,
  VyxActionMBLength = 0x31,
  VyxActionCharToAscii = 0x32,
  VyxActionAsciiToChar = 0x33,
  VyxActionGetTimer = 0x34,
  VyxActionMBSubString = 0x35,
  VyxActionMBCharToAscii = 0x36,
  VyxActionMBAsciiToChar = 0x37,
  VyxActionDelete = 0x3A,
  VyxActionDelete2 = 0x3B,
  VyxActionDefineLocal = 0x3C,
  VyxActionCallFunction = 0x3D,
  VyxActionReturn = 0x3E,
  VyxActionModulo = 0x3F,
  VyxActionNewObject = 0x40,
  VyxActionDefineLocal2 = 0x41,
  VyxActionInitArray = 0x42,
  VyxActionInitObject = 0x43,
  VyxActionTypeOf = 0x44,
  VyxActionTargetPath = 0x45,
  VyxActionEnumerate = 0x46,
  VyxActionAdd2 = 0x47,
  VyxActionLessThan2 = 0x48,
  VyxActionEquals2 = 0x49,
  VyxActionToNumber = 0x4A,
  VyxActionToString = 0x4B,
  VyxActionPushDuplicate = 0x4C,
  VyxActionStackSwap = 0x4D,
  VyxActionGetMember = 0x4E,
  VyxActionSetMember = 0x4F,
  VyxActionIncrement = 0x50,
  VyxActionDecrement = 0x51,
  VyxActionCallMethod = 0x52,
  VyxActionNewMethod = 0x53,
  VyxActionInstanceOf = 0x54,
  VyxActionEnumerate2 = 0x55,
  VyxActionPushThis = 0x56,
  VyxActionPushGlobal = 0x58,
  VyxActionPush0 = 0x59,
  VyxActionPush1 = 0x5A,
  VyxActionCallFuncAndPop = 0x5B,
  VyxActionCallFuncSetVar = 0x5C,
  VyxActionCallMethodPop = 0x5D,
  VyxActionCallMethodSetVar = 0x5E,
  VyxActionBitAnd = 0x60,
  VyxActionBitOr = 0x61,
  VyxActionBitXor = 0x62,
  VyxActionBitLShift = 0x63,
  VyxActionBitRShift = 0x64,
  VyxActionBitURShift = 0x65,
  VyxActionStrictEquals = 0x66,
  VyxActionGreater = 0x67,
  VyxActionExtends = 0x69,
  VyxActionPushThisVariable = 0x70,
  VyxActionPushGlobalVariable = 0x71,
  VyxActionPushZeroSetVar = 0x72,
  VyxActionPushTrue = 0x73,
  VyxActionPushFalse = 0x74,
  VyxActionPushNULL = 0x75,
  VyxActionPushUndefined = 0x76,
  VyxActionGotoFrame = 0x81,
  VyxActionGetUrl = 0x83,
  VyxActionStoreRegister = 0x87,
  VyxActionDefineDictionary = 0x88,
  VyxActionWaitForFrame = 0x8A,
  VyxActionSetTarget = 0x8B,
  VyxActionGotoLabel = 0x8C,
  VyxActionDefineFunction2 = 0x8E,
  VyxActionTry = 0x8F,
  VyxActionWith = 0x94,
  VyxActionPush = 0x96,
  VyxActionBranchAlways = 0x99,
  VyxActionGetUrl2 = 0x9A,
  VyxActionDefineFunction = 0x9B,
  VyxActionBranchIfTrue = 0x9D,
  VyxActionCallFrame = 0x9E,
  VyxActionGotoFrame2 = 0x9F,
  VyxActionPushString = 0xA1,
  VyxActionPushStringDictByte = 0xA2,
  VyxActionPushStringDictWord = 0xA3,
  VyxActionPushStringGetVar = 0xA4,
  VyxActionPushStringGetMember = 0xA5,
  VyxActionPushStringSetVar = 0xA6,
  VyxActionPushStringSetMember = 0xA7,
  VyxActionStringDictByteGetVar = 0xAE,
  VyxActionStringDictByteGetMember = 0xAF,
  VyxActionDictCallFuncPop = 0xB0,
  VyxActionDictCallFuncSetVar = 0xB1,
  VyxActionDictCallMethodPop = 0xB2,
  VyxActionDictCallMethodSetVar = 0xB3,
  VyxActionPushFloat = 0xB4,
  VyxActionPushByte = 0xB5,
  VyxActionPushWord = 0xB6,
  VyxActionPushDWord = 0xB7,
  VyxActionBranchIfFalse = 0xB8,
  LastVyxAction = 185,
};

// What follows an opcode byte.
enum class VyxOperandLayout : std::uint8_t {
  None,             // one byte long
  Word,             // aligned u32 (frame number, register, play flag)
  String,           // aligned string reference
  TwoStrings,       // aligned url and target references
  ValueList,        // aligned {count, item array reference}
  DefineFunction,   // aligned 24-byte record, body follows
  DefineFunction2,  // aligned 28-byte record, body follows
  Try,              // aligned 20-byte record, three blocks follow
  With,             // aligned u32 block size, block follows
  Branch,           // aligned s32 offset from the record end
  RawByte,          // reserved: one byte right after the opcode
  RawTwoBytes,      // reserved: two bytes right after the opcode
  RawFourBytes,     // reserved: four bytes right after the opcode
};

struct VyxActionInfo {
  const char* name;  // without the VyxAction prefix; null for unnamed codes
  VyxOperandLayout layout;
  bool handled;      // has an entry in the opcode table (no-ops included)
};

// The description of an opcode byte (codes beyond the table: unnamed).
const VyxActionInfo& VyxGetActionInfo(unsigned opcode);

// Record sizes and field offsets.
inline constexpr unsigned kVyxDefineFunctionSize = 24;
inline constexpr unsigned kVyxDefineFunction2Size = 28;
inline constexpr unsigned kVyxTrySize = 20;
inline constexpr unsigned kVyxRegisterParamSize = 8;
// The two words written into a definition's dictionary while it is stored.
inline constexpr std::uint32_t kVyxPoolMarker0 = 0x98765432u;
inline constexpr std::uint32_t kVyxPoolMarker1 = 0x12345678u;

// Try flags.
inline constexpr std::uint8_t kVyxTryHasCatch = 1;
inline constexpr std::uint8_t kVyxTryHasFinally = 2;
inline constexpr std::uint8_t kVyxTryCatchInRegister = 4;

// DefineFunction2 preload flags.
inline constexpr std::uint16_t kVyxPreloadThis = 0x0001;
inline constexpr std::uint16_t kVyxPreloadArguments = 0x0004;
inline constexpr std::uint16_t kVyxPreloadSuper = 0x0010;
inline constexpr std::uint16_t kVyxPreloadRoot = 0x0040;
inline constexpr std::uint16_t kVyxPreloadParent = 0x0080;
inline constexpr std::uint16_t kVyxPreloadGlobal = 0x0100;

// Offset of the operand record of the opcode at `at` (image-relative): the
// first multiple of 4 after the opcode byte.
inline constexpr std::uint32_t VyxRecordOffset(std::uint32_t at) { return (at + 1 + 3) & ~3u; }

}  // namespace TULM::Vyx

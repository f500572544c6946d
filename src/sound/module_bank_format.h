#pragma once
// Layout of audio module banks, shared by the library's validator and
// loader and the project's module bank writer. Everything is big-endian.
//
// Head (92 bytes): id, ver, tool major/minor/patch, platform, targetType,
// nummodules (u16), debugcrc, uniqueid, totalsize, residentsize,
// moduleoffset, sfxbankoffset, sfxbanksizepadded, midibankoffset,
// midibanksizepadded, funcfixupoffset, staticdatafixupoffset,
// interfaceOffset, then words the library writes at add (bank handle,
// embedded bank handles, stream file, list node, tweak header).
//
// Module descriptors (60 bytes, then 4 x (players + control classes) bytes
// of state offsets) lie in the resident part. Address words (code, data
// template, sample groups, tables) are offsets from the block start; the
// library keeps them so and resolves them against the bank per use. Words of
// registry handles hold the index (from 1) of the bank's host handle that
// the interface fix-ups resolved, 0 for none.
//
// Module code is a component program: a 4-byte tag "CPRG", 4 bytes of zero,
// then 8-byte operations {routine high half (u16), state offset (u16),
// routine low half (u16), result offset (u16)}: call the component routine
// on the state at the offset (from the instance record start) and store its
// result as a 32-bit word at the result offset (0xFFFF: not stored). A
// routine high half of 0xFFFF ends the program. Function fix-ups name the
// routine halves of operations; the routine number stays in the code.
#include <cstdint>

namespace snd_module {

inline constexpr std::uint32_t kHeadBytes = 92;
inline constexpr std::uint32_t kNumModulesOffset = 10;
inline constexpr std::uint32_t kTotalSizeOffset = 20;
inline constexpr std::uint32_t kResidentSizeOffset = 24;
inline constexpr std::uint32_t kModuleOffsetOffset = 28;
inline constexpr std::uint32_t kSfxBankOffset = 32;
inline constexpr std::uint32_t kSfxBankSizeOffset = 36;
inline constexpr std::uint32_t kMidiBankOffset = 40;
inline constexpr std::uint32_t kMidiBankSizeOffset = 44;
inline constexpr std::uint32_t kFuncFixupOffset = 48;
inline constexpr std::uint32_t kStaticFixupOffset = 52;
inline constexpr std::uint32_t kInterfaceFixupOffset = 56;
inline constexpr std::uint32_t kBankHandleOffset = 60;
inline constexpr std::uint32_t kSfxHandleOffset = 64;
inline constexpr std::uint32_t kMidiHandleOffset = 68;
inline constexpr std::uint32_t kStreamPathOffset = 72;
inline constexpr std::uint32_t kStreamFileOffsetOffset = 76;

inline constexpr std::uint32_t kInterfaceReferenceBytes = 12;
inline constexpr std::uint8_t kInterfaceGlobal = 0;
inline constexpr std::uint8_t kInterfaceClass = 1;
inline constexpr std::uint8_t kInterfaceFunction = 2;

// Module descriptor.
inline constexpr std::uint32_t kModuleBytes = 60;
inline constexpr std::uint32_t kModuleClassHandle = 4;
inline constexpr std::uint32_t kModuleCurInstances = 28;
inline constexpr std::uint32_t kModuleMaxInstances = 30;
inline constexpr std::uint32_t kModuleNumGlobals = 32;
inline constexpr std::uint32_t kModuleNumFunctions = 34;
inline constexpr std::uint32_t kModuleNumPlayers = 36;
inline constexpr std::uint32_t kModuleDestructorPresent = 37;
inline constexpr std::uint32_t kModuleDataPresent = 38;
inline constexpr std::uint32_t kModuleNumControllers = 39;
inline constexpr std::uint32_t kModuleCode = 40;
inline constexpr std::uint32_t kModuleData = 44;
inline constexpr std::uint32_t kModuleDataSize = 48;
inline constexpr std::uint32_t kModuleDestroyOffset = 52;

// Instance record: MODULEINSTANCE (24 bytes), then the state area.
inline constexpr std::uint32_t kInstanceHeadBytes = 24;
inline constexpr std::uint32_t kDestructorStateBytes = 20;
inline constexpr std::uint32_t kDestructorTriggered = 16;
inline constexpr std::uint32_t kGlobalStateBytes = 28;
inline constexpr std::uint32_t kGlobalStateValue = 24;
inline constexpr std::uint32_t kClassDataCount = 16;
inline constexpr std::uint32_t kClassDataValues = 20;
inline constexpr std::uint32_t kFunctionStateCount = 24;
inline constexpr std::uint32_t kFunctionStateTriggered = 25;
inline constexpr std::uint32_t kFunctionStateValues = 28;
inline constexpr std::uint32_t kDestroyStateBytes = 16;
inline constexpr std::uint32_t kDestroyTriggered = 12;

// Component program.
inline constexpr std::uint32_t kProgramTag = 0x43505247;  // "CPRG"
inline constexpr std::uint32_t kProgramHeadBytes = 8;
inline constexpr std::uint32_t kOpBytes = 8;
inline constexpr std::uint16_t kOpEnd = 0xFFFF;
inline constexpr std::uint16_t kNoResult = 0xFFFF;
inline constexpr std::uint32_t kNumRoutines = 40;

// Sample groups.
inline constexpr std::uint32_t kSampleEntryBytes = 12;

// Player state.
inline constexpr std::uint32_t kPlayerGroup = 4;
inline constexpr std::uint32_t kPlayerHandle = 8;
inline constexpr std::uint32_t kPlayerPrevControl = 12;
inline constexpr std::uint32_t kPlayerNumInputs = 14;
inline constexpr std::uint32_t kPlayerUpdateOutputs = 15;
inline constexpr std::uint32_t kPlayerSampleType = 16;
inline constexpr std::uint32_t kPlayerNumUserOutputs = 17;
inline constexpr std::uint32_t kPlayerSampleSelect = 20;
inline constexpr std::uint32_t kPlayerPlayControl = 24;
inline constexpr std::uint32_t kPlayerInputs = 28;
inline constexpr std::uint32_t kPlayerInputBytes = 12;

// Routine numbers.
enum Routine : std::uint32_t {
  kUpdateClassDestructor = 0, kUpdateClassData = 1, kUpdateGlobalVariable = 2, kUpdateCreate = 3,
  kUpdateDestroy = 4, kCallFunction = 5, kCounter = 6, kRandom = 7, kRandomShuffle = 8, kRandomWeighted = 9,
  kRangeTrig = 10, kDelayTrig = 11, kStateGen = 12, kMerge = 13, kEnvelope = 14, kTable = 15, kDelayLine = 16,
  kMux = 17, kDemux = 18, kMin = 19, kMax = 20, kScale = 21, kAdd = 22, kSubtract = 23, kMultiply = 24,
  kDivide = 25, kModulo = 26, kPlayer = 27, kOscillator = 28, kRamp = 29, kAddMax = 30, kSubtractMin = 31,
  kMultiplyMax = 32, kMin2 = 33, kMax2 = 34, kScale2 = 35, kAdd2 = 36, kUpdateFunction = 37,
  kUpdateControlClass = 38, kSetGlobalVariable = 39,
};

}  // namespace snd_module

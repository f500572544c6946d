#pragma once
// Effect files of the software mixer's buses, shared by the mixer's reader
// and validator and the project's writer. Big-endian, read as signed values
// of their width.
//
// Header (56 bytes): id (2), ver (1), pad (1), totalfilesize (4), then per
// structure k (k + 1 output channels, k = 0..5) the number of unit records,
// then per structure the number of connection records. The structures follow
// in order, each its unit records then its connection records.
//
// Unit record: type (1), head (1), then fields by type. head is 0 for an
// internal unit or the structure output (1-based) the unit feeds; a splitter
// carries one output in each nibble, low nibble first.
// Connection record (12 bytes): node1ID (4), node2ID (4), node1output (1),
// node2input (1), 2 pad.
#include <cstdint>

namespace snd_fx {

inline constexpr std::int32_t kHeaderBytes = 56;
inline constexpr std::int32_t kStructures = 6;
inline constexpr std::int32_t kNumFiltersOffset = 8;
inline constexpr std::int32_t kNumConnectsOffset = 32;
inline constexpr std::int32_t kTotalSizeOffset = 4;
inline constexpr std::int32_t kConnectionBytes = 12;

enum UnitType : std::uint8_t {
  kSource = 0,
  kLowPassRC = 1,
  kLowPassFIR = 2,
  kHighPassFIR = 3,
  kBandPassFIR = 4,
  kResonator = 5,
  kAmplifier = 6,
  kEcho = 7,
  kMixer = 8,
  kSplitter = 9,
  kUnitTypes = 10,
};

// Record bytes by type (filtermodsizetable).
inline constexpr std::int32_t kRecordBytes[kUnitTypes] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};

// Field offsets within records (after type and head).
inline constexpr std::int32_t kLowPassRCCutoff = 4, kLowPassRCGain = 6;
inline constexpr std::int32_t kFirCutoff = 2;
inline constexpr std::int32_t kBandLow = 4, kBandHigh = 6;
inline constexpr std::int32_t kResonCentre = 2, kResonBandwidth = 4, kResonGain = 6;
inline constexpr std::int32_t kAmpGain = 2;
inline constexpr std::int32_t kEchoFeedback = 2, kEchoDelay = 4;

}  // namespace snd_fx

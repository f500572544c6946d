#pragma once
// Layout of a module interface table, shared by the registry's validator and
// subscription and the project's interface table writer. Big-endian.
//
// Header (40 bytes): id (4 characters), ver, tool major, minor and patch
// versions, platform, resolved (1 byte each), numFunctions, numClasses,
// numGlobalVariables (u16 each), crc (s16), pad (2), three descriptor-list
// words and the table's list node (8), none of which the host uses. Then
// numFunctions function descriptors and numClasses class descriptors of 12
// bytes {clients (4), name offset (4), crc (s16), key (s16)}, then
// numGlobalVariables global-variable descriptors of 16 bytes {clients (4),
// initial value (4), name offset (4), crc (s16), key (s16)}. Name offsets
// count from the table's start; names end with a NUL inside the table.
#include <cstdint>

namespace ulbo_table {

inline constexpr std::uint32_t kHeaderBytes = 40;
inline constexpr std::uint32_t kNumFunctionsOffset = 10;
inline constexpr std::uint32_t kNumClassesOffset = 12;
inline constexpr std::uint32_t kNumGlobalsOffset = 14;
inline constexpr std::uint32_t kCrcOffset = 16;

inline constexpr std::uint32_t kFunctionDescBytes = 12;
inline constexpr std::uint32_t kFunctionNameOffset = 4;
inline constexpr std::uint32_t kFunctionCrcOffset = 8;

inline constexpr std::uint32_t kGlobalDescBytes = 16;
inline constexpr std::uint32_t kGlobalValueOffset = 4;
inline constexpr std::uint32_t kGlobalNameOffset = 8;
inline constexpr std::uint32_t kGlobalCrcOffset = 12;

}  // namespace ulbo_table

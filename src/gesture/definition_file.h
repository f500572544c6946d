#pragma once
// Layout of the gesture definition file, shared by the library's reader and
// the tools' writer. A packed big-endian byte stream: the endian byte and the
// version word, the machine definition block, then the sequence definition
// block. Strings are a u32 length and the bytes with no terminator; booleans
// one byte (only 1 is true); vectors three f32; every object starts with its
// u32 type id.
#include <cstdint>

namespace KZ::Tarvo::DefinitionFile {

inline constexpr std::uint8_t kEndian = 1;
// The version the writer stores; the reader only requires it to be nonzero.
inline constexpr std::uint32_t kVersion = 1;
inline constexpr int kHeaderSize = 5;
// The reader's buffer is the file size rounded up to this.
inline constexpr std::uint32_t kBufferRounding = 32;
// Names are kept in 64-byte fields: at most 63 characters and a NUL.
inline constexpr std::uint32_t kNameField = 64;
inline constexpr std::uint32_t kMaxNameLength = kNameField - 1;
// The type stored for a missing child of a dual-device transition.
inline constexpr std::int32_t kNoChild = -1;
// Dual-device transitions nest at most this deep.
inline constexpr int kMaxDualDeviceNesting = 4;
// Device ids fit the three-entry arrays indexed by device.
inline constexpr int kMaxDeviceId = 2;

// The least bytes each record takes, which bound the counts a file may claim:
// a machine or sequence definition is a type, a name length and a count; an
// entry two name lengths; a transition slot at least its record's type.
inline constexpr std::uint32_t kMinDefinitionBytes = 12;
inline constexpr std::uint32_t kMinEntryBytes = 8;
inline constexpr std::uint32_t kMinTransitionBytes = 4;

}  // namespace KZ::Tarvo::DefinitionFile

#pragma once
// File-side layouts of the localised text formats, shared by the readers in
// this folder and the writers under tools/: the hashed string table "LH2"
// (a big-endian image), the text-overlay (subtitle) file, and the two text
// formats, the language table and the text reference "LHR".
#include <cstddef>
#include <cstdint>

#include "foundation/endian.h"

namespace TULM::Locale::Format {

// --- hashed string table (LH2) -----------------------------------------------
// Header, 32 bytes, big-endian u32 fields at these offsets.
inline constexpr std::size_t kLh2ChunkIdOffset = 0;
inline constexpr std::size_t kLh2FileSizeOffset = 4;
inline constexpr std::size_t kLh2VersionOffset = 8;
inline constexpr std::size_t kLh2LanguageCodesOffset = 12;
inline constexpr std::size_t kLh2NumStringsOffset = 16;
inline constexpr std::size_t kLh2NumLanguagesOffset = 20;
inline constexpr std::size_t kLh2HashIdsOffset = 24;  // ignored in the file
inline constexpr std::size_t kLh2OffsetsOffset = 28;  // ignored in the file
inline constexpr std::size_t kLh2HeaderSize = 32;
// The id table follows the header; the L offset tables follow the ids.
inline constexpr std::size_t kLh2HashIdSize = 4;
inline constexpr std::size_t kLh2OffsetSize = 4;
inline constexpr std::size_t LANGUAGE_CODE_ENTRY_SIZE = 8;

// Chunk id written by the tools; the reader does not check it.
inline constexpr std::uint32_t TAMSELHASHO2_CHUNKID = KZ::Endian::make_id32('L', 'H', '2', '\0');
// The top bit of the version: all strings are 16-bit (big-endian units).
inline constexpr std::uint32_t VERSION_WIDE_CHAR_BIT = 0x80000000u;
// The version's number sits in the low bits; the reader does not check it.
inline constexpr unsigned VERSION_NUMBER_BITS = 16;
inline constexpr unsigned VERSION_RESERVED_BITS = 15;
inline constexpr std::uint32_t VERSION_NUMBER_CURRENT = 1;

// --- text-overlay file ----------------------------------------------------------
// Header of four big-endian u32: chunk id, file size, titles, subtitles;
// then the titles and the subtitles, 16 bytes each.
inline constexpr std::size_t kOverlayChunkIdOffset = 0;
inline constexpr std::size_t kOverlayFileSizeOffset = 4;
inline constexpr std::size_t kOverlayNumTitlesOffset = 8;
inline constexpr std::size_t kOverlayNumSubtitlesOffset = 12;
inline constexpr std::size_t kOverlayHeaderSize = 16;
// Entry: text id, start time (ms), duration (ms), user data (s32).
inline constexpr std::size_t kOverlayEntryHashIdOffset = 0;
inline constexpr std::size_t kOverlayEntryStartOffset = 4;
inline constexpr std::size_t kOverlayEntryDurationOffset = 8;
inline constexpr std::size_t kOverlayEntryUserDataOffset = 12;
inline constexpr std::size_t kOverlayEntrySize = 16;
// Chunk id written by the tools; the reader does not check it.
inline constexpr std::uint32_t kTextOverlayChunkID = KZ::Endian::make_id32('T', 'O', 'V', 'L');
// A text-overlay file carried as a sound stream's user data begins with this
// word instead, the bytes "1BOT" (a cinematic's subtitles; their capture
// checks it).
inline constexpr std::uint32_t kSubtitleBlockChunkID = 0x31424F54;

// --- language table and text reference (text) -----------------------------------
inline constexpr int kLanguageTableVersion = 5;
inline constexpr unsigned kLanguageTableHeaderLines = 5;
inline constexpr unsigned kLanguageTableLinesPerEntry = 5;
inline constexpr const char* kNoAudioSubdir = "(none)";
inline constexpr unsigned kTextReferenceHeaderLines = 1;
inline constexpr unsigned kTextReferenceLinesPerEntry = 3;

}  // namespace TULM::Locale::Format

#pragma once
// Byte layouts of the audio resource images ("AUC", "MIX", "SMB", "MSX",
// "AMX", "GNX", "FX"; "SBK" is the audio layer's own bank bytes). Images are
// big-endian. The in-place kinds start with their object's record: a word for
// the dispatch table, a word for the weak-pointer list (both ignored), then the
// offset from the image start of their asset header (or effect data). Shared
// by the reader and the writers.
#include <cstdint>

namespace TULM::Framework::AudioAssetFormat {

// Resource type ids (name hashes of the type names).
inline constexpr std::uint32_t kTypeMIX = 0x3615B43C;
inline constexpr std::uint32_t kTypeSBK = 0x39030F7C;
inline constexpr std::uint32_t kTypeSMB = 0x390E1228;
inline constexpr std::uint32_t kTypeMSX = 0x361FB6B2;
inline constexpr std::uint32_t kTypeAMX = 0x3030FB2C;
inline constexpr std::uint32_t kTypeGNX = 0x33265871;
inline constexpr std::uint32_t kTypeAUC = 0x3038FD0F;
inline constexpr std::uint32_t kTypeFX = 0x00661992;

// Offset of the asset-header word in every in-place record.
inline constexpr std::uint32_t kHeaderWordOffset = 8;
// Record sizes (the header usually follows the record).
inline constexpr std::uint32_t kConfigRecordSize = 12;
inline constexpr std::uint32_t kMixRecordSize = 24;
inline constexpr std::uint32_t kStreamBankRecordSize = 12;
inline constexpr std::uint32_t kMusicRecordSize = 24;
inline constexpr std::uint32_t kVellorRecordSize = 16;
inline constexpr std::uint32_t kDspRecordSize = 16;

// "AUC": {version, numMixCategories, numBankConfigs}, 96-byte categories
// (three 32-byte texts), 40-byte bank configurations {name[32], size, quantity}.
inline constexpr std::uint32_t kConfigVersion = 7;
inline constexpr std::uint32_t kConfigHeaderSize = 12;
inline constexpr std::uint32_t kConfigTextSize = 32;
inline constexpr std::uint32_t kConfigCategorySize = 96;
inline constexpr std::uint32_t kConfigBankSize = 40;

// "MIX": {version, numMixes}, then 36-byte channels of one i32 and eight f32
// {mixCategoryHash, defaultLevel, fxSend, pitch, multiplier, offset, absolute,
// attackSeconds, releaseSeconds}.
inline constexpr std::uint32_t kMixVersion = 9;
inline constexpr std::uint32_t kMixHeaderSize = 8;
inline constexpr std::uint32_t kMixChannelSize = 36;

// "SMB": {version, numStreams, offset of the header-offset array}; 96-byte
// stream headers; subtitle headers {count, entry list offset} (offsets from the
// stream header's start) and their lists of 8-byte entries.
inline constexpr std::uint32_t kStreamBankHeaderSize = 12;
inline constexpr std::uint32_t kStreamHeaderSize = 96;
inline constexpr std::uint32_t kStreamNameSize = 40;
inline constexpr std::uint32_t kStreamOffsetVersion = 0;
inline constexpr std::uint32_t kStreamOffsetFlags = 2;
inline constexpr std::uint32_t kStreamOffsetGuid = 4;
inline constexpr std::uint32_t kStreamOffsetAzimuth = 20;
inline constexpr std::uint32_t kStreamOffsetFalloff = 24;
inline constexpr std::uint32_t kStreamOffsetMaxDistance = 28;
inline constexpr std::uint32_t kStreamOffsetFadeIn = 32;
inline constexpr std::uint32_t kStreamOffsetFadeOut = 36;
inline constexpr std::uint32_t kStreamOffsetPriority = 40;
inline constexpr std::uint32_t kStreamOffsetMixCategory = 44;
inline constexpr std::uint32_t kStreamOffsetStreamCategory = 48;
inline constexpr std::uint32_t kStreamOffsetName = 52;
inline constexpr std::uint32_t kStreamOffsetSubtitles = 92;
inline constexpr std::uint32_t kSubtitleHeaderSize = 8;
inline constexpr std::uint32_t kSubtitleEntrySize = 8;
// Stream flag bits.
inline constexpr std::uint16_t kStreamLocalised = 1u << 0;
inline constexpr std::uint16_t kStreamLooping = 1u << 1;
inline constexpr std::uint16_t kStreamExclusive = 1u << 2;
inline constexpr std::uint16_t kStreamSpatialised = 1u << 3;
inline constexpr std::uint16_t kStreamAutoDuck = 1u << 4;
inline constexpr std::uint16_t kStreamAzimuthOverride = 1u << 5;
inline constexpr std::uint16_t kStreamFileNameFlag = 1u << 6;

// "MSX": 48-byte header {version, mapfileBytes, namefileBytes, mixCategory,
// musicStreamName[32]}, the map file, the name file.
inline constexpr std::uint32_t kMusicHeaderSize = 48;
inline constexpr std::uint32_t kMusicStreamNameSize = 32;

// "GNX": 16-byte header {version, mixCategory, 8 bytes padding}, the data.
inline constexpr std::uint32_t kVellorHeaderSize = 16;

// "AMX": 64-byte header, the module bank file, the audio-script file.
inline constexpr std::uint32_t kOvrsHeaderSize = 64;
inline constexpr std::uint32_t kOvrsOffsetVersion = 0;
inline constexpr std::uint32_t kOvrsOffsetUlboOffset = 4;
inline constexpr std::uint32_t kOvrsOffsetUlboSize = 8;
inline constexpr std::uint32_t kOvrsOffsetManagedSize = 12;
inline constexpr std::uint32_t kOvrsOffsetEventExportVersion = 16;
inline constexpr std::uint32_t kOvrsOffsetMixCategory = 20;
inline constexpr std::uint32_t kOvrsOffsetDopplerScale = 24;
inline constexpr std::uint32_t kOvrsOffsetFalloff = 28;
inline constexpr std::uint32_t kOvrsOffsetMaxDistance = 32;
inline constexpr std::uint32_t kOvrsOffsetDoppler = 36;
inline constexpr std::uint32_t kOvrsOffsetSpatialize = 37;

}  // namespace TULM::Framework::AudioAssetFormat

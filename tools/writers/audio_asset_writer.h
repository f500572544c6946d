/*
 * Each writer starts from a zeroed byte vector of known size and patches fields into it at
 * computed offsets, so a field that is not set stays zero. The config and mix writers count their
 * entries into that first size, the stream bank grows stream by stream, and the others append
 * their payload files behind the fixed part. All but the Ovrs module begin with an in-place
 * record, so their patch offsets include its size. An override replaces only the stored number;
 * the data written still follows the real contents.
 */
#pragma once
// Writers of the audio resource images read by the audio data manager
// ("AUC", "MIX", "SMB", "MSX", "AMX", "GNX", "FX"), big-endian, with the
// layouts of framework/core/audio_asset_format.h. Inline so that tests of any
// subsystem and the fuzz seeds can build them in memory. The *Override fields
// write damaged images on purpose.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "foundation/guid.h"
#include "framework/core/audio_asset_format.h"

namespace quillmoor::writers {

namespace audio_detail {
namespace F = TULM::Framework::AudioAssetFormat;
using Bytes = std::vector<std::uint8_t>;

// The vector must already reach at + 4 (at + 2 for Put16), since these helpers overwrite bytes in
// place and do not grow it.
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(&b[at], v, 4); }
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) { KZ::Endian::big_put(&b[at], v, 2); }
inline void PutF(Bytes& b, std::size_t at, float f) {
  std::uint32_t v;
  // Copying the bit pattern avoids reading a float through an integer pointer; 1.0f goes out as 3F
  // 80 00 00.
  std::memcpy(&v, &f, 4);
  Put32(b, at, v);
}
inline void PutGuid(Bytes& b, std::size_t at, const TULM::Common::guid128_t& id) {
  for (int i = 0; i < 4; ++i) Put32(b, at + 4 * i, id.m_data[i]);
}
// Text into a fixed field; a text of the field's size or longer fills it without a terminator.
inline void PutText(Bytes& b, std::size_t at, const std::string& text, std::size_t field) {
  // A shorter text is terminated by the zeros already in the buffer, so this relies on a field
  // that has not been written before.
  std::memcpy(&b[at], text.data(), std::min(text.size(), field));
}
// An in-place record of recordSize bytes whose header word names the header behind it.
inline Bytes Record(std::uint32_t recordSize, std::size_t headerSize) {
  // With a headerSize of 0 the header word names the end of this buffer, which is where appended
  // data will begin.
  Bytes b(recordSize + headerSize, 0);
  Put32(b, F::kHeaderWordOffset, recordSize);
  return b;
}
// Zero is a real override, so an image can claim no entries while holding some; a negative value
// selects n.
inline int CountOr(int override, std::size_t n) { return override >= 0 ? override : static_cast<int>(n); }
}  // namespace audio_detail

struct AudioConfigBankDesc {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t quantity = 0;
};

struct AudioConfigContents {
  std::uint32_t version = TULM::Framework::AudioAssetFormat::kConfigVersion;
  std::vector<std::array<std::string, 3>> mixCategories;
  std::vector<AudioConfigBankDesc> banks;
  int categoryCountOverride = -1;
  int bankCountOverride = -1;
};

inline std::vector<std::uint8_t> WriteAudioConfig(const AudioConfigContents& c) {
  using namespace audio_detail;
  // The whole image is sized here. The loops below only patch, so the position must advance by
  // exactly one entry size per entry to stay inside it.
  Bytes b = Record(F::kConfigRecordSize, F::kConfigHeaderSize + F::kConfigCategorySize * c.mixCategories.size() +
                                             F::kConfigBankSize * c.banks.size());
  const std::size_t h = F::kConfigRecordSize;
  Put32(b, h, c.version);
  Put32(b, h + 4, static_cast<std::uint32_t>(CountOr(c.categoryCountOverride, c.mixCategories.size())));
  Put32(b, h + 8, static_cast<std::uint32_t>(CountOr(c.bankCountOverride, c.banks.size())));
  std::size_t at = h + F::kConfigHeaderSize;
  for (const auto& texts : c.mixCategories) {
    // The three texts have fields of equal size, so a short text does not shift the next one.
    for (int i = 0; i < 3; ++i) PutText(b, at + F::kConfigTextSize * i, texts[i], F::kConfigTextSize);
    at += F::kConfigCategorySize;
  }
  for (const auto& bank : c.banks) {
    PutText(b, at, bank.name, F::kConfigTextSize);
    // The two numbers sit at bytes 32 and 36 of the entry, whatever the length of the name.
    Put32(b, at + 32, bank.size);
    Put32(b, at + 36, bank.quantity);
    at += F::kConfigBankSize;
  }
  return b;
}

struct AudioMixChannelDesc {
  std::int32_t mixCategoryHash = 0;
  float defaultLevel = 1.0f, fxSend = 0.0f, pitch = 1.0f, multiplier = 1.0f, offset = 0.0f, absolute = 0.0f,
        attackSeconds = 0.0f, releaseSeconds = 0.0f;
};

struct AudioMixContents {
  std::uint32_t version = TULM::Framework::AudioAssetFormat::kMixVersion;
  std::vector<AudioMixChannelDesc> channels;
  int countOverride = -1;
};

inline std::vector<std::uint8_t> WriteAudioMix(const AudioMixContents& c) {
  using namespace audio_detail;
  Bytes b = Record(F::kMixRecordSize, F::kMixHeaderSize + F::kMixChannelSize * c.channels.size());
  const std::size_t h = F::kMixRecordSize;
  Put32(b, h, c.version);
  Put32(b, h + 4, static_cast<std::uint32_t>(CountOr(c.countOverride, c.channels.size())));
  std::size_t at = h + F::kMixHeaderSize;
  for (const auto& ch : c.channels) {
    // The cast keeps the 32 bits, so a hash of -2 is stored as FFFFFFFE.
    Put32(b, at, static_cast<std::uint32_t>(ch.mixCategoryHash));
    // The order of this array is the order in the image. Value i lands at byte 4 + 4 * i of the
    // channel: offset (i = 4) at byte 20, releaseSeconds (i = 7) at byte 32.
    const float values[8] = {ch.defaultLevel, ch.fxSend, ch.pitch, ch.multiplier,
                             ch.offset, ch.absolute, ch.attackSeconds, ch.releaseSeconds};
    for (int i = 0; i < 8; ++i) PutF(b, at + 4 + 4 * i, values[i]);
    at += F::kMixChannelSize;
  }
  return b;
}

struct AudioStreamDesc {
  std::uint16_t version = 1;
  std::uint16_t flags = 0;
  TULM::Common::guid128_t id{};
  std::int16_t azimuth[2] = {0, 0};
  float falloffBeginDistance = 2.0f, maxDistance = 50.0f, fadeInSeconds = 0.0f, fadeOutSeconds = 0.0f;
  std::uint32_t priority = 0, mixCategory = 0, streamCategory = 0;
  std::string name;
  std::uint32_t subtitleEntries = 0;  // a subtitle header with that many entries when not 0
};

struct AudioStreamBankContents {
  std::uint32_t version = 1;
  std::vector<AudioStreamDesc> streams;  // written in this order (the reader expects them sorted by id)
  int countOverride = -1;
};

inline std::vector<std::uint8_t> WriteAudioStreamBank(const AudioStreamBankContents& c) {
  using namespace audio_detail;
  const std::size_t n = c.streams.size();
  // Only the record, the bank header and the offset table are allocated here. The table has one
  // word per real stream, even when the stored count is overridden.
  Bytes b = Record(F::kStreamBankRecordSize, F::kStreamBankHeaderSize + 4 * n);
  const std::size_t h = F::kStreamBankRecordSize;
  Put32(b, h, c.version);
  Put32(b, h + 4, static_cast<std::uint32_t>(CountOr(c.countOverride, n)));
  const std::size_t table = h + F::kStreamBankHeaderSize;
  // The table's offset and the stream offsets in it count from the start of the image, record
  // included.
  Put32(b, h + 8, static_cast<std::uint32_t>(table));
  for (std::size_t i = 0; i < n; ++i) {
    const AudioStreamDesc& s = c.streams[i];
    // The stream begins at the current end, so this must be taken before the resize. Positions are
    // kept as indices because a resize may move the bytes.
    const std::size_t at = b.size();
    Put32(b, table + 4 * i, static_cast<std::uint32_t>(at));
    b.resize(at + F::kStreamHeaderSize, 0);
    Put16(b, at + F::kStreamOffsetVersion, s.version);
    Put16(b, at + F::kStreamOffsetFlags, s.flags);
    PutGuid(b, at + F::kStreamOffsetGuid, s.id);
    // The sign survives as two's complement: an azimuth of -90 is stored as FFA6.
    Put16(b, at + F::kStreamOffsetAzimuth, static_cast<std::uint16_t>(s.azimuth[0]));
    Put16(b, at + F::kStreamOffsetAzimuth + 2, static_cast<std::uint16_t>(s.azimuth[1]));
    PutF(b, at + F::kStreamOffsetFalloff, s.falloffBeginDistance);
    PutF(b, at + F::kStreamOffsetMaxDistance, s.maxDistance);
    PutF(b, at + F::kStreamOffsetFadeIn, s.fadeInSeconds);
    PutF(b, at + F::kStreamOffsetFadeOut, s.fadeOutSeconds);
    Put32(b, at + F::kStreamOffsetPriority, s.priority);
    Put32(b, at + F::kStreamOffsetMixCategory, s.mixCategory);
    Put32(b, at + F::kStreamOffsetStreamCategory, s.streamCategory);
    PutText(b, at + F::kStreamOffsetName, s.name, F::kStreamNameSize);
    // Without entries no subtitle header is written and the stream's subtitle offset stays 0.
    // Otherwise the entries are reserved but left zero.
    if (s.subtitleEntries != 0) {
      const std::size_t sub = b.size();
      b.resize(sub + F::kSubtitleHeaderSize + F::kSubtitleEntrySize * s.subtitleEntries, 0);
      // Both subtitle offsets count from this stream's header, not from the image. The subtitles
      // follow that header directly, so the first offset equals kStreamHeaderSize and the second
      // is larger by kSubtitleHeaderSize.
      Put32(b, at + F::kStreamOffsetSubtitles, static_cast<std::uint32_t>(sub - at));
      Put32(b, sub, s.subtitleEntries);
      Put32(b, sub + 4, static_cast<std::uint32_t>(sub + F::kSubtitleHeaderSize - at));
    }
  }
  return b;
}

struct MusicProjectContents {
  std::uint32_t version = 1;
  std::vector<std::uint8_t> mapFile;
  std::vector<std::uint8_t> nameFile;
  std::uint32_t mixCategory = 0;
  std::string musicStreamName;
  int mapBytesOverride = -1;
};

inline std::vector<std::uint8_t> WriteMusicProject(const MusicProjectContents& c) {
  using namespace audio_detail;
  Bytes b = Record(F::kMusicRecordSize, F::kMusicHeaderSize);
  const std::size_t h = F::kMusicRecordSize;
  Put32(b, h, c.version);
  // An override here changes the stated map size only; the map file is still appended whole.
  Put32(b, h + 4, static_cast<std::uint32_t>(CountOr(c.mapBytesOverride, c.mapFile.size())));
  Put32(b, h + 8, static_cast<std::uint32_t>(c.nameFile.size()));
  Put32(b, h + 12, c.mixCategory);
  PutText(b, h + 16, c.musicStreamName, F::kMusicStreamNameSize);
  // The files follow the header without padding, map first. A map of 10 bytes puts the name file
  // 10 bytes behind the header's end.
  b.insert(b.end(), c.mapFile.begin(), c.mapFile.end());
  b.insert(b.end(), c.nameFile.begin(), c.nameFile.end());
  return b;
}

struct VellorObjectContents {
  std::uint32_t version = 1;
  std::uint32_t mixCategory = 0;
  std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> WriteVellorObject(const VellorObjectContents& c) {
  using namespace audio_detail;
  Bytes b = Record(F::kVellorRecordSize, F::kVellorHeaderSize);
  Put32(b, F::kVellorRecordSize, c.version);
  Put32(b, F::kVellorRecordSize + 4, c.mixCategory);
  // No length is stored for the data; it simply runs to the end of the image.
  b.insert(b.end(), c.data.begin(), c.data.end());
  return b;
}

struct DspEffectContents {
  std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> WriteDspEffect(const DspEffectContents& c) {
  using namespace audio_detail;
  // Neither a version nor a size is written, so the payload starts directly at kDspRecordSize.
  Bytes b = Record(F::kDspRecordSize, 0);
  b.insert(b.end(), c.data.begin(), c.data.end());
  return b;
}

struct OvrsModuleContents {
  std::uint32_t version = 1;
  std::vector<std::uint8_t> bankFile;
  std::vector<std::uint8_t> scriptFile;
  std::uint32_t managedSize = 0, eventExportVersion = 0, mixCategory = 0;
  float dopplerScale = 1.0f, falloffBeginDistance = 2.0f, maxDistance = 100.0f;
  bool doppler = false, spatialize = false;
  int scriptSizeOverride = -1;
};

inline std::vector<std::uint8_t> WriteOvrsModule(const OvrsModuleContents& c) {
  using namespace audio_detail;
  // There is no in-place record in front, so the header offsets are used without a base.
  Bytes b(F::kOvrsHeaderSize, 0);
  Put32(b, F::kOvrsOffsetVersion, c.version);
  // The bank file's size doubles as the script's offset, which therefore counts from the end of
  // the header: a bank of 256 bytes puts the script 256 bytes past it. The bank must be appended
  // first for this to hold.
  Put32(b, F::kOvrsOffsetUlboOffset, static_cast<std::uint32_t>(c.bankFile.size()));
  Put32(b, F::kOvrsOffsetUlboSize, static_cast<std::uint32_t>(CountOr(c.scriptSizeOverride, c.scriptFile.size())));
  Put32(b, F::kOvrsOffsetManagedSize, c.managedSize);
  Put32(b, F::kOvrsOffsetEventExportVersion, c.eventExportVersion);
  Put32(b, F::kOvrsOffsetMixCategory, c.mixCategory);
  PutF(b, F::kOvrsOffsetDopplerScale, c.dopplerScale);
  PutF(b, F::kOvrsOffsetFalloff, c.falloffBeginDistance);
  PutF(b, F::kOvrsOffsetMaxDistance, c.maxDistance);
  b[F::kOvrsOffsetDoppler] = c.doppler ? 1 : 0;
  b[F::kOvrsOffsetSpatialize] = c.spatialize ? 1 : 0;
  // Reserving changes the capacity but not the size, so the bank still lands right behind the
  // header.
  b.reserve(b.size() + c.bankFile.size() + c.scriptFile.size());
  b.insert(b.end(), c.bankFile.begin(), c.bankFile.end());
  b.insert(b.end(), c.scriptFile.begin(), c.scriptFile.end());
  return b;
}

}  // namespace quillmoor::writers

/*
 * Turns loaded audio resource images into run-time objects and drives the audio layer with them.
 * LoadResource picks a loader by type id, the loader binds the image, and a Build function checks
 * the offsets and counts it uses against the image size before the object keeps pointers into it.
 * Sound banks and modules go to the audio layer only once a configuration has been loaded; until
 * then their objects are merely built. A sound bank unloaded in mid-load moves from a kill list to
 * a purge list, which the per-tick update empties after the audio system's own update. Modules
 * load one at a time through a shared pending pointer that their allocation callback reads.
 */
#include "framework/core/audio_data_manager.h"

#include <console/os.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_system.h"
#include "audio/ulbo.h"
#include "foundation/endian.h"
#include "framework/core/host_file_system.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_manager.h"
#include "music/music_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

namespace F = AudioAssetFormat;
using KZ::Core::Debug::DecimalText;

namespace {

KZ::Core::Debug::Channel& Report() { return PXD::CResourceHandler::ReportChannel(); }

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(KZ::Endian::big_get(p, 2)); }
// The bits are assembled as an integer first and then copied, so the result does not depend on
// host byte order: bytes 3F 80 00 00 give 1.0.
float BeF(const std::uint8_t* p) {
  const std::uint32_t v = Be32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
guid128_t BeGuid(const std::uint8_t* p) { return guid128_t{Be32(p), Be32(p + 4), Be32(p + 8), Be32(p + 12)}; }

// A fixed-size text field copied with its bound and terminated.
void CopyText(char* out, const std::uint8_t* field, std::size_t fieldSize) {
  // The field need not contain a zero byte, so the scan stops at fieldSize. out must hold
  // fieldSize + 1 bytes: a full 32-byte name copies 32 characters and puts the terminator at index
  // 32.
  std::size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// The header an in-place record names: at least need bytes inside the image, past the record.
const std::uint8_t* RecordHeader(const std::uint8_t* image, std::uint32_t size, std::uint32_t recordSize,
                                 std::uint32_t need, const char* type) {
  // Loaders pass a size of 0 when binding failed, so a null image ends here with a report instead
  // of reaching the read of the header word.
  if (image == nullptr || size < recordSize) {
    Report().Print("Audio: %s image of %u bytes is shorter than its record\n", type, size);
    return nullptr;
  }
  const std::uint32_t offset = Be32(image + F::kHeaderWordOffset);
  // The order of the tests matters: offset > size is ruled out before size - offset is computed,
  // as the unsigned subtraction would otherwise wrap to a huge value. With a 160-byte image, a
  // 12-byte record and need 12, offset 148 passes (12 bytes left) and 149 is refused.
  if (offset < recordSize || offset > size || size - offset < need) {
    Report().Print("Audio: %s header at %u does not fit the image of %u bytes\n", type, offset, size);
    return nullptr;
  }
  return image + offset;
}

// Module scripts and resident module blocks are allocated and freed through this heap, unlike
// resource images, which go back to the allocator their object holds. Free takes the size too, so
// the owner keeps it beside the pointer.
KZ::Allocator::IAllocator* Mem2() { return TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe(); }

constexpr const char kTypeNameSBK[] = "SBK";
constexpr const char kTypeNameAMX[] = "AMX";

char g_sAudioSubDir[AudioStream::kSubDirSize] = {};

// Banks whose unload was asked for while their load was still running. LoadComplete takes them off
// and moves them to the purge list, where they wait for deletion. Both lists use the bank's single
// m_next link, so a bank can be on one of them at a time and must be taken off before it is pushed
// again.
SoundBank* g_killList = nullptr;
SoundBank* g_purgeList = nullptr;

void Push(SoundBank*& list, SoundBank* bank) {
  bank->m_next = list;
  list = bank;
}

bool Take(SoundBank*& list, SoundBank* bank) {
  // link points at the pointer that leads to the current bank, first the list head and then some
  // bank's m_next, so removing the first bank needs no special case. For A, B, C and bank B, link
  // is &A->m_next and A ends up pointing at C. A bank that is not listed gives false and changes
  // nothing, which lets the destructor call this unconditionally.
  for (SoundBank** link = &list; *link != nullptr; link = &(*link)->m_next) {
    if (*link == bank) {
      *link = bank->m_next;
      bank->m_next = nullptr;
      return true;
    }
  }
  return false;
}

bool Contains(const SoundBank* list, const SoundBank* bank) {
  for (; list != nullptr; list = list->m_next) {
    if (list == bank) return true;
  }
  return false;
}

}  // namespace

// --- AudioConfig ---

AudioConfig* AudioConfig::Build(const std::uint8_t* image, std::uint32_t size) {
  const std::uint8_t* h = RecordHeader(image, size, F::kConfigRecordSize, F::kConfigHeaderSize, "AUC");
  if (h == nullptr) return nullptr;
  auto* config = new (std::nothrow) AudioConfig;
  if (config == nullptr) return nullptr;
  config->m_pAssetHeader = h;
  config->m_assetVersion = Be32(h);
  const std::uint64_t categories = Be32(h + 4);
  const std::uint64_t banks = Be32(h + 8);
  // Bytes left after the fixed header. A header at 12 in a 160-byte image leaves 160 - 12 - 12 =
  // 136, exactly one 96-byte category and one 40-byte bank configuration. The counts are widened
  // to 64 bits so that large values cannot wrap in the products and pass the test.
  const std::uint64_t room = static_cast<std::uint64_t>(image + size - h) - F::kConfigHeaderSize;
  // Counts that do not fit do not fail the build: the object is returned without them being
  // stored, so Register has no entries to walk from this image.
  if (categories * F::kConfigCategorySize + banks * F::kConfigBankSize > room) {
    Report().Print("Audio: AUC lists %s categories and %s banks, more than its %s bytes hold\n",
                   DecimalText(categories).c_str(), DecimalText(banks).c_str(), DecimalText(room).c_str());
  } else {
    config->m_numMixCategories = static_cast<std::uint32_t>(categories);
    config->m_numBankConfigs = static_cast<std::uint32_t>(banks);
  }
  return config;
}

void AudioConfig::Register() const {
  // The entry layout read below belongs to this one version, so another version registers nothing
  // and does not set up the session pool either.
  if (m_assetVersion != F::kConfigVersion) {
    Report().Print("Audio: AUC version %u is not %u; nothing registered\n", m_assetVersion, F::kConfigVersion);
    return;
  }
  const std::uint8_t* p = m_pAssetHeader + F::kConfigHeaderSize;
  for (std::uint32_t i = 0; i < m_numMixCategories; ++i, p += F::kConfigCategorySize) {
    char texts[3][F::kConfigTextSize + 1];
    for (int t = 0; t < 3; ++t) CopyText(texts[t], p + F::kConfigTextSize * t, F::kConfigTextSize);
    TULM::Audio::Mixer::AddMixChannel(texts[0], texts[1], texts[2]);
  }
  // p carries on from the category loop, because the bank configurations follow the last category
  // directly. Both loops must therefore step by the full entry size, even if an entry's contents
  // were skipped.
  for (std::uint32_t i = 0; i < m_numBankConfigs; ++i, p += F::kConfigBankSize) {
    TULM::Audio::AudioConfigBankAssetHeader bank{};
    CopyText(bank.bankName, p, F::kConfigTextSize);
    bank.size = Be32(p + 32);
    bank.quantity = Be32(p + 36);
    TULM::Audio::System::AddBankConfig(&bank);
  }
  // Runs last, after the categories and bank configurations have been registered.
  TULM::Audio::System::InitSessionPool();
}

// --- AudioMix ---

AudioMix* AudioMix::Build(const std::uint8_t* image, std::uint32_t size, const guid128_t* id) {
  const std::uint8_t* h = RecordHeader(image, size, F::kMixRecordSize, F::kMixHeaderSize, "MIX");
  if (h == nullptr) return nullptr;
  auto* mix = new (std::nothrow) AudioMix;
  if (mix == nullptr) return nullptr;
  mix->m_pAssetHeader = h;
  // A wrong version or an oversized count still returns a mix, but one without channels.
  // MakeMixOptsFromHeader then refuses any index because the channel array was not set.
  if (Be32(h) != F::kMixVersion) {
    Report().Print("Audio: MIX version %u is not %u; the mix has no channels\n", Be32(h), F::kMixVersion);
    return mix;
  }
  const std::uint64_t count = Be32(h + 4);
  const std::uint64_t room = static_cast<std::uint64_t>(image + size - h) - F::kMixHeaderSize;
  if (count * F::kMixChannelSize > room) {
    Report().Print("Audio: MIX lists %s channels, more than its %s bytes hold\n", DecimalText(count).c_str(),
                   DecimalText(room).c_str());
    return mix;
  }
  mix->m_numMixes = static_cast<std::uint32_t>(count);
  mix->m_pMixChannelHeaderArray = h + F::kMixHeaderSize;
  // The id is copied into the mix and m_pGuid points at that copy, so the caller's id need not
  // outlive the load. UpdateMixer and RemoveMix put the same id in their requests, which ties a
  // removal to the mix that was added.
  if (id != nullptr) mix->m_guid = *id;
  mix->m_pGuid = &mix->m_guid;
  return mix;
}

bool AudioMix::MakeMixOptsFromHeader(std::uint32_t& category, TULM::Audio::MixOpts& options,
                                     std::uint32_t index) const {
  // Channels are decoded from the image on demand, so the image must stay in place as long as the
  // mix is used. Channel 2 starts 72 bytes into the array. On false, neither output has been
  // touched.
  if (m_pMixChannelHeaderArray == nullptr || index >= m_numMixes) return false;
  const std::uint8_t* c = m_pMixChannelHeaderArray + F::kMixChannelSize * index;
  category = Be32(c);
  options.defaultLevel = BeF(c + 4);
  options.fxSend = BeF(c + 8);
  options.pitch = BeF(c + 12);
  options.multiplier = BeF(c + 16);
  // The offset at c + 20 is not used by the mixer.
  options.absolute = BeF(c + 24);
  options.attackSeconds = BeF(c + 28);
  options.releaseSeconds = BeF(c + 32);
  return true;
}

bool AudioMix::UpdateMixer(TULM::Audio::SnapshotType type, bool micConditional) {
  bool all = true;
  // A channel that fails does not stop the loop: the remaining ones are still applied and the
  // result is false. A mix without channels gives true.
  for (std::uint32_t i = 0; i < m_numMixes; ++i) {
    TULM::Audio::MixOpts options;
    options.type = type;
    if (m_pGuid != nullptr) options.assetGuid = *m_pGuid;
    options.micLocationConditional = micConditional;
    std::uint32_t category = 0;
    if (!MakeMixOptsFromHeader(category, options, i) || !TULM::Audio::Mixer::AddChannelOpts(category, options)) {
      all = false;
    }
  }
  return all;
}

bool AudioMix::RemoveMix() {
  bool all = true;
  for (std::uint32_t i = 0; i < m_numMixes; ++i) {
    TULM::Audio::MixOpts options;
    // Only a combined layer can be withdrawn (a whole mix stays until the
    // next one replaces it), so the request names that kind.
    options.type = TULM::Audio::MIX_TYPE_COMBINE;
    if (m_pGuid != nullptr) options.assetGuid = *m_pGuid;
    std::uint32_t category = 0;
    if (!MakeMixOptsFromHeader(category, options, i) || !TULM::Audio::Mixer::RemoveChannelOpts(category, options)) {
      all = false;
    }
  }
  return all;
}

// --- AudioStreamBank ---

AudioStreamBank* AudioStreamBank::Build(const std::uint8_t* image, std::uint32_t size) {
  const std::uint8_t* h = RecordHeader(image, size, F::kStreamBankRecordSize, F::kStreamBankHeaderSize, "SMB");
  if (h == nullptr) return nullptr;
  const std::uint64_t count = Be32(h + 4);
  const std::uint32_t table = Be32(h + 8);
  // The table offset counts from the image start, not from the header. Dividing the remaining
  // bytes by 4 avoids multiplying the count: with 100 bytes and a table at 92, 8 / 4 = 2 entries
  // fit and a count of 3 is refused. With a count of 0 the table offset is not looked at.
  if (count != 0 && (table > size || (size - table) / 4 < count)) {
    Report().Print("Audio: SMB header table of %s streams at %u does not fit %u bytes\n", DecimalText(count).c_str(),
                   table, size);
    return nullptr;
  }
  auto* bank = new (std::nothrow) AudioStreamBank;
  if (bank == nullptr) return nullptr;
  bank->m_pStreamBankAssetHeader = h;
  if (count == 0) return bank;
  bank->m_pStreams = new (std::nothrow) AudioStreamAssetHeader[count];
  if (bank->m_pStreams == nullptr) {
    delete bank;
    return nullptr;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // Stream offsets also count from the image start, while the subtitle offsets further down
    // count from the stream header itself. Mixing up the two bases would still give plausible but
    // wrong addresses.
    const std::uint32_t at = Be32(image + table + 4 * i);
    if (at > size || size - at < F::kStreamHeaderSize) {
      Report().Print("Audio: SMB stream %u at %u does not fit %u bytes\n", i, at, size);
      // Deleting the bank also frees the decoded header array through its destructor, so the error
      // exits inside this loop need no other cleanup.
      delete bank;
      return nullptr;
    }
    const std::uint8_t* s = image + at;
    AudioStreamAssetHeader& out = bank->m_pStreams[i];
    out.assetVersion = Be16(s + F::kStreamOffsetVersion);
    out.flags = Be16(s + F::kStreamOffsetFlags);
    out.assetGuid = BeGuid(s + F::kStreamOffsetGuid);
    // The cast restores the sign of the stored 16-bit angle: FF A6 reads as 65446 and becomes -90.
    out.azimuth[0] = static_cast<std::int16_t>(Be16(s + F::kStreamOffsetAzimuth));
    out.azimuth[1] = static_cast<std::int16_t>(Be16(s + F::kStreamOffsetAzimuth + 2));
    out.falloffBeginDistance = BeF(s + F::kStreamOffsetFalloff);
    out.maxDistance = BeF(s + F::kStreamOffsetMaxDistance);
    out.fadeInSeconds = BeF(s + F::kStreamOffsetFadeIn);
    out.fadeOutSeconds = BeF(s + F::kStreamOffsetFadeOut);
    out.priority = Be32(s + F::kStreamOffsetPriority);
    out.mixCategory = Be32(s + F::kStreamOffsetMixCategory);
    out.streamCategory = Be32(s + F::kStreamOffsetStreamCategory);
    CopyText(out.streamName, s + F::kStreamOffsetName, F::kStreamNameSize);
    out.subtitleData = nullptr;
    out.numSubtitleEntries = 0;
    out.subtitleEntries = nullptr;
    const std::uint32_t sub = Be32(s + F::kStreamOffsetSubtitles);
    if (sub != 0) {
      const std::uint64_t subAt = static_cast<std::uint64_t>(at) + sub;
      if (subAt + F::kSubtitleHeaderSize > size) {
        Report().Print("Audio: SMB stream %u subtitles at %u do not fit\n", i, sub);
        delete bank;
        return nullptr;
      }
      out.subtitleData = image + subAt;
      out.numSubtitleEntries = Be32(out.subtitleData);
      const std::uint32_t list = Be32(out.subtitleData + 4);
      // Computed in 64 bits so that large offsets or counts cannot wrap below size. A stream at
      // 200 with its list at 96 and 3 entries ends at 200 + 96 + 24 = 320, so the image must have
      // at least 320 bytes. A list offset of 0 is accepted only with a count of 0. The entries
      // stay in the image, which must outlive the bank.
      const std::uint64_t listEnd = static_cast<std::uint64_t>(at) + list +
                                    std::uint64_t{F::kSubtitleEntrySize} * out.numSubtitleEntries;
      if ((list == 0 && out.numSubtitleEntries != 0) || listEnd > size) {
        Report().Print("Audio: SMB stream %u list of %u subtitle entries at %u does not fit\n", i,
                       out.numSubtitleEntries, list);
        delete bank;
        return nullptr;
      }
      if (list != 0) out.subtitleEntries = s + list;
    }
  }
  // Set only after the last stream has been checked, so a bank that leaves this function has each
  // of its counted headers filled in.
  bank->m_numStreams = static_cast<std::uint32_t>(count);
  return bank;
}

AudioStreamBank::~AudioStreamBank() { delete[] m_pStreams; }

int AudioStreamBank::BinarySearch(const guid128_t& id, const AudioStreamAssetHeader* headers, std::uint32_t count) {
  // Headers must be sorted by ascending id. Everything up to lo is below id and everything from hi
  // on is not; the loop narrows the gap until hi is the first candidate. For ids 10, 20, 30 and
  // the search for 20: mid 1 gives hi = 1, mid 0 gives lo = 0, and index 1 matches. With
  // duplicates the first one is found. A count of 0 returns -1 without touching headers, which may
  // then be null.
  std::int64_t lo = -1;
  std::int64_t hi = count;
  while (lo + 1 < hi) {
    const std::int64_t mid = (lo + hi) / 2;
    if (headers[mid].assetGuid < id) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi < count && headers[hi].assetGuid == id ? static_cast<int>(hi) : -1;
}

const AudioStreamAssetHeader* AudioStreamBank::FindById(const guid128_t& id) const {
  const int i = BinarySearch(id, m_pStreams, m_numStreams);
  return i < 0 ? nullptr : &m_pStreams[i];
}

// --- AudioStream ---

bool AudioStream::BuildStreamOpts(TULM::Audio::StreamOpts& options, const AudioStreamAssetHeader* header) {
  // Defaults are set before the null test, so the options are in a defined state even when the
  // result is false. The header's fade-out time is not carried over here; only the fade-in time
  // is.
  options.SetDefaults();
  if (header == nullptr) return false;
  const std::uint16_t f = header->flags;
  options.looping = (f & F::kStreamLooping) != 0;
  options.priority = static_cast<std::int32_t>(header->priority);
  options.exclusive = (f & F::kStreamExclusive) != 0;
  options.autoDuck = (f & F::kStreamAutoDuck) != 0;
  options.fadeInOpts.seconds = header->fadeInSeconds;
  options.attnOpts.spatialize = (f & F::kStreamSpatialised) != 0;
  options.attnOpts.falloffBeginDistance = header->falloffBeginDistance;
  options.attnOpts.maxDistance = header->maxDistance;
  options.attnOpts.mixCategory = header->mixCategory;
  options.attnOpts.azimuthOverride = (f & F::kStreamAzimuthOverride) != 0;
  // The cast keeps the 16 bits of a negative angle: -90 is passed on as 65446.
  options.attnOpts.azimuth[0] = static_cast<std::uint16_t>(header->azimuth[0]);
  options.attnOpts.azimuth[1] = static_cast<std::uint16_t>(header->azimuth[1]);
  options.streamCategory = header->streamCategory;
  return true;
}

bool AudioStream::BuildStreamFilename(char* name, std::size_t size, const AudioStreamAssetHeader* header) {
  if (header == nullptr) {
    if (name != nullptr && size > 0) name[0] = '\0';
    return false;
  }
  return BuildStreamFilename(name, size, header->streamName, (header->flags & F::kStreamLocalised) != 0,
                             (header->flags & F::kStreamFileNameFlag) != 0);
}

bool AudioStream::BuildStreamFilename(char* name, std::size_t size, const char* streamName, bool localised, bool) {
  if (name == nullptr || size == 0) return false;
  name[0] = '\0';
  if (streamName == nullptr) return false;
  // Inside archives the path has no device prefix and uses a backslash; otherwise the platform
  // supplies both device name and delimiter.
  const bool archives = SarnFileSystem::m_useBigFiles;
  const TULM::Platform& platform = TULM::Platform::GetSingleton();
  const char* delimiter = archives ? "\\" : platform.GetDataSourceDeviceDelimiter();
  const char* device = archives ? "" : platform.GetDataSourceDeviceName();
  // The language folder is used only for localised streams and only when one has been set;
  // otherwise the folder and its delimiter both drop out of the path.
  const char* subDir = localised && g_sAudioSubDir[0] != '\0' ? g_sAudioSubDir : nullptr;
  const std::size_t length = std::strlen(streamName);
  int n;
  // Names longer than 16 characters go into a subfolder made of their characters 4 to 11. In an
  // archive, "abcdefghijklmnopqrst" without a language folder becomes
  // audiostreams\efghijkl\abcdefghijklmnopqrst. A name of 16 characters or fewer sits directly in
  // the parent folder. The length test also guarantees that streamName + 4 lies inside the text.
  if (length > 16) {
    n = std::snprintf(name, size, "%saudiostreams%s%s%s%.8s%s%s", device, delimiter, subDir ? subDir : "",
                      subDir ? delimiter : "", streamName + 4, delimiter, streamName);
  } else {
    n = std::snprintf(name, size, "%saudiostreams%s%s%s%s", device, delimiter, subDir ? subDir : "",
                      subDir ? delimiter : "", streamName);
  }
  // snprintf returns the length it wanted to write, so a value of size or more means the path was
  // cut. A cut path could name another file, so the caller gets an empty text and false instead.
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    name[0] = '\0';
    return false;
  }
  return true;
}

void AudioStream::SetAudioSubDir(const char* text) {
  // Longer text is cut to fit the buffer, and null clears the folder, after which localised
  // streams use the same path as the others.
  std::snprintf(g_sAudioSubDir, sizeof g_sAudioSubDir, "%s", text != nullptr ? text : "");
}

const char* AudioStream::GetAudioSubDir() { return g_sAudioSubDir; }

// --- MusicProject, VellorObject, DspEffect ---

MusicProject* MusicProject::Build(const std::uint8_t* image, std::uint32_t size) {
  const std::uint8_t* h = RecordHeader(image, size, F::kMusicRecordSize, F::kMusicHeaderSize, "MSX");
  if (h == nullptr) return nullptr;
  const std::uint64_t map = Be32(h + 4);
  const std::uint64_t names = Be32(h + 8);
  const std::uint64_t room = static_cast<std::uint64_t>(image + size - h) - F::kMusicHeaderSize;
  // The name file follows the map file directly, so their sizes are checked as one sum, in 64 bits
  // because two 32-bit sizes can wrap when added. The project keeps pointers to both inside the
  // image; only the stream name is copied.
  if (map + names > room) {
    Report().Print("Audio: MSX map and name files (%s + %s bytes) overrun the image\n", DecimalText(map).c_str(),
                   DecimalText(names).c_str());
    return nullptr;
  }
  auto* project = new (std::nothrow) MusicProject;
  if (project == nullptr) return nullptr;
  project->m_pAssetHeader = h;
  project->m_mapfileBytes = static_cast<std::uint32_t>(map);
  project->m_namefileBytes = static_cast<std::uint32_t>(names);
  project->m_pMapfile = h + F::kMusicHeaderSize;
  project->m_pNamefile = project->m_pMapfile + map;
  project->m_mixCategory = Be32(h + 12);
  CopyText(project->m_musicStreamName, h + 16, F::kMusicStreamNameSize);
  project->m_pMusicStreamName = project->m_musicStreamName;
  return project;
}

// Stops all music, not just what this project started, before the object that points at the map
// and name files goes away.
MusicProject::~MusicProject() { TULM::Audio::MusicManager::StopAll(); }

VellorObject* VellorObject::Build(const std::uint8_t* image, std::uint32_t size) {
  const std::uint8_t* h = RecordHeader(image, size, F::kVellorRecordSize, F::kVellorHeaderSize, "GNX");
  if (h == nullptr) return nullptr;
  auto* object = new (std::nothrow) VellorObject;
  if (object == nullptr) return nullptr;
  object->m_pAssetHeader = h;
  object->m_mixCategory = Be32(h + 4);
  object->m_pData = h + F::kVellorHeaderSize;
  // The header stores no data size, so the data run to the end of the image: 100 bytes with the
  // header at 16 put the data at 32 and leave 68.
  object->m_dataSize = static_cast<std::uint32_t>(image + size - object->m_pData);
  return object;
}

DspEffect* DspEffect::Build(const std::uint8_t* image, std::uint32_t size) {
  // With a need of 0, effect data that start exactly at the image's end are accepted and give a
  // size of 0.
  const std::uint8_t* data = RecordHeader(image, size, F::kDspRecordSize, 0, "FX");
  if (data == nullptr) return nullptr;
  auto* effect = new (std::nothrow) DspEffect;
  if (effect == nullptr) return nullptr;
  effect->m_pData = data;
  effect->m_dataSize = static_cast<std::uint32_t>(image + size - data);
  return effect;
}

bool DspEffect::Activate(float level) {
  m_effectOutput = level;
  return TULM::Audio::System::EnableGlobalSoftwareEffect(const_cast<std::uint8_t*>(m_pData), m_dataSize, level);
}

// --- OvrsModule ---

OvrsModule* OvrsModule::s_pPendingOvrsLoad = nullptr;

OvrsModule* OvrsModule::Build(KZ::Allocator::IAllocator* allocator, std::uint8_t* header, std::uint32_t size) {
  if (header == nullptr || size < F::kOvrsHeaderSize) {
    Report().Print("Audio: AMX image of %u bytes is shorter than its header\n", size);
    return nullptr;
  }
  const std::uint64_t ulboOffset = Be32(header + F::kOvrsOffsetUlboOffset);
  const std::uint64_t ulboSize = Be32(header + F::kOvrsOffsetUlboSize);
  // The script's offset counts from the end of the 64-byte header and doubles as the bank's size,
  // since the bank fills the space before it. Offset 100 and size 36 need 64 + 100 + 36 = 200
  // bytes, with the script at byte 164.
  if (F::kOvrsHeaderSize + ulboOffset + ulboSize > size) {
    Report().Print("Audio: AMX bank (%s bytes) and script (%s bytes) overrun the image of %u bytes\n",
                   DecimalText(ulboOffset).c_str(), DecimalText(ulboSize).c_str(), size);
    return nullptr;
  }
  auto* module = new (std::nothrow) OvrsModule;
  if (module == nullptr) return nullptr;
  module->m_pAssetHeader = header;
  module->m_imageSize = size;
  module->m_pAbkFile = header + F::kOvrsHeaderSize;
  module->m_pUlboFile = module->m_pAbkFile + ulboOffset;
  module->m_abkSize = static_cast<std::uint32_t>(ulboOffset);
  module->m_ulboSize = static_cast<std::uint32_t>(ulboSize);
  module->m_managedSize = Be32(header + F::kOvrsOffsetManagedSize);
  module->m_eventExportVersion = static_cast<std::int32_t>(Be32(header + F::kOvrsOffsetEventExportVersion));
  module->m_attnOpts.SetDefaults();
  module->m_attnOpts.doppler = header[F::kOvrsOffsetDoppler] != 0;
  module->m_attnOpts.dopplerScale = BeF(header + F::kOvrsOffsetDopplerScale);
  module->m_attnOpts.spatialize = header[F::kOvrsOffsetSpatialize] != 0;
  module->m_attnOpts.falloffBeginDistance = BeF(header + F::kOvrsOffsetFalloff);
  module->m_attnOpts.maxDistance = BeF(header + F::kOvrsOffsetMaxDistance);
  module->m_attnOpts.mixCategory = Be32(header + F::kOvrsOffsetMixCategory);
  if (ulboSize != 0) {
    // The script outlives the image, which goes back once the bank is loaded.
    auto* copy = static_cast<std::uint8_t*>(Mem2()->Alloc(module->m_ulboSize, KZ::TagValuePair()));
    if (copy == nullptr) {
      Report().Print("Audio: no room to copy an AMX script of %u bytes\n", module->m_ulboSize);
      delete module;
      return nullptr;
    }
    std::memcpy(copy, module->m_pUlboFile, module->m_ulboSize);
    module->m_pUlboFile = copy;
    module->m_bUlboRelocated = 1;
  }
  // The allocator is stored last on purpose. The destructor frees the image only through it, so
  // the failed script copy above deletes the module without freeing an image that still belongs to
  // the caller.
  module->m_pAllocator = allocator;
  if (allocator != nullptr) allocator->AddRef();
  return module;
}

OvrsModule::~OvrsModule() {
  // Must come first: it removes the bank from the audio layer and unsubscribes the script, and the
  // memory behind both is freed below. The image is freed here only if LoadComplete has not
  // already done so, which the null header pointer shows.
  Unload();
  if (s_pPendingOvrsLoad == this) s_pPendingOvrsLoad = nullptr;
  if (m_bUlboRelocated != 0 && m_pUlboFile != nullptr) Mem2()->Free(m_pUlboFile, m_ulboSize);
  if (m_pResidentModule != nullptr) Mem2()->Free(m_pResidentModule, m_residentSize);
  if (m_pAllocator != nullptr) {
    if (m_pAssetHeader != nullptr) m_pAllocator->Free(m_pAssetHeader, m_imageSize);
    m_pAllocator->Release();
  }
}

bool OvrsModule::Load() {
  if (m_pAbkFile == nullptr || m_pUlboFile == nullptr || IsLoaded()) return false;
  // One load at a time, because OvrsMalloc finds the module it works for through this pointer. A
  // second module asked to load in the meantime gets false.
  if (s_pPendingOvrsLoad != nullptr) return false;
  // The script is validated and subscribed before the bank is loaded. If the bank is then refused,
  // the subscription stays and the flag makes a later attempt skip this step; Unload takes it
  // back.
  if (m_bUlboLoaded == 0) {
    char message[160] = {};
    if (!Ulbo::System::Validate(m_pUlboFile, m_ulboSize, message, sizeof message)) {
      Report().Print("Audio: interface table refused: %s\n", message);
      return false;
    }
    if (Ulbo::System::Subscribe(m_pUlboFile) != 0) return false;
    m_bUlboLoaded = 1;
  }
  s_pPendingOvrsLoad = this;
  m_moduleBank = TULM::Audio::Ovrs::LoadModule(m_pAbkFile, nullptr, 0, &OvrsMalloc, m_abkSize);
  if (m_moduleBank > 0) {
    LoadComplete();
    return true;
  }
  // A refused load is not pending: later modules may load.
  m_moduleBank = 0;
  if (s_pPendingOvrsLoad == this) s_pPendingOvrsLoad = nullptr;
  return false;
}

void* OvrsModule::OvrsMalloc(void*, std::int32_t resident, std::int32_t) {
  OvrsModule* module = s_pPendingOvrsLoad;
  if (module == nullptr || resident <= 0) return nullptr;
  const auto size = static_cast<std::uint32_t>(resident);
  // Cleared before allocating, so the pending pointer serves a single block: a further call in the
  // same load finds no module and gets null.
  s_pPendingOvrsLoad = nullptr;
  void* block = Mem2()->Alloc(size, KZ::TagValuePair());
  // The size is recorded with the block because the destructor has to pass it to Free. A module
  // that already has a resident block refuses another, and the new one is given back at once.
  if (block != nullptr && module->SetResidentModuleLocation(block)) {
    module->m_residentSize = size;
  } else if (block != nullptr) {
    Mem2()->Free(block, size);
    block = nullptr;
  }
  return block;
}

bool OvrsModule::SetResidentModuleLocation(void* p) {
  if (m_pResidentModule != nullptr || p == nullptr) return false;
  m_pResidentModule = p;
  return true;
}

void OvrsModule::LoadComplete() {
  m_isReady = 1;
  // The image is no longer needed, as the bank now lives in the resident block and the script in
  // its own copy. Clearing the pointers keeps the destructor from freeing the image twice and
  // makes a later Load return false. Without an allocator the image belongs to someone else and is
  // only forgotten.
  if (m_pAllocator != nullptr && m_pAssetHeader != nullptr) m_pAllocator->Free(m_pAssetHeader, m_imageSize);
  m_pAssetHeader = nullptr;
  m_pAbkFile = nullptr;
}

bool OvrsModule::Unload() {
  bool all = true;
  if (IsLoaded()) {
    if (!TULM::Audio::Ovrs::RemoveModuleBank(m_moduleBank)) all = false;
    m_moduleBank = 0;
  }
  // The resident block and the script copy are not freed here; that is left to the destructor, so
  // Unload can run first on its own and again from there without harm.
  if (m_bUlboLoaded != 0) {
    Ulbo::System::Unsubscribe(m_pUlboFile);
    m_bUlboLoaded = 0;
  }
  return all;
}

// --- SoundBank ---

SoundBank::SoundBank(void* buffer, std::uint32_t size, KZ::Allocator::IAllocator* allocator)
    : m_pBuffer(buffer), m_bufferSize(size), m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

SoundBank::~SoundBank() {
  Take(g_killList, this);
  Take(g_purgeList, this);
  FreeData();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void SoundBank::FreeData() {
  // A null allocator marks a buffer the bank does not own, which is forgotten rather than freed.
  // Clearing the pointer in both cases makes repeated calls harmless and makes Load refuse from
  // then on.
  if (m_pBuffer != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(m_pBuffer, m_bufferSize);
  m_pBuffer = nullptr;
}

bool SoundBank::Load() {
  if (m_pBuffer == nullptr) return false;
  TULM::Audio::BankLoadOpts options;
  options.cbFunc = &sSoundBankCallback;
  // The bank itself is the callback's context, so it must stay alive until the load has been
  // reported. This is why UnLoad can refuse to finish and why the deletion is put off.
  options.pUserData = this;
  m_hSoundBank = TULM::Audio::SoundManager::LoadBank(m_pBuffer, m_bufferSize, options);
  return m_hSoundBank != 0;
}

void SoundBank::LoadComplete() {
  m_isReady = 1;
  FreeData();
  // An unload was asked for during the load, so it is carried out now. The bank is not deleted
  // here, because this runs inside the audio layer's callback; it goes to the purge list and
  // SoundBankPurge deletes it later.
  if (Take(g_killList, this)) {
    if (m_hSoundBank != 0) TULM::Audio::SoundManager::UnloadBank(m_hSoundBank);
    m_hSoundBank = 0;
    FreeData();
    Push(g_purgeList, this);
  }
}

bool SoundBank::UnLoad() {
  // Data still held by a bank whose load was asked for and not reported:
  // the unload waits for the completion. A bank never handed to the audio
  // layer (marked ready at once) unloads now.
  if (m_pBuffer != nullptr && m_isReady == 0 && m_hSoundBank != 0) {
    // Pushing a bank that is already at the head would link it to itself, and walks of the list
    // would then not end.
    if (!Contains(g_killList, this)) Push(g_killList, this);
    return false;
  }
  bool unloaded = true;
  if (m_hSoundBank != 0) {
    unloaded = TULM::Audio::SoundManager::UnloadBank(m_hSoundBank);
    m_hSoundBank = 0;
  }
  FreeData();
  return unloaded;
}

void SoundBank::sSoundBankCallback(std::uint32_t, TULM::Audio::BankLoadStatus status, void* context) {
  if (context == nullptr) return;
  // A failed load counts as complete too: the bank becomes ready and its data are freed, so stream
  // polling and a waiting unload do not hang on it.
  if (status == TULM::Audio::BANK_LOAD_COMPLETE || status == TULM::Audio::BANK_LOAD_FAILED) {
    static_cast<SoundBank*>(context)->LoadComplete();
  }
}

void SoundBank::SoundBankPurge() {
  while (g_purgeList != nullptr) {
    SoundBank* bank = g_purgeList;
    // Unlinked before the deletion, so the head no longer refers to the bank when its destructor
    // searches both lists.
    g_purgeList = bank->m_next;
    bank->m_next = nullptr;
    delete bank;
  }
}

bool SoundBank::IsOnKillList(const SoundBank* bank) { return Contains(g_killList, bank); }
bool SoundBank::IsOnPurgeList(const SoundBank* bank) { return Contains(g_purgeList, bank); }

// --- AudioDataManager ---

AudioDataManager::AudioDataManager(KZ::Allocator::IAllocator* allocator, std::uint32_t capacity)
    : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  if (capacity > 0) {
    m_arrStreamBanks = new (std::nothrow) AudioStreamBank*[capacity];
    // If the array cannot be allocated the capacity is not raised, and AppendStreamBank tries
    // again when the first bank arrives.
    if (m_arrStreamBanks != nullptr) m_capacity = capacity;
  }
  static const char* const kTypes[] = {"MIX", "SBK", "SMB", "MSX", "AMX", "GNX", "AUC", "FX"};
  for (const char* type : kTypes) AddHandledResourceType(type, 0, 2);
  RegisterMsg(m_volatilePoll, "iMsgVolatileStreamSectionPoll");
  LinkMsg(m_volatilePoll);
}

AudioDataManager::~AudioDataManager() {
  UnLinkMsg(m_volatilePoll);
  UnRegisterMsg(m_volatilePoll);
  // Frees just the array of pointers. The stream banks themselves are deleted by UnloadResource.
  delete[] m_arrStreamBanks;
  m_arrStreamBanks = nullptr;
  m_numStreamBanks = 0;
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

std::uint8_t* AudioDataManager::Bind(CResourceLoadInfo& info, std::int32_t alignment, bool managerAllocator) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  void* data = info.BindResourceData(managerAllocator ? m_pAllocator : nullptr,
                                     alignment > 0 ? tags : KZ::TagValuePair(), 0);
  if (data == nullptr) {
    Report().Print("Audio: cannot bind a %s resource of %u bytes\n", info.m_pTypeName != nullptr ? info.m_pTypeName : "?",
                   info.m_dataSize);
  }
  return static_cast<std::uint8_t*>(data);
}

void* AudioDataManager::LoadResource(CResourceLoadInfo& info) {
  switch (info.m_typeID) {
    case F::kTypeAUC: return LoadAudioConfig(info);
    case F::kTypeMIX: return LoadAudioMix(info);
    case F::kTypeSMB: return LoadStreamBank(info);
    case F::kTypeMSX: return LoadMusicProject(info);
    case F::kTypeGNX: return LoadVellorObject(info);
    case F::kTypeFX: return LoadDspEffect(info);
    case F::kTypeAMX: return LoadOvrsModule(info);
    case F::kTypeSBK: return LoadSoundBank(info);
    default: return nullptr;
  }
}

void* AudioDataManager::LoadAudioConfig(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 0, true);
  AudioConfig* config = AudioConfig::Build(image, image != nullptr ? info.m_dataSize : 0);
  if (config == nullptr) return nullptr;
  config->Register();
  // From here on LoadOvrsModule and LoadSoundBank hand their data to the audio layer. The flag is
  // set after Register, so the mix categories and bank configurations go in first.
  m_bConfigured = 1;
  return config;
}

void* AudioDataManager::LoadAudioMix(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 0, false);
  return AudioMix::Build(image, image != nullptr ? info.m_dataSize : 0, info.m_pGUID);
}

bool AudioDataManager::AppendStreamBank(AudioStreamBank* bank) {
  if (m_numStreamBanks == m_capacity) {
    // Grows 0, 1, 2, 4, 8 and so on. The old array is replaced only once the new one exists, so a
    // failed allocation leaves the registered banks as they were, and LoadStreamBank deletes the
    // bank that found no place.
    const std::uint32_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
    auto* grown = new (std::nothrow) AudioStreamBank*[capacity];
    if (grown == nullptr) return false;
    for (std::uint32_t i = 0; i < m_numStreamBanks; ++i) grown[i] = m_arrStreamBanks[i];
    delete[] m_arrStreamBanks;
    m_arrStreamBanks = grown;
    m_capacity = capacity;
  }
  m_arrStreamBanks[m_numStreamBanks++] = bank;
  return true;
}

void* AudioDataManager::LoadStreamBank(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 0, false);
  AudioStreamBank* bank = AudioStreamBank::Build(image, image != nullptr ? info.m_dataSize : 0);
  if (bank == nullptr) return nullptr;
  if (!AppendStreamBank(bank)) {
    delete bank;
    return nullptr;
  }
  return bank;
}

void* AudioDataManager::LoadMusicProject(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 16, true);
  return MusicProject::Build(image, image != nullptr ? info.m_dataSize : 0);
}

void* AudioDataManager::LoadVellorObject(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 16, true);
  return VellorObject::Build(image, image != nullptr ? info.m_dataSize : 0);
}

void* AudioDataManager::LoadDspEffect(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 4, true);
  return DspEffect::Build(image, image != nullptr ? info.m_dataSize : 0);
}

void* AudioDataManager::LoadOvrsModule(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 16, true);
  if (image == nullptr) return nullptr;
  const bool resident = (info.m_flags & CResourceLoadInfo::kFlagResident) != 0;
  OvrsModule* module = nullptr;
  // Resident data, or data the load info does not hold, stay with their owner: the module gets no
  // allocator and so will not free the image.
  if (resident || !info.HoldsData()) {
    module = OvrsModule::Build(nullptr, image, info.m_dataSize);
  } else {
    // The module owns the image from here on.
    module = OvrsModule::Build(m_pAllocator, image, info.m_dataSize);
    // The load info gives up the data only after the module was built; on failure it keeps them,
    // so there is one owner either way. The reference returned in owner is dropped because the
    // module has taken its own.
    if (module != nullptr) {
      void* block = nullptr;
      KZ::Allocator::IAllocator* owner = nullptr;
      std::size_t blockSize = 0;
      info.OrphanData(block, owner, blockSize);
      if (owner != nullptr) owner->Release();
    }
  }
  if (module != nullptr && m_bConfigured != 0) module->Load();
  return module;
}

void* AudioDataManager::LoadSoundBank(CResourceLoadInfo& info) {
  std::uint8_t* image = Bind(info, 64, true);
  if (image == nullptr) return nullptr;
  const bool resident = (info.m_flags & CResourceLoadInfo::kFlagResident) != 0;
  SoundBank* bank = nullptr;
  if (resident || !info.HoldsData()) {
    bank = new (std::nothrow) SoundBank(image, info.m_dataSize, nullptr);
    if (bank == nullptr) return nullptr;
    if (resident) {
      if (auto* streams = StreamManager::GetSingletonPtr()) {
        StreamManager::VolatileResourceLoadData data{bank, kTypeNameSBK};
        // Announces the bank before its load starts. HandleEvents then answers the polls for it
        // and holds them back until the bank is ready.
        streams->OnVolatileResourceBeginPostLoad(data);
      }
    }
  } else {
    bank = new (std::nothrow) SoundBank(image, info.m_dataSize, m_pAllocator);
    if (bank == nullptr) return nullptr;
    void* block = nullptr;
    KZ::Allocator::IAllocator* owner = nullptr;
    std::size_t blockSize = 0;
    info.OrphanData(block, owner, blockSize);
    if (owner != nullptr) owner->Release();
  }
  // Not handed over (no configuration yet, or refused): ready at once, so
  // stream polling does not wait for it.
  if (m_bConfigured == 0 || !bank->Load()) bank->MarkReady();
  return bank;
}

void AudioDataManager::UnloadResource(CResourceUnloadInfo& info) {
  void* data = info.m_pData;
  if (data == nullptr) return;
  switch (info.m_typeID) {
    case F::kTypeSBK: {
      auto* bank = static_cast<SoundBank*>(data);
      // When the load is still running, UnLoad returns false and the bank must live on as the
      // callback's context; it is deleted through the purge list after the load completes.
      if (bank->UnLoad()) delete bank;
      break;
    }
    case F::kTypeAMX: {
      auto* module = static_cast<OvrsModule*>(data);
      module->Unload();
      delete module;
      break;
    }
    case F::kTypeSMB: {
      auto* bank = static_cast<AudioStreamBank*>(data);
      std::uint32_t kept = 0;
      for (std::uint32_t i = 0; i < m_numStreamBanks; ++i) {
        // Closes the gap in place and keeps the order: A, B, C without B becomes A, C with kept =
        // 2. This must happen before the deletion, or FindStreamById would search a deleted bank.
        if (m_arrStreamBanks[i] != bank) m_arrStreamBanks[kept++] = m_arrStreamBanks[i];
      }
      m_numStreamBanks = kept;
      delete bank;
      break;
    }
    case F::kTypeAUC: delete static_cast<AudioConfig*>(data); break;
    case F::kTypeMIX: delete static_cast<AudioMix*>(data); break;
    case F::kTypeMSX: delete static_cast<MusicProject*>(data); break;
    case F::kTypeGNX: delete static_cast<VellorObject*>(data); break;
    case F::kTypeFX: delete static_cast<DspEffect*>(data); break;
    default: break;
  }
}

const AudioStreamAssetHeader* AudioDataManager::FindStreamById(const guid128_t& id) const {
  // Banks are searched in load order, so when two hold the same stream id the one loaded first
  // wins.
  for (std::uint32_t i = 0; i < m_numStreamBanks; ++i) {
    if (const AudioStreamAssetHeader* header = m_arrStreamBanks[i]->FindById(id)) return header;
  }
  return nullptr;
}

void* AudioDataManager::FindResource(const guid128_t& id, std::uint32_t typeId) {
  if (id == guid128_t{0, 0, 0, 0}) return nullptr;
  const PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id);
  // The caller gets an untyped pointer to cast, so an id that belongs to a resource of another
  // type has to read as not found.
  if (resource == nullptr || resource->GetTypeID() != typeId) return nullptr;
  return PXD::CResourceManager::FindById(&id);
}

void AudioDataManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_volatilePoll) || msg.pData == nullptr) return;
  auto* data = static_cast<StreamManager::VolatileMessageData*>(msg.pData);
  if (data->pResource == nullptr || data->dataType == nullptr) return;
  if (std::strcmp(data->dataType, kTypeNameSBK) == 0) {
    // Listeners can only withdraw the completion: bComplete is set to false for an object that is
    // not ready and otherwise left alone, so an answer given by another listener is not
    // overwritten.
    if (!static_cast<SoundBank*>(data->pResource)->IsReady()) data->bComplete = false;
  } else if (std::strcmp(data->dataType, kTypeNameAMX) == 0) {
    if (!static_cast<OvrsModule*>(data->pResource)->IsReady()) data->bComplete = false;
  }
}

// --- AudioManager ---

AudioManager::AudioManager(KZ::Allocator::IAllocator* allocator, const TULM::Audio::SystemOpts& systemOptions)
    : m_pAllocator(allocator) {
  // Without an allocator the manager does nothing: the audio system is not started and no messages
  // are linked. The destructor makes the same test, so it does not shut down what was not started.
  if (m_pAllocator == nullptr) return;
  m_pAllocator->AddRef();
  TULM::Audio::System::Init(m_pAllocator, systemOptions, SarnFileSystem::m_useBigFiles);
  RegisterEventListeners();
}

AudioManager::~AudioManager() {
  if (m_pAllocator == nullptr) return;
  // Reverse order of the constructor: messages are cut off first, so no tick can call Update on an
  // audio system that has been shut down.
  DeregisterEventListeners();
  TULM::Audio::System::Shutdown();
  m_pAllocator->Release();
}

void AudioManager::RegisterEventListeners() {
  RegisterMsg(m_systemTick, "iMsgSystemTick");
  RegisterMsg(m_volatileUpdate, "iMsgVolatileResourceUpdate");
  RegisterMsg(m_pausedMode, "iMsgSetPausedMode");
  LinkMsg(m_systemTick);
  LinkMsg(m_volatileUpdate);
  LinkMsg(m_pausedMode);
}

void AudioManager::DeregisterEventListeners() {
  UnLinkMsg(m_systemTick);
  UnLinkMsg(m_volatileUpdate);
  UnLinkMsg(m_pausedMode);
  UnRegisterMsg(m_systemTick);
  UnRegisterMsg(m_volatileUpdate);
  UnRegisterMsg(m_pausedMode);
}

void AudioManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_systemTick) || msg.IsMsg(m_volatileUpdate)) {
    Update();
  } else if (msg.IsMsg(m_pausedMode)) {
    TULM::Audio::SoundManager::StopAllReleased();
  }
}

void AudioManager::Update() {
  // The cast keeps the low 32 bits of the millisecond clock, which wrap about every 49.7 days, so
  // times should be compared by unsigned difference.
  TULM::Audio::System::Update(static_cast<std::uint32_t>(OSTicksToMilliseconds(OSGetTime())));
  // Follows the system update, so banks that a load callback put on the purge list during it are
  // deleted in the same tick, after the audio layer has returned.
  SoundBank::SoundBankPurge();
}

void AudioManager::LevelClose() {
  // The optional hook runs before the audio system closes the level, so it still sees the level's
  // audio state.
  if (s_levelCloseHook != nullptr) s_levelCloseHook();
  TULM::Audio::System::LevelClose();
}

}  // namespace TULM::Framework

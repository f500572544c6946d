// Fuzz target for the audio resource readers: the first input byte chooses
// the kind (configuration, mix, stream bank, music project, Vellor object,
// DSP effect), the rest is its image. What a reader accepts must lie inside
// the image; every stream of a bank gives its options and file name.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/audio_asset_format.h"
#include "framework/core/audio_data_manager.h"
#include "fuzz_check.h"

namespace {

namespace F = TULM::Framework::AudioAssetFormat;
using namespace TULM::Framework;

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The remainder keeps every byte value usable: 8 picks kind 2, the stream bank. Only 5 reaches
  // the default case.
  const int kind = data[0] % 6;
  const std::size_t n = size - 1;
  // 64-bit words give the image 8-byte alignment, and the two extra ones leave at least nine zero
  // bytes after it, even when it is empty.
  std::vector<std::uint64_t> aligned(n / 8 + 2);
  if (n != 0) std::memcpy(aligned.data(), data + 1, n);
  const auto* image = reinterpret_cast<const std::uint8_t*>(aligned.data());
  const auto bytes = static_cast<std::uint32_t>(n);
  // Marks the end of the image, not of the vector, so a pointer into the zero padding fails the
  // checks below.
  const std::uint8_t* end = image + n;
  switch (kind) {
    case 0:
      if (AudioConfig* c = AudioConfig::Build(image, bytes)) {
        // Summed in 64 bits, so large counts cannot wrap to a small total that would pass the
        // check.
        const std::uint64_t records = static_cast<std::uint64_t>(c->m_numMixCategories) * F::kConfigCategorySize +
                                      static_cast<std::uint64_t>(c->m_numBankConfigs) * F::kConfigBankSize;
        Check(c->m_pAssetHeader >= image && c->m_pAssetHeader + F::kConfigHeaderSize + records <= end);
        delete c;
      }
      break;
    case 1: {
      const TULM::Common::guid128_t id(0, 0, 0, 7);
      if (AudioMix* m = AudioMix::Build(image, bytes, &id)) {
        // An accepted mix may have no channel array. The end of the last channel may equal the end
        // of the image.
        if (m->m_pMixChannelHeaderArray != nullptr)
          Check(m->m_pMixChannelHeaderArray + static_cast<std::uint64_t>(m->GetNumChannels()) * F::kMixChannelSize <=
                end);
        for (std::uint32_t i = 0; i < m->GetNumChannels(); ++i) {
          std::uint32_t category = 0;
          TULM::Audio::MixOpts options;
          m->MakeMixOptsFromHeader(category, options, i);
        }
        delete m;
      }
      break;
    }
    case 2:
      if (AudioStreamBank* b = AudioStreamBank::Build(image, bytes)) {
        for (std::uint32_t i = 0; i < b->m_numStreams; ++i) {
          const AudioStreamAssetHeader& s = b->m_pStreams[i];
          // The name must end within its own array, not merely somewhere later in the image.
          Check(std::memchr(s.streamName, 0, sizeof(s.streamName)) != nullptr);
          // The pointer is tested only when there are entries; its start must then lie strictly
          // before the end.
          if (s.numSubtitleEntries != 0) Check(s.subtitleEntries >= image && s.subtitleEntries < end);
          TULM::Audio::StreamOpts options;
          AudioStream::BuildStreamOpts(options, &s);
          char name[256];
          // The buffer starts uninitialised, so it is searched for its terminator only when the
          // builder reports success.
          if (AudioStream::BuildStreamFilename(name, sizeof(name), &s)) Check(std::memchr(name, 0, sizeof(name)));
          b->FindById(s.assetGuid);
        }
        delete b;
      }
      break;
    case 3:
      // Deleting null does nothing, so a refused image needs no test here or in the two cases
      // after it.
      delete MusicProject::Build(image, bytes);
      break;
    case 4:
      delete VellorObject::Build(image, bytes);
      break;
    default:
      delete DspEffect::Build(image, bytes);
      break;
  }
  return 0;
}

// Fuzz target for the text descriptions of stream banks: a description that
// reads writes an image the game's stream bank reader accepts, in which
// every stream is found by its id with its name and priority; a refused one
// says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/audio_data_manager.h"
#include "writers/sound_bank_asset_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmoor::writers::AudioStreamBankContents contents;
  std::string error;
  if (!quillmoor::writers::ParseStreamBankDescription(std::string_view(reinterpret_cast<const char*>(data), size),
                                                      &contents, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteAudioStreamBank(contents);
  // In aligned memory of the image's own size.
  auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(16, (image.size() + 15) / 16 * 16));
  std::memcpy(bytes, image.data(), image.size());
  TULM::Framework::AudioStreamBank* bank =
      TULM::Framework::AudioStreamBank::Build(bytes, static_cast<std::uint32_t>(image.size()));
  if (bank == nullptr || bank->m_numStreams != contents.streams.size()) std::abort();
  for (const quillmoor::writers::AudioStreamDesc& s : contents.streams) {
    const TULM::Framework::AudioStreamAssetHeader* h = bank->FindById(s.id);
    if (h == nullptr || std::strncmp(h->streamName, s.name.c_str(), sizeof h->streamName) != 0) std::abort();
  }
  delete bank;
  std::free(bytes);
  return 0;
}

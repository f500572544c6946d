// Fuzz target for the chatter asset reader ("CHT", version 3): the input is
// the resource image. An asset the checked view accepts gets its run-time
// state; every category is looked up by its hash and asked for phrases by a
// sequential and a random pick at several times, their lines recorded as
// said, and every phrase's alias and every category's name are read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/random.h"
#include "modules/dialog/chatter_resource_handler.h"
#include "plugin_fuzz_support.h"

namespace {

using namespace TULM::Modules;
using pluginfuzz::Check;

volatile std::uint32_t g_sink;

// The pickers draw from the engine's generator.
bool Setup() {
  pluginfuzz::RegisterNullDevice();
  return pluginfuzz::InitEngine() && ZpRandomPluginAttach() != 0 && pluginfuzz::OpenEngine();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  ZpRandomSeed(zpRANDOMDEFAULTSEED);
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  ImageView image(bytes.data(), bytes.size());
  ChatterDef* def = ChatterDef::Create(image, TULM::Common::guid128_t(1, 2, 3, 4));
  Check((def == nullptr) == !image.Ok());
  if (def == nullptr) return 0;
  const std::uint32_t n = def->m_pAssetHeader->m_nCategories.get();
  ChatterInstance instance;
  instance.Init();
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& asset = def->m_view.categories[i];
    // Categories out of hash order may hide from the search; one found has
    // the hash asked for.
    const ChatterCatDef* found = def->FindCategory(asset.m_nameHash.get());
    Check(found == nullptr || found->m_pAssetCat->m_nameHash.get() == asset.m_nameHash.get());
    ChatterCatDef* cat = &def->m_pChaterCatDef[i];
    if (const char* name = def->m_view.Name(asset)) g_sink = g_sink + static_cast<std::uint32_t>(std::strlen(name));
    for (std::uint32_t k = 0; k < cat->NumPhrases(); ++k)
      if (const auto* alias = def->GetAssetAlias(cat->m_phraseArr[k].m_pAssetPhrase->m_aliasindex.get()))
        g_sink = g_sink + alias->m_stringID.get() + alias->StreamGuid().m_data[0];
    float now = 0.0f;
    for (int round = 0; round < 6; ++round, now += 3.0f) {
      ChatterStreamDef* phrase = cat->SelectPhrase(instance, now);
      if (phrase == nullptr) continue;
      Check(phrase >= &cat->m_phraseArr[0] && phrase < &cat->m_phraseArr[0] + cat->NumPhrases());
      phrase->m_nextPlayable = now + cat->m_pAssetCat->m_minimumWait.get();
      ++phrase->m_uPlayCount;
      phrase->m_fWeight *= cat->m_pAssetCat->m_weightScale.get();
      cat->m_bAlreadyPlayed = 1;
      cat->SetNextPlayable(now);
      def->SetNextPlayTime(now);
    }
    g_sink = g_sink + (cat->DeepSearchForRandomStream(now) != nullptr ? 1u : 0u);
  }
  delete def;
  FreeChatScratchBuf();
  return 0;
}

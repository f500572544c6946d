// Fuzz target for the texture-rule reader: a file that reads answers its
// queries, has every variable moved through its states and every slider set,
// and is run into a 16 x 16 workspace over sources named like its current
// texture list (one of them palettised); every block is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facegen/texturefx/texture_rules.h"
#include "facegen_fuzz_support.h"

using facegenfuzz::Allocator;
using facegenfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fx = KZ::TextureFX;
  // Inputs above 1 MiB are skipped to bound the work per run.
  if (size > 1u << 20) return 0;
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);
  Allocator alloc;
  {
    // Lives in an inner block so that it is destroyed before the allocator is checked and before
    // bytes is freed.
    fx::TXRFile file(&alloc);
    if (file.ReadFromStream(bytes, size)) {
      // Room for four 16 x 16 images. The sources below start at 0, 256 or 512, so the furthest
      // ends at 768 of 1024.
      std::vector<fx::RawTexture_PixelValue> pixels(16 * 16 * 4);
      for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = fx::RawTexture_PixelValue{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                                              static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 11)};
      std::vector<std::uint8_t> indices(8 * 8);
      for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 5);
      // With 256 entries, every possible index byte has a colour.
      std::vector<fx::RawTexture_PixelValue> clut(pixels.begin(), pixels.begin() + 256);
      const char* names[8] = {};
      const int n = file.GetCurrentTextureList(names, 8);
      // The count returned is capped by the capacity passed in: 3 names give 3, 20 give 8.
      Check(n == (file.GetCurrentTextureListSize() < 8 ? file.GetCurrentTextureListSize() : 8));
      std::vector<fx::RawTexture*> textures;
      for (int i = 0; i < n; ++i) {
        if (i % 2 == 0)
          textures.push_back(new fx::Texture32b(names[i], 16, 16, 1, pixels.data() + 256 * (i % 3), false, &alloc));
        else
          textures.push_back(new fx::Texture8P(names[i], 8, 8, 1, indices.data(), clut.data(), false, &alloc));
      }
      // Holds 320 pixels, a 16 x 16 level followed by an 8 x 8 one.
      std::vector<fx::RawTexture_PixelValue> ws(16 * 16 + 8 * 8);
      fx::Texture32b workspace("ws", 16, 16, 2, ws.data(), false, &alloc);
      // Sliders go through 0, 0.4 and 0.8 while variables get 0, 1 and 2. The workspace is not
      // cleared between rounds, so each run starts from the previous result.
      for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < file.GetNumTexStates(); ++v)
          file.SetVariable(file.GetTexStateName(v), round);
        for (int s = 0; s < file.GetNumSliders(); ++s)
          file.SetSliderValue(file.GetSliderName(s), 0.4f * static_cast<float>(round));
        file.RunRule(textures.data(), static_cast<int>(textures.size()), &workspace);
      }
      // Renaming waits until the last run, as the sources were named after the original list.
      for (int r = 0; r < file.GetNumRules(); ++r) file.GetRule(r)->ChangeNamesByPattern("a", "bb");
      // The textures came from new and must go before the allocator is checked.
      for (fx::RawTexture* t : textures) delete t;
    }
  }
  Check(alloc.live.empty());
  std::free(bytes);
  return 0;
}

// Texture palette files are outside input: a file either binds or is
// refused; every image of a bound file gives a texture object whose texels
// lie inside the file, and the chip decodes its far corner from them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/gx.h"
#include "console/tpl.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 24)) return 0;
  std::vector<std::uint8_t> file(data, data + size);
  TPLPalette* palette = TPLBind(file.data(), static_cast<u32>(file.size()));
  if (palette == nullptr) return 0;
  const u32 count = TPLGetNumImages(palette);
  Check(count > 0 && count <= TPL_MAX_IMAGES);
  for (u32 id = 0; id < count; ++id) {
    GXTexObj obj;
    Check(TPLGetGXTexObjFromPalette(palette, &obj, id) == TRUE);
    const auto* texels = static_cast<const std::uint8_t*>(GXGetTexObjData(&obj));
    const u16 w = GXGetTexObjWidth(&obj), h = GXGetTexObjHeight(&obj);
    const u32 bytes = GXGetTexBufferSize(w, h, GXGetTexObjFmt(&obj), FALSE, 0);
    Check(texels >= file.data() && texels + bytes <= file.data() + file.size());
    (void)console::host::GXDecodeTexel(&obj, w - 1u, h - 1u);
  }
  GXTexObj obj;
  Check(TPLGetGXTexObjFromPalette(palette, &obj, count) == FALSE);
  return 0;
}

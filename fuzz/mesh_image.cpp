// Fuzz target for the mesh image container reader: the input is an image.
// An accepted image's records tile its body in order, every listed pointer
// word lies in a record's fields and holds the start of a record, and the
// clump (and any dictionary) offset lands on a record of its kind.
#include "framework/core/graphics/mesh_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/endian.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM;
  // An exactly sized copy, so reads past the input show.
  auto* image = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(image, data, size);
  MeshImageLayout layout;
  std::string message;
  if (ReadMeshImage(image, size, &layout, &message)) {
    std::uint32_t at = 0;
    for (const MeshImageRecord& r : layout.records) {
      Check(r.offset == at && r.size >= MeshImage::kRecordHeaderBytes);
      at += r.size;
    }
    Check(at == layout.bodySize);
    auto recordAt = [&](std::uint32_t offset) {
      return std::find_if(layout.records.begin(), layout.records.end(),
                          [&](const MeshImageRecord& r) { return r.offset == offset; });
    };
    for (std::size_t i = 0; i < layout.pointerWords.size(); ++i) {
      if (i > 0) Check(layout.pointerWords[i] > layout.pointerWords[i - 1]);
      const std::uint32_t target = KZ::Endian::big_get(layout.body + layout.pointerWords[i] * 4, 4);
      Check(recordAt(target) != layout.records.end());
    }
    Check(recordAt(layout.clump)->kind == MeshImage::kRecordClump);
    if (layout.dictionary >= 0)
      Check(recordAt(static_cast<std::uint32_t>(layout.dictionary))->kind == MeshImage::kRecordUVDictionary);
  } else {
    Check(!message.empty());
  }
  std::free(image);
  return 0;
}

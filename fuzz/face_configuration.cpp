// Fuzz target for saved face configuration blocks: each input is validated
// against its size and then against the sample face's database and skin
// file, and every value the block offers is read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facegen/pn_configuration.h"
#include "foundation/default_allocator.h"
#include "writers/sample_face.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

// Holds one valid face that every input is compared with. The state keeps pointers to this
// object's own members, so a Face must not be copied or moved once it is built.
struct Face {
  Face() {
    KZ::Allocator::IAllocator* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    const std::vector<std::uint8_t> bytes = writers::WritePndb(writers::SamplePndb({1, 2, 3, 4}));
    // Whole words keep the data aligned for 32-bit access, and the extra one leaves room for a
    // partial last word: 10 bytes give 10 / 4 + 1 = 3 words.
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    Check(db.FixUp(words.data(), bytes.size(), heap));
    std::uint32_t n = 0;
    const std::uint8_t* rules = db.TxrData(0, &n);
    file = new KZ::TextureFX::TXRFile(heap);
    Check(file->ReadFromStream(rules, n));
    state.db = &db;
    // The state takes an array of rule files; the address of the single member serves as an array
    // of one.
    state.files = &file;
    state.numFiles = 1;
  }
  std::vector<std::uint32_t> words;
  TULM::Pelvan::PelvanDB db;
  KZ::TextureFX::TXRFile* file;
  TULM::Pelvan::PnFaceState state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first call and never deleted, so later inputs reuse the same database and rule
  // file.
  static Face* face = new Face;
  if (size > 1u << 20) return 0;
  // A heap block of the input's own size lets a sanitizer see reads past the end. An empty input
  // still gets one byte, because malloc(0) may return null.
  auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(block, data, size);
  TULM::Pelvan::PnConfiguration c;
  char error[128];
  if (c.FixUp(block, size, error, sizeof error)) {
    float sum = 0.0f;
    std::uint32_t words = 0;
    for (std::uint32_t i = 0; i < c.NumParts(); ++i) words += c.PartState(i);
    for (std::uint32_t i = 0; i < c.NumSliders(); ++i) sum += c.SliderValue(i);
    for (std::uint32_t i = 0; i < c.NumMaterialSets(); ++i) words += c.Selection(i) + c.Tint(i);
    for (std::uint32_t t = 0; t < c.NumTextures(); ++t) {
      // The per-texture counts are signed, so a count of zero or below skips the loop and the
      // index is never negative when it is cast.
      for (std::int32_t i = 0; i < c.TextureSliderCount(t); ++i) sum += c.TextureSliderValue(t, static_cast<std::uint32_t>(i));
      for (std::int32_t i = 0; i < c.TextureSwapCount(t); ++i) words += static_cast<std::uint32_t>(c.TextureSwapValue(t, static_cast<std::uint32_t>(i)));
    }
    (void)sum;
    (void)words;
    (void)TULM::Pelvan::ConfigurationIsValid(c, face->state);
  }
  std::free(block);
  return 0;
}

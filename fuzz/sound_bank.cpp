// Fuzz target for the sound bank validator and the patch reader: whatever the
// validator accepts is parsed timbre by timbre and described, and every
// pointer the reader yields must lie inside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/bank_format.h"
#include "sound/snd_internal.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // At least 9 zero bytes follow the input (7 bytes take 2 words, 8 take 3), so bounds are judged
  // by inside() against the input's size, not by the buffer's end.
  std::vector<std::uint64_t> aligned(size / 8 + 2);
  if (size) std::memcpy(aligned.data(), data, size);
  auto* image = reinterpret_cast<std::uint8_t*>(aligned.data());
  const auto bytes = static_cast<std::uint32_t>(size);
  char message[160];
  if (!SNDBANK_validate(image, bytes, message, sizeof message)) return 0;
  auto inside = [&](const void* p, std::size_t n) {
    const auto* q = static_cast<const std::uint8_t*>(p);
    return q >= image && q + n <= image + bytes;
  };
  // Big-endian: bytes 01 02 give 258 table entries.
  const unsigned count = (image[6] << 8) | image[7];
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t* entry = image + snd_bank::kPatchTableOffset + 4 * i;
    const std::uint32_t offset = (static_cast<std::uint32_t>(entry[0]) << 24) | (entry[1] << 16) | (entry[2] << 8) | entry[3];
    if (!offset) continue;
    // The offset counts from its own table entry, not from the image start: entry 2 lies 8 bytes
    // into the table, so an offset of 64 leads to byte 72 of the table. Zero marks an entry
    // without a patch.
    std::uint8_t* patch = entry + offset;
    const std::uint8_t* p = patch + snd_bank::kPatchTagsOffset;
    for (int timbre = 0; timbre < 1000; ++timbre) {
      SNDIPATCHHEADER h;
      const std::int32_t more = SNDI_parsetimbre(&p, &h);
      // The parser moves p past what it read, so p itself may stand one past the image; the byte
      // before it must be inside.
      Check(inside(p - 1, 1));
      Check(h.numchan >= 1 && h.numchan <= 6);
      // A lone envelope may lie outside the image; with any other count the whole array must be
      // inside.
      Check(h.samplerate > 0);
      Check(inside(h.penvelope, static_cast<std::size_t>(h.numenvelopes) * snd_bank::kEnvelopeBytes) ||
            h.numenvelopes == 1);
      for (int u = 0; u < h.numuserdata; ++u) Check(inside(h.puserdata[u], static_cast<std::size_t>(h.userdatasize[u])));
      if (h.plfovol) Check(inside(h.plfovol, 128));
      if (h.pvoltable) Check(inside(h.pvoltable, 128));
      if (!more) break;
    }
    SNDSAMPLEFORMAT format;
    SNDSAMPLEATTR attr;
    SNDSAMPLEDESC desc;
    unsigned char generic = 0;
    SNDI_patchtohdr(image, patch, &format, &attr, &desc, &generic);
  }
  return 0;
}

/*
 * Turns a morph-target description into the chunk's payload, a run of big-endian 32-bit words and
 * padding built front to back in one vector. A fixed block of counts and presence words comes
 * first, then the first padding, the arrays and the rest of the padding. The arrays carry no
 * lengths of their own, so the words ahead of them have to describe what follows.
 */
#include "writers/morph_target_writer.h"

#include <bit>

#include "foundation/endian.h"
#include "framework/core/graphics/morph_target_format.h"

namespace writers {
namespace {

using namespace TULM::Framework::MorphChunk;

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  KZ::Endian::big_put(b, v, 4);
  out.insert(out.end(), b, b + 4);
}
template <typename T>
void PutAll(std::vector<std::uint8_t>& out, const std::optional<std::vector<T>>& values) {
  // An absent array adds nothing, not even a count; its absence shows in the Flag word written
  // earlier.
  if (values)
    for (T v : *values) Put(out, std::bit_cast<std::uint32_t>(v));
}
template <typename T>
std::uint32_t Flag(const std::optional<T>& v) {
  // Tests whether the optional is set, not what it holds: a given but empty vector still counts as
  // present.
  return v ? kPresent : 0;
}

}  // namespace

std::vector<std::uint8_t> WriteMorphTargetPayload(const MorphTargetChunkDesc& d, std::uint32_t payloadStart) {
  std::vector<std::uint8_t> out;
  Put(out, static_cast<std::uint32_t>(d.version));
  Put(out, d.present ? kPresent : 0);
  if (!d.present) return out;
  const std::int32_t targets = d.keys.empty() ? d.numMorphTargets : static_cast<std::int32_t>(d.keys.size());
  const std::int32_t numParts = d.parts ? static_cast<std::int32_t>(d.parts->size()) : 0;
  const bool arrays = targets >= 1;
  const bool parts = arrays && d.version >= kFirstPartVersion && d.parts.has_value();
  // A remainder of 5 gives kPaddingTotal - 5 bytes before the arrays and 5 after them; a remainder
  // of 0 puts the whole padding in front. The two pieces add up to kPaddingTotal, so the payload's
  // size does not depend on payloadStart.
  const std::uint32_t lead = kPaddingTotal - (payloadStart + kRecordBytes + kDataBytes) % kPaddingTotal;
  Put(out, static_cast<std::uint32_t>(targets));
  Put(out, static_cast<std::uint32_t>(d.numVertices));
  Put(out, static_cast<std::uint32_t>(d.numTexCoords));
  Put(out, 0);
  Put(out, static_cast<std::uint32_t>(numParts));
  Put(out, parts ? kPresent : 0);
  Put(out, d.keys.empty() ? 0 : kPresent);
  Put(out, static_cast<std::uint32_t>(d.totalGeometries));
  Put(out, Flag(d.originalVertices));
  Put(out, Flag(d.originalNormals));
  Put(out, Flag(d.indexMapping));
  Put(out, Flag(d.otherVertexIndex));
  Put(out, static_cast<std::uint32_t>(d.numOtherBinaries));
  Put(out, Flag(d.otherBinaryVertex));
  Put(out, Flag(d.otherBinaryMaterial));
  Put(out, 0);
  Put(out, kPresent);
  Put(out, kPresent);
  Put(out, lead);
  Put(out, kPaddingTotal - lead);
  out.insert(out.end(), lead, 0);
  if (arrays) {
    for (std::uint32_t k : d.keys) Put(out, k);
    // The slots' presence words come together before the first part's body, so a null slot takes
    // one word and is skipped below.
    for (std::int32_t k = 0; parts && k < numParts; ++k) Put(out, Flag((*d.parts)[k]));
    for (std::int32_t k = 0; parts && k < numParts; ++k) {
      const std::optional<MorphPartDesc>& p = (*d.parts)[k];
      if (!p) continue;
      const std::uint32_t nv = p->vertexIndices ? static_cast<std::uint32_t>(p->vertexIndices->size()) : p->numVertices;
      const std::uint32_t nm = p->morphIndices ? static_cast<std::uint32_t>(p->morphIndices->size()) : p->numMorphs;
      Put(out, nv);
      Put(out, Flag(p->vertexIndices));
      Put(out, Flag(p->entries));
      Put(out, Flag(p->entries));
      Put(out, nm);
      Put(out, Flag(p->morphIndices));
      Put(out, p->state);
      PutAll(out, p->vertexIndices);
      PutAll(out, p->morphIndices);
      if (!p->entries) continue;
      // The part's entry counts precede its entries, which follow as one flat run: lists of 2, 0
      // and 1 entries give the counts 2, 0, 1 and then three entries of 8 words.
      for (const std::vector<MorphEntryDesc>& v : *p->entries) Put(out, static_cast<std::uint32_t>(v.size()));
      for (const std::vector<MorphEntryDesc>& v : *p->entries) {
        for (const MorphEntryDesc& e : v) {
          for (float f : e.vertex) Put(out, std::bit_cast<std::uint32_t>(f));
          for (float f : e.normal) Put(out, std::bit_cast<std::uint32_t>(f));
          Put(out, e.vertexIndex);
          Put(out, e.morphIndex);
        }
      }
    }
    PutAll(out, d.originalVertices);
    PutAll(out, d.originalNormals);
    PutAll(out, d.indexMapping);
    PutAll(out, d.otherVertexIndex);
    PutAll(out, d.otherBinaryVertex);
    PutAll(out, d.otherBinaryMaterial);
  }
  out.insert(out.end(), kPaddingTotal - lead, 0);
  return out;
}

}  // namespace writers

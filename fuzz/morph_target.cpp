// Fuzz target for the morph-target chunk reader (0xC392): a read either
// refuses the payload, leaving no data, or gives data whose every index is
// inside its count and which the writer writes back to a payload the reader
// takes again with the same size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/graphics/morph_target.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Framework;
  SerializedMorphDataPtr record;
  std::string message;
  const bool read = ReadMorphTargetData(data, size, -1, &record, &message);
  if (!read) {
    Check(record.pSerializedMorphData == nullptr && !message.empty());
    return 0;
  }
  const SerializedMorphData* d = record.pSerializedMorphData;
  if (d != nullptr && d->m_numDMorphTargets >= 1) {
    for (std::int32_t k = 0; d->m_ppPartInfo != nullptr && k < d->m_numParts; ++k) {
      const PartInfo* p = d->m_ppPartInfo[k];
      if (p == nullptr) continue;
      for (std::uint32_t v = 0; p->m_pVertexIndices != nullptr && v < p->m_numVertices; ++v)
        Check(p->m_pVertexIndices[v] >= 0 && p->m_pVertexIndices[v] < d->m_numVertices);
      for (std::uint32_t e = 0; e < p->m_numEntries; ++e)
        Check(p->m_pEntries[e].morphIndex < static_cast<std::uint32_t>(d->m_numDMorphTargets));
    }
  }
  const std::vector<std::uint8_t> again = WriteMorphTargetData(record, 0);
  Check(static_cast<std::int32_t>(again.size()) == record.Size());
  SerializedMorphDataPtr second;
  Check(ReadMorphTargetData(again.data(), again.size(), -1, &second, &message));
  Check(second.Size() == record.Size());
  delete second.pSerializedMorphData;
  delete record.pSerializedMorphData;
  return 0;
}

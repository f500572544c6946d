// Fuzz target for the impact surface matrix reader: the input is an "ISM"
// image. A table that loads answers every lookup with the empty effect id or
// one of its own effect ids, and its arrays lie inside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::ImpactSurfaceMatrix;
  if (size > 0xFFFFFFFFu) return 0;
  std::vector<std::uint8_t> image(data, data + size);
  ImpactSurfaceMatrix ism(TULM::Common::DefaultIAllocator::GetSingletonPtr());
  if (!ism.AddTable(1, image.data(), static_cast<std::uint32_t>(size))) {
    Check(ism.GetTableCount() == 0);
    return 0;
  }
  const ImpactSurfaceMatrix::Table* table = ism.FindTable(1);
  Check(table != nullptr);
  const std::uint8_t* end = image.data() + size;
  Check(table->m_pImpactTypeArray + 8u * table->m_numImpactTypes <= end);
  Check(table->m_pSurfaceTypeArray + 8u * table->m_numSurfaceTypes <= end);
  // Every listed type against every listed type, and ids nobody lists.
  for (std::uint32_t i = 0; i <= table->m_numImpactTypes && i < 64; ++i) {
    const std::uint32_t impact =
        i < table->m_numImpactTypes ? KZ::Endian::big_get(table->m_pImpactTypeArray + 8u * i, 4) : 0xDEADBEEFu;
    for (std::uint32_t j = 0; j <= table->m_numSurfaceTypes && j < 64; ++j) {
      const std::uint32_t surface =
          j < table->m_numSurfaceTypes ? KZ::Endian::big_get(table->m_pSurfaceTypeArray + 8u * j, 4) : 0u;
      const auto* vfx = ism.GetVFX(1u, impact, surface);
      Check(vfx == &ImpactSurfaceMatrix::bogusVFXguid ||
            (vfx >= table->m_pVfxGuids && vfx < table->m_pVfxGuids + table->m_numVfxGuids));
    }
  }
  return 0;
}

#pragma once
// The face-creation database ("PNDB"), loaded in place: a 48-byte big-endian
// head naming the face model, the offsets of the three face-technology
// binaries (swappable materials, swappable parts, slider set) and the
// texture-rule files with their centre U values. FixUp validates the whole
// resource (every offset inside it, each binary valid whole) before the
// binaries become the objects the controller works on.
#include <cstddef>
#include <cstdint>

#include "facegen/facetech/murrin.h"
#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Pelvan {

inline constexpr std::size_t kPelvanDBHeadBytes = 48;
inline constexpr std::size_t kPelvanDBTxrBytes = 8;

struct PelvanDBTxr {
  BE<std::uint32_t> size;
  ImageRef<std::uint8_t> pData;
};
static_assert(sizeof(PelvanDBTxr) == 8);

struct PelvanDBHead {
  BE<std::uint32_t> m_magicNumber;
  BE<std::uint32_t> m_version;
  unsigned char m_modelGuid[16];
  ImageRef<std::uint8_t> m_swapMaterials;
  ImageRef<std::uint8_t> m_swapParts;
  ImageRef<std::uint8_t> m_swapSliders;
  BE<std::uint32_t> m_txrsSize;
  ImageRef<PelvanDBTxr> m_txrsPaTxrs;
  ImageRef<BE<float>> m_txrsCenterU;
};
static_assert(sizeof(PelvanDBHead) == kPelvanDBHeadBytes);

// The bound database: the head in place and the objects built from it.
class PelvanDB {
 public:
  // Validates and fixes up `size` bytes in place (the block must be 4-byte
  // aligned); false with the reason in Error() and no objects when anything
  // does not fit. `allocator` serves the parse's working memory.
  bool FixUp(void* base, std::size_t size, KZ::Allocator::IAllocator* allocator);
  const char* Error() const { return m_error; }

  TULM::Common::guid128_t ModelGuid() const;
  KZ::Murrin::SliderSet* Sliders() const { return m_sliders; }
  KZ::Murrin::SwappableParts* Parts() const { return m_parts; }
  KZ::Murrin::SwappableMaterials* Materials() const { return m_materials; }
  std::uint32_t NumTxrs() const { return m_head != nullptr ? m_head->m_txrsSize.get() : 0; }
  // The rule data of texture-rule file i and its size.
  const std::uint8_t* TxrData(std::uint32_t i, std::uint32_t* size) const;
  float TxrCenterU(std::uint32_t i) const;

  // Plain indexed access (the caller keeps i in range).
  KZ::Murrin::SwappableMaterialSet* GetSwappableMaterialSet(std::uint32_t i) const;
  KZ::Murrin::SwappableMaterialSelection* GetSwappableMaterialSelection(std::uint32_t set, std::uint32_t selection) const;
  KZ::Murrin::SwappablePart* GetSwappablePart(std::uint32_t i) const;

 private:
  PelvanDBHead* m_head = nullptr;
  KZ::Murrin::SliderSet* m_sliders = nullptr;
  KZ::Murrin::SwappableParts* m_parts = nullptr;
  KZ::Murrin::SwappableMaterials* m_materials = nullptr;
  char m_error[160] = "";
};

}  // namespace TULM::Pelvan

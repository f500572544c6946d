/*
 * Turns a raw database block into usable objects in one pass, then answers indexed queries on
 * them. FixUp bounds the rule records, recovers their pointers, cuts one byte view per binary with
 * BinaryView and hands each view to its builder. The members are set only after the last step has
 * succeeded. m_head points into the caller's block, so that block must outlive this object. The
 * guid and texture-rule lookups have a fallback for an unbound database, while the material and
 * part lookups need a successful FixUp first.
 */
#include "facegen/pelvan_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/endian.h"

namespace TULM::Pelvan {

namespace {

// The view of one binary: the bytes from its offset up to the next binary's
// offset or the end of the resource. Each binary's fix-up then changes only
// its own bytes, never those of a binary already checked.
bool BinaryView(ImageRef<std::uint8_t>& field, const std::uint32_t (&offsets)[3], ImageView& image, const char* what,
                ImageView* out, char* error, std::size_t errorSize) {
  const std::uint32_t offset = field.StoredOffset();
  // An offset equal to the image size is refused too, because no byte is left there to start on.
  // In a 4096-byte image 48 and 4092 pass, while 44, 50 and 4096 do not.
  if (offset < kPelvanDBHeadBytes || offset % 4 != 0 || offset >= image.Size()) {
    std::snprintf(error, errorSize,
                  "%s binary at offset 0x%X is not an aligned place behind the head inside the %zu bytes", what,
                  offset, image.Size());
    return false;
  }
  // The end starts at the end of the resource and shrinks to the nearest larger offset, so the
  // three offsets may come in any order. With 2048, 64 and 1024 in 4096 bytes, the view at 64 ends
  // at 1024 and holds 960 bytes, and the view at 2048 runs to 4096.
  std::size_t end = image.Size();
  for (const std::uint32_t other : offsets)
    if (other > offset && other < end) end = other;
  // The field is recovered against the whole image because its stored offset counts from the start
  // of the resource, not from the start of the binary.
  if (!RecoverPtr(field, image)) {
    std::snprintf(error, errorSize, "%s binary: %s", what, image.Error());
    return false;
  }
  *out = ImageView(field.get(), end - offset);
  return true;
}

}  // namespace

bool PelvanDB::FixUp(void* base, std::size_t size, KZ::Allocator::IAllocator* allocator) {
  // Earlier results are dropped first, so a later call that fails cannot leave the accessors
  // answering from the previous block.
  m_head = nullptr;
  m_sliders = nullptr;
  m_parts = nullptr;
  m_materials = nullptr;
  m_error[0] = '\0';
  if (base == nullptr || allocator == nullptr || size < kPelvanDBHeadBytes ||
      reinterpret_cast<std::uintptr_t>(base) % 4 != 0) {
    std::snprintf(m_error, sizeof m_error, "%zu bytes do not hold the %zu-byte head", size, kPelvanDBHeadBytes);
    return false;
  }
  ImageView image(base, size);
  auto* head = static_cast<PelvanDBHead*>(base);
  // Dividing the size keeps the test of this count free of overflow: 4096 bytes hold at most 512
  // records of 8 bytes, so a count of 513 is refused.
  const std::uint32_t txrs = head->m_txrsSize.get();
  // Every offset of the head and of the rule records is checked first.
  if (txrs > size / kPelvanDBTxrBytes) {
    std::snprintf(m_error, sizeof m_error, "%u texture-rule files cannot fit the %zu bytes", txrs, size);
    return false;
  }
  if (head->m_txrsPaTxrs.StoredOffset() % 4 != 0 || head->m_txrsCenterU.StoredOffset() % 4 != 0) {
    std::snprintf(m_error, sizeof m_error, "texture-rule records at 0x%X or centre U values at 0x%X are not aligned",
                  head->m_txrsPaTxrs.StoredOffset(), head->m_txrsCenterU.StoredOffset());
    return false;
  }
  // The rule records hold words fixed up here, so they lie between the head
  // and the first binary, outside every binary's bytes.
  const std::uint32_t binaries[3] = {head->m_swapMaterials.StoredOffset(), head->m_swapParts.StoredOffset(),
                                     head->m_swapSliders.StoredOffset()};
  // The end is computed in 64 bits, so an offset near the 32-bit limit cannot wrap to a small
  // value. Two records at 48 end at 64, which is then the lowest offset a binary may have.
  const std::uint64_t records = head->m_txrsPaTxrs.StoredOffset();
  const std::uint64_t recordsEnd = records + std::uint64_t{kPelvanDBTxrBytes} * txrs;
  if (txrs != 0 && (records < kPelvanDBHeadBytes || recordsEnd > std::min({binaries[0], binaries[1], binaries[2]}))) {
    std::snprintf(m_error, sizeof m_error,
                  "texture-rule records at 0x%llX to 0x%llX do not lie between the head and the first binary",
                  static_cast<unsigned long long>(records), static_cast<unsigned long long>(recordsEnd));
    return false;
  }
  // Without files, a zero offset stands for an absent array and the field is left alone; any other
  // offset is still checked, for zero elements.
  if ((txrs != 0 || head->m_txrsPaTxrs.StoredOffset() != 0) && !RecoverPtr(head->m_txrsPaTxrs, image, txrs)) {
    std::snprintf(m_error, sizeof m_error, "texture-rule records: %s", image.Error());
    return false;
  }
  if ((txrs != 0 || head->m_txrsCenterU.StoredOffset() != 0) && !RecoverPtr(head->m_txrsCenterU, image, txrs)) {
    std::snprintf(m_error, sizeof m_error, "centre U values: %s", image.Error());
    return false;
  }
  // TxrData and TxrCenterU index both arrays without a null test, so a nonzero file count must
  // come with both of them.
  if (txrs != 0 && (head->m_txrsPaTxrs.get() == nullptr || head->m_txrsCenterU.get() == nullptr)) {
    std::snprintf(m_error, sizeof m_error, "%u texture-rule files without their records", txrs);
    return false;
  }
  for (std::uint32_t i = 0; i < txrs; ++i) {
    PelvanDBTxr& t = head->m_txrsPaTxrs.get()[i];
    // The size is the element count of a byte array, so the whole rule file has to lie inside the
    // image. A null pointer that recovery accepts leaves no image error, hence the separate
    // wording below.
    if (!RecoverPtr(t.pData, image, t.size.get()) || t.pData.get() == nullptr) {
      std::snprintf(m_error, sizeof m_error, "texture-rule file %u: %s", i,
                    image.Ok() ? "no rule data" : image.Error());
      return false;
    }
  }
  ImageView materials(nullptr, 0), parts(nullptr, 0), sliders(nullptr, 0);
  if (!BinaryView(head->m_swapMaterials, binaries, image, "swappable-materials", &materials, m_error, sizeof m_error) ||
      !BinaryView(head->m_swapParts, binaries, image, "swappable-parts", &parts, m_error, sizeof m_error) ||
      !BinaryView(head->m_swapSliders, binaries, image, "slider-set", &sliders, m_error, sizeof m_error))
    return false;
  // BinaryView cuts a view only at larger offsets, so equal offsets pass it with the same bytes.
  // They are caught here, before a builder can work on shared bytes.
  if (materials.Data() == parts.Data() || materials.Data() == sliders.Data() || parts.Data() == sliders.Data()) {
    std::snprintf(m_error, sizeof m_error, "two binaries at one offset");
    return false;
  }
  // Parts, then materials, then the slider set; any failure leaves none.
  KZ::Murrin::SwappableParts* p = nullptr;
  // The objects are built into locals and reach the members together at the end, so a failure in a
  // later builder leaves all the accessors null.
  KZ::Murrin::SwappableMaterials* m = nullptr;
  KZ::Murrin::SliderSet* s = nullptr;
  if (!KZ::Murrin::CreateSwappablePartsFromBinary(parts, allocator, &p)) {
    std::snprintf(m_error, sizeof m_error, "swappable parts: %s", parts.Error());
    return false;
  }
  if (!KZ::Murrin::CreateSwappableMaterialsFromBinary(materials, allocator, &m)) {
    std::snprintf(m_error, sizeof m_error, "swappable materials: %s", materials.Error());
    return false;
  }
  if (!KZ::Murrin::CreateSliderSetFromBinary(sliders, allocator, &s)) {
    std::snprintf(m_error, sizeof m_error, "slider set: %s", sliders.Error());
    return false;
  }
  m_head = head;
  m_parts = p;
  m_materials = m;
  m_sliders = s;
  return true;
}

// Reads the sixteen bytes as four big-endian words in stored order, so bytes 00 11 22 33 give
// 0x00112233. An unbound database gives the cleared guid.
TULM::Common::guid128_t PelvanDB::ModelGuid() const {
  if (m_head == nullptr) return TULM::Common::guid128_t(TULM::Common::kClear);
  const unsigned char* g = m_head->m_modelGuid;
  return TULM::Common::guid128_t(KZ::Endian::big_get(g, 4), KZ::Endian::big_get(g + 4, 4),
                                 KZ::Endian::big_get(g + 8, 4), KZ::Endian::big_get(g + 12, 4));
}

// Returns null for an index past the last file, and then leaves the caller's size untouched. The
// size pointer may be null when only the data is wanted.
const std::uint8_t* PelvanDB::TxrData(std::uint32_t i, std::uint32_t* size) const {
  if (m_head == nullptr || i >= NumTxrs()) return nullptr;
  const PelvanDBTxr& t = m_head->m_txrsPaTxrs.get()[i];
  if (size != nullptr) *size = t.size.get();
  return t.pData.get();
}

// An index out of range, or an unbound database, gives 0.5.
float PelvanDB::TxrCenterU(std::uint32_t i) const {
  if (m_head == nullptr || i >= NumTxrs()) return 0.5f;
  return m_head->m_txrsCenterU.get()[i].get();
}

// Needs a successful FixUp, since m_materials is followed without a null test.
KZ::Murrin::SwappableMaterialSet* PelvanDB::GetSwappableMaterialSet(std::uint32_t i) const {
  return &m_materials->mpSets.get()[i];
}

// Neither index is tested here; the selection must be below the mSelectionCount of that set.
KZ::Murrin::SwappableMaterialSelection* PelvanDB::GetSwappableMaterialSelection(std::uint32_t set,
                                                                                std::uint32_t selection) const {
  return &GetSwappableMaterialSet(set)->mpSelections.get()[selection];
}

KZ::Murrin::SwappablePart* PelvanDB::GetSwappablePart(std::uint32_t i) const { return &m_parts->mpParts.get()[i]; }

}  // namespace TULM::Pelvan

// Fuzz target for the UI container parser: an accepted container must give
// an image and a table inside the input, a title of at most 63 characters,
// and rendering units whose style groups and drawing commands all lie
// inside their unit; each unit is walked as the renderer walks it, with its
// bound textures. A refused container keeps no unit tables.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_container_format.h"
#include "uiplayer/game/ui_memory.h"

namespace {

using namespace TULM::Vyx;
namespace F = TULM::Vyx::UixFormat;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Inside(const char* p, std::size_t n, const char* begin, std::size_t size) {
  return p >= begin && n <= size && static_cast<std::size_t>(p - begin) <= size - n;
}

// Reads every count word and coordinate of a unit, as drawing does.
long WalkUnit(const VyxFillStyles& styles) {
  long sum = 0;
  unsigned group = 0;
  for (std::uint32_t at = 0; at < styles.m_Size; ++group) {
    const char* g = styles.m_RawData + at;
    Check(styles.m_Size - at >= F::kGroupHeadSize);
    const std::uint32_t length = KZ::Endian::big_get(g, 4);
    Check(length >= F::kGroupHeadSize && length <= styles.m_Size - at);
    sum += reinterpret_cast<std::uintptr_t>(styles.GetTexture(group)) != 0;
    for (std::uint32_t word = F::kGroupStripList; word + 2 <= length;) {
      const int n = static_cast<std::int16_t>(KZ::Endian::big_get(g + word, 2));
      word += 2;
      if (n == 0) break;
      const std::uint32_t words = F::CommandWords(n);
      Check(2 * words <= length - word);
      for (std::uint32_t i = 0; i < words; ++i) sum += static_cast<std::int16_t>(KZ::Endian::big_get(g + word + 2 * i, 2));
      word += 2 * words;
    }
    at += length;
  }
  Check(group == styles.GetNumGroups());
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static VyxAuxMemory memory(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 0);
  // The resource data lies 4-byte aligned, as the resource system binds it.
  std::vector<std::uint32_t> words(size / 4 + 1);
  char* bytes = reinterpret_cast<char*>(words.data());
  if (size != 0) std::memcpy(bytes, data, size);
  VyxAnimationInfo slot;
  UixLoader loader(bytes, static_cast<int>(size));
  if (!loader.ParseUix(slot, TULM::Common::guid128_t())) {
    Check(slot.ruInfos == nullptr && slot.mapToRu == nullptr && slot.m_IsUsed == VyxAnimationInfo::NOT_USED);
    return 0;
  }
  Check(slot.IsLoaded());
  Check(Inside(slot.vyxData, slot.vyxDataSize, bytes, size) && Inside(slot.vyxConst, slot.vyxConstSize, bytes, size));
  Check(std::strlen(slot.vyxFileName) <= F::kMaxTitleLength);
  volatile long sink = 0;
  for (std::uint32_t c = 0; c <= slot.numMappings; ++c) {
    if (VyxRuInfo* unit = slot.GetRenderingUnit(static_cast<int>(c))) {
      const VyxFillStyles& styles = unit->m_ruFile.m_FillStyle;
      Check(Inside(styles.m_RawData, styles.m_Size, bytes, size));
      sink = sink + WalkUnit(styles);
    }
  }
  Check(slot.GetRenderingUnit(-1) == nullptr && slot.GetRenderingUnit(static_cast<int>(slot.numMappings)) == nullptr);
  slot.SetUsageInfo(VyxAnimationInfo::NOT_USED);
  Check(slot.ruInfos == nullptr && slot.mapToRu == nullptr);
  return 0;
}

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
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_container_format.h"
#include "uiplayer/game/ui_memory.h"
#include "fuzz_check.h"

namespace {

using namespace TULM::Vyx;
namespace F = TULM::Vyx::UixFormat;

using qmfuzz::Check;

bool Inside(const char* p, std::size_t n, const char* begin, std::size_t size) {
  return p >= begin && n <= size && static_cast<std::size_t>(p - begin) <= size - n;
}

// Reads every count word and coordinate of a unit, as drawing does, with
// its bound textures.
long WalkUnit(const VyxRuInfo& unit) {
  const VyxFillStyles& styles = unit.m_ruFile.m_FillStyle;
  long sum = 0;
  std::size_t records = 0;
  std::uint32_t cursor = 0;
  VyxFillRecordView record;
  while (VyxNextFillRecord(styles.m_RawData, styles.m_Size, &cursor, &record)) {
    Check(records < unit.m_Textures.size());
    sum += reinterpret_cast<std::uintptr_t>(unit.m_Textures[records++]) != 0;
    std::uint32_t at = FillRecord::kCommands;
    VyxFillCommand command;
    while (VyxNextFillCommand(record, &at, &command)) {
      const int words = command.count == FillRecord::kQuadCount ? 4 : 2 * command.count;
      for (int i = 0; i < words; ++i) sum += static_cast<long>(VyxFillCoordinate(command, i));
    }
  }
  Check(cursor == styles.m_Size && records == unit.m_Textures.size());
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
      Check(Inside(reinterpret_cast<const char*>(styles.m_RawData), styles.m_Size, bytes, size));
      sink = sink + WalkUnit(*unit);
    }
  }
  Check(slot.GetRenderingUnit(-1) == nullptr && slot.GetRenderingUnit(static_cast<int>(slot.numMappings)) == nullptr);
  slot.SetUsageInfo(VyxAnimationInfo::NOT_USED);
  Check(slot.ruInfos == nullptr && slot.mapToRu == nullptr);
  return 0;
}

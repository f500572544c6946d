// Fuzz target for the character-control record readers: the input is taken
// as a motion bank and as a character record; whatever a check accepts is
// hooked up and walked (relocated references, container ids).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/chr_cntl.h"

namespace {

volatile std::uint32_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> words(size / 4 + 1);
  if (size > 0) std::memcpy(words.data(), data, size);
  if (ChrCntl_Motion_CheckBank(words.data(), size)) {
    auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(words.data());
    const std::uint32_t table = bank->relocationTable;
    ChrCntl_Motion_HookUpBankPointers(bank);
    if (table != 0) {
      auto* base = reinterpret_cast<std::uint8_t*>(words.data());
      for (auto* e = reinterpret_cast<const BE<std::uint32_t>*>(base + table); *e != 0u; ++e) {
        const auto* ref = reinterpret_cast<const ImageRef<std::uint8_t>*>(base + static_cast<std::uint32_t>(*e));
        if (const std::uint8_t* p = ref->get()) g_sink = g_sink + *p;
      }
    }
  }
  if (size > 0) std::memcpy(words.data(), data, size);
  if (Character_CheckRecord(words.data(), size)) {
    auto* record = reinterpret_cast<ChrCntl_ChrInfo_s*>(words.data());
    Character_HookUpPointers(record);
    for (int i = 0; i < record->numReferencedContainers; ++i) g_sink = g_sink + record->GetReferencedContainerId(i);
  }
  return 0;
}

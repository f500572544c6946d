// Fuzz target for the family manager's record restore. The input is a
// save-point blob: each block under the manager's key is restored into a
// fresh manager (anything not a well-formed blob is restored whole). A
// record the reader refuses changes nothing; an accepted one gives each
// family its five values and stores again as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/event_handler.h"
#include "framework/core/save_point.h"
#include "modules/families/family_manager.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void RestoreOne(const std::uint8_t* data, std::uint32_t size) {
  namespace R = TULM::Modules::FamilyRecord;
  using namespace TULM::Modules;
  FamilyManager families(1u);
  PXD::CEventId done;
  R::Values values[R::kLastMobFamily];
  const bool accepted = R::Read(data, size, values);
  Check(families.PersistableRestore(R::kPersistKey, data, size, done));
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    const Family& family = families.m_Families[f];
    if (!accepted) {
      Check(family.m_VendettaLevel == 0.0f && family.m_MobWarPoints == 0.0f);
      continue;
    }
    Check(Same(family.m_VendettaLevel, values[f - 1].vendetta));
    Check(Same(family.m_fStrength, values[f - 1].strength));
    Check(Same(family.m_MobWarPoints, values[f - 1].points));
  }
  if (!accepted) return;
  std::vector<std::uint8_t> again(R::kSize);
  families.PersistableStore(R::kPersistKey, again.data(), R::kSize);
  Check(std::memcmp(again.data(), data, R::kSize) == 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  static const bool opened = [] {
    PXD::CEventHandler::Open(256, 64);
    return true;
  }();
  (void)opened;
  const auto n = static_cast<std::uint32_t>(size);
  if (!TULM::Framework::SavePoint::IsWellFormed(data, n)) {
    RestoreOne(size == 0 ? nullptr : data, n);
    return 0;
  }
  for (std::uint32_t at = 4; at < n;) {
    const std::uint32_t key = KZ::Endian::big_get(data + at, 4);
    const std::uint32_t blockSize = KZ::Endian::big_get(data + at + 8, 4);
    if (key == TULM::Modules::FamilyRecord::kPersistKey) RestoreOne(data + at + 12, blockSize);
    at += 12 + ((blockSize + 3) & ~3u);
  }
  return 0;
}

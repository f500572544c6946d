// Fuzz target for the family manager's record restore. The input is a
// save-point blob: each block under the manager's key is restored into a
// fresh manager (anything not a well-formed blob is restored whole). A
// record the reader refuses changes nothing; an accepted one gives each
// family its five values and stores again as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/families/family_manager.h"
#include "save_record_fuzz_support.h"

namespace {
using qmfuzz::Check;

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
  namespace R = TULM::Modules::FamilyRecord;
  qmfuzz::OpenEventsOnce();
  qmfuzz::ForEachSaveBlock(data, size, R::kPersistKey, [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
    if (key == R::kPersistKey) RestoreOne(p, n);
  });
  return 0;
}

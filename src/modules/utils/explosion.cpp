#include "modules/utils/explosion.h"

namespace TULM::Modules {

const TULM::Havok::DetailedFilterInfo& GetExplosionFilterInfo() {
  static const TULM::Havok::DetailedFilterInfo filter(0x00060334u, 0x80000000u, nullptr, 0);
  return filter;
}

}  // namespace TULM::Modules

#include "framework/core/graphics/occluder_mgr.h"

namespace TULM::Framework::Modules {

void OccluderMgr::GarbageCollect() {}

OcclusionFrustum* OccluderMgr::GetOcclusionFrustaForView(unsigned int& count, const ZwCamera*,
                                                         const OccluderListSet*, int) {
  count = 0;
  return nullptr;
}

}  // namespace TULM::Framework::Modules

#include "framework/core/graphics/clump_instance.h"

#include <new>

#include "engine/core/clump.h"
#include "engine/core/frame.h"

namespace TULM::PartialInstance {

namespace {

ClumpInstance* Wrap(ZpClump* clone) {
  if (clone == nullptr) return nullptr;
  auto* instance = new (std::nothrow) ClumpInstance;
  if (instance == nullptr) {
    ZpClumpDestroy(clone);
    return nullptr;
  }
  instance->mClonedClump = clone;
  return instance;
}

}  // namespace

// The engine's clone shares each atomic's geometry (a reference is taken)
// and copies frames and plug-in data, which is what an instance needs; the
// lighting data is handed to the atomics by the scene renderer when lit.
ClumpInstance* ClumpInstance::CreateInstance(ZpClump* clump, void*) {
  return clump != nullptr ? Wrap(ZpClumpClone(clump)) : nullptr;
}

ClumpInstance* ClumpInstance::CreateInstanceAlwaysClone(ZpClump* clump) {
  return clump != nullptr ? Wrap(ZpClumpClone(clump)) : nullptr;
}

void ClumpInstance::Destroy() {
  if (mClonedClump == nullptr) return;
  if (ZwFrame* frame = ZpClumpGetFrame(mClonedClump); frame != nullptr && ZwFrameGetParent(frame) != nullptr)
    ZwFrameRemoveChild(frame);
  ZpClumpDestroy(mClonedClump);
  mClonedClump = nullptr;
}

}  // namespace TULM::PartialInstance

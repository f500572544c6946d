#pragma once
// An instance of a clump: a copy that shares geometry where possible and
// carries its own lighting data. Declared only: the engine has no clumps yet,
// so nothing can be instanced; the operations are defined with the clumps.
struct ZpClump;
struct ZwFrame;

namespace TULM::PartialInstance {

class ClumpInstance {
 public:
  // Shares the clump's geometry where possible; lightingData may be null.
  static ClumpInstance* CreateInstance(ZpClump* clump, void* lightingData);
  // Always a full copy.
  static ClumpInstance* CreateInstanceAlwaysClone(ZpClump* clump);
  // Destroys the cloned clump (atomics of an in-place image released first),
  // detaching its frame from a parent, and clears the pointer.
  void Destroy();

  ZpClump* GetClump() const { return mClonedClump; }

  ZpClump* mClonedClump = nullptr;
};

}  // namespace TULM::PartialInstance

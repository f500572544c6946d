#pragma once
// An instance of a clump for a placed object: the first instance of a mesh
// image's clump is that clump itself (marked taken), later ones are clones,
// which share their geometries. Each instance's atomics may carry baked
// vertex colours from the object's blind data (partial_instance.h).
struct ZpClump;

namespace TULM::PartialInstance {

class ClumpInstance {
 public:
  ClumpInstance() = default;
  ~ClumpInstance() { Destroy(); }
  ClumpInstance(const ClumpInstance&) = delete;
  ClumpInstance& operator=(const ClumpInstance&) = delete;

  // Replaces any current instance with one of the clump and binds the blind
  // data (may be null) to its atomics.
  void CreateInstance(ZpClump* clump, const void* blindData);
  // Replaces any current instance with a full clone; no blind data.
  void CreateInstanceAlwaysClone(ZpClump* clump);
  // Releases the instance: an image's clump is handed back to its image (its
  // lighting data cleared), a clone destroyed; the frame leaves its parent.
  void Destroy();

  ZpClump* GetClump() const { return mClonedClump; }

  ZpClump* mClonedClump = nullptr;
};

}  // namespace TULM::PartialInstance

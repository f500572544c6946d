#pragma once
// The view of one animated character that the effects library and the shape
// code read: bones and locators by name hash and their matrices in the
// entity's space, and the current skeleton's hierarchy.
#include <cstdint>

struct ChrCntl_AnimViewInfo_s;

namespace TULM::Framework::Animation {

// The accessors the effects library reads one animation view through: an
// Animation* is the address of a ChrCntl_AnimViewInfo_s.
class Animation {
 public:
  class Skeleton {
   public:
    int GetNumBones() const;
    int GetBoneParentID(int i) const;
  };

  static constexpr std::uint32_t kInvalidFlags = 0x00080000u | 0x00400000u | 0x04000000u;

  static Animation* From(ChrCntl_AnimViewInfo_s* view) { return reinterpret_cast<Animation*>(view); }

  int BoneIndexFromHashedName(std::uint32_t nameHash) const;
  bool GetBoneMatrix(int bone, float (&m)[4][4]) const;
  bool GetLocatorMatrix(int locator, float (&m)[4][4]) const;
  const Skeleton* GetCurrentSkeleton() const;
  bool IsValid() const;

 private:
  ChrCntl_AnimViewInfo_s* View() const {
    return reinterpret_cast<ChrCntl_AnimViewInfo_s*>(const_cast<Animation*>(this));
  }
};

}  // namespace TULM::Framework::Animation

#pragma once
// The face-technology objects (big-endian, used in place): the slider set,
// the swappable parts and the swappable materials, with the builders that
// parse one binary each and validate its object graph.
#include <cstdint>

#include "facegen/facetech/face_binary.h"
#include "foundation/image.h"
#include "platform/allocator/allocator.h"

namespace KZ::Murrin {

using u32 = std::uint32_t;

inline constexpr u32 kTypeSliderSet = 0x10000;
inline constexpr u32 kTypeSwappableParts = 0x60000;
inline constexpr u32 kTypeSwappableMaterials = 0x70001;

// A count and either the single value (count 1) or a reference to `count` values.
struct UInt32Array {
  BE<u32> mCount;
  ImageRef<BE<u32>> mpValues;  // holds the value itself when mCount is 1
  u32 GetValue(u32 i) const { return mCount.get() == 1 ? mpValues.StoredOffset() : mpValues.get()[i].get(); }
};
static_assert(sizeof(UInt32Array) == 8);

struct SliderSet;
struct Slider;

struct Effect {
  ImageRef<Slider> mpSlider;
  BE<float> mStart, mEnd, mAmount;
};
struct Blend {
  BE<u32> mIndex;
  BE<float> mStart, mEnd;
};
struct SliderBlend {
  BE<float> mStart, mEnd;
  BE<u32> mBlendCount;
  ImageRef<Blend> mpBlends;
};
struct Scale {
  BE<u32> mIndex, mAxisFlags;
  BE<float> mStart, mEnd;
};
struct SliderScale {
  BE<float> mStart, mEnd;
  BE<u32> mScalesCount;
  ImageRef<Scale> mpScales;
};
struct Slider {
  ImageRef<SliderSet> mpSet;
  ImageRef<char> mpName;
  BE<u32> mId;
  BE<float> mValue, mMinValue, mMaxValue;
  ImageRef<Slider> mpPairedSlider;
  BE<float> mPairedMaxAmount;
  BE<u32> mRaisesCount;
  ImageRef<Effect> mpRaises;
  BE<u32> mLowersCount;
  ImageRef<Effect> mpLowers;
  BE<u32> mSliderScalesCount;
  ImageRef<SliderScale> mpSliderScales;
  BE<u32> mSliderBlendsCount;
  ImageRef<SliderBlend> mpSliderBlends;
};
struct SliderSet {
  ImageRef<ImageRef<char>> mBones;
  BE<u32> mBonesSize;
  ImageRef<ImageRef<char>> mBlendShapes;
  BE<u32> mBlendShapesSize;
  ImageRef<Slider> mSliders;
  BE<u32> mSlidersSize;
};
static_assert(sizeof(Effect) == 16 && sizeof(Blend) == 12 && sizeof(SliderBlend) == 16 && sizeof(Scale) == 16 &&
              sizeof(SliderScale) == 16 && sizeof(Slider) == 64 && sizeof(SliderSet) == 24);

struct SwappableParts;
struct ObjectListSelector {
  BE<u32> mPart, mObjectList;
};
struct SwappablePartState {
  ImageRef<char> mpName;
  ImageRef<UInt32Array> mpObjectLists;
  ImageRef<ObjectListSelector> mpObjectListSelectors;
  ImageRef<UInt32Array> mCategoryIDs;
  ImageRef<std::uint8_t> mpData;
};
struct SwappablePart {
  ImageRef<SwappableParts> mpOwner;
  ImageRef<char> mpName;
  BE<u32> mStateCount;
  ImageRef<SwappablePartState> mpStates;
  BE<u32> mCurrentState;
  BE<u32> mObjectListCount;
  BE<u32> mObjectListSelectorCount;
  BE<u32> mCurrentObjectList;
};
struct SwappableParts {
  BE<u32> mPartCount;
  ImageRef<SwappablePart> mpParts;
  BE<u32> mObjectCount;
  ImageRef<ImageRef<char>> mpObjects;
};
static_assert(sizeof(ObjectListSelector) == 8 && sizeof(SwappablePartState) == 20 && sizeof(SwappablePart) == 32 &&
              sizeof(SwappableParts) == 16);

struct SwappableMaterials;
struct SwappableMaterialSelection {
  ImageRef<char> mpName;
  BE<u32> mFlags;
  UInt32Array mMaterials;
  UInt32Array mTints;
  BE<u32> mCurrentTint;
  ImageRef<UInt32Array> mCategoryIDs;
  ImageRef<std::uint8_t> mpData;
};
struct SwappableMaterialSet {
  ImageRef<SwappableMaterials> mpOwner;
  ImageRef<char> mpName;
  BE<u32> mSelectionCount;
  ImageRef<SwappableMaterialSelection> mpSelections;
  BE<u32> mCurrentSelection;
};
struct SwappableMaterialTint {
  BE<std::uint16_t> mType;  // 2: additive, otherwise screen
  BE<std::uint16_t> mColors[3];
};
struct SwappableMaterialBlendSet {
  ImageRef<SwappableMaterials> mpOwner;
  ImageRef<char> mpName;
  BE<u32> mCurrentBlend;
  BE<u32> mBlendCount;
  ImageRef<std::uint8_t> mpBlends;
  UInt32Array mMaterials;
};
struct SwappableMaterials {
  BE<u32> mSetCount;
  ImageRef<SwappableMaterialSet> mpSets;
  BE<u32> mMaterialNameCount;
  ImageRef<ImageRef<char>> mppMaterialNames;
  BE<u32> mTintCount;
  ImageRef<SwappableMaterialTint> mpTints;
  ImageRef<ImageRef<char>> mppTintNames;
  BE<u32> mColorCount;
  ImageRef<BE<u32>> mColors;
  ImageRef<ImageRef<char>> mppColorNames;
  BE<u32> mBlendSetCount;
  ImageRef<SwappableMaterialBlendSet> mpBlendSets;
};
static_assert(sizeof(SwappableMaterialSelection) == 36 && sizeof(SwappableMaterialSet) == 20 &&
              sizeof(SwappableMaterialTint) == 8 && sizeof(SwappableMaterialBlendSet) == 28 &&
              sizeof(SwappableMaterials) == 48);

// Each parses one binary (the bytes of the view) and
// returns its single object of the expected kind, validated; false with the
// reason recorded in the view.
// `allocator` serves the parse's working copy of the pointer table.
bool CreateSliderSetFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator, SliderSet** out);
bool CreateSwappablePartsFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator, SwappableParts** out);
bool CreateSwappableMaterialsFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator,
                                        SwappableMaterials** out);

}  // namespace KZ::Murrin

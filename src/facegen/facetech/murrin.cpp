#include "facegen/facetech/murrin.h"

#include "foundation/endian.h"

namespace KZ::Murrin {

namespace {

// Accepts the first object of one kind and size.
class Builder : public KZ::Binary::ParseCallback {
 public:
  Builder(u32 type, u32 size) : m_type(type), m_size(size) {}
  bool CreateObject(u32 type, u32 size, void* object) override {
    if (type != m_type || size != m_size || m_object != nullptr) return false;
    m_object = object;
    return true;
  }
  void* Object() const { return m_object; }

 private:
  u32 m_type;
  u32 m_size;
  void* m_object = nullptr;
};

// Walks an object graph checking every reference against the fixed words.
class Walker {
 public:
  Walker(ImageView& image, const KZ::Binary::FixedWords& fixed) : m_image(image), m_fixed(fixed) {}

  bool Ok() const { return m_image.Ok(); }

  // The target of a reference holding count objects of T; null for an
  // empty reference (allowed when count is 0 or `optional`).
  template <typename T>
  const T* Ref(const ImageRef<T>& field, std::size_t count, const char* what, bool optional = false) {
    if (!m_image.Ok()) return nullptr;
    if (!m_image.Contains(&field, sizeof field)) {
      m_image.Fail("%s: the reference lies outside the binary", what);
      return nullptr;
    }
    const u32 at = static_cast<u32>(reinterpret_cast<const unsigned char*>(&field) - m_image.Data());
    if (!m_fixed.Contains(at)) {
      if (field.StoredOffset() != 0) {
        m_image.Fail("%s: the reference at 0x%X is not named by the pointer table", what, at);
        return nullptr;
      }
      if (count != 0 && !optional) m_image.Fail("%s: %zu entries without a reference", what, count);
      return nullptr;
    }
    const T* target = field.get();
    if (target == nullptr) {
      if (count != 0 && !optional) m_image.Fail("%s: %zu entries without a reference", what, count);
      return nullptr;
    }
    const std::size_t offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(target) - m_image.Data());
    const std::size_t align = alignof(T) < 4 ? alignof(T) : 4;
    if (offset % align != 0 || (count != 0 && count > m_image.Size() / sizeof(T)) ||
        !m_image.Contains(target, (count == 0 ? 1 : count) * sizeof(T))) {
      m_image.Fail("%s: %zu entries at 0x%zX do not fit the binary", what, count, offset);
      return nullptr;
    }
    return target;
  }

  // A name: a terminated text inside the binary (null allowed when optional).
  bool Str(const ImageRef<char>& field, const char* what, bool optional = false) {
    const char* s = Ref(field, 1, what, optional);
    if (s == nullptr) return m_image.Ok();
    if (!m_image.ContainsString(s)) {
      m_image.Fail("%s: the text is not terminated inside the binary", what);
      return false;
    }
    return true;
  }

  bool Names(const ImageRef<ImageRef<char>>& field, u32 count, const char* what, bool optional) {
    const ImageRef<char>* names = Ref(field, count, what, optional);
    for (u32 i = 0; names != nullptr && i < count && Ok(); ++i) Str(names[i], what, optional);
    return Ok();
  }

  // A UInt32Array whose values must lie below `limit` (no limit for 0).
  bool Array(const UInt32Array& a, u32 limit, const char* what) {
    if (!m_image.Ok()) return false;
    const u32 count = a.mCount.get();
    const u32 at = static_cast<u32>(reinterpret_cast<const unsigned char*>(&a.mpValues) - m_image.Data());
    if (count == 1) {
      if (m_fixed.Contains(at)) {
        m_image.Fail("%s: a single value is named by the pointer table", what);
        return false;
      }
      if (limit != 0 && a.mpValues.StoredOffset() >= limit) {
        m_image.Fail("%s: value %u is not below %u", what, a.mpValues.StoredOffset(), limit);
        return false;
      }
      return true;
    }
    const BE<u32>* values = Ref(a.mpValues, count, what);
    for (u32 i = 0; values != nullptr && i < count; ++i) {
      if (limit != 0 && values[i].get() >= limit) {
        m_image.Fail("%s: value %u is not below %u", what, values[i].get(), limit);
        return false;
      }
    }
    return Ok();
  }

  // An index that must lie below its array's count.
  bool Index(u32 value, u32 count, const char* what) {
    if (m_image.Ok() && value >= count) m_image.Fail("%s: %u is not below %u", what, value, count);
    return Ok();
  }

  // A reference that must be one of the `count` elements of `array`.
  template <typename T>
  bool Member(const ImageRef<T>& field, const T* array, u32 count, const char* what, bool optional) {
    const T* p = Ref(field, 1, what, optional);
    if (p == nullptr) return Ok();
    const std::ptrdiff_t byteOffset = reinterpret_cast<const unsigned char*>(p) - reinterpret_cast<const unsigned char*>(array);
    if (array == nullptr || byteOffset < 0 || byteOffset % static_cast<std::ptrdiff_t>(sizeof(T)) != 0 ||
        static_cast<std::size_t>(byteOffset) / sizeof(T) >= count) {
      m_image.Fail("%s: the reference is not one of the %u entries", what, count);
      return false;
    }
    return true;
  }

 private:
  ImageView& m_image;
  const KZ::Binary::FixedWords& m_fixed;
};

template <typename T>
bool Build(ImageView& binary, KZ::Allocator::IAllocator* allocator, u32 type, T** out,
           bool (*validate)(Walker&, T&)) {
  *out = nullptr;
  Builder builder(type, sizeof(T));
  KZ::Binary::FixedWords fixed;
  // The table's entries need a sorted copy while the builder walks.
  const u32 pointers = binary.Size() >= KZ::Binary::kHeadBytes ? KZ::Endian::big_get(binary.Data() + 4, 2) : 0;
  const std::size_t bytes = sizeof(std::uint32_t) * (pointers == 0 ? 1 : pointers);
  auto* storage = static_cast<std::uint32_t*>(allocator->Alloc(bytes, KZ::TagValuePair(KZ::kTagAlignment, 16)));
  if (storage == nullptr) {
    binary.Fail("no memory for %u pointer entries", pointers);
    return false;
  }
  struct Release {
    KZ::Allocator::IAllocator* a;
    void* p;
    std::size_t n;
    ~Release() { a->Free(p, n); }
  } release{allocator, storage, bytes};
  if (!KZ::Binary::Parse(binary, builder, &fixed, storage, pointers)) return false;
  if (builder.Object() == nullptr) {
    binary.Fail("the binary holds no object of type 0x%X", type);
    return false;
  }
  T* object = static_cast<T*>(builder.Object());
  Walker walker(binary, fixed);
  if (!validate(walker, *object)) return false;
  *out = object;
  return true;
}

bool ValidateSliderSet(Walker& w, SliderSet& set) {
  const u32 bones = set.mBonesSize.get();
  const u32 shapes = set.mBlendShapesSize.get();
  const u32 count = set.mSlidersSize.get();
  w.Names(set.mBones, bones, "bone names", true);
  w.Names(set.mBlendShapes, shapes, "blend-shape names", false);
  const Slider* sliders = w.Ref(set.mSliders, count, "sliders");
  for (u32 i = 0; sliders != nullptr && i < count && w.Ok(); ++i) {
    const Slider& s = sliders[i];
    w.Ref(s.mpSet, 1, "slider set of a slider", true);
    w.Str(s.mpName, "slider name");
    w.Index(s.mId.get(), count, "slider id");
    w.Member(s.mpPairedSlider, sliders, count, "paired slider", true);
    for (int list = 0; list < 2 && w.Ok(); ++list) {
      const u32 n = list == 0 ? s.mRaisesCount.get() : s.mLowersCount.get();
      const Effect* effects = w.Ref(list == 0 ? s.mpRaises : s.mpLowers, n, "effects");
      for (u32 k = 0; effects != nullptr && k < n && w.Ok(); ++k)
        w.Member(effects[k].mpSlider, sliders, count, "effect slider", false);
    }
    const SliderScale* scales = w.Ref(s.mpSliderScales, s.mSliderScalesCount.get(), "slider scales");
    for (u32 k = 0; scales != nullptr && k < s.mSliderScalesCount.get() && w.Ok(); ++k) {
      const Scale* sc = w.Ref(scales[k].mpScales, scales[k].mScalesCount.get(), "scales");
      for (u32 j = 0; sc != nullptr && j < scales[k].mScalesCount.get(); ++j) w.Index(sc[j].mIndex.get(), bones, "bone index");
    }
    const SliderBlend* blends = w.Ref(s.mpSliderBlends, s.mSliderBlendsCount.get(), "slider blends");
    for (u32 k = 0; blends != nullptr && k < s.mSliderBlendsCount.get() && w.Ok(); ++k) {
      const Blend* b = w.Ref(blends[k].mpBlends, blends[k].mBlendCount.get(), "blends");
      for (u32 j = 0; b != nullptr && j < blends[k].mBlendCount.get(); ++j)
        w.Index(b[j].mIndex.get(), shapes, "blend-shape index");
    }
  }
  return w.Ok();
}

bool ValidateParts(Walker& w, SwappableParts& parts) {
  const u32 count = parts.mPartCount.get();
  const u32 objects = parts.mObjectCount.get();
  w.Names(parts.mpObjects, objects, "object names", false);
  const SwappablePart* list = w.Ref(parts.mpParts, count, "parts");
  for (u32 i = 0; list != nullptr && i < count && w.Ok(); ++i) {
    const SwappablePart& p = list[i];
    w.Ref(p.mpOwner, 1, "owner of a part", true);
    w.Str(p.mpName, "part name");
    const u32 states = p.mStateCount.get();
    if (states > 0) w.Index(p.mCurrentState.get(), states, "current state");
    if (p.mObjectListCount.get() > 0) w.Index(p.mCurrentObjectList.get(), p.mObjectListCount.get(), "current object list");
    const SwappablePartState* st = w.Ref(p.mpStates, states, "part states");
    for (u32 k = 0; st != nullptr && k < states && w.Ok(); ++k) {
      w.Str(st[k].mpName, "state name", true);
      const UInt32Array* lists = w.Ref(st[k].mpObjectLists, p.mObjectListCount.get(), "object lists");
      for (u32 j = 0; lists != nullptr && j < p.mObjectListCount.get() && w.Ok(); ++j)
        w.Array(lists[j], objects == 0 ? 1 : objects, "object list");
      if (objects == 0 && lists != nullptr) {
        for (u32 j = 0; j < p.mObjectListCount.get() && w.Ok(); ++j)
          if (lists[j].mCount.get() != 0) w.Index(0, 0, "object list entry");
      }
      const ObjectListSelector* sel =
          w.Ref(st[k].mpObjectListSelectors, p.mObjectListSelectorCount.get(), "object-list selectors", true);
      for (u32 j = 0; sel != nullptr && j < p.mObjectListSelectorCount.get() && w.Ok(); ++j) {
        if (!w.Index(sel[j].mPart.get(), count, "selector part")) break;
        w.Index(sel[j].mObjectList.get(), list[sel[j].mPart.get()].mObjectListCount.get(), "selector object list");
      }
      const UInt32Array* categories = w.Ref(st[k].mCategoryIDs, 1, "category ids", true);
      if (categories != nullptr) w.Array(*categories, 0, "category ids");
      w.Ref(st[k].mpData, 1, "state data", true);
    }
  }
  return w.Ok();
}

bool ValidateMaterials(Walker& w, SwappableMaterials& m) {
  const u32 names = m.mMaterialNameCount.get();
  const u32 tints = m.mTintCount.get();
  const u32 colours = m.mColorCount.get();
  w.Names(m.mppMaterialNames, names, "material names", false);
  w.Names(m.mppTintNames, tints, "tint names", true);
  w.Ref(m.mColors, colours, "colours");
  w.Names(m.mppColorNames, colours, "colour names", true);
  const SwappableMaterialTint* t = w.Ref(m.mpTints, tints, "tints");
  for (u32 i = 0; t != nullptr && i < tints && w.Ok(); ++i)
    for (int c = 0; c < 3; ++c) w.Index(t[i].mColors[c].get(), colours, "tint colour");
  const SwappableMaterialBlendSet* blendSets = w.Ref(m.mpBlendSets, m.mBlendSetCount.get(), "blend sets");
  for (u32 i = 0; blendSets != nullptr && i < m.mBlendSetCount.get() && w.Ok(); ++i) {
    w.Ref(blendSets[i].mpOwner, 1, "owner of a blend set", true);
    w.Str(blendSets[i].mpName, "blend-set name", true);
    w.Ref(blendSets[i].mpBlends, 1, "blend-set blends", true);
    w.Array(blendSets[i].mMaterials, names == 0 ? 1 : names, "blend-set materials");
  }
  const u32 sets = m.mSetCount.get();
  const SwappableMaterialSet* s = w.Ref(m.mpSets, sets, "material sets");
  for (u32 i = 0; s != nullptr && i < sets && w.Ok(); ++i) {
    w.Ref(s[i].mpOwner, 1, "owner of a set", true);
    w.Str(s[i].mpName, "set name");
    const u32 selections = s[i].mSelectionCount.get();
    if (selections > 0) w.Index(s[i].mCurrentSelection.get(), selections, "current selection");
    const SwappableMaterialSelection* sel = w.Ref(s[i].mpSelections, selections, "selections");
    for (u32 k = 0; sel != nullptr && k < selections && w.Ok(); ++k) {
      w.Str(sel[k].mpName, "selection name", true);
      if (sel[k].mMaterials.mCount.get() != 0 && names == 0) w.Index(0, 0, "selection material");
      w.Array(sel[k].mMaterials, names == 0 ? 1 : names, "selection materials");
      if (sel[k].mTints.mCount.get() != 0 && tints == 0) w.Index(0, 0, "selection tint");
      w.Array(sel[k].mTints, tints == 0 ? 1 : tints, "selection tints");
      if (sel[k].mTints.mCount.get() > 0) w.Index(sel[k].mCurrentTint.get(), sel[k].mTints.mCount.get(), "current tint");
      const UInt32Array* categories = w.Ref(sel[k].mCategoryIDs, 1, "category ids", true);
      if (categories != nullptr) w.Array(*categories, 0, "category ids");
      w.Ref(sel[k].mpData, 1, "selection data", true);
    }
  }
  return w.Ok();
}

}  // namespace

bool CreateSliderSetFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator, SliderSet** out) {
  return Build<SliderSet>(binary, allocator, kTypeSliderSet, out, &ValidateSliderSet);
}

bool CreateSwappablePartsFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator, SwappableParts** out) {
  return Build<SwappableParts>(binary, allocator, kTypeSwappableParts, out, &ValidateParts);
}

bool CreateSwappableMaterialsFromBinary(ImageView& binary, KZ::Allocator::IAllocator* allocator,
                                        SwappableMaterials** out) {
  return Build<SwappableMaterials>(binary, allocator, kTypeSwappableMaterials, out, &ValidateMaterials);
}

}  // namespace KZ::Murrin

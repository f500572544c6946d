/*
 * Lays out face data as big-endian binaries whose pointers are file offsets. The slider, part and
 * material writers share one scheme: a Body collects object data and notes where pointer words
 * lie, with the root object reserved first, and Finish then puts the header, pointer table and
 * object table in front and moves the offsets accordingly. Field positions come from sizeof and
 * offsetof on the Murrin structs, so changing those structs changes the output. WritePndb works
 * apart from this, packing ready-made blocks behind a fixed head with offsets from the start of
 * its output.
 */
#include "writers/face_binary_writer.h"

#include <cstddef>
#include <cstring>

#include "facegen/facetech/murrin.h"
#include "facegen/pelvan_db.h"

namespace writers {

namespace {

namespace m = KZ::Murrin;

// The object data of a binary, with the pointer words it holds; offsets are
// from the start of the data until Finish moves them behind the tables.
class Body {
 public:
  // Pads to a multiple of four, appends zeroed bytes and returns their offset. Callers keep
  // offsets rather than addresses because the vector may reallocate as it grows. Zero filling also
  // means that a pointer field nobody sets stays null.
  std::uint32_t Reserve(std::size_t bytes) {
    while (data.size() % 4 != 0) data.push_back(0);
    const auto at = static_cast<std::uint32_t>(data.size());
    data.resize(data.size() + bytes, 0);
    return at;
  }
  void U32(std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  void U16(std::uint32_t at, std::uint16_t v) {
    data[at] = static_cast<std::uint8_t>(v >> 8);
    data[at + 1] = static_cast<std::uint8_t>(v);
  }
  void F32(std::uint32_t at, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(at, u);
  }
  // A pointer word: the target's offset, named in the pointer table (Finish
  // moves both behind the tables).
  void Ptr(std::uint32_t at, std::uint32_t target) {
    U32(at, target);
    pointers.push_back(at);
  }
  // Strings are packed without alignment; the next Reserve pads after them.
  std::uint32_t Str(const std::string& s) {
    const auto at = static_cast<std::uint32_t>(data.size());
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
    return at;
  }
  // The pointer table is reserved before its strings, so its entries are contiguous and the
  // characters follow. An empty list writes nothing and returns kNone, which PtrIf turns into a
  // null pointer.
  std::uint32_t Names(const std::vector<std::string>& names) {
    if (names.empty()) return kNone;
    const std::uint32_t table = Reserve(4 * names.size());
    for (std::size_t i = 0; i < names.size(); ++i) Ptr(table + 4 * static_cast<std::uint32_t>(i), Str(names[i]));
    return table;
  }
  // A UInt32Array at `at`: the single value in place, or a referenced list.
  void Array(std::uint32_t at, const std::vector<std::uint32_t>& values) {
    // The slot is two words, a count and then a value or pointer. {7} is stored as 1, 7 and {7, 9}
    // as 2 and a pointer to the words 7, 9; an empty list leaves the second word 0. The in-place
    // value must stay out of the pointer table, or Finish would shift it like an offset.
    U32(at, static_cast<std::uint32_t>(values.size()));
    if (values.size() == 1) {
      U32(at + 4, values[0]);
    } else if (!values.empty()) {
      const std::uint32_t list = Reserve(4 * values.size());
      for (std::size_t i = 0; i < values.size(); ++i) U32(list + 4 * static_cast<std::uint32_t>(i), values[i]);
      Ptr(at + 4, list);
    }
  }
  // Skipping kNone leaves the word zero and unlisted, so it stays null instead of being moved by
  // the shift in Finish.
  void PtrIf(std::uint32_t at, std::uint32_t target) {
    if (target != kNone) Ptr(at, target);
  }

  // Zero cannot mean "none" here, since the root object itself lies at offset 0.
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint8_t> data;
  std::vector<std::uint32_t> pointers;
};

// Turns a filled body into the final bytes: an 8-byte header, the pointer table, 12 bytes per
// object entry, then the data. Call it once per body, because it rewrites the pointer words in
// place and a second call would shift them again. The options can override header and object
// fields or alter the tables.
std::vector<std::uint8_t> Finish(Body& body, std::uint32_t type, std::uint32_t object, std::uint32_t size,
                                 const FaceBinaryOptions& o) {
  std::vector<std::uint32_t> pointers = body.pointers;
  // The table is a copy, so the repeated entry appears in the output but not in body.pointers, and
  // its word is still moved just once.
  if (o.duplicateFirstPointer && !pointers.empty()) pointers.push_back(pointers[0]);
  // The placeholder is added before the sizes are worked out, so the count and the shift include
  // it; its real value is filled in further down.
  if (o.extraPointer) pointers.push_back(0);
  const std::uint32_t objects = o.secondObject ? 2 : 1;
  const auto tables = static_cast<std::uint32_t>(8 + 4 * pointers.size() + 12 * objects);
  // The shift is the distance the data moves. With three pointers and one object the tables take 8
  // + 12 + 12 = 32 bytes, so a word at body offset 4 ends up at 36.
  const std::uint32_t shift = (tables + 3) / 4 * 4;
  std::vector<std::uint8_t> out(shift, 0);
  auto put32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  out[0] = static_cast<std::uint8_t>(o.magic >> 8);
  out[1] = static_cast<std::uint8_t>(o.magic);
  out[2] = static_cast<std::uint8_t>(o.version >> 8);
  out[3] = static_cast<std::uint8_t>(o.version);
  // The count field has 16 bits, so larger tables would lose their upper bits here.
  out[4] = static_cast<std::uint8_t>(pointers.size() >> 8);
  out[5] = static_cast<std::uint8_t>(pointers.size());
  out[6] = 0;
  out[7] = static_cast<std::uint8_t>(objects);
  for (std::size_t i = 0; i < pointers.size(); ++i) put32(8 + 4 * i, pointers[i] + shift);
  // The extra entry is the last one and is stored exactly as given, without the shift that the
  // loop above has just added to its placeholder.
  if (o.extraPointer) put32(8 + 4 * (pointers.size() - 1), *o.extraPointer);
  // With secondObject set, both entries describe the same object: same type, size and offset.
  for (std::uint32_t k = 0; k < objects; ++k) {
    const std::size_t e = 8 + 4 * pointers.size() + 12 * k;
    put32(e, o.objectType.value_or(type));
    put32(e + 4, o.objectSize.value_or(size));
    put32(e + 8, object + shift);
  }
  // Pointer words move with the data.
  for (std::uint32_t at : body.pointers) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | body.data[at + i];
    body.U32(at, v + shift);
  }
  out.insert(out.end(), body.data.begin(), body.data.end());
  return out;
}

}  // namespace

std::vector<std::uint8_t> WriteSliderSetBinary(const SliderSetDesc& d, const FaceBinaryOptions& o) {
  Body b;
  const std::uint32_t set = b.Reserve(sizeof(m::SliderSet));
  // The sliders are reserved as one block before any is filled in, which fixes their addresses
  // early. A slider can then point to one that comes later in the list.
  const std::uint32_t sliders = d.sliders.empty() ? Body::kNone : b.Reserve(sizeof(m::Slider) * d.sliders.size());
  b.PtrIf(set + offsetof(m::SliderSet, mBones), b.Names(d.bones));
  b.U32(set + offsetof(m::SliderSet, mBonesSize), static_cast<std::uint32_t>(d.bones.size()));
  b.PtrIf(set + offsetof(m::SliderSet, mBlendShapes), b.Names(d.blendShapes));
  b.U32(set + offsetof(m::SliderSet, mBlendShapesSize), static_cast<std::uint32_t>(d.blendShapes.size()));
  b.PtrIf(set + offsetof(m::SliderSet, mSliders), sliders);
  b.U32(set + offsetof(m::SliderSet, mSlidersSize), static_cast<std::uint32_t>(d.sliders.size()));
  // Computes an address from an index without a range check, so paired and effect indices must lie
  // within d.sliders. With no sliders the base is kNone, but then the loop that uses this does not
  // run.
  auto sliderAt = [&](int i) { return sliders + static_cast<std::uint32_t>(sizeof(m::Slider)) * static_cast<std::uint32_t>(i); };
  for (std::size_t i = 0; i < d.sliders.size(); ++i) {
    const FaceSliderDesc& s = d.sliders[i];
    const std::uint32_t at = sliderAt(static_cast<int>(i));
    b.Ptr(at + offsetof(m::Slider, mpSet), set);
    b.Ptr(at + offsetof(m::Slider, mpName), b.Str(s.name));
    // A slider without an id of its own gets its position in the list.
    b.U32(at + offsetof(m::Slider, mId), s.id.value_or(static_cast<std::uint32_t>(i)));
    b.F32(at + offsetof(m::Slider, mValue), s.value);
    b.F32(at + offsetof(m::Slider, mMinValue), s.minValue);
    b.F32(at + offsetof(m::Slider, mMaxValue), s.maxValue);
    // A negative index means no partner and leaves the pointer null.
    if (s.paired >= 0) b.Ptr(at + offsetof(m::Slider, mpPairedSlider), sliderAt(s.paired));
    b.F32(at + offsetof(m::Slider, mPairedMaxAmount), s.pairedMaxAmount);
    // Raises and lowers have the same layout, so one loop handles both, with parallel arrays
    // giving the source list, count field and pointer field.
    const std::vector<FaceEffectDesc>* lists[2] = {&s.raises, &s.lowers};
    const std::size_t counts[2] = {offsetof(m::Slider, mRaisesCount), offsetof(m::Slider, mLowersCount)};
    const std::size_t refs[2] = {offsetof(m::Slider, mpRaises), offsetof(m::Slider, mpLowers)};
    for (int l = 0; l < 2; ++l) {
      b.U32(at + static_cast<std::uint32_t>(counts[l]), static_cast<std::uint32_t>(lists[l]->size()));
      // The count of 0 has been written by now and the pointer stays null.
      if (lists[l]->empty()) continue;
      const std::uint32_t effects = b.Reserve(sizeof(m::Effect) * lists[l]->size());
      b.Ptr(at + static_cast<std::uint32_t>(refs[l]), effects);
      for (std::size_t k = 0; k < lists[l]->size(); ++k) {
        const FaceEffectDesc& e = (*lists[l])[k];
        const std::uint32_t ea = effects + static_cast<std::uint32_t>(sizeof(m::Effect) * k);
        // An effect refers to its slider by pointer, not by index, so Finish moves it with the
        // rest.
        b.Ptr(ea + offsetof(m::Effect, mpSlider), sliderAt(e.slider));
        b.F32(ea + offsetof(m::Effect, mStart), e.start);
        b.F32(ea + offsetof(m::Effect, mEnd), e.end);
        b.F32(ea + offsetof(m::Effect, mAmount), e.amount);
      }
    }
    b.U32(at + offsetof(m::Slider, mSliderBlendsCount), static_cast<std::uint32_t>(s.blends.size()));
    if (!s.blends.empty()) {
      // Blends nest two levels deep: a block of SliderBlend records, where a record with entries
      // points to its own block of Blend records reserved later.
      const std::uint32_t blends = b.Reserve(sizeof(m::SliderBlend) * s.blends.size());
      b.Ptr(at + offsetof(m::Slider, mpSliderBlends), blends);
      for (std::size_t k = 0; k < s.blends.size(); ++k) {
        const std::uint32_t ba = blends + static_cast<std::uint32_t>(sizeof(m::SliderBlend) * k);
        b.F32(ba + offsetof(m::SliderBlend, mStart), s.blends[k].start);
        b.F32(ba + offsetof(m::SliderBlend, mEnd), s.blends[k].end);
        b.U32(ba + offsetof(m::SliderBlend, mBlendCount), static_cast<std::uint32_t>(s.blends[k].blends.size()));
        if (s.blends[k].blends.empty()) continue;
        const std::uint32_t list = b.Reserve(sizeof(m::Blend) * s.blends[k].blends.size());
        b.Ptr(ba + offsetof(m::SliderBlend, mpBlends), list);
        for (std::size_t j = 0; j < s.blends[k].blends.size(); ++j) {
          const std::uint32_t la = list + static_cast<std::uint32_t>(sizeof(m::Blend) * j);
          b.U32(la + offsetof(m::Blend, mIndex), s.blends[k].blends[j].index);
          b.F32(la + offsetof(m::Blend, mStart), s.blends[k].blends[j].start);
          b.F32(la + offsetof(m::Blend, mEnd), s.blends[k].blends[j].end);
        }
      }
    }
  }
  return Finish(b, m::kTypeSliderSet, set, sizeof(m::SliderSet), o);
}

std::vector<std::uint8_t> WriteSwappablePartsBinary(const SwappablePartsDesc& d, const FaceBinaryOptions& o) {
  Body b;
  const std::uint32_t head = b.Reserve(sizeof(m::SwappableParts));
  const std::uint32_t parts = d.parts.empty() ? Body::kNone : b.Reserve(sizeof(m::SwappablePart) * d.parts.size());
  b.U32(head + offsetof(m::SwappableParts, mPartCount), static_cast<std::uint32_t>(d.parts.size()));
  b.PtrIf(head + offsetof(m::SwappableParts, mpParts), parts);
  b.U32(head + offsetof(m::SwappableParts, mObjectCount), static_cast<std::uint32_t>(d.objects.size()));
  b.PtrIf(head + offsetof(m::SwappableParts, mpObjects), b.Names(d.objects));
  for (std::size_t i = 0; i < d.parts.size(); ++i) {
    const PartDesc& p = d.parts[i];
    const std::uint32_t at = parts + static_cast<std::uint32_t>(sizeof(m::SwappablePart) * i);
    std::uint32_t selectors = 0;
    // The part stores a single selector count for its states, so the largest one is used and
    // shorter lists are filled up to it below.
    for (const auto& s : p.states) selectors = std::max(selectors, static_cast<std::uint32_t>(s.selectors.size()));
    b.Ptr(at + offsetof(m::SwappablePart, mpOwner), head);
    b.Ptr(at + offsetof(m::SwappablePart, mpName), b.Str(p.name));
    b.U32(at + offsetof(m::SwappablePart, mStateCount), static_cast<std::uint32_t>(p.states.size()));
    b.U32(at + offsetof(m::SwappablePart, mCurrentState), p.currentState);
    b.U32(at + offsetof(m::SwappablePart, mObjectListCount), p.objectListCount);
    b.U32(at + offsetof(m::SwappablePart, mObjectListSelectorCount), selectors);
    // A part without states is finished here, with a null state pointer.
    if (p.states.empty()) continue;
    const std::uint32_t states = b.Reserve(sizeof(m::SwappablePartState) * p.states.size());
    b.Ptr(at + offsetof(m::SwappablePart, mpStates), states);
    for (std::size_t k = 0; k < p.states.size(); ++k) {
      const PartStateDesc& s = p.states[k];
      const std::uint32_t sa = states + static_cast<std::uint32_t>(sizeof(m::SwappablePartState) * k);
      b.Ptr(sa + offsetof(m::SwappablePartState, mpName), b.Str(s.name));
      // objectListCount fixes how many lists a state gets: missing ones are written as empty
      // arrays and surplus ones are left out. With a count of 3 and two lists given, the third
      // slot is 0, 0.
      if (p.objectListCount > 0) {
        const std::uint32_t lists = b.Reserve(sizeof(m::UInt32Array) * p.objectListCount);
        b.Ptr(sa + offsetof(m::SwappablePartState, mpObjectLists), lists);
        for (std::uint32_t j = 0; j < p.objectListCount; ++j)
          b.Array(lists + 8 * j, j < s.objectLists.size() ? s.objectLists[j] : std::vector<std::uint32_t>{});
      }
      // A state with no selectors keeps a null pointer even when the part's count is above zero.
      if (!s.selectors.empty()) {
        const std::uint32_t sel = b.Reserve(sizeof(m::ObjectListSelector) * selectors);
        b.Ptr(sa + offsetof(m::SwappablePartState, mpObjectListSelectors), sel);
        for (std::size_t j = 0; j < selectors; ++j) {
          // Short lists repeat their last pair. If the part's count is 2 and this state has one
          // selector, that selector is written twice; back() is valid because empty lists were
          // excluded above.
          const auto pair = j < s.selectors.size() ? s.selectors[j] : s.selectors.back();
          b.U32(sel + static_cast<std::uint32_t>(8 * j), pair.first);
          b.U32(sel + static_cast<std::uint32_t>(8 * j + 4), pair.second);
        }
      }
    }
  }
  return Finish(b, m::kTypeSwappableParts, head, sizeof(m::SwappableParts), o);
}

std::vector<std::uint8_t> WriteSwappableMaterialsBinary(const SwappableMaterialsDesc& d, const FaceBinaryOptions& o) {
  Body b;
  const std::uint32_t head = b.Reserve(sizeof(m::SwappableMaterials));
  // The sets come right after the head, but their contents are written last, behind the names,
  // tints and colours.
  const std::uint32_t sets = d.sets.empty() ? Body::kNone : b.Reserve(sizeof(m::SwappableMaterialSet) * d.sets.size());
  b.U32(head + offsetof(m::SwappableMaterials, mSetCount), static_cast<std::uint32_t>(d.sets.size()));
  b.PtrIf(head + offsetof(m::SwappableMaterials, mpSets), sets);
  b.U32(head + offsetof(m::SwappableMaterials, mMaterialNameCount), static_cast<std::uint32_t>(d.materialNames.size()));
  b.PtrIf(head + offsetof(m::SwappableMaterials, mppMaterialNames), b.Names(d.materialNames));
  b.U32(head + offsetof(m::SwappableMaterials, mTintCount), static_cast<std::uint32_t>(d.tints.size()));
  if (!d.tints.empty()) {
    const std::uint32_t tints = b.Reserve(sizeof(m::SwappableMaterialTint) * d.tints.size());
    b.Ptr(head + offsetof(m::SwappableMaterials, mpTints), tints);
    for (std::size_t i = 0; i < d.tints.size(); ++i) {
      // A tint takes 8 bytes: a 16-bit type and three 16-bit colour values at offsets 2, 4 and 6.
      const std::uint32_t ta = tints + static_cast<std::uint32_t>(8 * i);
      b.U16(ta, d.tints[i].type);
      for (int c = 0; c < 3; ++c) b.U16(ta + 2 + 2 * static_cast<std::uint32_t>(c), d.tints[i].colours[static_cast<std::size_t>(c)]);
    }
  }
  b.U32(head + offsetof(m::SwappableMaterials, mColorCount), static_cast<std::uint32_t>(d.colours.size()));
  if (!d.colours.empty()) {
    const std::uint32_t colours = b.Reserve(4 * d.colours.size());
    b.Ptr(head + offsetof(m::SwappableMaterials, mColors), colours);
    for (std::size_t i = 0; i < d.colours.size(); ++i) b.U32(colours + static_cast<std::uint32_t>(4 * i), d.colours[i]);
  }
  for (std::size_t i = 0; i < d.sets.size(); ++i) {
    const MaterialSetDesc& s = d.sets[i];
    const std::uint32_t at = sets + static_cast<std::uint32_t>(sizeof(m::SwappableMaterialSet) * i);
    b.Ptr(at + offsetof(m::SwappableMaterialSet, mpOwner), head);
    b.Ptr(at + offsetof(m::SwappableMaterialSet, mpName), b.Str(s.name));
    b.U32(at + offsetof(m::SwappableMaterialSet, mSelectionCount), static_cast<std::uint32_t>(s.selections.size()));
    // The selection count is already 0 here, and the pointer stays null.
    if (s.selections.empty()) continue;
    const std::uint32_t sel = b.Reserve(sizeof(m::SwappableMaterialSelection) * s.selections.size());
    b.Ptr(at + offsetof(m::SwappableMaterialSet, mpSelections), sel);
    for (std::size_t k = 0; k < s.selections.size(); ++k) {
      const SelectionDesc& e = s.selections[k];
      const std::uint32_t ea = sel + static_cast<std::uint32_t>(sizeof(m::SwappableMaterialSelection) * k);
      b.Ptr(ea + offsetof(m::SwappableMaterialSelection, mpName), b.Str(e.name));
      b.U32(ea + offsetof(m::SwappableMaterialSelection, mFlags), e.flags);
      // A selection with a single material or tint holds it in place, so readers must look at the
      // count before treating the second word as a pointer.
      b.Array(ea + offsetof(m::SwappableMaterialSelection, mMaterials), e.materials);
      b.Array(ea + offsetof(m::SwappableMaterialSelection, mTints), e.tints);
      b.U32(ea + offsetof(m::SwappableMaterialSelection, mCurrentTint), e.currentTint);
    }
  }
  return Finish(b, m::kTypeSwappableMaterials, head, sizeof(m::SwappableMaterials), o);
}

// Packs the blocks behind a zeroed head and fills in the head as their places become known.
// Offsets count from the start of the output and need no later shift. The head must have at least
// 48 bytes, because words up to offset 44 are written into it.
std::vector<std::uint8_t> WritePndb(const PndbDesc& d) {
  std::vector<std::uint8_t> out(TULM::Pelvan::kPelvanDBHeadBytes, 0);
  auto put32 = [&out](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Aligns the end to four bytes, appends the block and returns where it starts. An empty block
  // still yields the current end, not 0.
  auto append = [&out](const std::vector<std::uint8_t>& bytes) {
    while (out.size() % 4 != 0) out.push_back(0);
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return at;
  };
  put32(0, d.magic);
  put32(4, d.version);
  for (int i = 0; i < 4; ++i) put32(8 + 4 * static_cast<std::size_t>(i), d.modelGuid[static_cast<std::size_t>(i)]);
  const std::uint32_t txrCount = static_cast<std::uint32_t>(d.txrs.size());
  put32(36, txrCount);
  std::uint32_t records = 0, centres = 0;
  if (txrCount != 0) {
    // The records are appended as zeros first, since the sizes and offsets they hold are filled in
    // as the blocks are added below. With two entries they take 16 bytes and the centres the next
    // 8.
    records = append(std::vector<std::uint8_t>(8 * txrCount, 0));
    std::vector<std::uint8_t> cu(4 * txrCount, 0);
    centres = append(cu);
    for (std::uint32_t i = 0; i < txrCount; ++i) {
      // Entries beyond the end of centerU get 0.5.
      const float f = i < d.centerU.size() ? d.centerU[i] : 0.5f;
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      put32(centres + 4 * i, u);
    }
  }
  // With no entries both offsets stay 0.
  put32(40, records);
  put32(44, centres);
  for (std::uint32_t i = 0; i < txrCount; ++i) {
    const std::uint32_t at = append(d.txrs[i]);
    // A record is the block's size and then its offset; the size leaves out the padding that
    // append may add afterwards.
    put32(records + 8 * i, static_cast<std::uint32_t>(d.txrs[i].size()));
    put32(records + 8 * i + 4, at);
  }
  // These three blocks get an offset but no size in the head. append must finish before put32
  // indexes the vector, which holds because arguments are evaluated before the call.
  put32(24, append(d.materials));
  put32(28, append(d.parts));
  put32(32, append(d.sliders));
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

}  // namespace writers

/*
 * Checks big-endian metamodel and lighting images, turns their stored offsets into references in
 * place, and reads and compares the values in them. Each fix-up runs in two passes: ImageChecker
 * first reads the raw bytes and marks the words that records occupy, then the Fix helpers rewrite
 * the offset fields. The checks use byte offsets because no reference is usable yet, and the
 * second pass relies on every count and offset having been accepted by the first. Arrays are fixed
 * before their elements are reached through them. The lookups follow references, so they may run
 * only on a fixed-up image.
 */
#pragma once
// Definitions of the metamodel image operations, kept inline so that tools and
// fuzz targets read images without the behaviour-module library.

#include <bit>
#include <cstring>

#include "foundation/default_allocator.h"

namespace TULM::Framework {

// The word is brought to host order first and its bits are then reinterpreted, not converted:
// 0x3F800000 becomes 1.0.
inline float MM_Value::GetFloat() const { return std::bit_cast<float>(m_word.get()); }

inline void MM_Value::GetValue(float (&out)[16]) const {
  // The elements are stored big-endian, so they are converted one by one rather than copied as a
  // block. A null reference gives all zeros, not an identity matrix.
  const MM_Matrix* m = m_matrix.get();
  for (int i = 0; i < 16; ++i) out[i] = m != nullptr ? m->m[i].get() : 0.0f;
}

inline void MM_Value::GetValue(float (&out)[3]) const {
  const MM_Vector* v = m_vector.get();
  for (int i = 0; i < 3; ++i) out[i] = v != nullptr ? v->v[i].get() : 0.0f;
}

// With duplicate ids the first one in list order wins.
inline const MM_Attribute* MM_Object::GetAttributeByName(std::uint32_t id) const {
  for (std::uint32_t i = 0, n = m_nAttributes; i < n; ++i) {
    const MM_Attribute* a = GetAttribute(i);
    if (a != nullptr && a->m_ID == id) return a;
  }
  return nullptr;
}

inline const MM_Asset* MM_Object::GetAsset() const {
  for (std::uint32_t i = 0, n = m_nAttributes; i < n; ++i) {
    const MM_Attribute* a = GetAttribute(i);
    // The search ends at the first asset attribute even if its reference is null; a later asset
    // attribute is not tried.
    if (a != nullptr && a->m_valueType == MM_VALUE_TYPE_ASSET) return a->m_value.GetAsset();
  }
  return nullptr;
}

namespace metamodel_detail {

// The operand order matters: a is the current value and b the one to compare against, so PRED_LT
// with 40 and 50 holds. An unknown operator, PRED_BOGUS included, never holds. A float NaN fails
// every comparison except PRED_NEQ.
template <typename T>
inline bool Compare(int op, T a, T b) {
  switch (op) {
    case PRED_GT: return a > b;
    case PRED_LT: return a < b;
    case PRED_GE: return a >= b;
    case PRED_LE: return a <= b;
    case PRED_EQ: return a == b;
    case PRED_NEQ: return a != b;
    default: return false;
  }
}

}  // namespace metamodel_detail

inline bool MM_Predicate::EvalCompareOp(int op, float a, float b) { return metamodel_detail::Compare(op, a, b); }
inline bool MM_Predicate::EvalCompareOp(int op, std::uint32_t a, std::uint32_t b) { return metamodel_detail::Compare(op, a, b); }
inline bool MM_Predicate::EvalCompareOp(int op, std::uint8_t a, std::uint8_t b) { return metamodel_detail::Compare(op, a, b); }

namespace metamodel_detail {

// Checks a metamodel image before anything in it is changed. Records (the
// header, each array and each offset list) claim their 4-byte words: two
// records sharing a word would have one field fixed up twice, so that is
// refused, as is a string whose bytes run into a record (a fix-up could
// overwrite its terminator).
class ImageChecker {
 public:
  // One bit stands for each 4-byte word of the image, 32 to a mark. The extra mark covers trailing
  // bytes when the size is not a multiple of 4: for 129 bytes m_words is 1, yet byte 128 lies in
  // word 32, whose bit is in the second mark.
  ImageChecker(const unsigned char* data, std::uint32_t size) : m_data(data), m_size(size) {
    m_words = (size / 4 + 31) / 32;
    m_pAlloc = Common::DefaultIAllocator::GetSingletonPtr();
    m_marks = static_cast<std::uint32_t*>(m_pAlloc->Alloc(m_words * 4 + 4, KZ::TagValuePair{}));
    if (m_marks != nullptr) std::memset(m_marks, 0, m_words * 4 + 4);
  }
  ~ImageChecker() {
    if (m_marks != nullptr) m_pAlloc->Free(m_marks, m_words * 4 + 4);
  }
  ImageChecker(const ImageChecker&) = delete;
  ImageChecker& operator=(const ImageChecker&) = delete;

  // Has to be tested before any claim or string check, since those use the marks without a null
  // test.
  bool Ready() const { return m_marks != nullptr; }
  const char* Error() const { return m_error; }

  // Keeps the first reason, so an outer, more general failure does not replace it. It always
  // returns false, which allows the "test || Fail(what)" form. The text is stored by pointer and
  // must outlive the checker, as string literals do.
  bool Fail(const char* error) {
    if (m_error == nullptr) m_error = error;
    return false;
  }

  // Put together byte by byte, so the result does not depend on the host's byte order or on
  // alignment. The caller must know that all four bytes are inside the image.
  std::uint32_t U32(std::uint32_t at) const {
    return (std::uint32_t{m_data[at]} << 24) | (std::uint32_t{m_data[at + 1]} << 16) |
           (std::uint32_t{m_data[at + 2]} << 8) | m_data[at + 3];
  }
  std::uint16_t U16(std::uint32_t at) const {
    return static_cast<std::uint16_t>((m_data[at] << 8) | m_data[at + 1]);
  }

  // count records of recSize bytes at offset: aligned, inside and claimed.
  // A zero offset is accepted only for an empty array.
  bool Array(std::uint32_t offset, std::uint32_t count, std::uint32_t recSize, const char* what) {
    if (offset == 0) return count == 0 || Fail(what);
    // Dividing the space left avoids an overflow in count * recSize. With 1000 bytes, offset 88
    // and 32-byte records, 912 / 32 allows at most 28. The test of offset against the size comes
    // first because the subtraction would otherwise wrap.
    if (offset % 4 != 0 || offset > m_size || count > (m_size - offset) / recSize) return Fail(what);
    return Claim(offset, count * recSize) || Fail(what);
  }

  // Target of a list entry or reference: one record of the pool.
  bool InPool(std::uint32_t target, std::uint32_t pool, std::uint32_t count, std::uint32_t recSize,
              const char* what) {
    // The target must be the start of a record, not just lie in the pool. With the pool at 100 and
    // 24-byte records, 148 is record 2 and needs a count of at least 3, while 150 is refused. A
    // target of 0 is refused too, so optional references are tested for 0 by the caller.
    if (target < pool || (target - pool) % recSize != 0 || (target - pool) / recSize >= count) return Fail(what);
    return true;
  }

  // bytes of plain data (matrix, vector, lighting data) inside the image.
  bool Data(std::uint32_t offset, std::uint32_t bytes, std::uint32_t align, const char* what) {
    // Offset 0 means no data and becomes a null reference. Nothing is claimed here, so several
    // attributes may refer to the same matrix or vector.
    if (offset == 0) return true;
    if (offset % align != 0 || offset > m_size || bytes > m_size - offset) return Fail(what);
    return true;
  }

  // A string ending inside the image without touching a record.
  bool String(std::uint32_t offset, const char* what) {
    if (offset == 0) return true;
    // An offset at or past the end skips the loop and fails. The result depends on the claims made
    // so far, so strings are checked only after all records have been claimed.
    for (std::uint32_t at = offset; at < m_size; ++at) {
      if (Claimed(at)) return Fail(what);
      if (m_data[at] == 0) return true;
    }
    return Fail(what);
  }

  bool Claim(std::uint32_t offset, std::uint32_t bytes) {
    // 64-bit arithmetic keeps the rounding up from wrapping near 4 GiB. The 88-byte header takes
    // words 0 to 21, and an aligned range of zero bytes takes none.
    const std::uint64_t end = (std::uint64_t{offset} + bytes + 3) / 4;
    for (std::uint64_t w = offset / 4; w < end; ++w) {
      std::uint32_t& word = m_marks[w / 32];
      const std::uint32_t bit = 1u << (w % 32);
      // Words marked before the clash stay marked, so after a failed claim the checker is of no
      // further use for this image.
      if ((word & bit) != 0) return false;
      word |= bit;
    }
    return true;
  }

 private:
  // Byte 140 is in word 35, which is bit 3 of mark 1.
  bool Claimed(std::uint32_t at) const { return (m_marks[at / 4 / 32] & (1u << (at / 4 % 32))) != 0; }

  const unsigned char* m_data;
  std::uint32_t m_size;
  std::uint32_t m_words = 0;
  KZ::Allocator::IAllocator* m_pAlloc;
  std::uint32_t* m_marks = nullptr;
  const char* m_error = nullptr;
};

inline constexpr std::uint32_t kAssetSize = sizeof(MM_Asset);
inline constexpr std::uint32_t kObjectSize = sizeof(MM_Object);
inline constexpr std::uint32_t kStateSize = sizeof(MM_State);
inline constexpr std::uint32_t kAttributeSize = sizeof(MM_Attribute);
inline constexpr std::uint32_t kVariableSize = sizeof(MM_Variable);
inline constexpr std::uint32_t kPredicateSize = sizeof(MM_Predicate);

// Host-order copies of the header's array offsets, in bytes from the start of the image, and their
// record counts.
struct Pools {
  std::uint32_t assets, states, variables, attributes, predicates, parts;
  std::uint32_t nAssets, nStates, nVariables, nAttributes, nPredicates, nParts;
};

// The attribute list of the object record at `at`: an array of offsets, each
// to an attribute of the pool.
inline bool CheckObjectLists(ImageChecker& c, const Pools& p, std::uint32_t at, bool claim) {
  // Called twice for each object. With claim set it only reserves the offset list; without it, it
  // reads the entries and the two strings, which is valid once every list has been claimed. The
  // constants 12, 16, 4 and 8 are the field positions in MM_Object, and since MM_State begins with
  // an MM_Object they hold for states too.
  const std::uint32_t list = c.U32(at + 12);
  const std::uint32_t n = c.U16(at + 16);
  if (claim) return c.Array(list, n, 4, "attribute list outside the image");
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!c.InPool(c.U32(list + 4 * i), p.attributes, p.nAttributes, kAttributeSize, "attribute list entry outside the attribute pool"))
      return false;
  }
  return c.String(c.U32(at + 4), "class name not terminated inside the image") &&
         c.String(c.U32(at + 8), "object name not terminated inside the image");
}

inline bool CheckMetaModel(ImageChecker& c, std::uint32_t size) {
  // The literal positions follow the layout of MM_MetaModel, as in 44 for m_assetArr and 76 for
  // m_nAssets. A change to that struct must be repeated here, because the size assertions do not
  // notice two swapped fields.
  Pools p{};
  p.assets = c.U32(44), p.states = c.U32(48), p.variables = c.U32(52);
  p.attributes = c.U32(56), p.predicates = c.U32(60), p.parts = c.U32(64);
  p.nAssets = c.U16(76), p.nStates = c.U16(78), p.nVariables = c.U16(80);
  p.nAttributes = c.U16(82), p.nPredicates = c.U16(84), p.nParts = c.U16(86);
  const std::uint32_t attrData = c.U32(68), userData = c.U32(72);
  if (!c.Claim(0, sizeof(MM_MetaModel))) return c.Fail("header");
  // Records first, so that every later test sees all claims.
  if (!c.Array(p.assets, p.nAssets, kAssetSize, "asset array outside the image") ||
      !c.Array(p.states, p.nStates, kStateSize, "state array outside the image") ||
      !c.Array(p.variables, p.nVariables, kVariableSize, "variable array outside the image") ||
      !c.Array(p.attributes, p.nAttributes, kAttributeSize, "attribute pool outside the image") ||
      !c.Array(p.predicates, p.nPredicates, kPredicateSize, "predicate pool outside the image") ||
      !c.Array(p.parts, p.nParts, kObjectSize, "part pool outside the image"))
    return false;
  // No length is stored for these blocks, so just their first byte is tested.
  if ((attrData != 0 && attrData >= size) || (userData != 0 && userData >= size))
    return c.Fail("data block outside the image");
  for (std::uint32_t s = 0; s < p.nStates; ++s) {
    // After the 20 bytes of MM_Object a state holds the part list offset at 20, the predicate list
    // offset at 24 and their counts at 28 and 30.
    const std::uint32_t at = p.states + s * kStateSize;
    if (!CheckObjectLists(c, p, at, true) || !c.Array(c.U32(at + 20), c.U16(at + 28), 4, "part list outside the image") ||
        !c.Array(c.U32(at + 24), c.U16(at + 30), 4, "predicate list outside the image"))
      return false;
  }
  for (std::uint32_t o = 0; o < p.nParts; ++o) {
    if (!CheckObjectLists(c, p, p.parts + o * kObjectSize, true)) return false;
  }
  // References.
  for (std::uint32_t s = 0; s < p.nStates; ++s) {
    const std::uint32_t at = p.states + s * kStateSize;
    if (!CheckObjectLists(c, p, at, false)) return false;
    const std::uint32_t parts = c.U32(at + 20), preds = c.U32(at + 24);
    // States may share a part, since the lists hold offsets into one pool and only the lists
    // themselves are claimed.
    for (std::uint32_t i = 0, n = c.U16(at + 28); i < n; ++i) {
      if (!c.InPool(c.U32(parts + 4 * i), p.parts, p.nParts, kObjectSize, "part list entry outside the part pool"))
        return false;
    }
    for (std::uint32_t i = 0, n = c.U16(at + 30); i < n; ++i) {
      if (!c.InPool(c.U32(preds + 4 * i), p.predicates, p.nPredicates, kPredicateSize,
                    "predicate list entry outside the predicate pool"))
        return false;
    }
  }
  for (std::uint32_t v = 0; v < p.nVariables; ++v) {
    if (!c.String(c.U32(p.variables + v * kVariableSize), "variable name not terminated inside the image")) return false;
  }
  for (std::uint32_t a = 0; a < p.nAttributes; ++a) {
    const std::uint32_t at = p.attributes + a * kAttributeSize;
    if (!c.String(c.U32(at + 4), "attribute name not terminated inside the image") ||
        !c.String(c.U32(at + 8), "attribute scope not terminated inside the image"))
      return false;
    const std::uint32_t type = c.U32(at + 20), cell = c.U32(at);
    // The mask 184 is 8 + 16 + 32 + 128: string, asset, matrix and vector. Types without these
    // bits, such as float (4) or RGBA (64), keep a plain value in the cell and need no check. A
    // mixture such as 24 passes the mask but matches no case and is refused.
    if ((type & MM_ATTRIBUTE_VALUE_TYPE_FIXUP) == 0) continue;
    bool ok = false;
    switch (type) {
      case MM_VALUE_TYPE_STRING: ok = c.String(cell, "string value not terminated inside the image"); break;
      case MM_VALUE_TYPE_ASSET:
        ok = cell == 0 || c.InPool(cell, p.assets, p.nAssets, kAssetSize, "asset value outside the asset array");
        break;
      case MM_VALUE_TYPE_MATRIX: ok = c.Data(cell, sizeof(MM_Matrix), 4, "matrix value outside the image"); break;
      case MM_VALUE_TYPE_VECTOR: ok = c.Data(cell, sizeof(MM_Vector), 4, "vector value outside the image"); break;
      default: ok = c.Fail("attribute of an unknown value type"); break;
    }
    if (!ok) return false;
  }
  for (std::uint32_t i = 0; i < p.nPredicates; ++i) {
    // A predicate without a variable is accepted, so readers must expect a null m_pVariable, as
    // MilestoneState::HealthPredicatesHold does.
    const std::uint32_t var = c.U32(p.predicates + i * kPredicateSize + 4);
    if (var != 0 && !c.InPool(var, p.variables, p.nVariables, kVariableSize, "predicate variable outside the variable array"))
      return false;
  }
  for (std::uint32_t o = 0; o < p.nParts; ++o) {
    if (!CheckObjectLists(c, p, p.parts + o * kObjectSize, false)) return false;
  }
  return true;
}

template <typename T>
inline void Fix(ImageRef<T>& field, ImageView& view, std::size_t count = 1) {
  RecoverPtr(field, view, count);
}

// Makes the attribute list reachable but leaves its entries as offsets; FixObjectList must follow.
inline void FixObject(MM_Object& o, ImageView& view) {
  RecoverString(o.m_pName, view);
  RecoverString(o.m_pClassName, view);
  Fix(o.m_pAttributeArr, view, o.m_nAttributes);
}

inline void FixObjectList(MM_Object& o, ImageView& view) {
  // Goes through the reference that FixObject has set, so it may not run before it. Just the list
  // entries are changed; the attributes they point to are fixed once, in the loop over the pool.
  ImageRef<MM_Attribute>* list = o.m_pAttributeArr.get();
  for (std::uint32_t i = 0, n = o.m_nAttributes; i < n; ++i) Fix(list[i], view);
}

}  // namespace metamodel_detail



// The buffer may be larger than the image: offsets are held to the stored size, and bytes after it
// are ignored. On success error is not written.
inline MM_MetaModel* MM_MetaModel::Fixup(void* data, std::size_t size, const char** error) {
  auto fail = [error](const char* why) -> MM_MetaModel* {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (data == nullptr) return fail("no data");
  // The header fields below can be read only after this test.
  if (size < sizeof(MM_MetaModel)) return fail("shorter than the 88-byte header");
  auto* mm = static_cast<MM_MetaModel*>(data);
  if (mm->m_magicNumber != kMagic) return fail("not a metamodel");
  if (mm->m_version != kVersion) return fail("not version 10");
  const std::uint32_t imageSize = mm->m_size;
  if (imageSize < sizeof(MM_MetaModel) || imageSize > size) return fail("stored size does not fit the data");
  {
    // The inner scope frees the marks before the fix-up starts. The checker's error text can still
    // be passed on because it is a string literal.
    metamodel_detail::ImageChecker checker(static_cast<const unsigned char*>(data), imageSize);
    if (!checker.Ready()) return fail("no memory to check the image");
    if (!metamodel_detail::CheckMetaModel(checker, imageSize)) return fail(checker.Error());
  }
  ImageView view(data, imageSize);
  // The top-level arrays come first because GetState, GetVariable and the other accessors used
  // below follow these references.
  metamodel_detail::Fix(mm->m_assetArr, view, mm->m_nAssets);
  metamodel_detail::Fix(mm->m_stateArr, view, mm->m_nStates);
  metamodel_detail::Fix(mm->m_variableArr, view, mm->m_nVariables);
  metamodel_detail::Fix(mm->m_attributeArr, view, mm->m_nAttributes);
  metamodel_detail::Fix(mm->m_predicateArr, view, mm->m_nPredicates);
  metamodel_detail::Fix(mm->m_partArr, view, mm->m_nParts);
  metamodel_detail::Fix(mm->m_pAttrData, view);
  metamodel_detail::Fix(mm->m_pUserData, view);
  for (std::uint32_t s = 0, n = mm->m_nStates; s < n; ++s) {
    MM_State& st = *mm->GetState(s);
    metamodel_detail::FixObject(st, view);
    metamodel_detail::Fix(st.m_pPartArr, view, st.m_nParts);
    metamodel_detail::Fix(st.m_pPredicateArr, view, st.m_nPredicates);
    // Only the list entry is fixed. A part used by several states would otherwise be fixed more
    // than once, and the second time its references would be taken for offsets.
    for (std::uint32_t i = 0, m = st.m_nParts; i < m; ++i) metamodel_detail::Fix(st.m_pPartArr.get()[i], view);
    metamodel_detail::FixObjectList(st, view);
    for (std::uint32_t i = 0, m = st.m_nPredicates; i < m; ++i) metamodel_detail::Fix(st.m_pPredicateArr.get()[i], view);
  }
  for (std::uint32_t v = 0, n = mm->m_nVariables; v < n; ++v) RecoverString(mm->GetVariable(v)->m_pName, view);
  for (std::uint32_t a = 0, n = mm->m_nAttributes; a < n; ++a) {
    MM_Attribute& attr = mm->m_attributeArr.get()[a];
    RecoverString(attr.m_pName, view);
    RecoverString(attr.m_pScope, view);
    // The same four types as in CheckMetaModel; a new reference type has to be added to both
    // switches and to the mask.
    switch (static_cast<std::uint32_t>(attr.m_valueType)) {
      case MM_VALUE_TYPE_STRING: RecoverString(attr.m_value.m_string, view); break;
      case MM_VALUE_TYPE_ASSET: metamodel_detail::Fix(attr.m_value.m_asset, view); break;
      case MM_VALUE_TYPE_MATRIX: metamodel_detail::Fix(attr.m_value.m_matrix, view); break;
      case MM_VALUE_TYPE_VECTOR: metamodel_detail::Fix(attr.m_value.m_vector, view); break;
      default: break;
    }
  }
  for (std::uint32_t i = 0, n = mm->m_nPredicates; i < n; ++i) metamodel_detail::Fix(mm->m_predicateArr.get()[i].m_pVariable, view);
  // Each part record is fixed exactly once here, however many states list it.
  for (std::uint32_t o = 0, n = mm->m_nParts; o < n; ++o) {
    MM_Object& obj = *mm->GetPartObject(o);
    metamodel_detail::FixObject(obj, view);
    metamodel_detail::FixObjectList(obj, view);
  }
  if (!view.Ok()) return fail(view.Error());
  // Binding is the metamodel manager's: an image never arrives bound.
  mm->m_flags = mm->m_flags & ~kFlagAssetsBound;
  // Binding slots count from 1, so 0 means unbound; a value stored in the image would otherwise be
  // taken for a slot.
  for (std::uint32_t a = 0, n = mm->m_nAssets; a < n; ++a) mm->GetAsset(a)->m_pUserData = 0;
  return mm;
}

inline const MM_InstanceLightingData::Entry* MM_InstanceLightingData::MM_InstanceLightingInfo::Find(
    std::uint32_t stateIndex, std::uint32_t partIndex) const {
  // A linear search in which the first match wins. An info without entries has a null reference
  // and finds nothing.
  const Entry* e = entries.get();
  for (std::uint32_t i = 0, n = count; e != nullptr && i < n; ++i) {
    if (e[i].stateIndex == stateIndex && e[i].partIndex == partIndex) return &e[i];
  }
  return nullptr;
}

inline bool MM_InstanceLightingData::InplaceFixup(std::size_t size, const char** error) {
  auto fail = [error](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // The object must lie at the start of a block of size bytes, and no field may be read before
  // this test.
  if (size < sizeof(MM_InstanceLightingData)) return fail("shorter than the 36-byte header");
  if (m_magicNumber != kMagic) return fail("not instance lighting data");
  if (m_version != kVersion) return fail("not version 1");
  // The checker works with 32-bit offsets, so a larger size would be cut off by the cast below.
  if (size > 0xFFFFFFFFu) return fail("larger than 4 GiB");
  const auto* bytes = reinterpret_cast<const unsigned char*>(this);
  metamodel_detail::ImageChecker c(bytes, static_cast<std::uint32_t>(size));
  if (!c.Ready()) return fail("no memory to check the image");
  // Raw positions in the header: the two array offsets at 24 and 28, their counts at 32 and 34.
  const std::uint32_t infos = c.U32(24), entries = c.U32(28);
  const std::uint32_t nInfos = c.U16(32), nEntries = c.U16(34);
  constexpr std::uint32_t kRec = 8;
  if (!c.Claim(0, sizeof(MM_InstanceLightingData)) || !c.Array(infos, nInfos, kRec, "info array outside the image") ||
      !c.Array(entries, nEntries, kRec, "entry array outside the image"))
    return fail(c.Error() != nullptr ? c.Error() : "header");
  for (std::uint32_t i = 0; i < nInfos; ++i) {
    const std::uint32_t n = c.U32(infos + i * kRec), first = c.U32(infos + i * kRec + 4);
    if (first == 0) {
      if (n != 0) return fail("info without entries");
      continue;
    }
    // An info refers to a run inside the shared entry array. With 10 entries and first at entry 6,
    // at most 10 - 6 = 4 may follow. InPool runs first and guarantees that the subtraction does
    // not wrap.
    if (!c.InPool(first, entries, nEntries, kRec, "info entries outside the entry array") ||
        n > nEntries - (first - entries) / kRec)
      return fail("info entries outside the entry array");
  }
  for (std::uint32_t i = 0; i < nEntries; ++i) {
    // The data has no stored length or alignment, so one byte inside the image is all that is
    // required; 0 means no data.
    if (!c.Data(c.U32(entries + i * kRec + 4), 1, 1, "entry data outside the image")) return fail(c.Error());
  }
  ImageView view(this, size);
  metamodel_detail::Fix(m_lightingInfoArr, view, m_nLightingInfo);
  metamodel_detail::Fix(m_lightingEntryArr, view, m_nLightingEntries);
  for (std::uint32_t i = 0, n = m_nLightingInfo; i < n; ++i) {
    MM_InstanceLightingInfo& info = m_lightingInfoArr.get()[i];
    metamodel_detail::Fix(info.entries, view, info.count);
  }
  // Data references are fixed through the entry array and not through the infos, because two infos
  // may cover the same entries.
  for (std::uint32_t i = 0, n = m_nLightingEntries; i < n; ++i) metamodel_detail::Fix(m_lightingEntryArr.get()[i].data, view);
  return view.Ok() || fail(view.Error());
}

}  // namespace TULM::Framework

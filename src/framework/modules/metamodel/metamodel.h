#pragma once
// Metamodel images ('MMdl' version 10) and instance lighting images
// ("MM_InstanceLightingData" version 1): the big-endian records as they lie
// in the loaded block, their validation and in-place fix-up, and the
// lookups and comparisons the instance and its parts use.
//
// Every stored offset counts from the first byte of the image; the fix-up
// turns each one into a reference (ImageRef) once the whole image has been
// checked, so a refused image is left exactly as it was.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Framework {

using Common::guid128_t;

enum MM_ValueType : std::uint32_t {
  MM_VALUE_TYPE_BOGUS = 0,
  MM_VALUE_TYPE_BOOL = 1,
  MM_VALUE_TYPE_UINT32 = 2,
  MM_VALUE_TYPE_FLOAT = 4,
  MM_VALUE_TYPE_STRING = 8,
  MM_VALUE_TYPE_ASSET = 16,
  MM_VALUE_TYPE_MATRIX = 32,
  MM_VALUE_TYPE_RGBA = 64,
  MM_VALUE_TYPE_VECTOR = 128,
  MM_ATTRIBUTE_VALUE_TYPE_FIXUP = 184,
  MM_PREDICATE_VALUE_TYPE_MASK = 7,
  MM_ATTRIBUTE_VALUE_TYPE_MASK = 255,
};

enum MM_ObjectType : std::uint16_t {
  MM_OBJECT_TYPE_BOGUS = 0,
  MM_STATE_OBJECT = 1,
  MM_SIMPLE_PART_OBJECT = 2,
  MM_METAMODEL_PART_OBJECT = 4,
  MM_ENTITY_PART_OBJECT = 8,
  MM_PART_OBJECT_MASK = 14,
};

enum CompareOp : std::int16_t {
  PRED_BOGUS = -1,
  PRED_GT = 0,
  PRED_LT = 1,
  PRED_GE = 2,
  PRED_LE = 3,
  PRED_EQ = 4,
  PRED_NEQ = 5,
  PRED_NUM_COMPARISON_OPERATORS = 6,
};

// A 128-bit id as four big-endian words.
struct MM_Guid {
  BE<std::uint32_t> m_words[4];
  guid128_t Get() const { return guid128_t(m_words[0], m_words[1], m_words[2], m_words[3]); }
};

struct MM_Matrix {
  BE<float> m[16];
};
struct MM_Vector {
  BE<float> v[3];
};
struct MM_RGBA {
  std::uint8_t r, g, b, a;
};

struct MM_Asset;

// The 4-byte value cell: a plain value read by the owner's value type, or
// (string, asset, matrix, vector) a reference fixed up with the image.
struct MM_Value {
  union {
    BE<std::uint32_t> m_word;
    std::uint8_t m_bytes[4];
    ImageRef<char> m_string;
    ImageRef<MM_Asset> m_asset;
    ImageRef<MM_Matrix> m_matrix;
    ImageRef<MM_Vector> m_vector;
  };

  // A bool or 8-bit value is the first byte of the cell in file order.
  bool GetBool() const { return m_bytes[0] != 0; }
  std::uint8_t GetU8() const { return m_bytes[0]; }
  std::uint32_t GetUInt() const { return m_word.get(); }
  float GetFloat() const;
  MM_RGBA GetRGBA() const { return MM_RGBA{m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]}; }
  // Copy out a fixed-up string pointer, matrix or vector.
  void GetValue(const char*& out) const { out = m_string.get(); }
  void GetValue(float (&out)[16]) const;
  void GetValue(float (&out)[3]) const;
  const MM_Asset* GetAsset() const { return m_asset.get(); }
};

struct MM_Asset {
  BE<std::uint32_t> m_uName;
  BE<std::uint32_t> m_uPath;
  BE<std::uint32_t> m_typeID;
  MM_Guid m_GUID;
  // Stored 0. Once bound: the slot (from 1) of the bound resource or
  // occluder in the metamodel manager's binding table (MetaModelMgr::GetAssetData).
  BE<std::uint32_t> m_pUserData;
};

struct MM_Attribute {
  MM_Value m_value;
  ImageRef<char> m_pName;
  ImageRef<char> m_pScope;
  BE<std::uint32_t> m_uIndex;
  BE<std::uint32_t> m_ID;
  BE<std::uint32_t> m_valueType;

  // The cell as a string, or null when the attribute holds no string.
  const char* GetString() const { return m_valueType == MM_VALUE_TYPE_STRING ? m_value.m_string.get() : nullptr; }
  const MM_Matrix* GetMatrix() const { return m_valueType == MM_VALUE_TYPE_MATRIX ? m_value.m_matrix.get() : nullptr; }
};

struct MM_Object {
  BE<std::uint32_t> m_classID;
  ImageRef<char> m_pClassName;
  ImageRef<char> m_pName;
  ImageRef<ImageRef<MM_Attribute>> m_pAttributeArr;
  BE<std::uint16_t> m_nAttributes;
  BE<std::uint16_t> m_objectType;

  // The first attribute whose m_ID is id, or null.
  const MM_Attribute* GetAttributeByName(std::uint32_t id) const;
  // The asset of the first attribute whose value type is exactly MM_VALUE_TYPE_ASSET, or null.
  const MM_Asset* GetAsset() const;
  const MM_Attribute* GetAttribute(std::uint32_t i) const { return m_pAttributeArr.get()[i].get(); }
};

struct MM_Variable {
  ImageRef<char> m_pName;
  BE<std::uint32_t> m_ID;
  BE<std::uint16_t> m_valueType;
  BE<std::uint16_t> m_pad;
};

struct MM_Predicate {
  MM_Value m_value;
  ImageRef<MM_Variable> m_pVariable;
  BE<std::int16_t> m_compareOp;
  BE<std::uint16_t> m_pad;

  static bool EvalCompareOp(int op, float a, float b);
  static bool EvalCompareOp(int op, std::uint32_t a, std::uint32_t b);
  static bool EvalCompareOp(int op, std::uint8_t a, std::uint8_t b);
};

struct MM_State : MM_Object {
  ImageRef<ImageRef<MM_Object>> m_pPartArr;
  ImageRef<ImageRef<MM_Predicate>> m_pPredicateArr;
  BE<std::uint16_t> m_nParts;
  BE<std::uint16_t> m_nPredicates;

  const MM_Object* GetPart(std::uint32_t i) const { return m_pPartArr.get()[i].get(); }
  const MM_Predicate* GetPredicate(std::uint32_t i) const { return m_pPredicateArr.get()[i].get(); }
};

struct MM_MetaModel {
  static constexpr std::uint32_t kMagic = 0x4D4D646C;  // 'MMdl'
  static constexpr std::uint32_t kVersion = 10;
  static constexpr std::uint32_t kTypeId = 0xF3F21004;  // name hash of "MetaModel"
  static constexpr std::uint32_t kFlagAssetsBound = 4;
  static constexpr std::uint32_t kOccluderTypeId = 0x370BD1B9;

  BE<std::uint32_t> m_magicNumber;
  BE<std::uint32_t> m_version;
  BE<std::uint32_t> m_size;
  BE<std::uint32_t> m_flags;
  MM_Guid m_guid;
  BE<std::uint32_t> m_uName;
  BE<std::uint32_t> m_uPath;
  BE<std::uint32_t> m_uSourcePath;
  ImageRef<MM_Asset> m_assetArr;
  ImageRef<MM_State> m_stateArr;
  ImageRef<MM_Variable> m_variableArr;
  ImageRef<MM_Attribute> m_attributeArr;
  ImageRef<MM_Predicate> m_predicateArr;
  ImageRef<MM_Object> m_partArr;
  ImageRef<std::uint8_t> m_pAttrData;
  ImageRef<std::uint8_t> m_pUserData;
  BE<std::uint16_t> m_nAssets;
  BE<std::uint16_t> m_nStates;
  BE<std::uint16_t> m_nVariables;
  BE<std::uint16_t> m_nAttributes;
  BE<std::uint16_t> m_nPredicates;
  BE<std::uint16_t> m_nParts;

  static const char* GetResourceTypeName() { return "MetaModel"; }
  // Checks the image of size bytes at data and fixes it up in place; the
  // header, or null (with the image untouched) when any check fails. The
  // reason of a refusal goes to error when given.
  static MM_MetaModel* Fixup(void* data, std::size_t size, const char** error = nullptr);

  guid128_t GetGuid() const { return m_guid.Get(); }
  MM_State* GetState(std::uint32_t i) const { return m_stateArr.get() + i; }
  MM_Variable* GetVariable(std::uint32_t i) const { return m_variableArr.get() + i; }
  MM_Asset* GetAsset(std::uint32_t i) const { return m_assetArr.get() + i; }
  MM_Object* GetPartObject(std::uint32_t i) const { return m_partArr.get() + i; }
};

struct MM_InstanceLightingData {
  static constexpr std::uint32_t kMagic = 0xE3DF05CA;  // name hash of "MM_InstanceLightingData"
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::uint32_t kTypeId = 0xE3DF05CA;

  struct Entry {
    BE<std::uint16_t> stateIndex;
    BE<std::uint16_t> partIndex;
    ImageRef<std::uint8_t> data;
  };
  struct MM_InstanceLightingInfo {
    BE<std::uint32_t> count;
    ImageRef<Entry> entries;
    // The entry for part partIndex of state stateIndex, or null.
    const Entry* Find(std::uint32_t stateIndex, std::uint32_t partIndex) const;
  };

  BE<std::uint32_t> m_magicNumber;
  BE<std::uint32_t> m_version;
  MM_Guid m_metaModelGUID;
  ImageRef<MM_InstanceLightingInfo> m_lightingInfoArr;
  ImageRef<Entry> m_lightingEntryArr;
  BE<std::uint16_t> m_nLightingInfo;
  BE<std::uint16_t> m_nLightingEntries;

  static const char* GetResourceTypeName() { return "MM_InstanceLightingData"; }
  // Checks the image (every array and each info's entries inside its size,
  // each entry's data inside the image) and fixes it up in place; false,
  // with the image untouched, when any check fails.
  bool InplaceFixup(std::size_t size, const char** error = nullptr);
};

static_assert(sizeof(MM_Value) == 4 && sizeof(MM_Asset) == 32 && sizeof(MM_Object) == 20 && sizeof(MM_State) == 32);
static_assert(sizeof(MM_Attribute) == 24 && sizeof(MM_Variable) == 12 && sizeof(MM_Predicate) == 12);
static_assert(sizeof(MM_MetaModel) == 88 && sizeof(MM_InstanceLightingData) == 36);
static_assert(sizeof(MM_InstanceLightingData::Entry) == 8 && sizeof(MM_InstanceLightingData::MM_InstanceLightingInfo) == 8);

}  // namespace TULM::Framework
#include "framework/modules/metamodel/metamodel_fixup.h"

#pragma once
// Writers of metamodel images ('MMdl' version 10) and of instance lighting
// images ("MM_InstanceLightingData" version 1), big-endian with every offset
// counted from the image's first byte.
//
// Layout: the 88-byte header, the asset array, the state array, the variable
// array, the attribute pool (the attributes of the states, then those of the
// parts, in order), the predicate pool (the states' predicates in order),
// the part pool, the offset lists, then the data block (strings, matrices,
// vectors) and the user data.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

// A value cell and its type (MM_ValueType).
struct MetaModelValue {
  std::uint32_t type = 0;
  std::uint32_t word = 0;        // bool (first byte), u32, float bits, RGBA
  std::string text;              // string
  int asset = -1;                // asset index
  std::vector<float> floats;     // matrix (16) or vector (3)

  static MetaModelValue Bool(bool b);
  static MetaModelValue UInt(std::uint32_t u);
  static MetaModelValue Float(float f);
  static MetaModelValue String(const std::string& s);
  static MetaModelValue Asset(int index);
  static MetaModelValue Matrix(const std::array<float, 16>& m);
  static MetaModelValue Vector(float x, float y, float z);
  static MetaModelValue Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
};

struct MetaModelAttributeDesc {
  MetaModelAttributeDesc(std::string n, MetaModelValue v, std::string s = {}, std::uint32_t i = 0)
      : name(std::move(n)), value(std::move(v)), scope(std::move(s)), id(i) {}
  std::string name;            // its name hash is the id unless id is given
  MetaModelValue value;
  std::string scope;
  std::uint32_t id = 0;
  std::uint32_t index = 0;
};

struct MetaModelObjectDesc {
  MetaModelObjectDesc(std::string cls = {}, std::string n = {}, std::vector<MetaModelAttributeDesc> attrs = {},
                      std::uint32_t id = 0, std::uint16_t type = 2)
      : className(std::move(cls)), name(std::move(n)), attributes(std::move(attrs)), classId(id), objectType(type) {}
  std::string className;       // its name hash is the class id unless classId is given
  std::string name;
  std::vector<MetaModelAttributeDesc> attributes;
  std::uint32_t classId = 0;
  std::uint16_t objectType = 2;  // MM_SIMPLE_PART_OBJECT
};

struct MetaModelPredicateDesc {
  int variable = 0;            // index into the variables; -1 for none
  std::int16_t op = 4;         // PRED_EQ
  MetaModelValue value;        // bool, u32 or float
};

struct MetaModelStateDesc {
  MetaModelObjectDesc object{"State", "", {}, 0, 1};
  std::vector<int> parts;      // indices into the part pool; a part may be listed by several states
  std::vector<MetaModelPredicateDesc> predicates;
};

struct MetaModelVariableDesc {
  std::string name;
  std::uint16_t valueType = 4;  // MM_VALUE_TYPE_FLOAT
};

struct MetaModelAssetDesc {
  MetaModelAssetDesc(std::string n = {}, std::string p = {}, std::uint32_t type = 0,
                     TULM::Common::guid128_t g = TULM::Common::guid128_t(TULM::Common::kClear))
      : name(std::move(n)), path(std::move(p)), typeId(type), guid(g) {}
  std::string name;
  std::string path;
  std::uint32_t typeId = 0;
  TULM::Common::guid128_t guid{TULM::Common::kClear};
};

struct MetaModelContents {
  TULM::Common::guid128_t guid{TULM::Common::kClear};
  std::string name;
  std::string path;
  std::string sourcePath;
  std::vector<MetaModelAssetDesc> assets;
  std::vector<MetaModelStateDesc> states;
  std::vector<MetaModelVariableDesc> variables;
  std::vector<MetaModelObjectDesc> parts;
  std::vector<std::uint8_t> userData;
  std::uint32_t magic = 0x4D4D646C;
  std::uint32_t version = 10;
};

std::vector<std::uint8_t> WriteMetaModel(const MetaModelContents& contents);

// Reads a metamodel's text description (the words of description_words.h):
//
//   guid GUID                 the metamodel's id (instance lighting names it)
//   name "NAME"               hashed into the header, as are path and source
//   path "PATH"
//   source "PATH"
//   asset "NAME" "TYPE" GUID  an asset: the resource of that type and id
//                             (TYPE hashed, or 0xHEX the type id itself)
//   variable "NAME" bool|u32|float   (a NAME of 0x and hex digits is its id)
//   part "CLASS" "NAME"       a part, with its attributes, until "end"
//     ATTRIBUTE
//   end
//   state "NAME" ["CLASS"]    a state (of that class, hashed), until "end"
//     part "NAME"             one of the parts given before, by its name
//     when "VARIABLE" gt|lt|ge|le|eq|ne VALUE
//     ATTRIBUTE
//   end
//
// ATTRIBUTE is bool|u32|float|string|asset|matrix|vector|rgba "NAME" VALUE:
// true or false, a number, "text", the name of an asset given before, 16
// numbers (right, up, at and position rows, each ended by its fourth
// column), 3 numbers, or 4 numbers 0 to 255. A NAME of 0x and hex digits is
// the attribute's id itself. False with "line N: message"
// for the first fault.
bool ParseMetaModelDescription(std::string_view text, MetaModelContents* out, std::string* error);

// Offsets of the records of an image written from these contents (for tests
// that damage one field).
struct MetaModelLayout {
  std::uint32_t assets = 0, states = 0, variables = 0, attributes = 0, predicates = 0, parts = 0, lists = 0,
                data = 0, userData = 0, size = 0;
};
MetaModelLayout LayMetaModel(const MetaModelContents& contents);

struct LightingEntryDesc {
  std::uint16_t stateIndex = 0;
  std::uint16_t partIndex = 0;
  std::vector<std::uint8_t> data;  // empty: no data (offset 0)
};

struct InstanceLightingContents {
  TULM::Common::guid128_t metaModelGuid{TULM::Common::kClear};
  std::vector<std::vector<LightingEntryDesc>> instances;  // one list of entries per placed instance
  std::uint32_t magic = 0xE3DF05CA;
  std::uint32_t version = 1;
};

std::vector<std::uint8_t> WriteInstanceLighting(const InstanceLightingContents& contents);

// Reads an instance lighting image's text description (the words of
// description_words.h):
//
//   metamodel GUID            the metamodel it lights
//   instance                  one placed instance's entries, until "end"
//     entry STATE PART        the blind data of part PART of state STATE
//                             (writers/partial_instance_data_writer.h), until "end"
//       buffer R G B A COUNT [R G B A COUNT]...
//                             the next buffer index's baked colours: runs of
//                             COUNT vertices of one colour (0 to 255 each),
//                             stored three bytes a vertex (RGBA6)
//       none                  the next buffer index has no buffer
//     end
//   end
//
// False with "line N: message" for the first fault.
bool ParseInstanceLightingDescription(std::string_view text, InstanceLightingContents* out, std::string* error);
// Colours packed as the material dispatch reads baked colours: 6 bits each of
// red, green, blue and alpha, big-endian, three bytes a colour.
void AppendRgba6(std::vector<std::uint8_t>& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

}  // namespace quillmoor::writers

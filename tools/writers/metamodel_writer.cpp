/*
 * Turns metamodel and instance lighting contents into big-endian binary images, and parses the
 * text descriptions that fill those contents. WriteMetaModel has LayMetaModel fix the offsets of
 * the record tables, then fills the records in place while strings, floats and user data are
 * appended behind them through Out. References in an image are byte offsets from its start, with 0
 * for none. Both parsers go line by line and track the open block, which an end line closes. The
 * metamodel parser stores references as indices, so a name must be given before it is used.
 */
#include "writers/metamodel_writer.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel.h"
#include "writers/description_words.h"
#include "writers/partial_instance_data_writer.h"

namespace quillmoor::writers {

namespace {

namespace MM = TULM::Framework;
// Record sizes and value types: the reader's own layout.
constexpr std::uint32_t kHeader = sizeof(MM::MM_MetaModel), kAsset = sizeof(MM::MM_Asset),
                        kState = sizeof(MM::MM_State), kVariable = sizeof(MM::MM_Variable),
                        kAttribute = sizeof(MM::MM_Attribute), kPredicate = sizeof(MM::MM_Predicate),
                        kObject = sizeof(MM::MM_Object);
// Types whose value cell holds an offset into the image; other types keep their value in the cell
// itself.
constexpr std::uint32_t kString = MM::MM_VALUE_TYPE_STRING, kAssetType = MM::MM_VALUE_TYPE_ASSET,
                        kMatrix = MM::MM_VALUE_TYPE_MATRIX, kVector = MM::MM_VALUE_TYPE_VECTOR;

std::uint32_t Hash(const std::string& s) { return TULM::Common::HashString_SDBM(s.c_str()); }

// The id of a name: 0x and hex digits give the id itself (names known only
// by their hashes), any other name its hash.
std::uint32_t NameId(const std::string& s) {
  // end stays null without the 0x prefix, which sends plain names to the hash. "0x1F" gives the id
  // 31, while "0x1G" stops at the G and is hashed as text; an id of 0 is hashed too.
  char* end = nullptr;
  const unsigned long id = s.size() > 2 && s.compare(0, 2, "0x") == 0 ? std::strtoul(s.c_str() + 2, &end, 16) : 0;
  return end != nullptr && *end == '\0' && id != 0 && id <= 0xFFFFFFFFul ? static_cast<std::uint32_t>(id) : Hash(s);
}

// An image under construction. U32, U16 and Guid overwrite bytes that must already exist; Append
// and its wrappers grow the end and return the offset of what they added. Callers keep offsets,
// not pointers, since growth may move the buffer.
struct Out {
  std::vector<std::uint8_t> bytes;
  void U32(std::uint32_t at, std::uint32_t v) { KZ::Endian::big_put(&bytes[at], v, 4); }
  void U16(std::uint32_t at, std::uint32_t v) { KZ::Endian::big_put(&bytes[at], v, 2); }
  // Pads with zeros to a multiple of align before copying: at 13 bytes with align 4 the data
  // starts at 16. The source must not lie inside bytes, which the insertion may reallocate.
  std::uint32_t Append(const void* p, std::size_t n, std::uint32_t align) {
    while (bytes.size() % align != 0) bytes.push_back(0);
    const auto at = static_cast<std::uint32_t>(bytes.size());
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return at;
  }
  // An empty string becomes offset 0 rather than a lone terminator; the header lies at 0, so no
  // stored text can have that offset. Strings are packed without gaps, and equal strings are
  // stored again each time.
  std::uint32_t String(const std::string& s) { return s.empty() ? 0 : Append(s.c_str(), s.size() + 1, 1); }
  // Goes through the bit pattern of each float, so the bytes come out the same whatever the byte
  // order of the host.
  std::uint32_t Floats(const std::vector<float>& f) {
    std::vector<std::uint8_t> b(f.size() * 4);
    for (std::size_t i = 0; i < f.size(); ++i) KZ::Endian::big_put(&b[i * 4], std::bit_cast<std::uint32_t>(f[i]), 4);
    return Append(b.data(), b.size(), 4);
  }
  void Guid(std::uint32_t at, const TULM::Common::guid128_t& g) {
    for (int i = 0; i < 4; ++i) U32(at + 4 * i, g.m_data[i]);
  }
};

// States and parts share one attribute table, so this must count the same objects that
// WriteMetaModel passes to writeObject.
std::size_t CountAttributes(const MetaModelContents& c) {
  std::size_t n = 0;
  for (const auto& s : c.states) n += s.object.attributes.size();
  for (const auto& p : c.parts) n += p.attributes.size();
  return n;
}

std::size_t CountPredicates(const MetaModelContents& c) {
  std::size_t n = 0;
  for (const auto& s : c.states) n += s.predicates.size();
  return n;
}

// One word for each attribute, each part listed by a state and each predicate: the sum of the
// lists that WriteMetaModel takes from nextList. A lower count would let the lists run into the
// data behind them.
std::size_t CountListWords(const MetaModelContents& c) {
  std::size_t n = CountAttributes(c);
  for (const auto& s : c.states) n += s.parts.size() + s.predicates.size();
  return n;
}

}  // namespace

// The 1 sits in the top byte, so in the big-endian cell the first byte is 1 and the other three
// are 0.
MetaModelValue MetaModelValue::Bool(bool b) { return {1, b ? 0x01000000u : 0u, {}, -1, {}}; }
MetaModelValue MetaModelValue::UInt(std::uint32_t u) { return {2, u, {}, -1, {}}; }
// Kept as its bit pattern, so that writeValue can store it like an integer: 1.0f is the word
// 0x3F800000.
MetaModelValue MetaModelValue::Float(float f) { return {4, std::bit_cast<std::uint32_t>(f), {}, -1, {}}; }
MetaModelValue MetaModelValue::String(const std::string& s) { return {kString, 0, s, -1, {}}; }
MetaModelValue MetaModelValue::Asset(int index) { return {kAssetType, 0, {}, index, {}}; }
// Sixteen floats don't fit a cell, so they stay in the float list until writeValue appends them to
// the data and stores their offset.
MetaModelValue MetaModelValue::Matrix(const std::array<float, 16>& m) {
  return {kMatrix, 0, {}, -1, std::vector<float>(m.begin(), m.end())};
}
MetaModelValue MetaModelValue::Vector(float x, float y, float z) { return {kVector, 0, {}, -1, {x, y, z}}; }
// Red takes the highest byte: 255, 128, 0, 255 gives 0xFF8000FF.
MetaModelValue MetaModelValue::Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {64, (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a, {}, -1, {}};
}

// Places the tables one after another behind the header, each starting where the one before ends.
// With 2 assets and 1 state, the states start at kHeader + 2 * kAsset and the variables one kState
// later. An empty table gets the same offset as the one after it.
MetaModelLayout LayMetaModel(const MetaModelContents& c) {
  MetaModelLayout l;
  std::uint32_t at = kHeader;
  l.assets = at, at += kAsset * static_cast<std::uint32_t>(c.assets.size());
  l.states = at, at += kState * static_cast<std::uint32_t>(c.states.size());
  l.variables = at, at += kVariable * static_cast<std::uint32_t>(c.variables.size());
  l.attributes = at, at += kAttribute * static_cast<std::uint32_t>(CountAttributes(c));
  l.predicates = at, at += kPredicate * static_cast<std::uint32_t>(CountPredicates(c));
  l.parts = at, at += kObject * static_cast<std::uint32_t>(c.parts.size());
  l.lists = at, at += 4 * static_cast<std::uint32_t>(CountListWords(c));
  l.data = at;
  return l;
}

std::vector<std::uint8_t> WriteMetaModel(const MetaModelContents& c) {
  MetaModelLayout l = LayMetaModel(c);
  Out o;
  // Reserves all tables as zeros, so that appended data starts at l.data and a field that is never
  // set reads as 0.
  o.bytes.assign(l.data, 0);
  // Cursors into the tables that several objects share. They move forward as records are written,
  // states first and then parts, so the attributes of states come before those of parts.
  std::uint32_t nextAttr = l.attributes, nextPred = l.predicates, nextList = l.lists;

  // Fills the 4-byte cell of a value. Strings and floats are appended before U32 looks up the
  // cell, so the buffer may move in between.
  auto writeValue = [&](std::uint32_t cellAt, const MetaModelValue& v) {
    switch (v.type) {
      case kString: o.U32(cellAt, o.String(v.text)); break;
      // An index becomes the offset of the asset's record: 2 gives l.assets + 2 * kAsset, and a
      // negative index gives 0.
      case kAssetType: o.U32(cellAt, v.asset < 0 ? 0 : l.assets + kAsset * static_cast<std::uint32_t>(v.asset)); break;
      case kMatrix:
      case kVector: o.U32(cellAt, o.Floats(v.floats)); break;
      default: o.U32(cellAt, v.word); break;
    }
  };
  // Writes the 20-byte head that parts and states have in common, then the attributes. It takes
  // list words and attribute records from the cursors, so an object must be written exactly once
  // to match the counts.
  auto writeObject = [&](std::uint32_t at, const MetaModelObjectDesc& obj) {
    o.U32(at, obj.classId != 0 ? obj.classId : Hash(obj.className));
    o.U32(at + 4, o.String(obj.className));
    o.U32(at + 8, o.String(obj.name));
    const auto n = static_cast<std::uint32_t>(obj.attributes.size());
    o.U32(at + 12, n == 0 ? 0 : nextList);
    // The start of the list is kept because the cursor moves on at once, past the n words this
    // object takes.
    const std::uint32_t list = nextList;
    nextList += 4 * n;
    o.U16(at + 16, n);
    o.U16(at + 18, obj.objectType);
    for (std::uint32_t i = 0; i < n; ++i) {
      const MetaModelAttributeDesc& a = obj.attributes[i];
      const std::uint32_t ra = nextAttr;
      nextAttr += kAttribute;
      o.U32(list + 4 * i, ra);
      writeValue(ra, a.value);
      o.U32(ra + 4, o.String(a.name));
      o.U32(ra + 8, o.String(a.scope));
      o.U32(ra + 12, a.index);
      // An id given outright wins over the hash, which lets an attribute carry an id whose name is
      // not known.
      o.U32(ra + 16, a.id != 0 ? a.id : Hash(a.name));
      o.U32(ra + 20, a.value.type);
    }
  };

  o.U32(0, c.magic);
  o.U32(4, c.version);
  o.Guid(16, c.guid);
  o.U32(32, Hash(c.name));
  o.U32(36, Hash(c.path));
  o.U32(40, Hash(c.sourcePath));
  // The field of an empty table is 0, since its laid-out offset would point at whatever comes
  // next.
  auto arr = [&](std::uint32_t field, std::uint32_t at, std::size_t n) { o.U32(field, n == 0 ? 0 : at); };
  arr(44, l.assets, c.assets.size());
  arr(48, l.states, c.states.size());
  arr(52, l.variables, c.variables.size());
  arr(56, l.attributes, CountAttributes(c));
  arr(60, l.predicates, CountPredicates(c));
  arr(64, l.parts, c.parts.size());
  o.U16(76, static_cast<std::uint32_t>(c.assets.size()));
  o.U16(78, static_cast<std::uint32_t>(c.states.size()));
  o.U16(80, static_cast<std::uint32_t>(c.variables.size()));
  o.U16(82, static_cast<std::uint32_t>(CountAttributes(c)));
  o.U16(84, static_cast<std::uint32_t>(CountPredicates(c)));
  o.U16(86, static_cast<std::uint32_t>(c.parts.size()));

  for (std::size_t i = 0; i < c.assets.size(); ++i) {
    const std::uint32_t at = l.assets + kAsset * static_cast<std::uint32_t>(i);
    o.U32(at, Hash(c.assets[i].name));
    o.U32(at + 4, Hash(c.assets[i].path));
    o.U32(at + 8, c.assets[i].typeId);
    o.Guid(at + 12, c.assets[i].guid);
  }
  for (std::size_t i = 0; i < c.states.size(); ++i) {
    const MetaModelStateDesc& s = c.states[i];
    const std::uint32_t at = l.states + kState * static_cast<std::uint32_t>(i);
    writeObject(at, s.object);
    const auto np = static_cast<std::uint32_t>(s.parts.size());
    // The fields of a state go on after the object head: list offsets at 20 and 24, counts at 28
    // and 30. This list starts behind the attribute list that writeObject has just taken.
    o.U32(at + 20, np == 0 ? 0 : nextList);
    // The parts themselves are written further down, but the layout has already fixed their
    // offsets.
    for (std::uint32_t j = 0; j < np; ++j) o.U32(nextList + 4 * j, l.parts + kObject * static_cast<std::uint32_t>(s.parts[j]));
    nextList += 4 * np;
    const auto nq = static_cast<std::uint32_t>(s.predicates.size());
    o.U32(at + 24, nq == 0 ? 0 : nextList);
    for (std::uint32_t j = 0; j < nq; ++j) {
      const MetaModelPredicateDesc& q = s.predicates[j];
      const std::uint32_t rq = nextPred;
      nextPred += kPredicate;
      o.U32(nextList + 4 * j, rq);
      // Just the word of the value is stored, which is enough for bool, u32 and float, the types
      // the parser allows for a variable.
      o.U32(rq, q.value.word);
      o.U32(rq + 4, q.variable < 0 ? 0 : l.variables + kVariable * static_cast<std::uint32_t>(q.variable));
      o.U16(rq + 8, static_cast<std::uint16_t>(q.op));
    }
    nextList += 4 * nq;
    o.U16(at + 28, np);
    o.U16(at + 30, nq);
  }
  for (std::size_t i = 0; i < c.variables.size(); ++i) {
    const std::uint32_t at = l.variables + kVariable * static_cast<std::uint32_t>(i);
    o.U32(at, o.String(c.variables[i].name));
    // A variable named by 0x and hex digits gets that id, while the text as given is still stored
    // as its name.
    o.U32(at + 4, NameId(c.variables[i].name));
    o.U16(at + 8, c.variables[i].valueType);
  }
  for (std::size_t i = 0; i < c.parts.size(); ++i) writeObject(l.parts + kObject * static_cast<std::uint32_t>(i), c.parts[i]);
  // Tested before the user data is appended, so this field stays 0 when there are no strings or
  // floats, even if user data follows.
  if (o.bytes.size() > l.data) o.U32(68, l.data);
  if (!c.userData.empty()) o.U32(72, o.Append(c.userData.data(), c.userData.size(), 4));
  while (o.bytes.size() % 4 != 0) o.bytes.push_back(0);
  // The size can be written only now, with everything appended and the end padded to a multiple of
  // 4.
  o.U32(8, static_cast<std::uint32_t>(o.bytes.size()));
  return o.bytes;
}

// Lays out a 36-byte header, 8 bytes for each instance, 8 for each entry, and then the data of the
// entries. With 2 instances holding 3 entries in all, the instances start at 36, the entries at 52
// and the data at 76.
std::vector<std::uint8_t> WriteInstanceLighting(const InstanceLightingContents& c) {
  Out o;
  std::size_t nEntries = 0;
  for (const auto& inst : c.instances) nEntries += inst.size();
  const std::uint32_t infos = 36, entries = infos + 8 * static_cast<std::uint32_t>(c.instances.size());
  o.bytes.assign(entries + 8 * nEntries, 0);
  o.U32(0, c.magic);
  o.U32(4, c.version);
  o.Guid(8, c.metaModelGuid);
  o.U32(24, c.instances.empty() ? 0 : infos);
  o.U32(28, nEntries == 0 ? 0 : entries);
  o.U16(32, static_cast<std::uint32_t>(c.instances.size()));
  o.U16(34, static_cast<std::uint32_t>(nEntries));
  // Runs through the one entry table that all instances share, so the entries of an instance lie
  // together from the offset stored for it.
  std::uint32_t next = entries;
  for (std::size_t i = 0; i < c.instances.size(); ++i) {
    const std::uint32_t at = infos + 8 * static_cast<std::uint32_t>(i);
    o.U32(at, static_cast<std::uint32_t>(c.instances[i].size()));
    o.U32(at + 4, c.instances[i].empty() ? 0 : next);
    for (const LightingEntryDesc& e : c.instances[i]) {
      o.U16(next, e.stateIndex);
      o.U16(next + 2, e.partIndex);
      // An entry without data keeps the 0 of the initial fill. Appending leaves next valid, as it
      // is an offset into the table and not a pointer.
      if (!e.data.empty()) o.U32(next + 4, o.Append(e.data.data(), e.data.size(), 4));
      next += 8;
    }
  }
  while (o.bytes.size() % 4 != 0) o.bytes.push_back(0);
  return o.bytes;
}

// Resets out and fills it as lines are read, so after a false return it may hold a part of the
// description.
bool ParseMetaModelDescription(std::string_view text, MetaModelContents* out, std::string* error) {
  *out = MetaModelContents{};
  using Tokens = std::vector<DescriptionToken>;
  auto fail = [](std::string* m, const std::string& message) {
    *m = message;
    return false;
  };
  enum class Block { kNone, kPart, kState } block = Block::kNone;
  // Points into out->parts or out->states, where growth would invalidate it. Both grow only
  // outside a block, and end clears the pointer before the next one can open.
  MetaModelObjectDesc* object = nullptr;  // the part or state being read
  // Returns the index of the name, or -1 when no line so far has given it; a later line doesn't
  // count.
  auto findAsset = [&](const std::string& name) {
    for (std::size_t i = 0; i < out->assets.size(); ++i)
      if (out->assets[i].name == name) return static_cast<int>(i);
    return -1;
  };
  auto findVariable = [&](const std::string& name) {
    for (std::size_t i = 0; i < out->variables.size(); ++i)
      if (out->variables[i].name == name) return static_cast<int>(i);
    return -1;
  };
  auto findPart = [&](const std::string& name) {
    for (std::size_t i = 0; i < out->parts.size(); ++i)
      if (out->parts[i].name == name) return static_cast<int>(i);
    return -1;
  };
  // A value of a type from the words from `first` on, all of them used.
  auto value = [&](const std::string& type, const Tokens& t, std::size_t first, MetaModelValue* v, std::string* m) {
    // The callers check the number of words first, so t.size() is at least first and the
    // subtraction can't wrap.
    const std::size_t n = t.size() - first;
    // Wants exactly count words, so a short line and one with extra words are both refused before
    // a number is read.
    auto numbers = [&](std::size_t count, float* f) {
      if (n != count) return false;
      for (std::size_t i = 0; i < count; ++i)
        if (!ParseDescriptionFloat(t[first + i].text, &f[i])) return false;
      return true;
    };
    if (type == "bool") {
      if (n != 1 || (t[first].text != "true" && t[first].text != "false"))
        return fail(m, "a bool is true or false");
      *v = MetaModelValue::Bool(t[first].text == "true");
    } else if (type == "u32") {
      std::uint32_t u = 0;
      if (n != 1 || !ParseDescriptionU32(t[first].text, &u)) return fail(m, "a u32 is one number 0 to 0xFFFFFFFF");
      *v = MetaModelValue::UInt(u);
    } else if (type == "float") {
      float f = 0;
      if (!numbers(1, &f)) return fail(m, "a float is one number");
      *v = MetaModelValue::Float(f);
    } else if (type == "string") {
      // The quotes are required, so a bare word or number is not taken for text.
      if (n != 1 || !t[first].quoted) return fail(m, "a string is one \"text\"");
      *v = MetaModelValue::String(t[first].text);
    } else if (type == "asset") {
      const int asset = n == 1 ? findAsset(t[first].text) : -1;
      if (asset < 0) return fail(m, "an asset value names an asset given before");
      *v = MetaModelValue::Asset(asset);
    } else if (type == "matrix") {
      std::array<float, 16> f{};
      if (!numbers(16, f.data())) return fail(m, "a matrix is 16 numbers");
      *v = MetaModelValue::Matrix(f);
    } else if (type == "vector") {
      float f[3];
      if (!numbers(3, f)) return fail(m, "a vector is 3 numbers");
      *v = MetaModelValue::Vector(f[0], f[1], f[2]);
    } else if (type == "rgba") {
      std::uint32_t c[4];
      // The count is tested before the token is read, so a line with too few words fails on the
      // first pass instead of reading past its end.
      for (std::size_t i = 0; i < 4; ++i)
        if (n != 4 || !ParseDescriptionU32(t[first + i].text, &c[i]) || c[i] > 255)
          return fail(m, "an rgba is 4 numbers 0 to 255");
      *v = MetaModelValue::Rgba(static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3]));
    } else {
      return fail(m, "unknown value type '" + type + "' (bool, u32, float, string, asset, matrix, vector, rgba)");
    }
    return true;
  };
  auto statement = [&](const Tokens& t, std::string* m) -> bool {
    const std::string& k = t[0].text;
    if (block == Block::kNone) {
      if (k == "guid") {
        if (t.size() != 2 || !ParseDescriptionGuid(t[1].text, &out->guid)) return fail(m, "usage: guid GUID");
      } else if (k == "name" || k == "path" || k == "source") {
        if (t.size() != 2) return fail(m, "usage: " + k + " \"TEXT\"");
        (k == "name" ? out->name : k == "path" ? out->path : out->sourcePath) = t[1].text;
      } else if (k == "asset") {
        MetaModelAssetDesc asset;
        if (t.size() != 4 || t[1].text.empty() || t[2].text.empty() || !ParseDescriptionGuid(t[3].text, &asset.guid))
          return fail(m, "usage: asset \"NAME\" \"TYPE\" GUID");
        // Values refer to assets by name and findAsset stops at the first match, so a second one
        // of the same name could never be reached.
        if (findAsset(t[1].text) >= 0) return fail(m, "asset \"" + t[1].text + "\" is given twice");
        asset.name = t[1].text;
        // A type given as 0x and hex digits is the type id itself (the occluder marker has no name).
        const std::string& type = t[2].text;
        // "0x20" gives the type id 32; a type without the prefix, or with other characters after
        // the digits, is hashed. Unlike in NameId, an id of 0 is kept.
        char* end = nullptr;
        const unsigned long number = type.size() > 2 && type.compare(0, 2, "0x") == 0
                                         ? std::strtoul(type.c_str() + 2, &end, 16)
                                         : 0;
        asset.typeId = end != nullptr && *end == '\0' && number <= 0xFFFFFFFFul
                           ? static_cast<std::uint32_t>(number)
                           : TULM::Common::HashString_SDBM(type.c_str());
        out->assets.push_back(asset);
      } else if (k == "variable") {
        // The numbers are the types that MetaModelValue::Bool, UInt and Float set; a when line
        // later picks its value type by them.
        static constexpr std::pair<const char*, std::uint16_t> kTypes[] = {{"bool", 1}, {"u32", 2}, {"float", 4}};
        MetaModelVariableDesc variable;
        bool typed = false;
        for (const auto& [name, type] : kTypes)
          if (t.size() == 3 && t[2].text == name) variable.valueType = type, typed = true;
        if (!typed || t[1].text.empty()) return fail(m, "usage: variable \"NAME\" bool|u32|float");
        if (findVariable(t[1].text) >= 0) return fail(m, "variable \"" + t[1].text + "\" is given twice");
        variable.name = t[1].text;
        out->variables.push_back(variable);
      } else if (k == "part") {
        if (t.size() != 3 || t[1].text.empty() || t[2].text.empty()) return fail(m, "usage: part \"CLASS\" \"NAME\"");
        if (findPart(t[2].text) >= 0) return fail(m, "part \"" + t[2].text + "\" is given twice");
        out->parts.emplace_back(t[1].text, t[2].text);
        object = &out->parts.back();
        block = Block::kPart;
      } else if (k == "state") {
        // The class may be left out, and className then keeps its default; a class given as an
        // empty string is refused.
        if (t.size() != 2 && (t.size() != 3 || t[2].text.empty())) return fail(m, "usage: state \"NAME\" [\"CLASS\"]");
        out->states.emplace_back();
        out->states.back().object.name = t[1].text;
        if (t.size() == 3) out->states.back().object.className = t[2].text;
        object = &out->states.back().object;
        block = Block::kState;
      } else {
        return fail(m, "unknown keyword '" + k + "' (expected guid, name, path, source, asset, variable, part or state)");
      }
      return true;
    }
    if (k == "end") {
      if (t.size() != 1) return fail(m, "usage: end");
      // WriteMetaModel stores this count in 16 bits, so a larger one is refused here.
      if (object->attributes.size() > 0xFFFF) return fail(m, "an object holds at most 65535 attributes");
      block = Block::kNone;
      object = nullptr;
      return true;
    }
    if (block == Block::kState && k == "part") {
      // Inside a state, part refers to a part read earlier instead of opening a block. Its index
      // is stored, and WriteMetaModel turns that into an offset.
      const int part = t.size() == 2 ? findPart(t[1].text) : -1;
      if (part < 0) return fail(m, "usage: part \"NAME\" (a part given before)");
      out->states.back().parts.push_back(part);
      return true;
    }
    if (block == Block::kState && k == "when") {
      // The position in this list is the stored operator code: ge is 2 and ne is 5.
      static constexpr const char* kOps[] = {"gt", "lt", "ge", "le", "eq", "ne"};
      MetaModelPredicateDesc predicate;
      // With fewer than 4 words both fields stay -1, so the check below gives the usage message
      // without touching missing words.
      predicate.variable = t.size() >= 4 ? findVariable(t[1].text) : -1;
      predicate.op = -1;
      for (std::int16_t i = 0; t.size() >= 4 && i < 6; ++i)
        if (t[2].text == kOps[i]) predicate.op = i;
      if (predicate.variable < 0 || predicate.op < 0)
        return fail(m, "usage: when \"VARIABLE\" gt|lt|ge|le|eq|ne VALUE (a variable given before)");
      // The type of the variable decides how the last word is read: 1 is stored as 0x3F800000 for
      // a float variable and as 1 for a u32.
      const std::uint16_t type = out->variables[static_cast<std::size_t>(predicate.variable)].valueType;
      if (!value(type == 1 ? "bool" : type == 2 ? "u32" : "float", t, 3, &predicate.value, m)) return false;
      out->states.back().predicates.push_back(predicate);
      return true;
    }
    // What remains is an attribute line, with its type as the keyword. In a part block, when and
    // part lines also come here and are refused, at the latest by value as unknown types.
    if (t.size() < 3 || !t[1].quoted)
      return fail(m, "usage: bool|u32|float|string|asset|matrix|vector|rgba \"NAME\" VALUE...");
    MetaModelValue v;
    if (!value(k, t, 2, &v, m)) return false;
    // A name given as 0x and hex digits is the attribute id itself (ids
    // whose names are not known, such as the collision part's layer).
    const std::string& name = t[1].text;
    char* end = nullptr;
    const unsigned long id =
        name.size() > 2 && name.compare(0, 2, "0x") == 0 ? std::strtoul(name.c_str() + 2, &end, 16) : 0;
    // An id of 0 can't be given this way, since WriteMetaModel takes 0 to mean that the name is to
    // be hashed. The name text is kept in both cases.
    if (end != nullptr && *end == '\0' && id != 0 && id <= 0xFFFFFFFFul)
      object->attributes.emplace_back(name, v, std::string{}, static_cast<std::uint32_t>(id));
    else
      object->attributes.emplace_back(name, v);
    return true;
  };
  int line = 0;
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  if (block != Block::kNone) {
    *error = "line " + std::to_string(line) + ": a " + (block == Block::kPart ? "part" : "state") + " has no end";
    return false;
  }
  // The header holds these counts in 16 bits each.
  if (out->assets.size() > 0xFFFF || out->states.size() > 0xFFFF || out->variables.size() > 0xFFFF ||
      out->parts.size() > 0xFFFF) {
    *error = "a metamodel holds at most 65535 assets, states, variables and parts each";
    return false;
  }
  return true;
}

// Appends a colour as 3 bytes, 6 bits a channel with red highest, dropping the low 2 bits of each.
// For 255, 0, 128, 255 the channels become 63, 0, 32 and 63, and the bytes FC 08 3F.
void AppendRgba6(std::vector<std::uint8_t>& out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  const std::uint32_t v = std::uint32_t{r} >> 2 << 18 | std::uint32_t{g} >> 2 << 12 | std::uint32_t{b} >> 2 << 6 |
                          std::uint32_t{a} >> 2;
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Reads instance blocks that hold entry blocks, which in turn hold buffer and none lines. The
// block variable goes one level in at instance and at entry, and end takes it one level back.
bool ParseInstanceLightingDescription(std::string_view text, InstanceLightingContents* out, std::string* error) {
  *out = InstanceLightingContents{};
  enum class Block { kNone, kInstance, kEntry } block = Block::kNone;
  PartialInstanceBuffers buffers;
  bool named = false;
  auto fail = [](std::string* m, const std::string& message) {
    *m = message;
    return false;
  };
  auto u32 = [](const DescriptionToken& t, std::uint32_t max, std::uint32_t* v) {
    return ParseDescriptionU32(t.text, v) && *v <= max;
  };
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* m) {
    const std::string& k = t[0].text;
    if (block == Block::kNone) {
      if (k == "metamodel") {
        if (t.size() != 2 || !ParseDescriptionGuid(t[1].text, &out->metaModelGuid)) return fail(m, "usage: metamodel GUID");
        named = true;
        return true;
      }
      if (k == "instance") {
        if (t.size() != 1) return fail(m, "usage: instance");
        out->instances.emplace_back();
        block = Block::kInstance;
        return true;
      }
      return fail(m, "unknown keyword '" + k + "' (expected metamodel or instance)");
    }
    if (k == "end") {
      if (t.size() != 1) return fail(m, "usage: end");
      if (block == Block::kEntry) {
        // The entry was added when its block opened, so it is the last one of the last instance.
        // Its data is built here, once all its buffers are known.
        out->instances.back().back().data = WritePartialInstanceData(buffers);
        block = Block::kInstance;
      } else {
        block = Block::kNone;
      }
      return true;
    }
    if (block == Block::kInstance) {
      std::uint32_t state = 0, part = 0;
      if (k != "entry" || t.size() != 3 || !u32(t[1], 0xFFFF, &state) || !u32(t[2], 0xFFFF, &part))
        return fail(m, "usage: entry STATE PART (0 to 65535 each)");
      LightingEntryDesc entry;
      entry.stateIndex = static_cast<std::uint16_t>(state);
      entry.partIndex = static_cast<std::uint16_t>(part);
      out->instances.back().push_back(entry);
      // Without this the buffers of the entry before would be written into this one as well.
      buffers.clear();
      block = Block::kEntry;
      return true;
    }
    if (k == "none") {
      if (t.size() != 1) return fail(m, "usage: none");
      // Holds a place for a buffer that is not given, so that those after it keep their positions.
      buffers.emplace_back(std::nullopt);
      return true;
    }
    // The keyword is followed by groups of five: 6 words are one run, 11 are two, and 8 are
    // refused because 7 is not a multiple of 5.
    if (k != "buffer" || t.size() < 6 || (t.size() - 1) % 5 != 0)
      return fail(m, "usage: buffer R G B A COUNT [R G B A COUNT]...");
    std::vector<std::uint8_t> colours;
    for (std::size_t i = 1; i < t.size(); i += 5) {
      std::uint32_t c[4], count = 0;
      for (int j = 0; j < 4; ++j)
        if (!u32(t[i + j], 255, &c[j])) return fail(m, "a colour's parts are 0 to 255");
      if (!u32(t[i + 4], 0xFFFF, &count) || count == 0) return fail(m, "a run holds 1 to 65535 vertices");
      // Runs are expanded to 3 bytes a vertex: 255 0 0 255 4 appends 12 bytes.
      for (std::uint32_t v = 0; v < count; ++v)
        AppendRgba6(colours, static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                    static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[3]));
    }
    buffers.emplace_back(std::move(colours));
    return true;
  };
  int line = 0;
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  if (block != Block::kNone) {
    *error = "line " + std::to_string(line) + ": an " + (block == Block::kEntry ? "entry" : "instance") + " has no end";
    return false;
  }
  // The metamodel line may stand anywhere outside the blocks, so that it is missing can be told
  // only at the end.
  if (!named) {
    *error = "no metamodel line";
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers

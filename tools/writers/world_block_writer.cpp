/*
 * Sets and prints the fields of big-endian effect parameter blocks by name, driven by one field
 * table per kind. Macros expand the format's field lists into rows of name, offset, kind and
 * count, and a BlockKind row ties such a table to its type code, key, version, size and starting
 * values. ApplyWorldStatement turns a key into a code, fills an empty buffer with defaults and
 * passes on to SetWorldField, which finds the row and stores each value through SetOne.
 * DescribeWorldBlock walks the same rows in the other direction. The tables are the only shared
 * state and stay constant once built.
 */
#include "world_block_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description_words.h"
#include "effects/core/vfx_name.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/tracer.h"
#include "effects/types/world_format.h"

namespace quillmoor::writers {
namespace {

namespace WF = TULM::Fulgor::WorldFormat;
using TULM::Fulgor::VFXSequenceFormat::TypeCode;

// QM_W_FIELD pastes the k in front of the kind named in a field list, so the names there and here
// must match. A new kind needs its own cases in KindBytes, SetOne and DescribeWorldBlock: left to
// their defaults it would count as 4 bytes wide and be handled as text.
enum Kind { kU8, kS8, kU16, kS16, kU32, kS32, kF32, kName, kRef, kText12, kText14, kText32 };
// One member of a stored block: `count` elements side by side, each KindBytes(kind) wide. A kF32
// field of count 3 at offset 8 has its elements at 8, 12 and 16.
struct Field {
  const char* name;
  std::size_t offset;
  Kind kind;
  int count;
};

// S is looked up where the macro expands, inside the namespace of each table. The field's name in
// a description is the member's own spelling, so renaming a struct member also changes the words
// descriptions must use.
#define QM_W_FIELD(kind, member, n) {#member, offsetof(S, member), k##kind, n},
// The namespace lets each block have its own S and kFields. FIELDS takes a macro as its argument
// and applies it to each member in its list.
#define QM_W_TABLE(Block, FIELDS)                \
  namespace Block##Table {                       \
  using S = WF::Block::Stored;                   \
  const Field kFields[] = {FIELDS(QM_W_FIELD)}; \
  }
// A table is only reached through a row in Kinds() below, so a new block type needs both.
QM_W_TABLE(Beam, QM_VFX_BEAM_FIELDS)
QM_W_TABLE(Trail, QM_VFX_TRAIL_FIELDS)
QM_W_TABLE(Lightning, QM_VFX_LIGHTNING_FIELDS)
QM_W_TABLE(LightBeam, QM_VFX_LIGHTBEAM_FIELDS)
QM_W_TABLE(EFE, QM_VFX_EFE_FIELDS)
QM_W_TABLE(Impact, QM_VFX_IMPACT_FIELDS)
QM_W_TABLE(Shape, QM_VFX_SHAPE_FIELDS)
QM_W_TABLE(Sound, QM_VFX_SOUND_FIELDS)
QM_W_TABLE(VFE, QM_VFX_VFE_FIELDS)
QM_W_TABLE(Distortion, QM_VFX_DISTORTION_FIELDS)
QM_W_TABLE(Function, QM_VFX_FUNCTION_FIELDS)
QM_W_TABLE(Motion, QM_VFX_MOTION_FIELDS)
QM_W_TABLE(Template, QM_VFX_TEMPLATE_FIELDS)
QM_W_TABLE(AISound, QM_VFX_AISOUND_FIELDS)
QM_W_TABLE(Tracer, QM_VFX_TRACER_FIELDS)
#undef QM_W_TABLE
#undef QM_W_FIELD

struct BlockKind {
  std::uint32_t code;
  const char* key;
  std::uint32_t version;
  // Length of a freshly made block and the least a caller's buffer may hold.
  std::size_t size;
  const Field* fields;
  std::size_t count;
  // Fields that do not start at 0 (name, value).
  std::vector<std::pair<const char*, const char*>> defaults;
};

// The defaults are a braced list full of commas, which the preprocessor would take as separate
// arguments; __VA_ARGS__ puts them back together.
#define QM_W_KIND(Block, key, ...)                                                                            \
  BlockKind {                                                                                                 \
    TypeCode(WF::Block::kCode), key, WF::Block::kVersion, WF::Block::kSize, Block##Table::kFields,            \
        std::size(Block##Table::kFields), __VA_ARGS__                                                         \
  }
// Writes the number of kinds to *n on each call, so a loop first asks for row 0 to learn its
// bound. An index past the end gives row 0, not null, which makes that bound the caller's duty.
const BlockKind& Kinds(std::size_t i, std::size_t* n) {
  // Built at the first call and kept until the program ends, so references and pointers to rows
  // stay valid.
  static const BlockKind kinds[] = {
      QM_W_KIND(Trail, "trl", {{"trailRes", "16"}, {"length", "4"}, {"fadeHeadEnd", "0.1"}, {"fadeTailStart", "0.5"},
                               {"headRadius", "0.2"}, {"tailRadius", "0.05"}, {"R", "1"}, {"G", "1"}, {"B", "1"},
                               {"A", "1"}, {"nbFramesU", "1"}, {"oonbFramesU", "1"}, {"densityV", "1"},
                               {"blendType", "1"}, {"alignAxis", "3"}}),
      QM_W_KIND(Beam, "bem", {{"Radius0", "0.2"}, {"Radius1", "0.2"}, {"R", "1"}, {"G", "1"}, {"B", "1"}, {"A", "1"},
                              {"Offset1", "0 1 0"}, {"textureDensity", "1"}, {"flags", "0x21"}, {"blendtype", "0"}}),
      QM_W_KIND(Lightning, "ltg", {{"Strength", "1"}, {"nbFramesU", "1"}, {"Red", "0.7"}, {"Green", "0.8"},
                                   {"Blue", "1"}, {"boltWidth", "0.1"}, {"brightness", "1"},
                                   {"maxSegmentsPerBolt", "8"}, {"timeBetweenBolts", "0.5"},
                                   {"timeBetweenSubFlashes", "0.05"}, {"subFadeRate", "0.1"}, {"fadeRate", "0.4"},
                                   {"maxStrayDistanceScale", "0.05"}}),
      QM_W_KIND(LightBeam, "lbm", {{"TextureSizeV", "1"}, {"NearDist", "0.5"}, {"FarDist", "20"},
                                   {"RangePeakRatio", "0.5"}, {"Red", "1"}, {"Green", "0.9"}, {"Blue", "0.7"},
                                   {"endAlpha", "0.2"}, {"sideAlpha", "1"}, {"NumNodes", "8"}, {"MaxLength", "4"},
                                   {"MaxAlpha", "0.5"}}),
      QM_W_KIND(EFE, "efe", {{"BeginIntensity", "1"}, {"MidpointIntensity", "0.5"}, {"MidpointDistance", "2"},
                             {"EffectRange", "4"}, {"EffectSpeed", "8"}, {"Damage", "10"}, {"Force", "5"}}),
      QM_W_KIND(Impact, "imp", {{"framesU", "1"}, {"framesV", "1"}, {"lifetime", "10"}, {"size", "1"}, {"R", "1"},
                                {"G", "1"}, {"B", "1"}, {"AlphaIn", "1"}, {"Alpha0", "1"}, {"AlphaMax", "1"},
                                {"ooframesU", "1"}, {"ooframesV", "1"}, {"blendType", "1"}}),
      QM_W_KIND(Shape, "shp", {{"scale", "1"}, {"scaleY", "1"}, {"scaleZ", "1"}}),
      QM_W_KIND(Sound, "snd", {{"flags", "0x80000000"}, {"volume", "1"}}),
      QM_W_KIND(VFE, "vfe", {{"SpreadRange", "1"}}),
      QM_W_KIND(Distortion, "dst", {{"nbFramesU", "1"}, {"nbFramesV", "1"}, {"oonbFramesU", "1"}, {"oonbFramesV", "1"},
                                    {"SizeInitial", "1"}, {"SizeMax", "1"}, {"AmpIn", "1"}, {"Amp0", "1"},
                                    {"AmpMax", "1"}}),
      QM_W_KIND(Function, "fnc", {{"Flags", "1"}, {"Type", "1"}, {"TimeRange", "1"}, {"fMax", "1"}}),
      QM_W_KIND(Motion, "mot", {{"BoundingBoxX", "1"}, {"BoundingBoxY", "1"}, {"BoundingBoxZ", "1"}, {"TimeX", "1"},
                                {"TimeY", "1"}, {"TimeZ", "1"}}),
      QM_W_KIND(Template, "tmp", {{"lifetime", "1"}}),
      QM_W_KIND(AISound, "ais", {}),
      QM_W_KIND(Tracer, "tra", {{"speed", "100"}, {"color", "1 1 1 1"}, {"alphaStart", "1"}, {"alphaMax", "1"},
                                {"radiusStart", "0.02"}, {"radiusEnd", "0.02"}}),
  };
  *n = std::size(kinds);
  return kinds[i < *n ? i : 0];
}
#undef QM_W_KIND

// Null means the code belongs to no kind listed above; the functions below test for it before they
// use the row.
const BlockKind* KindOf(std::uint32_t code) {
  std::size_t n = 0;
  Kinds(0, &n);
  for (std::size_t i = 0; i < n; ++i)
    if (Kinds(i, &n).code == code) return &Kinds(i, &n);
  return nullptr;
}

// Both the width of one element and the step between elements, so it has to agree with the bytes
// SetOne writes for the kind. The default covers kU32, kS32 and kF32.
std::size_t KindBytes(Kind k) {
  switch (k) {
    case kU8:
    case kS8: return 1;
    case kU16:
    case kS16: return 2;
    case kName:
    case kRef: return 16;
    case kText12: return 12;
    case kText14: return 14;
    case kText32: return 32;
    default: return 4;
  }
}

// Highest byte first: 0x1234 in 2 bytes is stored as 12 34. Nothing tests the range here;
// SetWorldField has already compared the block with its kind's size.
void PutBE(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}
// The result is not sign-extended, so signed kinds are cast to their own width by the caller.
std::uint32_t GetBE(const std::uint8_t* p, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Base 0 lets strtoll take decimal, 0x and octal text, so "010" is 8. *out is left alone on
// failure.
bool ParseSigned(const std::string& text, long long lo, long long hi, long long* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // *end must be the terminator, which refuses text with a tail such as "12x".
  if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Parses one value and stores it at byte `at`. A value is tested before anything is written, so a
// refusal leaves this element as it was. The returns use the comma operator: the message is
// assigned first, then false is the result.
bool SetOne(const Field& f, std::vector<std::uint8_t>& block, std::size_t at, const std::string& value,
            const std::string& field, std::string* error) {
  long long s = 0;
  std::uint32_t u = 0;
  float x = 0.0f;
  switch (f.kind) {
    case kU8:
      if (!ParseDescriptionU32(value, &u) || u > 0xFF) return *error = "\"" + field + "\" is 0 to 255", false;
      PutBE(block, at, u, 1);
      return true;
    case kS8:
      if (!ParseSigned(value, -128, 127, &s)) return *error = "\"" + field + "\" is -128 to 127", false;
      // The mask keeps the two's complement byte: -1 is stored as FF.
      PutBE(block, at, static_cast<std::uint32_t>(s) & 0xFFu, 1);
      return true;
    case kU16:
      if (!ParseDescriptionU32(value, &u) || u > 0xFFFF) return *error = "\"" + field + "\" is 0 to 65535", false;
      PutBE(block, at, u, 2);
      return true;
    case kS16:
      if (!ParseSigned(value, -32768, 32767, &s)) return *error = "\"" + field + "\" is -32768 to 32767", false;
      PutBE(block, at, static_cast<std::uint32_t>(s) & 0xFFFFu, 2);
      return true;
    case kU32:
      if (!ParseDescriptionU32(value, &u)) return *error = "\"" + field + "\" takes a number", false;
      PutBE(block, at, u, 4);
      return true;
    case kS32:
      if (!ParseSigned(value, -2147483648LL, 2147483647LL, &s)) return *error = "\"" + field + "\" takes a number", false;
      PutBE(block, at, static_cast<std::uint32_t>(s), 4);
      return true;
    case kF32:
      if (!ParseDescriptionFloat(value, &x)) return *error = "\"" + field + "\" takes a number", false;
      // Copies the float's bits unchanged, so 1.0 is stored as 3F 80 00 00.
      std::memcpy(&u, &x, 4);
      PutBE(block, at, u, 4);
      return true;
    case kRef:
      // A number is a constant, stored as its text after a space.
      if (ParseDescriptionFloat(value, &x)) {
        // Of the 16 bytes one goes to the leading space, which leaves 15 for the text.
        if (value.size() > 15) return *error = "\"" + field + "\" holds a constant of at most 15 characters", false;
        std::memset(&block[at], 0, 16);
        // The space sets a constant apart from a packed name: "0.5" is stored as 20 30 2E 35 and
        // twelve zeros.
        block[at] = ' ';
        std::memcpy(&block[at + 1], value.data(), value.size());
        return true;
      }
      // Text that is not a number names a variable and is packed like any other name.
      [[fallthrough]];
    case kName: {
      TULM::Fulgor::VFXName_ name;
      if (value != "-") name.Pack(value.c_str());
      std::memcpy(&block[at], name.m_bytes, 16);
      return true;
    }
    default: {
      const std::size_t n = KindBytes(f.kind);
      // Cleared first, so a shorter text leaves nothing of a longer one before it. A text that
      // fills the field has no terminator: 14 characters in a 12-byte field keep the first 12, and
      // a reader must stop at the width.
      std::memset(&block[at], 0, n);
      if (value != "-") std::memcpy(&block[at], value.data(), value.size() < n ? value.size() : n);
      return true;
    }
  }
}

// Splits at spaces, and runs of them give no empty words. "0 1 0" becomes three words, the form
// SetWorldField takes from a description line.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

// The key must match exactly. 0 stands for an unknown key.
std::uint32_t WorldBlockCode(const std::string& key) {
  std::size_t n = 0;
  Kinds(0, &n);
  for (std::size_t i = 0; i < n; ++i)
    if (key == Kinds(i, &n).key) return Kinds(i, &n).code;
  return 0;
}

std::uint32_t WorldBlockVersion(std::uint32_t typeCode) {
  const BlockKind* k = KindOf(typeCode);
  return k != nullptr ? k->version : 0;
}

std::vector<std::uint8_t> DefaultWorldBlock(std::uint32_t typeCode) {
  const BlockKind* k = KindOf(typeCode);
  if (k == nullptr) return {};
  std::vector<std::uint8_t> b(k->size, 0);
  std::string error;
  // Defaults take the same way in as described values. Each must name a field of the kind's table
  // and give as many words as its count, since the message is not passed on. Fields without a
  // default stay 0.
  for (const auto& [name, value] : k->defaults) SetWorldField(typeCode, b, name, Words(value), &error);
  return b;
}

// Finds the field by its exact name and needs precisely as many values as its count. The block may
// be longer than its kind's size but not shorter.
bool SetWorldField(std::uint32_t typeCode, std::vector<std::uint8_t>& block, const std::string& field,
                   const std::vector<std::string>& values, std::string* error) {
  const BlockKind* k = KindOf(typeCode);
  if (k == nullptr || block.size() < k->size) return *error = "not a world effect block", false;
  for (std::size_t i = 0; i < k->count; ++i) {
    const Field& f = k->fields[i];
    if (field != f.name) continue;
    if (values.size() != static_cast<std::size_t>(f.count))
      return *error = "\"" + field + "\" takes " + std::to_string(f.count) + " value(s)", false;
    // Elements are stored as they are parsed, so when the third value is refused the first two are
    // already in the block.
    for (int n = 0; n < f.count; ++n)
      if (!SetOne(f, block, f.offset + static_cast<std::size_t>(n) * KindBytes(f.kind), values[n], field, error))
        return false;
    return true;
  }
  return *error = "no field \"" + field + "\" in a " + k->key + " block", false;
}

// For "trl length 6" with empty params, the key gives the trail's code, the default block is made
// with length 4, and the setter then replaces it with 6. A later "trl" line finds params filled
// and keeps the earlier settings. One buffer must stay with one kind, because SetWorldField
// compares only the size, not what the block was made for.
bool ApplyWorldStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                         std::string* error) {
  const std::uint32_t code = words.empty() ? 0 : WorldBlockCode(words[0]);
  if (code == 0 || words.size() < 3) return *error = "a block line is KIND FIELD VALUE...", false;
  if (params.empty()) params = DefaultWorldBlock(code);
  return SetWorldField(code, params, words[1], std::vector<std::string>(words.begin() + 2, words.end()), error);
}

// Prints fields in table order, reading each element at the offset SetOne writes it to.
std::string DescribeWorldBlock(std::uint32_t typeCode, const std::uint8_t* bytes, std::size_t size) {
  const BlockKind* k = KindOf(typeCode);
  if (k == nullptr || bytes == nullptr || size < k->size) return {};
  std::string out;
  char line[160];
  for (std::size_t i = 0; i < k->count; ++i) {
    const Field& f = k->fields[i];
    out += "  ";
    out += f.name;
    for (int n = 0; n < f.count; ++n) {
      const std::uint8_t* p = bytes + f.offset + static_cast<std::size_t>(n) * KindBytes(f.kind);
      switch (f.kind) {
        case kU8: std::snprintf(line, sizeof line, " %u", unsigned{*p}); break;
        // The cast brings the sign back: a stored FF prints as -1.
        case kS8: std::snprintf(line, sizeof line, " %d", int{static_cast<std::int8_t>(*p)}); break;
        case kU16: std::snprintf(line, sizeof line, " 0x%04X", GetBE(p, 2)); break;
        case kS16: std::snprintf(line, sizeof line, " %d", int{static_cast<std::int16_t>(GetBE(p, 2))}); break;
        case kU32: std::snprintf(line, sizeof line, " 0x%08X", GetBE(p, 4)); break;
        case kS32: std::snprintf(line, sizeof line, " %d", static_cast<int>(GetBE(p, 4))); break;
        case kF32: {
          const std::uint32_t v = GetBE(p, 4);
          float x;
          std::memcpy(&x, &v, 4);
          // %g keeps six significant digits, so 1.2345678 prints as 1.23457 and the text may not
          // give back the exact bits.
          std::snprintf(line, sizeof line, " %g", static_cast<double>(x));
          break;
        }
        case kName:
        case kRef: {
          TULM::Fulgor::VFXName_ name;
          std::memcpy(name.m_bytes, p, 16);
          char text[24];
          name.Unpack(text);
          std::snprintf(line, sizeof line, name.IsNull() ? " -" : " \"%s\"", text);
          break;
        }
        default: {
          // Room for the longest text, 32 bytes, and a terminator; the zero fill ends the string
          // even when the field has none.
          char text[33] = {};
          const std::size_t len = KindBytes(f.kind);
          std::size_t m = 0;
          while (m < len && p[m] != 0) {
            // Bytes outside printable ASCII show as '?', so a line break in the data cannot split
            // the output line.
            text[m] = p[m] >= 0x20 && p[m] < 0x7F ? static_cast<char>(p[m]) : '?';
            ++m;
          }
          std::snprintf(line, sizeof line, m == 0 ? " -" : " \"%s\"", text);
          break;
        }
      }
      out += line;
    }
    out += '\n';
  }
  return out;
}

}  // namespace quillmoor::writers

/*
 * Turns named text fields into the big-endian bytes of four kinds of effect block, and such blocks
 * back into text. One table per kind maps a field name to its offset, storage form and value
 * count, and both directions walk the same tables. A statement goes from its key to a type code,
 * to a default block if there is none yet, and then to the one field it sets. The setters report
 * failure by returning false with a message in *error, so that pointer must be valid.
 */
#include "light_block_writer.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "description_words.h"
#include "effects/core/vfx_name.h"
#include "effects/core/vfx_sequence_format.h"
#include "effects/types/light_format.h"

namespace quillmoor::writers {
namespace {

namespace LF = TULM::Fulgor::LightFormat;
using TULM::Fulgor::VFXSequenceFormat::TypeCode;

// How a field is stored: one byte, a four-byte big-endian word, a four-byte float, or a 16-byte
// packed name.
enum Kind { kU8, kU32, kF32, kName };
struct Field {
  const char* name;
  std::size_t offset;
  Kind kind;
  // Number of consecutive four-byte values. It is above 1 only for the two kF32 "offset" fields;
  // the kU8 and kName code writes at the field's start whatever the index, so those kinds need a
  // count of 1.
  int count;
};

// The member's own spelling becomes the text keyword, so renaming a struct member in the format
// header also changes what descriptions must say. Matching is case-sensitive.
#define QM_FIELD(record, member, kind, count) {#member, offsetof(LF::record, member), kind, count}
const Field kScreenFields[] = {
    QM_FIELD(Screen, textureName, kName, 1),     QM_FIELD(Screen, type, kU8, 1),
    QM_FIELD(Screen, location, kU8, 1),          QM_FIELD(Screen, cameraburn, kU8, 1),
    QM_FIELD(Screen, blendtype, kU8, 1),         QM_FIELD(Screen, flags, kU32, 1),
    QM_FIELD(Screen, lifetime, kF32, 1),         QM_FIELD(Screen, R, kF32, 1),
    QM_FIELD(Screen, G, kF32, 1),                QM_FIELD(Screen, B, kF32, 1),
    QM_FIELD(Screen, AlphaIn, kF32, 1),          QM_FIELD(Screen, AlphaInRate, kF32, 1),
    QM_FIELD(Screen, Alpha0, kF32, 1),           QM_FIELD(Screen, AlphaDelta, kF32, 1),
    QM_FIELD(Screen, AlphaMin, kF32, 1),         QM_FIELD(Screen, AlphaMax, kF32, 1),
    QM_FIELD(Screen, DR, kF32, 1),               QM_FIELD(Screen, DG, kF32, 1),
    QM_FIELD(Screen, DB, kF32, 1),               QM_FIELD(Screen, GlowWidth, kF32, 1),
    QM_FIELD(Screen, Variable_Alpha, kName, 1),  QM_FIELD(Screen, Variable_FocalDist, kName, 1),
    QM_FIELD(Screen, Variable_GlowWidth, kName, 1), QM_FIELD(Screen, Variable_OffsetX, kName, 1),
    QM_FIELD(Screen, Variable_OffsetY, kName, 1),
};
const Field kCoronaFields[] = {
    QM_FIELD(Corona, textureName, kName, 1), QM_FIELD(Corona, camoffset, kF32, 1),
    QM_FIELD(Corona, flags, kU32, 1),        QM_FIELD(Corona, lifetime, kF32, 1),
    QM_FIELD(Corona, radius, kF32, 1),       QM_FIELD(Corona, r, kF32, 1),
    QM_FIELD(Corona, g, kF32, 1),            QM_FIELD(Corona, b, kF32, 1),
    QM_FIELD(Corona, a, kF32, 1),            QM_FIELD(Corona, offset, kF32, 3),
    QM_FIELD(Corona, rotation, kF32, 1),     QM_FIELD(Corona, fadeAngle, kF32, 1),
    QM_FIELD(Corona, fadeRate, kF32, 1),     QM_FIELD(Corona, useme1, kF32, 1),
    QM_FIELD(Corona, useme2, kF32, 1),       QM_FIELD(Corona, Variable_Alpha, kName, 1),
};
const Field kFlareFields[] = {
    QM_FIELD(Flare, textureName, kName, 1), QM_FIELD(Flare, type, kU8, 1),
    QM_FIELD(Flare, resolution, kU8, 1),    QM_FIELD(Flare, useme2, kU8, 1),
    QM_FIELD(Flare, useme3, kU8, 1),        QM_FIELD(Flare, flags, kU32, 1),
    QM_FIELD(Flare, lifetime, kF32, 1),     QM_FIELD(Flare, radius0, kF32, 1),
    QM_FIELD(Flare, radius1, kF32, 1),      QM_FIELD(Flare, flareRGBA0, kU32, 1),
    QM_FIELD(Flare, flareRGBA1, kU32, 1),   QM_FIELD(Flare, flareOffset, kF32, 1),
    QM_FIELD(Flare, scaleFactor, kF32, 1),  QM_FIELD(Flare, angleOffset, kF32, 1),
    QM_FIELD(Flare, angleScale, kF32, 1),
};
// The order of entries here is the order in which DescribeLightBlock prints them; lookups go by
// name and don't depend on it.
const Field kLightFields[] = {
    QM_FIELD(Light, flags, kU32, 1),          QM_FIELD(Light, lifetime, kF32, 1),
    QM_FIELD(Light, radius, kF32, 1),         QM_FIELD(Light, offset, kF32, 3),
    QM_FIELD(Light, IntensityIn, kF32, 1),    QM_FIELD(Light, IntensityInRate, kF32, 1),
    QM_FIELD(Light, Intensity0, kF32, 1),     QM_FIELD(Light, IntensityDelta, kF32, 1),
    QM_FIELD(Light, IntensityMax, kF32, 1),   QM_FIELD(Light, red, kF32, 1),
    QM_FIELD(Light, green, kF32, 1),          QM_FIELD(Light, blue, kF32, 1),
    QM_FIELD(Light, Variable_Intensity, kName, 1), QM_FIELD(Light, falloff, kF32, 1),
};
#undef QM_FIELD

// Ties a type code and its statement key to the block's size and field table. The size must cover
// every offset in the table, since blocks are checked against it once and then indexed freely.
struct Kind_ {
  std::uint32_t code;
  const char* key;
  std::size_t size;
  const Field* fields;
  std::size_t count;
};
const Kind_ kKinds[] = {
    {TypeCode(".scr"), "scr", LF::kScreenSize, kScreenFields, std::size(kScreenFields)},
    {TypeCode(".flc"), "flc", LF::kCoronaSize, kCoronaFields, std::size(kCoronaFields)},
    {TypeCode(".flr"), "flr", LF::kFlareSize, kFlareFields, std::size(kFlareFields)},
    {TypeCode(".lit"), "lit", LF::kLightSize, kLightFields, std::size(kLightFields)},
};

// Returns null for an unknown code, which each caller turns into an empty result or an error.
const Kind_* KindOf(std::uint32_t code) {
  for (const Kind_& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

// Writes the highest byte first whatever the host's byte order: 0xFFFFFF00 is stored as FF FF FF
// 00. The vector must already reach at + 4.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// The bits are copied with memcpy because reading a float through an integer pointer would be
// undefined behaviour.
void PutFloat(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(b, at, v);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
float GetFloat(const std::uint8_t* p) {
  const std::uint32_t v = Get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Sets a float field by name (defaults; the names are the table's).
void SetFloat(const Kind_& k, std::vector<std::uint8_t>& b, const char* name, float v) {
  // A name the kind lacks changes nothing, which lets DefaultLightBlock offer one list of names to
  // all the kinds.
  for (std::size_t i = 0; i < k.count; ++i)
    if (std::strcmp(k.fields[i].name, name) == 0) PutFloat(b, k.fields[i].offset, v);
}

}  // namespace

std::uint32_t LightBlockCode(const std::string& key) {
  for (const Kind_& k : kKinds)
    if (key == k.key) return k.code;
  return 0;
}

// Starts from zeros and raises selected fields, so anything not named here, such as lifetime and
// the flags, stays 0.
std::vector<std::uint8_t> DefaultLightBlock(std::uint32_t typeCode) {
  const Kind_* k = KindOf(typeCode);
  if (k == nullptr) return {};
  std::vector<std::uint8_t> b(k->size, 0);
  // The names of all four kinds are mixed here and each block takes those it has: "R" belongs to
  // the screen, "r" to the corona and "red" to the light.
  for (const char* one : {"R", "G", "B", "AlphaIn", "Alpha0", "AlphaMax", "GlowWidth", "radius", "r", "g", "b", "a",
                          "radius0", "scaleFactor", "IntensityIn", "Intensity0", "IntensityMax", "red", "green",
                          "blue", "falloff"})
    SetFloat(*k, b, one, 1.0f);
  if (typeCode == TypeCode(".flr")) {
    SetFloat(*k, b, "radius1", 2.0f);
    b[offsetof(LF::Flare, resolution)] = 8;
    // Both colours are white in 0xRRGGBBAA order, the first with full alpha and the second with
    // alpha 0.
    Put32(b, offsetof(LF::Flare, flareRGBA0), 0xFFFFFFFFu);
    Put32(b, offsetof(LF::Flare, flareRGBA1), 0xFFFFFF00u);
  }
  // Must come after the shared list, which has just set this radius to 1; the corona's radius
  // keeps that 1.
  if (typeCode == TypeCode(".lit")) SetFloat(*k, b, "radius", 5.0f);
  return b;
}

bool SetLightField(std::uint32_t typeCode, std::vector<std::uint8_t>& block, const std::string& field,
                   const std::vector<std::string>& values, std::string* error) {
  const Kind_* k = KindOf(typeCode);
  // The comma expression stores the message and then yields false. The size check covers every
  // write below, so a block of another kind's smaller size is refused here.
  if (k == nullptr || block.size() < k->size) return *error = "not a light or screen block", false;
  for (std::size_t i = 0; i < k->count; ++i) {
    const Field& f = k->fields[i];
    if (field != f.name) continue;
    // The exact count is needed before the loop, which indexes values[n] without a further check.
    if (values.size() != static_cast<std::size_t>(f.count))
      return *error = "\"" + field + "\" takes " + std::to_string(f.count) + " value(s)", false;
    for (int n = 0; n < f.count; ++n) {
      // Values of a multi-value field lie four bytes apart, so the third number of "offset" goes
      // to f.offset + 8.
      const std::size_t at = f.offset + static_cast<std::size_t>(n) * 4;
      std::uint32_t u = 0;
      float x = 0.0f;
      switch (f.kind) {
        case kU8:
          // The range is checked on the 32-bit value, because the cast below would turn 256 into
          // 0.
          if (!ParseDescriptionU32(values[n], &u) || u > 255) return *error = "\"" + field + "\" is 0 to 255", false;
          block[f.offset] = static_cast<std::uint8_t>(u);
          break;
        case kU32:
          if (!ParseDescriptionU32(values[n], &u)) return *error = "\"" + field + "\" takes a number", false;
          Put32(block, at, u);
          break;
        case kF32:
          if (!ParseDescriptionFloat(values[n], &x)) return *error = "\"" + field + "\" takes a number", false;
          PutFloat(block, at, x);
          break;
        case kName: {
          TULM::Fulgor::VFXName_ name;
          // For "-" the packing is skipped and the default-constructed name is stored.
          if (values[n] != "-") name.Pack(values[n].c_str());
          std::memcpy(&block[f.offset], name.m_bytes, 16);
          break;
        }
      }
    }
    return true;
  }
  return *error = "no field \"" + field + "\" in a " + k->key + " block", false;
}

// For example, "lit radius 8" on empty params builds the default light and changes its radius from
// 5 to 8; a following "lit red 0.5" finds params filled and keeps that 8.
bool ApplyLightStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                         std::string* error) {
  // An empty statement gets code 0 and so shares the error of an unknown key, without words[0]
  // being read.
  const std::uint32_t code = words.empty() ? 0 : LightBlockCode(words[0]);
  if (code == 0 || words.size() < 3) return *error = "a block line is KIND FIELD VALUE...", false;
  if (params.empty()) params = DefaultLightBlock(code);
  return SetLightField(code, params, words[1], std::vector<std::string>(words.begin() + 2, words.end()), error);
}

std::string DescribeLightBlock(std::uint32_t typeCode, const std::uint8_t* bytes, std::size_t size) {
  const Kind_* k = KindOf(typeCode);
  // A longer buffer is accepted and its bytes past the kind's size are ignored.
  if (k == nullptr || bytes == nullptr || size < k->size) return {};
  std::string out;
  char line[128];
  for (std::size_t i = 0; i < k->count; ++i) {
    const Field& f = k->fields[i];
    const std::uint8_t* p = bytes + f.offset;
    std::snprintf(line, sizeof line, "  %s", f.name);
    out += line;
    // Each value is appended to the field's name on the same line, so a default light prints "
    // offset 0 0 0" and "  radius 5".
    for (int n = 0; n < f.count; ++n, p += 4) {
      switch (f.kind) {
        case kU8: std::snprintf(line, sizeof line, " %u", unsigned{*p}); break;
        case kU32: std::snprintf(line, sizeof line, " 0x%08X", Get32(p)); break;
        // %g keeps six significant digits, so a float read back from this text can differ slightly
        // from the stored one.
        case kF32: std::snprintf(line, sizeof line, " %g", static_cast<double>(GetFloat(p))); break;
        case kName: {
          TULM::Fulgor::VFXName_ name;
          std::memcpy(name.m_bytes, p, 16);
          char text[24];
          name.Unpack(text);
          // The null name prints as the same "-" that SetLightField takes; its format has no %s,
          // and the surplus argument is ignored.
          std::snprintf(line, sizeof line, name.IsNull() ? " -" : " \"%s\"", text);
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

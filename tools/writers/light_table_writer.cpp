/*
 * Lays out a light table as one byte vector, and parses the text description that produces one.
 * Parsing is a small state machine: "light" or "box" opens a record, the lines after it fill a
 * single working record, and "end" appends that to the matching list. Since plain lights and box
 * lights share the working record, the light lines are handled once for both. The file reader
 * wraps the parser and puts the path into its messages.
 */
#include "writers/light_table_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/core/graphics/light_table_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::LightTableFormat;
using TULM::Common::guid128_t;

constexpr float kDegreesToRadians = 0.017453292f;

void PutMatrix(F::Matrix& out, const std::array<std::array<float, 4>, 4>& m) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c];
  }
}

// Used both for plain records and for the light embedded at the start of a box record, so the two
// can't drift apart.
void PutLight(F::LightRecord& out, const LightRecordDesc& in) {
  for (int i = 0; i < 4; ++i) out.guid[i] = in.guid.m_data[i];
  PutMatrix(out.zwMatrix, in.matrix);
  out.zwLightType = in.type;
  out.zwLightFlags = in.flags;
  out.insideOutside = in.insideOutside;
  out.pad0 = 0;
  out.diffuseAmbient = in.diffuseAmbient;
  for (int i = 0; i < 4; ++i) out.color[i] = in.colour[i];
  out.intensity = in.intensity;
  out.radius = in.radius;
  out.fullBrightRadius = in.fullBrightRadius;
  out.coneAngle = in.coneAngle;
  out.fullBrightAngle = in.fullBrightAngle;
}

bool ParseGuidText(const std::string& text, guid128_t* out) {
  // 38 characters are 32 hex digits, four dashes and two braces. The length is tested on the whole
  // string, since the other check sees only a C string.
  if (text.size() != 38 || !TULM::Common::guidstr_t::IsGUID(text.c_str())) return false;
  *out = guid128_t(TULM::Common::guidstr_t(text.c_str()));
  return true;
}

bool ParseType(const std::string& text, std::uint8_t* out) {
  static constexpr const char* kNames[] = {"directional", "ambient", "point", "spot", "softspot"};
  // Names give 1 to 5 in list order, so "spot" and "4" mean the same. A number isn't held to that
  // range: anything from 0 to 255 passes through.
  for (std::uint8_t i = 0; i < 5; ++i) {
    if (text == kNames[i]) {
      *out = static_cast<std::uint8_t>(i + 1);
      return true;
    }
  }
  std::uint32_t v = 0;
  if (!ParseDescriptionU32(text, &v) || v > 0xFF) return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

// The frame of a light looking along `at`: right and up square to it.
void Aim(std::array<std::array<float, 4>, 4>& m, float x, float y, float z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  // Leaves the frame untouched, as a zero vector can't be normalised.
  if (len == 0.0f) return;
  const float at[3] = {x / len, y / len, z / len};
  // Up is the world's y unless the light looks along it.
  float up[3] = {0.0f, 1.0f, 0.0f};
  // Near the y axis the cross product below would shrink towards zero and its normalisation would
  // break down, so z serves as up instead. Direction (0, -1, 0) then gives right (1, 0, 0) and up
  // (0, 0, 1).
  if (std::fabs(at[1]) > 0.99f) {
    up[1] = 0.0f;
    up[2] = 1.0f;
  }
  // This is up cross at. For direction (0, 0, 2), at is (0, 0, 1) and right comes out as (1, 0,
  // 0), which leaves the default frame unchanged.
  float right[3] = {up[1] * at[2] - up[2] * at[1], up[2] * at[0] - up[0] * at[2], up[0] * at[1] - up[1] * at[0]};
  const float rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  for (float& v : right) v /= rl;
  // At cross right needs no normalising, because both are unit length and square to each other.
  const float u[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                      at[0] * right[1] - at[1] * right[0]};
  // Row 3 isn't touched, so "position" and "direction" lines may come in either order.
  for (int i = 0; i < 3; ++i) {
    m[0][i] = right[i];
    m[1][i] = u[i];
    m[2][i] = at[i];
  }
}

}  // namespace

// Header, lights and box lights follow each other without gaps. With the 16, 112 and 208 byte
// sizes, two lights and one box light give offsets 16 and 240 and a total of 448 bytes.
std::vector<std::uint8_t> WriteLightTable(const LightTableDesc& desc, LightTableLayout* layout) {
  // An empty array gets offset 0 rather than the place where it would have started.
  const std::uint32_t lightsAt = desc.lights.empty() ? 0 : sizeof(F::Header);
  const std::uint32_t boxesAt =
      desc.boxLights.empty() ? 0
                             : static_cast<std::uint32_t>(sizeof(F::Header) + desc.lights.size() * sizeof(F::LightRecord));
  const std::size_t size =
      sizeof(F::Header) + desc.lights.size() * sizeof(F::LightRecord) + desc.boxLights.size() * sizeof(F::BoxLightRecord);
  std::vector<std::uint8_t> bytes(size, 0);
  F::Header header{};
  header.unused = 0;
  header.version = desc.version;
  header.lights = lightsAt;
  header.boxLights = boxesAt;
  // The counts are 16-bit, so each list may hold at most 65535 records; the parser enforces this,
  // and other callers must keep to it themselves.
  header.numLights = static_cast<std::uint16_t>(desc.lights.size());
  header.numBoxLights = static_cast<std::uint16_t>(desc.boxLights.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  for (std::size_t i = 0; i < desc.lights.size(); ++i) {
    // A fresh zeroed record each time means that bytes no assignment reaches are written as 0.
    F::LightRecord record{};
    PutLight(record, desc.lights[i]);
    std::memcpy(bytes.data() + lightsAt + i * sizeof record, &record, sizeof record);
  }
  for (std::size_t i = 0; i < desc.boxLights.size(); ++i) {
    const BoxLightRecordDesc& in = desc.boxLights[i];
    F::BoxLightRecord record{};
    PutLight(record.light, in.light);
    PutMatrix(record.invBoxTransform, in.invBoxTransform);
    for (int a = 0; a < 3; ++a) {
      record.minBoxFalloff[a] = in.minBoxFalloff[a];
      record.maxBoxFalloff[a] = in.maxBoxFalloff[a];
    }
    record.insideMarker = in.insideMarker;
    record.pad1 = 0;
    std::memcpy(bytes.data() + boxesAt + i * sizeof record, &record, sizeof record);
  }
  if (layout != nullptr) *layout = LightTableLayout{lightsAt, boxesAt};
  return bytes;
}

// Scales each axis by 1/size after moving the centre to the origin, so the box spans -0.5 to 0.5,
// the same range as the default falloff. With centre 10 and size 4, x = 12 gives 12 * 0.25 - 2.5 =
// 0.5, the box's face. Every size must be non-zero.
std::array<std::array<float, 4>, 4> BoxLightInverseTransform(const std::array<float, 3>& centre,
                                                             const std::array<float, 3>& size) {
  std::array<std::array<float, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (int a = 0; a < 3; ++a) {
    m[a][a] = 1.0f / size[a];
    m[3][a] = -centre[a] / size[a];
  }
  return m;
}

bool ParseLightTableDescription(std::string_view text, LightTableDesc* out, std::string* error) {
  *out = LightTableDesc{};
  auto fail = [](std::string* m, const std::string& message) {
    *m = message;
    return false;
  };
  // Says which kind of record is being filled, and with it which keywords are allowed; kNone is
  // the only state in which the text may end.
  enum class Open { kNone, kLight, kBox } open = Open::kNone;
  BoxLightRecordDesc current;
  // Expects the keyword plus exactly n numbers. v may be partly overwritten on failure, which is
  // harmless because callers pass scratch space and then give up the line.
  auto floats = [](const std::vector<DescriptionToken>& t, std::size_t n, float* v) {
    if (t.size() != n + 1) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[i + 1].text, &v[i])) return false;
    }
    return true;
  };
  // Handles one line. It reads t[0] at once, so it must be called with at least one token.
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* m) -> bool {
    const std::string& k = t[0].text;
    if (open == Open::kNone) {
      if (k == "version") {
        std::uint32_t v = 0;
        if (t.size() != 2 || !ParseDescriptionU32(t[1].text, &v) || v > 0xFFFF) return fail(m, "usage: version N");
        out->version = static_cast<std::uint16_t>(v);
        return true;
      }
      if (k == "light" || k == "box") {
        // Without this reset, a light would inherit whatever the one before it had set.
        current = BoxLightRecordDesc{};
        if (t.size() != 3) return fail(m, "usage: " + k + " TYPE {GUID}");
        if (!ParseType(t[1].text, &current.light.type)) return fail(m, "\"" + t[1].text + "\" is not a light type");
        if (!ParseGuidText(t[2].text, &current.light.guid)) return fail(m, "\"" + t[2].text + "\" is not an id");
        // The record opens only after both type and id have parsed.
        open = k == "light" ? Open::kLight : Open::kBox;
        return true;
      }
      return fail(m, "unknown keyword '" + k + "' (expected version, light or box)");
    }
    LightRecordDesc& l = current.light;
    // Six is the most numbers a line takes, for "box" and "falloff".
    float v[6];
    if (k == "end") {
      if (t.size() != 1) return fail(m, "usage: end");
      if (open == Open::kLight) {
        out->lights.push_back(l);
      } else {
        out->boxLights.push_back(current);
      }
      // Keeps the counts within the table header's 16-bit fields; the test follows the append, so
      // it is the 65536th record that fails.
      if (out->lights.size() > 0xFFFF || out->boxLights.size() > 0xFFFF) return fail(m, "more than 65535 records");
      open = Open::kNone;
      return true;
    }
    if (k == "position") {
      if (!floats(t, 3, v)) return fail(m, "usage: position X Y Z");
      for (int i = 0; i < 3; ++i) l.matrix[3][i] = v[i];
    } else if (k == "direction") {
      if (!floats(t, 3, v) || (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f))
        return fail(m, "usage: direction X Y Z (not all 0)");
      Aim(l.matrix, v[0], v[1], v[2]);
    } else if (k == "colour") {
      // Without a fourth value, alpha keeps its current setting, which is 255 unless an earlier
      // colour line changed it.
      if (t.size() != 4 && t.size() != 5) return fail(m, "usage: colour R G B [A]");
      for (std::size_t i = 1; i < t.size(); ++i) {
        std::uint32_t c = 0;
        if (!ParseDescriptionU32(t[i].text, &c) || c > 255) return fail(m, "a colour value is 0 to 255");
        l.colour[i - 1] = static_cast<std::uint8_t>(c);
      }
    } else if (k == "intensity" || k == "radius" || k == "fullbright" || k == "cone" || k == "fullbrightcone" ||
               k == "diffuseambient") {
      if (!floats(t, 1, v)) return fail(m, "usage: " + k + " NUMBER");
      if (k == "intensity") l.intensity = v[0];
      if (k == "radius") l.radius = v[0];
      if (k == "fullbright") l.fullBrightRadius = v[0];
      // Descriptions give degrees and records hold radians: 45 becomes about 0.785.
      if (k == "cone") l.coneAngle = v[0] * kDegreesToRadians;
      if (k == "fullbrightcone") l.fullBrightAngle = v[0] * kDegreesToRadians;
      if (k == "diffuseambient") l.diffuseAmbient = v[0];
    } else if (k == "flags" || k == "mask") {
      std::uint32_t n = 0;
      if (t.size() != 2 || !ParseDescriptionU32(t[1].text, &n) || n > 0xFF) return fail(m, "usage: " + k + " 0-255");
      (k == "flags" ? l.flags : l.insideOutside) = static_cast<std::uint8_t>(n);
    } else if (open == Open::kBox && k == "box") {
      // Zero sizes must be refused because the transform divides by them; writing the test as a
      // negated "above 0" refuses NaN too.
      if (!floats(t, 6, v) || !(v[3] > 0.0f && v[4] > 0.0f && v[5] > 0.0f))
        return fail(m, "usage: box CX CY CZ SX SY SZ (sizes above 0)");
      current.invBoxTransform = BoxLightInverseTransform({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
    } else if (open == Open::kBox && k == "falloff") {
      if (!floats(t, 6, v)) return fail(m, "usage: falloff MINX MINY MINZ MAXX MAXY MAXZ");
      current.minBoxFalloff = {v[0], v[1], v[2]};
      current.maxBoxFalloff = {v[3], v[4], v[5]};
    } else if (open == Open::kBox && k == "inside") {
      if (t.size() != 1) return fail(m, "usage: inside");
      current.insideMarker = 1;
    } else {
      // Box-only keywords inside a plain light also end up here.
      return fail(m, "unknown keyword '" + k + "' in a light");
    }
    return true;
  };
  int line = 0;
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // A record reaches its list only at "end", so an unclosed one would otherwise vanish silently.
  if (open != Open::kNone) {
    *error = "the last light has no 'end'";
    return false;
  }
  return true;
}

bool ReadLightTableDescriptionFile(const std::string& path, LightTableDesc* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseLightTableDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers

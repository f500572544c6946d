/*
 * Builds engine objects (textures, frames, materials, geometries, atomics, a clump) over a mesh
 * image whose vertex arrays, display lists and texels are used where they lie in memory. Loading
 * has two halves: Check walks the records through a Checker and gathers its findings in a Plan,
 * then LoadPlaced builds from the Plan without repeating those checks. Objects under construction
 * sit in a Built, whose Release undoes a load that fails midway. The image bytes have to outlive
 * the objects, and UnloadMeshImage takes things down in the order that needs.
 */
#include "framework/core/graphics/mesh_image_loader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/class_registration.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/hanim.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/core/anim_toolkit.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"

namespace TULM {
namespace {

using namespace MeshImage;

// The chip's attribute numbers and component types the loader checks against.
constexpr std::uint8_t kAttrPos = 9, kAttrNrm = 10, kAttrClr0 = 11, kAttrTex0 = 13;
// ReadGeometry accepts exactly this range of index types, 1 to 3, so the code after it can treat
// anything that is neither direct nor 8-bit as a 16-bit index.
constexpr std::uint8_t kIndexDirect = 1, kIndex8 = 2, kIndex16 = 3;

// Starts at 1 because LoadPlaced never hands out the id 0; a counter that has wrapped round to 0
// is stepped once more there.
std::atomic<std::uint32_t> g_NextClumpId{1};

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
// The word is first brought to host order as an integer and then copied bit for bit. A cast of the
// pointer would read the bytes in the host's order and break the aliasing rules.
float BeFloat(const std::uint8_t* p) {
  const std::uint32_t bits = Be32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Whether `count` big-endian floats are all finite.
bool Finite(const std::uint8_t* p, int count) {
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(BeFloat(p + 4 * k))) return false;
  return true;
}

// Formats see their two numbers as unsigned long long, so each conversion needs the ll length; an
// unused number is passed as 0 and ignored. Since the result is constantly false, checks can be
// chained as "test || Refuse(...)", as the shader checks do.
bool Refuse(std::string* message, const char* fmt, unsigned long long a = 0, unsigned long long b = 0) {
  if (message != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    *message = text;
  }
  return false;
}

// Bytes of one component of the chip's types u8, s8, u16, s16, f32; 0 for others.
std::uint32_t ComponentBytes(std::uint8_t type) {
  // An unknown type yields 0 instead of an error. The zero travels through ElementBytes, and
  // ReadGeometry refuses an element of 0 bytes, so one test there covers unknown types of
  // positions, normals, coordinates and colours.
  static constexpr std::uint32_t kBytes[] = {1, 1, 2, 2, 4};
  return type < 5 ? kBytes[type] : 0;
}
// Bytes of a colour of the chip's formats RGB565, RGB8, RGBX8, RGBA4, RGBA6, RGBA8.
std::uint32_t ColourBytes(std::uint8_t format) {
  static constexpr std::uint32_t kBytes[] = {2, 3, 4, 2, 3, 4};
  return format < 6 ? kBytes[format] : 0;
}

// One vertex array of a geometry. The element size is not stored in the image: it starts as 0 and
// is filled in by ReadGeometry once the attribute numbers have been checked, because it is derived
// from the number and the vertex format.
struct Attr {
  std::uint32_t offset, size;
  std::uint8_t number, stride, indexType, element;
};

// One mesh entry in host form. The list offset counts from the chip data's fields, not from the
// body, and the material stays a record index until BuildGeometry swaps it for an object.
struct Mesh {
  std::int64_t material;  // record index, -1 for none
  std::uint32_t indices, listOffset, listSize;
};

// A geometry record decoded once by ReadGeometry and read again by BuildGeometry. The members
// without initialisers hold values for geometry records alone; in a Plan the slots of other record
// kinds keep just the defaults, which is why the -1 of skin and morph can be scanned across the
// whole vector.
struct Geometry {
  std::int64_t skin = -1;   // record index
  std::int64_t morph = -1;  // record index
  bool chipSkinned = false;
  std::uint32_t flags, vertices, sets;
  float sphere[4];
  std::uint8_t format[8], uvTypes[8], uvFracs[8];
  std::uint32_t chipData;  // record index
  std::uint32_t bufferFlags, meshFlags, pluginFlags, priority;
  std::vector<Attr> attrs;
  std::vector<Mesh> meshes;
};

// Checks each record's fields against the layout and the records its
// pointers name; every listed word must be read as a pointer.
class Checker {
 public:
  // The layout is held by reference, so it has to outlive the Checker. Its records must be sorted
  // by offset and its pointer words strictly rising, because Pointer searches both by halves.
  Checker(const MeshImageLayout& layout, std::string* message) : l_(layout), message_(message) {}

  // Gives the address just past the record header, which is what the field offsets of the format
  // count from. It does no bounds check: callers compare FieldBytes or call Size before they read
  // through it.
  const std::uint8_t* Fields(std::uint32_t record) const {
    return l_.body + l_.records[record].offset + kRecordHeaderBytes;
  }
  // Cannot wrap below zero, because a record that got into the layout is at least as long as its
  // header.
  std::uint32_t FieldBytes(std::uint32_t record) const { return l_.records[record].size - kRecordHeaderBytes; }

  // The record index a pointer field names, -1 for null; false when the word
  // is unlisted but not 0, or names a record of another kind.
  bool Pointer(std::uint32_t record, std::uint32_t field, std::uint32_t kind, bool nullable, std::int64_t* out) {
    const std::uint32_t at = l_.records[record].offset + kRecordHeaderBytes + field;
    const std::uint32_t value = Be32(l_.body + at);
    const bool listed = std::binary_search(l_.pointerWords.begin(), l_.pointerWords.end(), at / 4);
    if (!listed) {
      if (value != 0 || !nullable)
        return Refuse(message_, "mesh image: the pointer field at body offset %llu is not in the patch table", at);
      *out = -1;
      return true;
    }
    // Check compares this count with the length of the patch table at the end. A listed word can
    // be counted once only, since no two calls address the same field, so equal totals mean that
    // no listed word was left unread.
    ++usedPointers_;
    auto it = std::lower_bound(l_.records.begin(), l_.records.end(), value,
                               [](const MeshImageRecord& r, std::uint32_t o) { return r.offset < o; });
    // The search stops at the first record at or after the value, so the offsets have to be equal
    // as well as the kinds. A pointer into the middle of a record stops at the following one and
    // is refused here.
    if (it == l_.records.end() || it->offset != value || it->kind != kind)
      return Refuse(message_, "mesh image: the pointer at body offset %llu names a record of another kind than %llu",
                    at, kind);
    *out = it - l_.records.begin();
    return true;
  }

  // The record holds exactly its layout's bytes; the writer grows a record
  // that chip data follow by up to 28 zero bytes to put the chip data on 32
  // bytes.
  bool Size(std::uint32_t record, std::uint64_t bytes) {
    const std::uint32_t have = FieldBytes(record);
    const bool beforeChip = record + 1 < l_.records.size() && FieldsOn32Bytes(l_.records[record + 1].kind);
    bool ok = have == bytes;
    if (!ok && beforeChip && have > bytes && have - bytes < kChipDataAlignment) {
      const std::uint8_t* f = Fields(record);
      ok = std::all_of(f + bytes, f + have, [](std::uint8_t b) { return b == 0; });
    }
    if (!ok)
      return Refuse(message_, "mesh image: record at %llu has %llu field bytes, not its layout's",
                    l_.records[record].offset, have);
    return true;
  }

  std::size_t usedPointers() const { return usedPointers_; }

 private:
  const MeshImageLayout& l_;
  std::string* message_;
  std::size_t usedPointers_ = 0;
};

// The sequence of attributes the driver declares for these flags and sets:
// position, normal, pre-lit colour, then one per coordinate set.
bool CheckAttrs(const Geometry& g, std::string* message) {
  std::vector<std::uint8_t> expected{kAttrPos};
  if ((g.flags & zpGEOMETRYNORMALS) != 0) expected.push_back(kAttrNrm);
  if ((g.flags & zpGEOMETRYPRELIT) != 0) expected.push_back(kAttrClr0);
  for (std::uint32_t s = 0; s < g.sets; ++s) expected.push_back(static_cast<std::uint8_t>(kAttrTex0 + s));
  if (g.attrs.size() != expected.size())
    return Refuse(message, "mesh image: a geometry has %llu vertex arrays where its flags ask %llu", g.attrs.size(),
                  expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    if (g.attrs[k].number != expected[k])
      return Refuse(message, "mesh image: vertex array %llu is of attribute %llu", k, g.attrs[k].number);
  return true;
}

// The bytes of one element of an attribute in this format.
std::uint32_t ElementBytes(const Geometry& g, std::uint8_t number) {
  if (number == kAttrPos) return 3 * ComponentBytes(g.format[0]);
  if (number == kAttrNrm) return 3 * ComponentBytes(g.format[2]);
  if (number == kAttrClr0) return ColourBytes(g.format[4]);
  return 2 * ComponentBytes(g.uvTypes[number - kAttrTex0]);
}

// Walks a display list: primitives of indexed or direct vertices and zero
// padding; every index names an element inside its array.
bool CheckDisplayList(const Geometry& g, const std::uint8_t* list, std::uint32_t size, std::string* message) {
  // The size of one vertex in the list, not in the arrays. A skinned matrix byte, a 16-bit
  // position index, an 8-bit normal index and a 16-bit coordinate index make 1 + 2 + 1 + 2 = 6
  // bytes; a direct attribute adds its whole element.
  std::uint32_t vertexBytes = g.chipSkinned ? 1 : 0;
  for (const Attr& a : g.attrs)
    vertexBytes += a.indexType == kIndex8 ? 1 : a.indexType == kIndex16 ? 2 : a.element;
  for (std::uint32_t at = 0; at < size;) {
    const std::uint8_t command = list[at];
    // Zero bytes are skipped one at a time wherever a command could start, so padding is accepted
    // between primitives as well as at the end of the list.
    if (command == 0) {
      ++at;
      continue;
    }
    if (command != zwGCNPRIMTRIANGLES && command != zwGCNPRIMTRISTRIP)
      return Refuse(message, "mesh image: display-list command 0x%02llX at byte %llu", command, at);
    if (size - at < 3) return Refuse(message, "mesh image: a primitive at byte %llu runs past its list", at);
    const std::uint32_t count = std::uint32_t{list[at + 1]} << 8 | list[at + 2];
    at += 3;
    // This single test covers the whole primitive: 100 vertices of 6 bytes need 600 bytes after
    // the 3-byte head. The vertex loop advances by exactly vertexBytes per round, so it reads
    // without further checks. The product is taken in 64 bits and the remaining length by
    // subtraction.
    if (std::uint64_t{count} * vertexBytes > size - at)
      return Refuse(message, "mesh image: a primitive of %llu vertices runs past its list", count);
    for (std::uint32_t v = 0; v < count; ++v) {
      // The matrix byte comes before the attributes and is consumed by the test itself, which is
      // why the message looks one byte back. A geometry that is not skinned by the chip has no
      // such byte and the test does not move the position.
      if (g.chipSkinned && list[at++] > kSkinMaxMatrixIndex)
        return Refuse(message, "mesh image: display-list matrix index %llu is past the bone palette", list[at - 1]);
      for (const Attr& a : g.attrs) {
        // The value of a direct attribute stands in the list, so there is no index to hold against
        // the array.
        if (a.indexType == kIndexDirect) {
          at += a.element;
          continue;
        }
        const std::uint32_t index = a.indexType == kIndex8 ? list[at] : std::uint32_t{list[at]} << 8 | list[at + 1];
        at += a.indexType == kIndex8 ? 1 : 2;
        // The last element needs only its own bytes, not a full stride. With stride 12, element 6
        // and an array of 126 bytes, index 10 ends at 120 + 6 = 126 and is accepted, while index
        // 11 would end at 138 and is refused.
        if (std::uint64_t{index} * a.stride + a.element > a.size)
          return Refuse(message, "mesh image: display-list index %llu is past vertex array of attribute %llu", index,
                        a.number);
      }
    }
  }
  return true;
}

// The steps depend on each other: the fixed part has to be present before the counts are read, the
// counts give the record size, the size makes the pointer fields readable, and the skin and the
// attributes have to be known before a display list can be walked. The message goes to the same
// string the Checker writes to.
bool ReadGeometry(Checker& c, std::uint32_t r, Geometry* g, std::string* message) {
  const std::uint32_t bytes = c.FieldBytes(r);
  if (bytes < kGeometryEntries) return c.Size(r, kGeometryEntries);
  const std::uint8_t* f = c.Fields(r);
  g->flags = Be32(f + kGeometryFlags);
  g->vertices = Be32(f + kGeometryVertices);
  g->sets = Be32(f + kGeometryTexCoordSets);
  for (int k = 0; k < 4; ++k) g->sphere[k] = BeFloat(f + kGeometrySphere + 4 * k);
  if (!Finite(f + kGeometrySphere, 4))
    return Refuse(message, "mesh image: geometry record %llu has a bounding sphere that is not finite", r);
  std::memcpy(g->format, f + kGeometryFormat, 8);
  std::memcpy(g->uvTypes, f + kGeometryTexCoordTypes, 8);
  std::memcpy(g->uvFracs, f + kGeometryTexCoordFracs, 8);
  g->bufferFlags = Be32(f + kGeometryBufferFlags);
  g->meshFlags = Be32(f + kGeometryMeshFlags);
  g->pluginFlags = Be32(f + kGeometryPluginFlags);
  g->priority = Be32(f + kGeometryPriority);
  const std::uint32_t attrs = Be32(f + kGeometryAttrCount), meshes = Be32(f + kGeometryMeshCount);
  // The limit of 8 sets keeps later indexing of uvTypes inside its array, and BuildGeometry shifts
  // the set count into bits 16 and up of the format word. Of the native flag bits, the
  // vertex-lighting one is let through and the others are refused, since the build adds its own
  // native flag.
  if ((g->flags & zpGEOMETRYNATIVEFLAGSMASK & ~kGeometryVertexLighting) != 0 || g->vertices >= 0x10000 || g->sets > 8)
    return Refuse(message, "mesh image: geometry at %llu has flags 0x%llX it cannot hold", r, g->flags);
  // The mesh count is limited to 16 bits because BuildGeometry stores it in a 16-bit field of the
  // mesh header; a larger count would be cut there without notice.
  if (attrs > kMaxAttrs || meshes > 0xFFFF)
    return Refuse(message, "mesh image: geometry record %llu counts %llu vertex arrays", r, attrs);
  // Two arrays and three meshes give 88 + 2 * 12 + 3 * 16 = 160 bytes. From here on the attribute
  // and mesh entries can be read without a length test.
  if (!c.Size(r, kGeometryEntries + std::uint64_t{attrs} * kAttrBytes + std::uint64_t{meshes} * kMeshBytes))
    return false;
  std::int64_t chip = -1;
  if (!c.Pointer(r, kGeometryChipData, kRecordChipData, false, &chip)) return false;
  if (!c.Pointer(r, kGeometrySkin, kRecordSkin, true, &g->skin)) return false;
  if (!c.Pointer(r, kGeometryMorph, kRecordMorph, true, &g->morph)) return false;
  // The skin is not decoded here; just its weight count is looked at, because it decides whether
  // vertices in the display lists carry a matrix byte. ReadSkin compares this early answer with
  // the skin that the driver's reader really produced.
  if (g->skin >= 0) {
    const std::uint32_t skinBytes = c.FieldBytes(static_cast<std::uint32_t>(g->skin));
    if (skinBytes <= kSkinWeightsAt)
      return Refuse(message, "mesh image: skin record %llu is shorter than its counts", g->skin);
    g->chipSkinned = c.Fields(static_cast<std::uint32_t>(g->skin))[kSkinWeightsAt] <= 1;
  }
  g->chipData = static_cast<std::uint32_t>(chip);
  const std::uint32_t chipBytes = c.FieldBytes(g->chipData);
  const std::uint8_t* e = f + kGeometryEntries;
  for (std::uint32_t k = 0; k < attrs; ++k, e += kAttrBytes) {
    Attr a{Be32(e + kAttrOffset), Be32(e + kAttrSize), e[kAttrNumber], e[kAttrStride], e[kAttrIndexType], 0};
    // The size is compared with what remains after the offset, and the offset is tested first, so
    // neither a sum nor a difference can wrap. An array of zero bytes at the very end of the chip
    // data passes.
    if (a.offset % kChipDataAlignment != 0 || a.offset > chipBytes || a.size > chipBytes - a.offset)
      return Refuse(message, "mesh image: vertex array %llu lies outside its chip data (offset %llu)", k, a.offset);
    if (a.indexType < kIndexDirect || a.indexType > kIndex16)
      return Refuse(message, "mesh image: vertex array %llu has index type %llu", k, a.indexType);
    g->attrs.push_back(a);
  }
  if (!CheckAttrs(*g, message)) return false;
  // Element sizes wait until CheckAttrs has accepted the numbers. The stride test also gives
  // BuildGeometry a divisor above zero, since a stride at least as large as a non-zero element
  // cannot be 0.
  for (std::size_t k = 0; k < g->attrs.size(); ++k) {
    Attr& a = g->attrs[k];
    a.element = static_cast<std::uint8_t>(ElementBytes(*g, a.number));
    if (a.element == 0 || a.stride < a.element)
      return Refuse(message, "mesh image: vertex array %llu has stride %llu, below its format's element", k, a.stride);
  }
  // The cursor e runs on from the attribute entries, so the mesh entries start where the
  // attributes ended. The pointer field is addressed by its distance from the start of the
  // record's fields, hence e - f.
  for (std::uint32_t m = 0; m < meshes; ++m, e += kMeshBytes) {
    Mesh mesh{-1, Be32(e + kMeshIndices), Be32(e + kMeshListOffset), Be32(e + kMeshListSize)};
    if (!c.Pointer(r, static_cast<std::uint32_t>(e - f) + kMeshMaterial, kRecordMaterial, true, &mesh.material))
      return false;
    if (mesh.listOffset % kChipDataAlignment != 0 || mesh.listSize % kChipDataAlignment != 0 ||
        mesh.listOffset > chipBytes || mesh.listSize > chipBytes - mesh.listOffset)
      return Refuse(message, "mesh image: mesh %llu's display list lies outside its chip data (offset %llu)", m,
                    mesh.listOffset);
    // Runs after the range test above and after the arrays have their element sizes; the walk
    // depends on both.
    if (!CheckDisplayList(*g, c.Fields(g->chipData) + mesh.listOffset, mesh.listSize, message)) return false;
    g->meshes.push_back(mesh);
  }
  return true;
}

// What the checks found, by record index.
struct Plan {
  std::int64_t rootFrame = -1;
  std::uint32_t clumpFlags = 0;
  std::int64_t tintTable = -1, swapTable = -1;
  std::vector<std::int64_t> frameParent;  // per record, frames only
  std::vector<std::uint32_t> atomics;     // record indices in clump order
  std::vector<Geometry> geometries;       // per record, geometries only
  std::vector<std::int64_t> shader;       // per record, materials only: the shader record or -1
  std::vector<std::array<std::int64_t, kMaterialUVSlots>> uvSlots;  // per record, materials only
  std::vector<std::uint32_t> dictionary;  // UV-animation records in dictionary order
  std::vector<std::uint32_t> textures;    // texture records
  std::int64_t hierarchy = -1;            // the hierarchy record
  std::int64_t hierarchyOwner = -1;       // its owner frame record
  std::vector<std::uint32_t> nodeFrames;  // its nodes' frame records
};

// A shader record's kind and fields: the version its kind writes, pass
// counts in range, floats finite. An unknown kind is allowed (no shader).
bool CheckShader(Checker& c, std::uint32_t r, std::string* message) {
  if (c.FieldBytes(r) < kShaderVersion) return c.Size(r, kShaderVersion);
  const std::uint8_t* f = c.Fields(r);
  const std::uint32_t kind = Be32(f + kShaderKind);
  if (Be32(f + kShaderReserved) != 0)
    return Refuse(message, "mesh image: shader record %llu does not start with a zero word", r);
  // Reads bytes 8 and 9 of the fields, while the test at the top of the function guarantees 8
  // bytes only. Each case therefore calls Size before this.
  auto version = [&](std::uint16_t want) {
    const std::uint32_t v = std::uint32_t{f[kShaderVersion]} << 8 | f[kShaderVersion + 1];
    return v == want || Refuse(message, "mesh image: shader record %llu has version %llu", r, v);
  };
  auto finite = [&](std::uint32_t at, int count) {
    return Finite(f + at, count) || Refuse(message, "mesh image: shader record %llu has a value that is not finite", r);
  };
  switch (kind) {
    case kShaderKindDefault:
      return c.Size(r, kShaderDefaultRecordBytes) && version(kShaderDefaultVersion);
    case kShaderKindMultipass: {
      // The pass count lies inside the record it sizes, so it takes two steps: first enough bytes
      // to read the count, then the exact size. Three passes need 12 + 3 * 20 = 72 bytes.
      if (c.FieldBytes(r) < kShaderMultipassPasses) return c.Size(r, kShaderMultipassPasses);
      const std::uint32_t passes = f[kShaderMultipassPassCount];
      if (passes < 1 || passes > kShaderMultipassMaxPasses)
        return Refuse(message, "mesh image: shader record %llu has %llu passes", r, passes);
      if (!c.Size(r, kShaderMultipassPasses + passes * kShaderMultipassPassBytes) || !version(kShaderMultipassVersion))
        return false;
      for (std::uint32_t k = 0; k < passes; ++k)
        if (!finite(kShaderMultipassPasses + k * kShaderMultipassPassBytes + kPassScaleU, 2)) return false;
      return true;
    }
    case kShaderKindWater:
      if (!c.Size(r, kShaderWaterRecordBytes) || !version(kShaderWaterVersion)) return false;
      // The texture hash lies between the alpha and the two scales, and any bit pattern is valid
      // for a hash. That is why the floats are tested in two separate runs instead of one.
      for (std::uint32_t k = 0; k < kShaderWaterPasses; ++k) {
        const std::uint32_t at = kShaderWaterPassesAt + k * kShaderWaterPassBytes;
        if (!finite(at + kWaterPassAlpha, 1) || !finite(at + kWaterPassScaleU, 2)) return false;
      }
      return finite(kShaderWaterBump, kShaderWaterBumpFloats);
    case kShaderKindReflection: {
      if (!c.Size(r, kShaderReflectionRecordBytes) || !version(kShaderReflectionVersion)) return false;
      if (f[kShaderReflectionPassCount] > kShaderReflectionPasses)
        return Refuse(message, "mesh image: shader record %llu has %llu passes", r, f[kShaderReflectionPassCount]);
      // The passes beyond the stored count are tested too, because BuildShader copies the values
      // of unused passes as well.
      for (std::uint32_t k = 0; k < kShaderReflectionPasses; ++k)
        if (!finite(kShaderReflectionPassesAt + k * kShaderReflectionPassBytes + kReflPassAlpha, 1)) return false;
      return finite(kShaderReflectionSpeed, 1);
    }
    // BuildShader gives the same kinds no shader, so such a record has no fields that are read
    // later. Its pointerless content is accepted at any length from 8 bytes.
    default:
      return true;
  }
}

// A tint or swap table: counts, a zero byte, and exactly that many entries.
bool CheckTable(Checker& c, std::uint32_t r, std::string* message) {
  if (c.FieldBytes(r) < kTableEntries) return c.Size(r, kTableEntries);
  const std::uint8_t* f = c.Fields(r);
  if (f[kTableCounts + kTableGroups] != 0)
    return Refuse(message, "mesh image: table record %llu has a non-zero byte after its counts", r);
  // Counts of 2, 0 and 1 give 3 entries and 4 + 3 * 8 = 28 bytes. Three byte counts add up to 765
  // at most, so nothing here can overflow.
  const std::uint32_t total = std::uint32_t{f[0]} + f[1] + f[2];
  return c.Size(r, kTableEntries + total * kTableEntryBytes);
}

// A UV animation: a known interpolator, 1 to 8 nodes each driving transform
// 0 or 1, a finite positive duration, and key frames the interpolator can
// walk: the first node-count frames start the nodes at time 0, the next
// node-count frames follow them in order, every later frame follows an
// earlier one, no frame is followed twice, and times rise along each chain.
bool CheckUVAnimation(Checker& c, std::uint32_t r, std::string* message) {
  if (c.FieldBytes(r) < kUVAnimKeyFrames) return c.Size(r, kUVAnimKeyFrames);
  const std::uint8_t* f = c.Fields(r);
  const std::uint32_t type = Be32(f + kUVAnimType), nodes = Be32(f + kUVAnimNodes), frames = Be32(f + kUVAnimFrames);
  if (type != kUVAnimLinear && type != kUVAnimParam)
    return Refuse(message, "mesh image: UV animation record %llu has interpolator 0x%llX", r, type);
  // The node count is bounded before it is doubled, so 2 * nodes is at most 16. At least two key
  // frames per node are required, which is what the chain rules below build on.
  if (nodes < 1 || nodes > kUVAnimMaxNodes || frames < 2 * nodes || frames > 0xFFFF)
    return Refuse(message, "mesh image: UV animation record %llu has %llu nodes and bad key-frame count", r, nodes);
  if (!c.Size(r, kUVAnimKeyFrames + std::uint64_t{frames} * kKeyFrameBytes)) return false;
  if (std::memchr(f + kUVAnimName, 0, kUVAnimNameBytes) == nullptr)
    return Refuse(message, "mesh image: UV animation record %llu has a name without its end", r);
  const float duration = BeFloat(f + kUVAnimDuration);
  // The negated comparison refuses zero and negative durations alike; infinities and NaN are
  // caught by the test before it.
  if (!std::isfinite(duration) || !(duration > 0.0f))
    return Refuse(message, "mesh image: UV animation record %llu has a duration that is not positive", r);
  for (std::uint32_t k = 0; k < kUVAnimMaxNodes; ++k)
    if (f[kUVAnimChannels + k] > 1)
      return Refuse(message, "mesh image: UV animation record %llu drives UV transform %llu", r,
                    f[kUVAnimChannels + k]);
  std::vector<bool> followed(frames, false);
  for (std::uint32_t k = 0; k < frames; ++k) {
    const std::uint8_t* frame = f + kUVAnimKeyFrames + k * kKeyFrameBytes;
    const std::uint32_t prev = Be32(frame + kKeyFramePrev);
    const float time = BeFloat(frame + kKeyFrameTime);
    // Seven floats are the time and the six data values that follow it directly in the key frame.
    if (!Finite(frame + kKeyFrameTime, 7))
      return Refuse(message, "mesh image: UV animation record %llu has key frame %llu not finite", r, k);
    // With 2 nodes, frames 0 and 1 start the chains, frame 2 has to follow 0 and frame 3 has to
    // follow 1; from frame 4 on any earlier frame may be named that has no follower yet. The test
    // prev < k comes first because it is what keeps the look-ups by prev inside the arrays, and it
    // also refuses the "none" value.
    const bool first = k < nodes;
    const bool ok = first ? prev == kNone && time == 0.0f
                          : prev < k && (k >= 2 * nodes || prev == k - nodes) && !followed[prev] &&
                                BeFloat(f + kUVAnimKeyFrames + prev * kKeyFrameBytes + kKeyFrameTime) < time;
    if (!ok) return Refuse(message, "mesh image: UV animation record %llu has key frame %llu out of order", r, k);
    if (!first) followed[prev] = true;
  }
  return true;
}

// A texture's names end inside their fields, its size and depth are a
// texture's and its format word holds only the format byte; the raster
// extension and the texels are checked by the driver when the raster takes
// them.
bool CheckTexture(Checker& c, std::uint32_t r, std::string* message) {
  if (c.FieldBytes(r) < kTextureTexels) return c.Size(r, kTextureTexels);
  const std::uint8_t* f = c.Fields(r);
  // Later code hands both names to functions that take C strings, such as the hash and the texture
  // setters, so each needs its zero inside its own 32 bytes.
  if (std::memchr(f + kTextureName, 0, kTextureNameBytes) == nullptr ||
      std::memchr(f + kTextureMask, 0, kTextureNameBytes) == nullptr)
    return Refuse(message, "mesh image: texture record %llu has a name without its end", r);
  if (f[kTextureName] == 0) return Refuse(message, "mesh image: texture record %llu has no name", r);
  const std::uint32_t width = Be32(f + kTextureWidth), height = Be32(f + kTextureHeight);
  const std::uint32_t depth = Be32(f + kTextureDepth);
  if (width < 1 || width > kTextureMaxSide || height < 1 || height > kTextureMaxSide)
    return Refuse(message, "mesh image: texture record %llu is %llu texels wide or high, not 1 to 1024", r,
                  width < 1 || width > kTextureMaxSide ? width : height);
  if (depth != 4 && depth != 8 && depth != 16 && depth != 32)
    return Refuse(message, "mesh image: texture record %llu has depth %llu", r, depth);
  // BuildTexture shifts this word left by 8 into the raster flags. A value above one byte would
  // spill into flag bits that are not part of the format.
  if (Be32(f + kTextureFormat) > 0xFF)
    return Refuse(message, "mesh image: texture record %llu has a format word above its byte", r);
  // The extension ends at 84 + 52 = 136 and the texels start at 160, so this covers the 24 bytes
  // between them.
  if (!std::all_of(f + kTextureRasterExt + zwDlRASTEREXTIMAGEBYTES, f + kTextureTexels,
                   [](std::uint8_t b) { return b == 0; }))
    return Refuse(message, "mesh image: texture record %llu has bytes between its extension and texels", r);
  return true;
}

// Morph data: a payload count inside the record, and zero padding after it.
bool CheckMorph(Checker& c, std::uint32_t r, std::string* message) {
  if (c.FieldBytes(r) < kMorphPayload) return c.Size(r, kMorphPayload);
  const std::uint8_t* f = c.Fields(r);
  const std::uint32_t have = c.FieldBytes(r) - kMorphPayload, payload = Be32(f + kMorphPayloadBytes);
  // A payload of 10 bytes sits in 12 bytes of space and leaves 2 zero bytes. The first comparison
  // has to come first, because the subtraction after it would wrap for a payload larger than the
  // space.
  if (payload > have || have - payload >= 4 ||
      !std::all_of(f + kMorphPayload + payload, f + kMorphPayload + have, [](std::uint8_t b) { return b == 0; }))
    return Refuse(message, "mesh image: morph record %llu holds %llu payload bytes, not its size's", r, payload);
  return true;
}

// Runs in two stages. The loop tests each record by itself and collects indices in the Plan; the
// tests after the loop concern relations between records, such as one frame tree, no duplicates
// and single ownership, and need the collected lists complete. A failure leaves the Plan partly
// filled, and callers then drop it.
bool Check(const MeshImageLayout& l, Plan* plan, std::string* message) {
  Checker c(l, message);
  const std::size_t n = l.records.size();
  plan->frameParent.assign(n, -1);
  plan->geometries.resize(n);
  plan->shader.assign(n, -1);
  std::array<std::int64_t, kMaterialUVSlots> noSlots;
  noSlots.fill(-1);
  plan->uvSlots.assign(n, noSlots);
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::uint8_t* f = c.Fields(r);
    switch (l.records[r].kind) {
      case kRecordClump: {
        if (l.records[r].offset != l.clump)
          return Refuse(message, "mesh image: a second clump at %llu", l.records[r].offset);
        if (c.FieldBytes(r) < kClumpAtomics) return c.Size(r, kClumpAtomics);
        const std::uint32_t count = Be32(f + kClumpAtomicCount);
        // The count comes straight from the image, so the size is computed in 64 bits: a count of
        // 0x40000000 times 4 would become 0 in 32 bits and pass for an empty list.
        if (!c.Size(r, kClumpAtomics + std::uint64_t{count} * 4)) return false;
        if (!c.Pointer(r, kClumpFrame, kRecordFrame, false, &plan->rootFrame) ||
            !c.Pointer(r, kClumpTintTable, kRecordTintTable, true, &plan->tintTable) ||
            !c.Pointer(r, kClumpSwapTable, kRecordSwapTable, true, &plan->swapTable))
          return false;
        plan->clumpFlags = Be32(f + kClumpFlags);
        if ((plan->clumpFlags & ~kClumpFlagsStored) != 0)
          return Refuse(message, "mesh image: clump flags 0x%llX hold more than this layout stores", plan->clumpFlags);
        for (std::uint32_t k = 0; k < count; ++k) {
          std::int64_t atomic;
          if (!c.Pointer(r, kClumpAtomics + 4 * k, kRecordAtomic, false, &atomic)) return false;
          plan->atomics.push_back(static_cast<std::uint32_t>(atomic));
        }
        break;
      }
      case kRecordFrame:
        if (!c.Size(r, kFrameBytes) || !c.Pointer(r, kFrameParent, kRecordFrame, true, &plan->frameParent[r]))
          return false;
        if (!Finite(f + kFrameMatrix, 12))
          return Refuse(message, "mesh image: frame at %llu has a matrix that is not finite", l.records[r].offset);
        if (std::memchr(f + kFrameName, 0, kFrameNameBytes) == nullptr)
          return Refuse(message, "mesh image: frame at %llu has a name without its end", l.records[r].offset);
        // An absent parent is -1 and passes this signed comparison; a frame naming itself is
        // refused with the later ones. The rule lets LoadPlaced build frames in record order with
        // the parent already made, and it rules out cycles.
        if (plan->frameParent[r] >= r)
          return Refuse(message, "mesh image: frame at %llu comes before its parent", l.records[r].offset);
        break;
      case kRecordAtomic: {
        std::int64_t target;
        // The targets are not kept: the calls are made to check the two pointers and to count them
        // as used. LoadPlaced finds the same records again by offset when it builds the atomic.
        if (!c.Size(r, kAtomicBytes) || !c.Pointer(r, kAtomicFrame, kRecordFrame, false, &target) ||
            !c.Pointer(r, kAtomicGeometry, kRecordGeometry, false, &target))
          return false;
        break;
      }
      case kRecordGeometry:
        if (!ReadGeometry(c, r, &plan->geometries[r], message)) return false;
        break;
      case kRecordMaterial:
        if (!c.Size(r, kMaterialBytes)) return false;
        if (!Finite(f + kMaterialAmbient, 3))
          return Refuse(message, "mesh image: material at %llu has surface properties that are not finite",
                        l.records[r].offset);
        if (!c.Pointer(r, kMaterialShader, kRecordShader, true, &plan->shader[r])) return false;
        for (std::uint32_t k = 0; k < kMaterialUVSlots; ++k)
          if (!c.Pointer(r, kMaterialUVAnims + 4 * k, kRecordUVAnimation, true, &plan->uvSlots[r][k])) return false;
        break;
      case kRecordShader:
        if (!CheckShader(c, r, message)) return false;
        break;
      case kRecordTintTable:
      case kRecordSwapTable:
        if (!CheckTable(c, r, message)) return false;
        break;
      case kRecordUVAnimation:
        if (!CheckUVAnimation(c, r, message)) return false;
        break;
      case kRecordUVDictionary: {
        // Without a dictionary the layout holds -1, which no record offset equals, so a dictionary
        // record that the header does not name is refused here too.
        if (l.records[r].offset != l.dictionary)
          return Refuse(message, "mesh image: a UV dictionary at %llu that the header does not name",
                        l.records[r].offset);
        if (c.FieldBytes(r) < kDictionaryAnimations) return c.Size(r, kDictionaryAnimations);
        const std::uint32_t count = Be32(f + kDictionaryCount);
        if (!c.Size(r, kDictionaryAnimations + std::uint64_t{count} * 4)) return false;
        for (std::uint32_t k = 0; k < count; ++k) {
          std::int64_t animation;
          if (!c.Pointer(r, kDictionaryAnimations + 4 * k, kRecordUVAnimation, false, &animation)) return false;
          plan->dictionary.push_back(static_cast<std::uint32_t>(animation));
        }
        break;
      }
      case kRecordHierarchy: {
        if (plan->hierarchy >= 0)
          return Refuse(message, "mesh image: a second hierarchy at %llu", l.records[r].offset);
        plan->hierarchy = r;
        if (c.FieldBytes(r) < kHierarchyNodes) return c.Size(r, kHierarchyNodes);
        const std::uint32_t count = Be32(f + kHierarchyNodeCount);
        if (count < 1 || count > kHierarchyMaxNodes)
          return Refuse(message, "mesh image: hierarchy record %llu has %llu nodes", r, count);
        if (!c.Size(r, kHierarchyNodes + std::uint64_t{count} * kNodeBytes) ||
            !c.Pointer(r, kHierarchyOwner, kRecordFrame, false, &plan->hierarchyOwner))
          return false;
        for (std::uint32_t k = 0; k < count; ++k) {
          std::int64_t frame;
          // The node order is kept, because BuildHierarchy pairs entry k of this list with the id
          // and flags of node k in the record.
          if (!c.Pointer(r, kHierarchyNodes + k * kNodeBytes + kNodeFrame, kRecordFrame, false, &frame)) return false;
          plan->nodeFrames.push_back(static_cast<std::uint32_t>(frame));
        }
        break;
      }
      case kRecordTexture:
        if (!CheckTexture(c, r, message)) return false;
        plan->textures.push_back(r);
        break;
      case kRecordMorph:  // read by the morph-target data reader, which checks it whole
        if (!CheckMorph(c, r, message)) return false;
        break;
      case kRecordChipData:
      case kRecordSkin:  // read by the driver's native skin reader, which checks it whole
        break;
      default:
        return Refuse(message, "mesh image: records of kind %llu (at %llu) are not built by this loader",
                      l.records[r].kind, l.records[r].offset);
    }
  }
  // A word left over would be a listed pointer that no field reads, for example one in the middle
  // of a matrix. The difference cannot go negative, as the counter rises only for listed words.
  if (c.usedPointers() != l.pointerWords.size())
    return Refuse(message, "mesh image: %llu patch-table words are not pointer fields",
                  l.pointerWords.size() - c.usedPointers());
  // One root: the clump's frame has no parent and every other frame has one.
  for (std::uint32_t r = 0; r < n; ++r) {
    if (l.records[r].kind != kRecordFrame) continue;
    // Every frame but the root has a parent, and a parent lies earlier in the body. Following
    // parents therefore ends at the root from any frame, so the frames form one tree and
    // destroying the clump's hierarchy reaches all of them.
    if ((plan->frameParent[r] < 0) != (r == plan->rootFrame))
      return Refuse(message, "mesh image: frame at %llu is not in the clump's hierarchy", l.records[r].offset);
  }
  // Sorting works on a copy so that the Plan keeps the clump's own order. A repeated entry would
  // make LoadPlaced build two atomics from one record.
  std::vector<std::uint32_t> sorted = plan->atomics;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Refuse(message, "mesh image: the clump lists an atomic twice");
  sorted = plan->dictionary;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Refuse(message, "mesh image: the UV dictionary lists an animation twice");
  sorted = plan->nodeFrames;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Refuse(message, "mesh image: the hierarchy lists a frame twice");
  // Textures are found by their names' hashes: one texture a name.
  std::vector<std::uint32_t> hashes;
  for (std::uint32_t r : plan->textures)
    hashes.push_back(Common::HashString_SDBM(reinterpret_cast<const char*>(c.Fields(r) + kTextureName)));
  std::sort(hashes.begin(), hashes.end());
  if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end())
    return Refuse(message, "mesh image: two textures have one name");
  // A geometry's skin and morph data are its own.
  std::vector<std::int64_t> owned;
  // Skins and morph records can share one list, because a record has a single kind and the two
  // sorts of index cannot coincide by accident. Slots of other record kinds hold -1 and drop out.
  for (const Geometry& g : plan->geometries) {
    if (g.skin >= 0) owned.push_back(g.skin);
    if (g.morph >= 0) owned.push_back(g.morph);
  }
  std::sort(owned.begin(), owned.end());
  if (std::adjacent_find(owned.begin(), owned.end()) != owned.end())
    return Refuse(message, "mesh image: two geometries name one skin or morph record");
  // A shader belongs to one material (the material owns and destroys it).
  std::vector<std::int64_t> shaders;
  for (std::int64_t s : plan->shader)
    if (s >= 0) shaders.push_back(s);
  std::sort(shaders.begin(), shaders.end());
  if (std::adjacent_find(shaders.begin(), shaders.end()) != shaders.end())
    return Refuse(message, "mesh image: two materials name one shader");
  return true;
}

// Blocks that the engine later frees itself, such as material lists and user data, have to come
// from its own allocator, so the loader takes its raw memory from here as well.
ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

// Gives a frame its name as the user data the animation views read: one
// string array of one element. False when the user-data plug-in is not
// attached or memory runs out (the frame's destruction frees what was made).
bool NameFrame(ZwFrame* frame, const char* name) {
  ZpUserDataList* list = _zpUserDataList(frame, zpUSERDATAFRAME);
  if (list == nullptr) return false;
  auto* array = static_cast<ZpUserDataArray*>(Mem().zwmalloc(sizeof(ZpUserDataArray), zpMEMHINT_USERDATA));
  if (array == nullptr) return false;
  *array = ZpUserDataArray{nullptr, zpSTRINGUSERDATA, 1, nullptr};
  // The array is attached to the frame before its strings exist, and each pointer is cleared
  // before the next allocation. Wherever memory runs out, the frame then holds a consistent
  // partial state that its destruction can walk. The list is overwritten, not extended, which fits
  // the freshly created frame this is called for.
  list->arrays = array;
  list->numArrays = 1;
  auto** strings = static_cast<char**>(Mem().zwmalloc(sizeof(char*), zpMEMHINT_USERDATA));
  if (strings == nullptr) return false;
  strings[0] = nullptr;
  array->data = strings;
  const std::size_t bytes = std::strlen(name) + 1;
  strings[0] = static_cast<char*>(Mem().zwmalloc(bytes, zpMEMHINT_USERDATASTRING));
  if (strings[0] == nullptr) return false;
  std::memcpy(strings[0], name, bytes);
  return true;
}

void DestroyTextures(std::vector<ZwTexture*>& textures) {
  for (ZwTexture* t : textures) ZwTextureDestroy(t);  // the raster waits for the chip's last draw of it
  textures.clear();
}

// The texture of a checked texture record: a raster without memory of its
// own that takes the record's texels where they lie. Null with a message when
// the driver refuses the stored extension or memory runs out.
ZwTexture* BuildTexture(const std::uint8_t* f, std::uint32_t bytes, std::string* message) {
  const std::int32_t flags = std::int32_t{zwDlRASTERTYPETEXTURE} | std::int32_t{zwRASTERDONTALLOCATE} |
                             static_cast<std::int32_t>(Be32(f + kTextureFormat) << 8);
  ZwRaster* raster = ZwRasterCreate(static_cast<std::int32_t>(Be32(f + kTextureWidth)),
                                    static_cast<std::int32_t>(Be32(f + kTextureHeight)),
                                    static_cast<std::int32_t>(Be32(f + kTextureDepth)), flags);
  if (raster == nullptr) {
    Refuse(message, "mesh image: the engine refused the raster of a texture of format 0x%llX",
           Be32(f + kTextureFormat));
    return nullptr;
  }
  ZwDlRasterExtImage stored;
  std::memcpy(&stored, f + kTextureRasterExt, sizeof stored);
  // The whole field area is passed, not just the texels, because the stored offsets count from its
  // start. The raster then refers to the image's bytes, which therefore have to stay in place for
  // as long as the texture lives.
  if (const char* wrong = _zwDlRasterUseImageTexels(raster, stored, const_cast<std::uint8_t*>(f), bytes)) {
    ZwRasterDestroy(raster);
    if (message != nullptr) *message = std::string("mesh image: a texture's raster: ") + wrong;
    return nullptr;
  }
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) {
    ZwRasterDestroy(raster);
    Refuse(message, "mesh image: the engine refused a texture");
    return nullptr;
  }
  ZwTextureSetName(texture, reinterpret_cast<const char*>(f + kTextureName));
  ZwTextureSetMaskName(texture, reinterpret_cast<const char*>(f + kTextureMask));
  texture->filterAddressing = Be32(f + kTextureFilter);
  return texture;
}

// Finds textures for the image's name hashes: its own first, then the lookup.
struct TextureFinder {
  const std::vector<ZwTexture*>& own;
  MeshImageTextureLookup lookup;
  void* context;

  ZwTexture* Own(std::uint32_t hash) const {
    for (ZwTexture* t : own)
      if (Common::HashString_SDBM(t->name) == hash) return t;
    return nullptr;
  }
  // Hash 0 means no texture and ends the search before the caller's function is asked. The image's
  // own textures win over an outside texture of the same name, and a missing lookup function just
  // leaves outside names unfound.
  ZwTexture* Find(std::uint32_t hash) const {
    if (hash == 0) return nullptr;
    if (ZwTexture* t = Own(hash)) return t;
    return lookup != nullptr ? lookup(hash, context) : nullptr;
  }
  // A shader slot naming one of the image's textures takes it; the others
  // keep their hash for the shader's own look-up.
  void Slot(ShaderTextureSlot& slot, std::uint32_t hash) const {
    // The hash is stored in either case. A slot is marked resolved only for one of the image's own
    // textures; the caller's lookup is not consulted here, unlike in Find.
    slot.hash = hash;
    if (ZwTexture* t = hash != 0 ? Own(hash) : nullptr) {
      slot.texture = t;
      slot.name = t->name;
      slot.resolved = true;
    }
  }
};

// The engine objects under construction; Release frees what was made.
struct Built {
  std::vector<ZwFrame*> frames;
  std::vector<ZpMaterial*> materials;
  std::vector<ZpGeometry*> geometries;
  std::vector<ZpAtomic*> atomics;
  std::vector<ZtAnimAnimation*> animations;  // per record, UV animations only
  std::vector<ZwTexture*> textures;          // in record order
  ZtDict* dictionary = nullptr;
  ZpClump* clump = nullptr;
  void* tints = nullptr;
  void* swaps = nullptr;

  // Works for a load stopped at any point. Once the clump is set it owns atomics and frames;
  // before that they go one by one, atomics first and frames from last to first, which takes
  // children before their parents. Geometries go before the materials they list, and textures go
  // last because materials and tables refer to them.
  void Release() {
    if (clump != nullptr) {
      ZpClumpDestroy(clump);  // with its atomics and frames
    } else {
      for (ZpAtomic* a : atomics)
        if (a != nullptr) ZpAtomicDestroy(a);
      for (std::size_t k = frames.size(); k-- > 0;)
        if (frames[k] != nullptr) ZwFrameDestroy(frames[k]);
    }
    for (ZpGeometry* g : geometries)
      if (g != nullptr) ZpGeometryDestroy(g);
    for (ZpMaterial* m : materials)
      if (m != nullptr) ZpMaterialDestroy(m);  // with their shaders and UV interpolators
    for (ZtAnimAnimation* a : animations)
      if (a != nullptr) ZpUVAnimDestroy(a);
    if (dictionary != nullptr) ZtDictDestroy(dictionary);
    if (tints != nullptr) Mem().zwfree(tints);
    if (swaps != nullptr) Mem().zwfree(swaps);
    DestroyTextures(textures);
  }
};

// The shader of a checked shader record, its texture slots holding their
// hashes until FixupTextures; false when memory runs out. An unknown kind
// gives no shader.
bool BuildShader(const std::uint8_t* f, const TextureFinder& textures, ZpShader** out) {
  *out = nullptr;
  const std::uint32_t kind = Be32(f + kShaderKind);
  if (kind != kShaderKindDefault && kind != kShaderKindMultipass && kind != kShaderKindWater &&
      kind != kShaderKindReflection)
    return true;
  ZpShader* shader = ZpShaderCreate(kind);
  if (shader == nullptr) return false;
  if (kind == kShaderKindDefault) {
    auto* d = static_cast<ShaderDefault*>(shader);
    d->m_uiFlags = f[kShaderDefaultFlags];
    d->m_uiBlendMode = f[kShaderDefaultBlend];
    textures.Slot(d->m_texture, Be32(f + kShaderDefaultTexture));
    d->m_uiUnused = Be32(f + kShaderDefaultUnused);
  } else if (kind == kShaderKindMultipass) {
    auto* m = static_cast<ShaderMultipass*>(shader);
    // Has to come before the pass loop, which runs to the shader's own m_uiPassCount and not to
    // the stored byte.
    m->SetNumberOfPasses(f[kShaderMultipassPassCount]);
    m->m_uiFinalBlendMode = f[kShaderMultipassFinalBlend];
    for (std::uint32_t k = 0; k < m->m_uiPassCount; ++k) {
      const std::uint8_t* p = f + kShaderMultipassPasses + k * kShaderMultipassPassBytes;
      ShaderMultipass::PassInfo& pass = m->m_passes[k];
      pass.flags = p[kPassFlags];
      pass.blendMode = p[kPassBlend];
      pass.alpha = p[kPassAlpha];
      pass.coordSet = p[kPassCoordSet];
      textures.Slot(pass.texture, Be32(p + kPassTexture));
      pass.scaleU = BeFloat(p + kPassScaleU);
      pass.scaleV = BeFloat(p + kPassScaleV);
      pass.unused = Be32(p + kPassUnused);
    }
  } else if (kind == kShaderKindWater) {
    auto* w = static_cast<ShaderWater*>(shader);
    for (std::uint32_t k = 0; k < kShaderWaterPasses; ++k) {
      const std::uint8_t* p = f + kShaderWaterPassesAt + k * kShaderWaterPassBytes;
      ShaderWater::PassInfo& pass = w->m_passes[k];
      pass.flags = Be32(p + kWaterPassFlags);
      pass.alpha = BeFloat(p + kWaterPassAlpha);
      textures.Slot(pass.texture, Be32(p + kWaterPassTexture));
      pass.scaleU = BeFloat(p + kWaterPassScaleU);
      pass.scaleV = BeFloat(p + kWaterPassScaleV);
    }
    // The pointer order is the order of the ten floats in the record, from offset 52 to 92.
    // Reordering this list would load values into the wrong fields without any error.
    float* bump[] = {&w->m_bump.m_fBaseDirection, &w->m_bump.m_fBaseDensity, &w->m_bump.m_fDensity,
                     &w->m_bump.m_fAmplitude,     &w->m_bump.m_fFlow,        &w->m_bump.m_fSpeed,
                     &w->m_bump.m_fRoll,          &w->m_bump.m_fAmpFresnel,  &w->m_bump.m_fAmpBase,
                     &w->m_bump.m_fFresAlpha};
    for (std::uint32_t k = 0; k < kShaderWaterBumpFloats; ++k) *bump[k] = BeFloat(f + kShaderWaterBump + 4 * k);
  } else {
    auto* r = static_cast<ShaderReflection*>(shader);
    r->m_flags = f[kShaderReflectionFlags];
    r->m_nPasses = f[kShaderReflectionPassCount];
    // Runs over the fixed number of passes, not the stored count, so unused passes also hold
    // defined values.
    for (std::uint32_t k = 0; k < kShaderReflectionPasses; ++k) {
      const std::uint8_t* p = f + kShaderReflectionPassesAt + k * kShaderReflectionPassBytes;
      r->m_passes[k].m_flags = Be32(p + kReflPassFlags);
      r->m_passes[k].m_alpha = BeFloat(p + kReflPassAlpha);
      textures.Slot(r->m_passes[k].texture, Be32(p + kReflPassTexture));
    }
    textures.Slot(r->m_scrollTexture, Be32(f + kShaderReflectionScroll));
    r->m_scrollSpeedScale = BeFloat(f + kShaderReflectionSpeed);
  }
  // Comes after the slots are filled: those naming one of the image's textures are already marked
  // resolved, the others hold just a hash.
  shader->FixupTextures();
  *out = shader;
  return true;
}

// The skin of a skin record through the driver's native skin reader, which
// must take the record's bytes (but for the padding to whole words); processor-skinned instanced data
// give their source arrays back when they go.
bool ReadSkin(ZpGeometry* geometry, const std::uint8_t* f, std::uint32_t bytes, bool chipSkinned) {
  ZwMemory memory{const_cast<std::uint8_t*>(f), bytes};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (stream == nullptr) return false;
  const bool read = _zpSkinGeometryNativeRead(stream, geometry) == stream;
  // The record pads the chunk to whole words with zero bytes.
  const std::uint32_t at = read ? stream->Type.memory.position : bytes;
  // The reader has to stop within 3 bytes of the record's end with zeros after it. Comparing at
  // with bytes first keeps the subtraction from wrapping.
  const bool whole = read && at <= bytes && bytes - at < 4 &&
                     std::all_of(f + at, f + bytes, [](std::uint8_t b) { return b == 0; });
  ZwStreamClose(stream, nullptr);
  if (!whole) return false;  // a skin read goes with its geometry
  // The display lists were checked for the skinning the count word named.
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  // The display lists were walked with or without a matrix byte per vertex according to the
  // record's count byte. If the finished skin disagrees, those checks measured the wrong vertex
  // size, so the geometry is refused.
  if ((skin->maxWeights <= 1) != chipSkinned) return false;
  // Replaces the notifier that BuildGeometry set on the entry, so a geometry must have been built
  // before this is called.
  if (!chipSkinned) geometry->repEntry->destroyNotify = &_zpSkinMainResEntryCB;
  return true;
}

// The hierarchy of a checked hierarchy record, owned by its owner frame
// (which destroys it), its nodes' frames given their ids. False with a
// message without the animation-hierarchy plug-in or memory.
bool BuildHierarchy(const std::uint8_t* f, const Plan& plan, const std::vector<ZwFrame*>& frames, std::string* message) {
  // A negative offset means that frames carry no hierarchy data, so there would be nowhere to
  // attach the result.
  if (_zpHAnimFrameExtOffset() < 0) return Refuse(message, "mesh image: a hierarchy without the hierarchy plug-in");
  const auto count = static_cast<std::int32_t>(plan.nodeFrames.size());
  std::vector<std::int32_t> ids, flags;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint8_t* node = f + kHierarchyNodes + static_cast<std::uint32_t>(k) * kNodeBytes;
    ids.push_back(static_cast<std::int32_t>(Be32(node + kNodeId)));
    flags.push_back(static_cast<std::int32_t>(Be32(node + kNodeFlags)));
  }
  ZpHAnimHierarchy* h =
      ZpHAnimHierarchyCreate(count, flags.data(), ids.data(), static_cast<std::int32_t>(Be32(f + kHierarchyFlags)), 0);
  if (h == nullptr) return Refuse(message, "mesh image: the engine refused the hierarchy");
  // The hierarchy is attached to its owner straight after creation, so from here on releasing the
  // frames takes it along and no separate clean-up is needed. Ids go to the frames in node order,
  // the same order in which they were passed to the create call.
  ZpHAnimFrameSetHierarchy(frames[static_cast<std::size_t>(plan.hierarchyOwner)], h);
  for (std::int32_t k = 0; k < count; ++k) ZpHAnimFrameSetID(frames[plan.nodeFrames[static_cast<std::size_t>(k)]], ids[static_cast<std::size_t>(k)]);
  return true;
}

// The morph data of a morph record through the morph-target data reader,
// which copies the arrays into the geometry's record; false with the
// reader's message.
bool ReadMorph(ZpGeometry* geometry, const std::uint8_t* f, std::string* message) {
  Framework::SerializedMorphDataPtr* record = Framework::MorphTargetDataPlugin_GetData(geometry);
  if (record == nullptr) return Refuse(message, "mesh image: morph data without the morph-target data plug-in");
  Framework::SerializedMorphDataPtr read;
  std::string why;
  // Reads into a local record, so a refusal leaves the geometry's own record as it was. The
  // payload length was held against the record by CheckMorph.
  if (!Framework::ReadMorphTargetData(f + kMorphPayload, Be32(f + kMorphPayloadBytes), geometry->numVertices, &read,
                                      &why)) {
    if (message != nullptr) *message = "mesh image: " + why;
    return false;
  }
  *record = read;  // the geometry's destruction releases the data
  // The data carries a back pointer to its geometry, which cannot come from the image and is set
  // here; a result without data is accepted and skipped.
  if (read.pSerializedMorphData != nullptr) read.pSerializedMorphData->m_pGeometry = geometry;
  return true;
}

// The UV animation of a checked record, with one reference; null when the
// plug-in is not open or memory runs out.
ZtAnimAnimation* BuildUVAnimation(const std::uint8_t* f) {
  const std::uint32_t nodes = Be32(f + kUVAnimNodes), frames = Be32(f + kUVAnimFrames);
  std::uint32_t channels[kUVAnimMaxNodes];
  // The image stores a byte per node but the create call takes 32-bit values, so they are widened.
  // All eight are filled whatever the node count.
  for (std::uint32_t k = 0; k < kUVAnimMaxNodes; ++k) channels[k] = f[kUVAnimChannels + k];
  ZtAnimAnimation* animation =
      ZpUVAnimCreate(reinterpret_cast<const char*>(f + kUVAnimName), static_cast<std::int32_t>(nodes),
                     static_cast<std::int32_t>(frames), channels,
                     Be32(f + kUVAnimType) == kUVAnimLinear ? zpUVANIMLINEAR : zpUVANIMPARAM,
                     BeFloat(f + kUVAnimDuration));
  if (animation == nullptr) return nullptr;
  auto* keys = static_cast<ZpUVAnimKeyFrame*>(animation->pFrames);
  for (std::uint32_t k = 0; k < frames; ++k) {
    const std::uint8_t* frame = f + kUVAnimKeyFrames + k * kKeyFrameBytes;
    const std::uint32_t prev = Be32(frame + kKeyFramePrev);
    // Stored indices become addresses inside the animation's own frame array. CheckUVAnimation
    // made sure that an index lies below its own frame's, so each link points back into the array.
    keys[k].prevFrame = prev == kNone ? nullptr : &keys[prev];
    keys[k].time = BeFloat(frame + kKeyFrameTime);
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = BeFloat(frame + kKeyFrameData + 4 * i);
    if (Be32(f + kUVAnimType) == kUVAnimLinear)
      std::memcpy(keys[k].data.linear.uv, v, sizeof v);
    else
      keys[k].data.param = ZpUVAnimParamKeyFrameData{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  return animation;
}

// Starts the animation in the material's slot through a fresh interpolator
// holding a reference of its own.
bool StartUVSlot(ZpMaterial* material, std::uint32_t slot, ZtAnimAnimation* animation) {
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  if (ext == nullptr) return false;
  ZtAnimInterpolator* interp =
      ZtAnimInterpolatorCreate(ZtAnimAnimationGetNumNodes(animation), animation->interpInfo->interpKeyFrameSize);
  if (interp == nullptr) return false;
  // The reference is added only after the interpolator has accepted the animation, so the failure
  // path has nothing to give back but the interpolator. It is put into the slot last, and from
  // then on it goes with the material.
  if (ZtAnimInterpolatorSetCurrentAnim(interp, animation) == 0) {
    ZtAnimInterpolatorDestroy(interp);
    return false;
  }
  ZpUVAnimAddRef(animation);
  ext->interp[slot] = interp;
  return true;
}

// A host tint or swap table over a checked record, in one engine block.
template <typename Table, typename Entry, typename Fill>
Table* BuildTable(const std::uint8_t* f, Fill fill) {
  const std::uint32_t total = std::uint32_t{f[0]} + f[1] + f[2];
  const std::size_t bytes = sizeof(Table) + sizeof(Entry) * total;
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(bytes, Framework::kMeshPluginID));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);
  auto* table = reinterpret_cast<Table*>(block);
  auto* entries = reinterpret_cast<Entry*>(block + sizeof(Table));
  const std::uint8_t* e = f + kTableEntries;
  for (std::uint32_t g = 0; g < kTableGroups; ++g) {
    table->uiEntryCount[g] = f[kTableCounts + g];
    table->spEntry[g] = f[kTableCounts + g] != 0 ? entries : nullptr;
    for (std::uint32_t i = 0; i < f[kTableCounts + g]; ++i, ++entries, e += kTableEntryBytes) {
      entries->key = Be32(e);
      fill(*entries, e + 4);
    }
  }
  return table;
}

// Needs a Geometry that passed ReadGeometry and the materials of its meshes already built. From
// the material list on, ok carries failures forward: later allocations are skipped, entry ends up
// null, and one place destroys the half-built geometry.
ZpGeometry* BuildGeometry(const Geometry& g, const std::uint8_t* chip, const std::vector<ZpMaterial*>& materials) {
  // The shift binds tighter than the or, so two coordinate sets add 0x20000 to the flags. The
  // triangle count passed below is 0, because the triangles exist just as display lists.
  const std::uint32_t format = g.flags | zpGEOMETRYNATIVE | g.sets << 16;
  ZpGeometry* geometry = ZpGeometryCreate(static_cast<std::int32_t>(g.vertices), 0, format);
  if (geometry == nullptr) return nullptr;
  geometry->morphTarget[0].boundingSphere = ZwSphere{{g.sphere[0], g.sphere[1], g.sphere[2]}, g.sphere[3]};
  // The material list: each mesh's material once, in mesh order.
  std::vector<ZpMaterial*> list;
  // Several meshes may use one material, and it must be listed once. Meshes without a material add
  // nothing, so the list can stay empty, and then no block is allocated for it.
  for (const Mesh& m : g.meshes)
    if (m.material >= 0 && std::find(list.begin(), list.end(), materials[m.material]) == list.end())
      list.push_back(materials[m.material]);
  bool ok = true;
  if (!list.empty()) {
    geometry->matList.materials = static_cast<ZpMaterial**>(Mem().zwmalloc(sizeof(ZpMaterial*) * list.size(), 0x30501));
    ok = geometry->matList.materials != nullptr;
    for (std::size_t k = 0; ok && k < list.size(); ++k) {
      geometry->matList.materials[k] = list[k];
      // The reference and the count go up together, one material at a time, so the list never
      // claims a material whose reference has not been taken.
      ++list[k]->refCount;
      geometry->matList.numMaterials = geometry->matList.space = static_cast<std::int32_t>(k + 1);
    }
  }
  // The mesh header: materials and counts; the indices live in the display lists.
  const std::size_t meshAt = (sizeof(ZpMeshHeader) + alignof(ZpMesh) - 1) / alignof(ZpMesh) * alignof(ZpMesh);
  auto* header = ok ? static_cast<std::uint8_t*>(Mem().zwmalloc(meshAt + sizeof(ZpMesh) * g.meshes.size(), 0x30502))
                    : nullptr;
  if (header != nullptr) {
    auto* h = reinterpret_cast<ZpMeshHeader*>(header);
    auto* meshes = reinterpret_cast<ZpMesh*>(header + meshAt);
    h->flags = g.meshFlags;
    h->numMeshes = static_cast<std::uint16_t>(g.meshes.size());
    ZpMeshGlobals* globals = _zpMeshGetGlobals();
    // The number is taken from the engine's running counter when there is one. The vertex buffer
    // below copies it, so the two agree from the start.
    h->serialNum = globals != nullptr ? globals->nextSerialNum++ : 1;
    h->totalIndicesInMesh = 0;
    h->firstMeshOffset = static_cast<std::uint32_t>(meshAt);
    for (std::size_t m = 0; m < g.meshes.size(); ++m) {
      // There are no index arrays in host memory: the count is kept for totals, while the indices
      // themselves are in the display list.
      meshes[m].indices = nullptr;
      meshes[m].numIndices = g.meshes[m].indices;
      meshes[m].material = g.meshes[m].material >= 0 ? materials[g.meshes[m].material] : nullptr;
      h->totalIndicesInMesh += g.meshes[m].indices;
    }
    geometry->mesh = h;
  }
  ok = ok && header != nullptr;
  ZpGameCubeVtxFmt* fmt = ok ? static_cast<ZpGameCubeVtxFmt*>(Mem().zwmalloc(sizeof(ZpGameCubeVtxFmt), 0x30511)) : nullptr;
  if (fmt != nullptr) {
    ZpGameCubeVtxFmtInit(fmt);
    ZpGameCubeVtxFmtSetPosition(fmt, g.format[0], g.format[1]);
    ZpGameCubeVtxFmtSetNormal(fmt, g.format[2], g.format[3] != 0);
    // The setter numbers coordinate sets from 1, the image's arrays from 0.
    for (std::uint32_t s = 0; s < 8; ++s) ZpGameCubeVtxFmtSetTexCoord(fmt, s + 1, g.uvTypes[s], g.uvFracs[s]);
    ZpGameCubeVtxFmtSetPreLight(fmt, g.format[4]);
    ok = ZpGameCubeGeometrySetVtxFmt(geometry, fmt) != nullptr;
    // Destroyed whether or not the geometry accepted it; ok already holds that result, and fmt is
    // compared with null only after this.
    ZpGameCubeVtxFmtDestroy(fmt);
  }
  ok = ok && fmt != nullptr;
  // The instanced data: a host entry whose arrays and lists point into the image.
  const std::size_t entryBytes = sizeof(ZwResEntry) + sizeof(ZxGameCubeVertexBuffer) +
                                 sizeof(ZxGameCubeVertexAttr) * g.attrs.size() +
                                 sizeof(ZxGameCubeDisplayList) * g.meshes.size();
  auto* entry = ok ? static_cast<ZwResEntry*>(Mem().zwmalloc(entryBytes, zpMEMHINT_GEOMETRY)) : nullptr;
  // Reached for any earlier failure as well as for this allocation. The materials taken so far are
  // released through the geometry's own list.
  if (entry == nullptr) {
    ZpGeometryDestroy(geometry);
    return nullptr;
  }
  // One block holds the entry, the vertex buffer, the array descriptions and the list descriptions
  // in that order. It is cleared first, so fields not set below are zero.
  std::memset(static_cast<void*>(entry), 0, entryBytes);
  // The size counts what follows the entry header, not the header itself.
  entry->size = static_cast<std::int32_t>(entryBytes - sizeof(ZwResEntry));
  entry->owner = geometry;
  entry->ownerRef = &geometry->repEntry;
  entry->destroyNotify = &_zxGCResEntryWaitDone;
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  vb->serialNumber = geometry->mesh->serialNum;
  vb->flags = g.bufferFlags & zxGCVBPRELITALPHA;
  vb->numAttrArrays = static_cast<std::uint32_t>(g.attrs.size());
  ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  for (std::size_t k = 0; k < g.attrs.size(); ++k) {
    const Attr& a = g.attrs[k];
    // Elements whose bytes lie inside the array: the last needs only its element.
    const std::uint32_t count = a.size >= a.element ? (a.size - a.element) / a.stride + 1 : 0;
    attrs[k] = ZxGameCubeVertexAttr{const_cast<std::uint8_t*>(chip + a.offset), a.number, a.stride, a.indexType, 0,
                                    count};
  }
  ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  for (std::size_t m = 0; m < g.meshes.size(); ++m)
    lists[m] = ZxGameCubeDisplayList{const_cast<std::uint8_t*>(chip + g.meshes[m].listOffset), g.meshes[m].listSize};
  geometry->repEntry = entry;
  if (Framework::giMeshPluginGeometryDataOffset > 0) {
    auto* data = _zwPluginData<Framework::MeshPluginGeometryData>(geometry, Framework::giMeshPluginGeometryDataOffset);
    // The word packs two values: 0x00120300 gives flags 0x12 from the high half and layer 3 from
    // bits 8 to 15. The low byte is dropped by the casts.
    data->uiFlags = static_cast<std::uint16_t>(g.pluginFlags >> 16);
    data->uiLayer = static_cast<std::uint8_t>(g.pluginFlags >> 8);
    data->uiPriority = g.priority;
  }
  return geometry;
}

}  // namespace

namespace {

// Builds the objects over an image whose body lies on a 32-byte address.
bool LoadPlaced(const std::uint8_t* image, std::size_t size, MeshImageTextureLookup lookup, void* context,
                MeshImageObjects* out, std::string* message) {
  MeshImageLayout layout;
  if (!ReadMeshImage(image, size, &layout, message)) return false;
  Plan plan;
  if (!Check(layout, &plan, message)) return false;
  const std::size_t n = layout.records.size();
  auto fields = [&](std::size_t r) { return layout.body + layout.records[r].offset + kRecordHeaderBytes; };
  // Looks up a pointer field without testing the result. That holds because Check already found a
  // record of the right kind at exactly this offset.
  auto recordIndex = [&](std::size_t r, std::uint32_t field) {
    const std::uint32_t value = Be32(fields(r) + field);
    return static_cast<std::size_t>(
        std::lower_bound(layout.records.begin(), layout.records.end(), value,
                         [](const MeshImageRecord& x, std::uint32_t o) { return x.offset < o; }) -
        layout.records.begin());
  };
  Built built;
  built.frames.assign(n, nullptr);
  built.materials.assign(n, nullptr);
  built.geometries.assign(n, nullptr);
  built.animations.assign(n, nullptr);
  // For failures that have not written a message themselves. Steps with a message of their own,
  // such as BuildTexture, ReadMorph and BuildHierarchy, release and return directly so that their
  // more exact text is kept.
  auto fail = [&](const char* what) {
    built.Release();
    if (message != nullptr) *message = std::string("mesh image: the engine refused ") + what;
    return false;
  };
  for (std::uint32_t r : plan.textures) {
    ZwTexture* texture = BuildTexture(fields(r), layout.records[r].size - kRecordHeaderBytes, message);
    if (texture == nullptr) {
      built.Release();
      return false;
    }
    built.textures.push_back(texture);
  }
  const TextureFinder textures{built.textures, lookup, context};
  for (std::size_t r = 0; r < n; ++r) {
    if (layout.records[r].kind != kRecordUVAnimation) continue;
    built.animations[r] = BuildUVAnimation(fields(r));
    if (built.animations[r] == nullptr) return fail("a UV animation");
  }
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint8_t* f = fields(r);
    if (layout.records[r].kind == kRecordFrame) {
      ZwFrame* frame = ZwFrameCreate();
      if (frame == nullptr) return fail("a frame");
      built.frames[r] = frame;
      ZwMatrix m;
      ZwV3d* rows[] = {&m.right, &m.up, &m.at, &m.pos};
      for (int k = 0; k < 4; ++k)
        *rows[k] = ZwV3d{BeFloat(f + kFrameMatrix + 12 * k), BeFloat(f + kFrameMatrix + 12 * k + 4),
                         BeFloat(f + kFrameMatrix + 12 * k + 8)};
      m.flags = 0;
      m.pad1 = m.pad2 = m.pad3 = 0;
      ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
      // The parent's slot is filled already, as a parent record comes first. The tree grows while
      // it is built, so an early failure leaves partial trees, which Release takes apart from the
      // last frame back.
      if (plan.frameParent[r] >= 0) ZwFrameAddChild(built.frames[plan.frameParent[r]], frame);
      const char* name = reinterpret_cast<const char*>(f + kFrameName);
      if (name[0] != '\0' && !NameFrame(frame, name)) return fail("a frame's name (or there is no user-data plug-in)");
    } else if (layout.records[r].kind == kRecordMaterial) {
      ZpMaterial* material = ZpMaterialCreate();
      if (material == nullptr) return fail("a material");
      built.materials[r] = material;
      material->color = ZwRGBA{f[kMaterialColour], f[kMaterialColour + 1], f[kMaterialColour + 2],
                               f[kMaterialColour + 3]};
      material->surfaceProps.ambient = BeFloat(f + kMaterialAmbient);
      material->surfaceProps.specular = BeFloat(f + kMaterialSpecular);
      material->surfaceProps.diffuse = BeFloat(f + kMaterialDiffuse);
      if (ZwTexture* texture = textures.Find(Be32(f + kMaterialTexture))) ZpMaterialSetTexture(material, texture);
      // The game data are optional for a plain material and are then skipped without an error. A
      // material that names a shader needs them, since the shader is stored there, so that case
      // fails.
      if (ZpTULMMaterialData* data = ZpTULMMaterialGetData(material)) {
        const std::uint32_t word = Be32(f + kMaterialGameFlags);
        data->uiFlags = static_cast<std::uint16_t>(word >> 16);
        data->uiAlphaTestRef = static_cast<std::uint8_t>(word >> 8);
        data->uiCullingMode = static_cast<std::uint8_t>(word);
        data->uiHashCode = Be32(f + kMaterialPartHash);
        data->uiID = Be32(f + kMaterialId);
        if (plan.shader[r] >= 0 &&
            !BuildShader(fields(static_cast<std::size_t>(plan.shader[r])), textures, &data->opShader))
          return fail("a shader");
      } else if (plan.shader[r] >= 0) {
        return fail("a shader: the game material data are not attached");
      }
      // The matrices are made consistent once, after all slots are filled, and not at all for a
      // material without animated slots.
      bool animated = false;
      for (std::uint32_t k = 0; k < kMaterialUVSlots; ++k) {
        if (plan.uvSlots[r][k] < 0) continue;
        if (!StartUVSlot(material, k, built.animations[static_cast<std::size_t>(plan.uvSlots[r][k])]))
          return fail("a UV animation slot");
        animated = true;
      }
      if (animated && !_zpMaterialUVAnimMakeUVMatricesConsistent(material)) return fail("the UV matrices");
    }
  }
  // Runs after the loop because nodes and owner may name any frame of the image.
  if (plan.hierarchy >= 0 && !BuildHierarchy(fields(static_cast<std::size_t>(plan.hierarchy)), plan, built.frames, message)) {
    built.Release();
    return false;
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (layout.records[r].kind != kRecordGeometry) continue;
    const Geometry& g = plan.geometries[r];
    built.geometries[r] = BuildGeometry(g, fields(g.chipData), built.materials);
    if (built.geometries[r] == nullptr) return fail("a geometry");
    if (g.skin >= 0) {
      const auto s = static_cast<std::size_t>(g.skin);
      // The skin is attached before the geometry is given to an atomic. On failure the geometry is
      // already in built, so releasing that also covers a partly read skin.
      if (!ReadSkin(built.geometries[r], fields(s), layout.records[s].size - kRecordHeaderBytes, g.chipSkinned)) {
        built.Release();
        return Refuse(message, "mesh image: the native skin reader refused skin record %llu", s);
      }
    }
    if (g.morph >= 0 && !ReadMorph(built.geometries[r], fields(static_cast<std::size_t>(g.morph)), message)) {
      built.Release();
      return false;
    }
  }
  for (std::uint32_t a : plan.atomics) {
    ZpAtomic* atomic = ZpAtomicCreate();
    if (atomic == nullptr) return fail("an atomic");
    built.atomics.push_back(atomic);
    // The stored word is 32 bits wide but the object keeps 8 of them; the upper bits are dropped.
    atomic->object.object.flags = static_cast<std::uint8_t>(Be32(fields(a) + kAtomicFlags));
    ZpAtomicSetFrame(atomic, built.frames[recordIndex(a, kAtomicFrame)]);
    ZpAtomicSetGeometry(atomic, built.geometries[recordIndex(a, kAtomicGeometry)], 0);
  }
  ZpClump* clump = ZpClumpCreate();
  if (clump == nullptr) return fail("the clump");
  ZpClumpSetFrame(clump, built.frames[static_cast<std::size_t>(plan.rootFrame)]);
  // Atomics are added in the order the clump record lists them. The clump is stored in built only
  // after this loop, which contains no failing exit, so Release sees either loose atomics or a
  // clump that has them.
  for (ZpAtomic* atomic : built.atomics) _zpClumpAddAtomic(clump, atomic);
  built.clump = clump;
  if (Framework::giMeshPluginClumpDataOffset > 0) {
    auto* data = _zwPluginData<Framework::MeshPluginClumpData>(clump, Framework::giMeshPluginClumpDataOffset);
    data->uiFlags = static_cast<std::uint8_t>(plan.clumpFlags);
    if (plan.tintTable >= 0) {
      auto* table = BuildTable<Framework::ColorTintData, Framework::ColorTintEntry>(
          fields(static_cast<std::size_t>(plan.tintTable)),
          [](Framework::ColorTintEntry& e, const std::uint8_t* c) { e.color = ZwRGBA{c[0], c[1], c[2], c[3]}; });
      if (table == nullptr) return fail("a tint table");
      // Stored before the clump data point to it, so a later failure still frees the table. The
      // clump is destroyed first in that case, and the table goes after its last user.
      built.tints = table;
      data->spColorTintData = table;
      data->uiFlags |= Framework::MESHCLUMP_TINT_TABLE;
    }
    if (plan.swapTable >= 0) {
      auto* table = BuildTable<Framework::TexSwapData, Framework::TexSwapEntry>(
          fields(static_cast<std::size_t>(plan.swapTable)),
          [&](Framework::TexSwapEntry& e, const std::uint8_t* h) {
            e.texture = textures.Find(Be32(h));
          });
      if (table == nullptr) return fail("a swap table");
      built.swaps = table;
      data->spTexSwapData = table;
      data->uiFlags |= Framework::MESHCLUMP_TEXSWAP_TABLE;
    }
  }
  // The atomics hold their geometries now; the clump holds the atomics.
  for (ZpGeometry*& g : built.geometries)
    if (g != nullptr) ZpGeometryDestroy(g), g = nullptr;
  // This gives up the loader's own reference, leaving the ones the geometries' material lists
  // took. The slots are set to null so that a failure further down does not release the same
  // object twice.
  for (ZpMaterial*& m : built.materials)
    if (m != nullptr) ZpMaterialDestroy(m), m = nullptr;
  ZwFrameUpdateObjects(ZpClumpGetFrame(clump));
  if (layout.dictionary >= 0) {
    ZtDictSchema* schema = ZpUVAnimGetDictSchema();
    built.dictionary = schema != nullptr ? ZtDictCreate(schema) : nullptr;
    if (built.dictionary == nullptr) return fail("the UV-animation dictionary");
    for (std::uint32_t r : plan.dictionary)
      if (ZtDictAddEntry(built.dictionary, built.animations[r]) == nullptr) return fail("a dictionary entry");
  }
  // The materials' slots hold the animations they play; the rest go now.
  for (ZtAnimAnimation* a : built.animations)
    if (a != nullptr) ZpUVAnimDestroy(a);
  out->dictionary = built.dictionary;
  // Past this point nothing can fail. The results move to the caller, and built has no destructor
  // that would free what it still names.
  out->textures = std::move(built.textures);
  out->tintTable = built.tints;
  out->swapTable = built.swaps;
  out->clump = clump;
  out->clumpId = g_NextClumpId.fetch_add(1);
  // Zero is skipped after the 32-bit counter wraps, so a caller can tell a loaded image from empty
  // objects by its id.
  if (out->clumpId == 0) out->clumpId = g_NextClumpId.fetch_add(1);
  return true;
}

}  // namespace

// Runs the same checks as a load without building anything; the Plan is thrown away. The layout
// should come from ReadMeshImage, and the bytes it points to must still be there.
bool CheckMeshImage(const MeshImageLayout& layout, std::string* message) {
  Plan plan;
  return Check(layout, &plan, message);
}

bool LoadMeshImage(const std::uint8_t* image, std::size_t size, MeshImageTextureLookup lookup, void* context,
                   MeshImageObjects* out, std::string* message) {
  *out = MeshImageObjects{};
  // The chip reads display lists, vertex arrays and texels where they lie,
  // from 32-byte addresses: an image whose body is elsewhere is copied into
  // a block of its own, its body on one.
  const std::uint8_t* used = image;
  void* placement = nullptr;
  // A null or too short image skips the copy and goes on to LoadPlaced, where reading the header
  // refuses it with a message.
  if (image != nullptr && size >= kHeaderBytes &&
      reinterpret_cast<std::uintptr_t>(image + kHeaderBytes) % kChipDataAlignment != 0) {
    placement = Mem().zwmalloc(size + kChipDataAlignment, zpMEMHINT_GEOMETRY);
    if (placement == nullptr) {
      if (message != nullptr) *message = "mesh image: the engine refused a copy with the body on a 32-byte address";
      return false;
    }
    // If the block starts at an address ending in 0x40, its body would be at 0x50, which is 16
    // past a multiple of 32. The copy moves up by 32 - 16 = 16 bytes and the body lands on 0x60.
    // The shift is at most 31, so the 32 extra bytes are enough, and the outer remainder turns a
    // shift of 32 into 0.
    const std::uintptr_t body = reinterpret_cast<std::uintptr_t>(placement) + kHeaderBytes;
    auto* placed = static_cast<std::uint8_t*>(placement) + (kChipDataAlignment - body % kChipDataAlignment) %
                                                               kChipDataAlignment;
    std::memcpy(placed, image, size);
    used = placed;
  }
  if (!LoadPlaced(used, size, lookup, context, out, message)) {
    // The objects were released inside LoadPlaced, so nothing points into the copy any more when
    // it is freed.
    if (placement != nullptr) Mem().zwfree(placement);
    *out = MeshImageObjects{};
    return false;
  }
  // Without a copy this is the caller's own memory, which must stay unchanged in place until the
  // unload. The block's start is kept separately, because the used address may lie inside it and
  // cannot be passed to free.
  out->image = used;
  out->placement = placement;
  return true;
}

// The clump goes first, as its geometries and materials use the textures, the tables and the image
// bytes. The copied image goes last, after the textures whose texels lie in it. The final reset
// makes a second call find nothing to do.
void UnloadMeshImage(MeshImageObjects* objects) {
  if (objects->clump != nullptr) ZpClumpDestroy(objects->clump);
  if (objects->dictionary != nullptr) ZtDictDestroy(objects->dictionary);
  DestroyTextures(objects->textures);
  if (objects->tintTable != nullptr) Mem().zwfree(objects->tintTable);
  if (objects->swapTable != nullptr) Mem().zwfree(objects->swapTable);
  if (objects->placement != nullptr) Mem().zwfree(objects->placement);
  *objects = MeshImageObjects{};
}

}  // namespace TULM

/*
 * Prepares vertex data for the graphics chip in two independent ways. For de-duplication,
 * VertexDataCreateMaps finds equal vertices per attribute, VertexDataCreateRemapped packs the
 * unique elements, and IndexDataCreateRemapped rewrites the index lists to match; all three must
 * be given the same attributes in the same order. The element writers turn float vectors, colours
 * and texture coordinates into big-endian chip elements, one per stride. De-duplication copies
 * elements byte for byte, so any conversion is left to the writers.
 */
#include "engine/driver/dl_condition.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "foundation/endian.h"

namespace {

constexpr std::uint32_t kFloat = 4;

// The block belongs to the caller. On failure the error is recorded here, so callers just pass the
// null on.
void* Allocate(std::size_t bytes) {
  void* p = ZwEngineInstance->memoryFunctions.zwmalloc(bytes, zwMEMHINT_CONDITION);
  if (p == nullptr) _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
  return p;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::size_t Align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// Component size of the chip's types 0 to 4, 0 for others.
std::uint32_t ComponentSize(std::uint32_t type) {
  static constexpr std::uint32_t sizes[5] = {1, 1, 2, 2, 4};
  return type < 5 ? sizes[type] : 0;
}

// Shifting the bit pattern gives the same bytes on any host: 1.0f is 0x3F800000 and is stored as
// 3F 80 00 00.
void PutFloat(std::uint8_t* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  p[0] = static_cast<std::uint8_t>(bits >> 24);
  p[1] = static_cast<std::uint8_t>(bits >> 16);
  p[2] = static_cast<std::uint8_t>(bits >> 8);
  p[3] = static_cast<std::uint8_t>(bits);
}

// Truncation toward zero; values beyond the 32-bit range (and NaN) saturate
// instead of being undefined.
std::int32_t Truncate(float value) {
  // The negated comparison also catches NaN, which becomes 0. The upper test uses 2^31 because
  // INT32_MAX has no exact float value.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  if (!(value < 2147483648.0f)) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// Stores trunc(value) in the low 8 or 16 bits, most significant byte first.
void PutFixed(std::uint8_t* p, float value, std::uint32_t size) {
  // Going through unsigned keeps the two's complement bits, so -1.5 becomes -1 and is stored as FF
  // or FF FF. Nothing is clamped to the field: 300 in one byte leaves 44, so the caller's scale
  // has to keep values in range.
  const auto v = static_cast<std::uint32_t>(Truncate(value));
  if (size == 1) {
    p[0] = static_cast<std::uint8_t>(v);
  } else {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
  }
}

bool Equal(const ZwGCNAttrStream& s, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t size = TypeGetSize(s.type);
  const auto* base = static_cast<const std::uint8_t*>(s.data);
  return TypeCheckEqual(s.type, base + std::size_t{a} * size, base + std::size_t{b} * size);
}

// Writes three components of one vector: fixed-point with `scale`, or floats.
void PutVector(std::uint8_t* p, const float* v, std::uint32_t type, float scale) {
  const std::uint32_t size = ComponentSize(type);
  for (int c = 0; c < 3; ++c) {
    // Floats ignore the scale. Fixed-point components lie `size` bytes apart, so a two-byte type
    // fills offsets 0, 2 and 4.
    if (type == kFloat) PutFloat(p + 4 * c, v[c]);
    else PutFixed(p + size * c, v[c] * scale, size);
  }
}

}  // namespace

// These codes are numbered apart from the component types the writers take: 3 is a three-byte
// element here but a two-byte component in ComponentSize.
std::uint32_t TypeGetSize(std::uint32_t type) {
  switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: case 6: case 10: return 4;
    case 7: return 8;
    case 8: return 12;
    case 9: return 16;
    default: return 0;
  }
}

bool TypeCheckEqual(std::uint32_t type, const void* a, const void* b) {
  // The comparison is bitwise, so 0.0 and -0.0 count as different. A type of size 0 compares equal
  // for every pair.
  return std::memcmp(a, b, TypeGetSize(type)) == 0;
}

ZwGCNVertexMap* VertexDataCreateMaps(const ZwGCNAttrStream* streams, std::uint32_t numAttributes,
                                     std::uint32_t numVertices) {
  // One block holds everything: the map records first, then for each attribute its map list
  // followed by its packed list. Freeing the returned pointer therefore frees it all, and the
  // extra byte keeps the request above zero when there are no attributes.
  const std::size_t head = Align8(sizeof(ZwGCNVertexMap) * numAttributes);
  const std::size_t perAttribute = std::size_t{numVertices} * (sizeof(std::int32_t) + sizeof(std::uint32_t));
  auto* block = static_cast<std::uint8_t*>(Allocate(head + perAttribute * numAttributes + 1));
  if (block == nullptr) return nullptr;
  auto* maps = reinterpret_cast<ZwGCNVertexMap*>(block);
  std::uint8_t* next = block + head;
  for (std::uint32_t a = 0; a < numAttributes; ++a) {
    ZwGCNVertexMap& m = maps[a];
    m.map = reinterpret_cast<std::int32_t*>(next);
    m.packed = reinterpret_cast<std::uint32_t*>(next + std::size_t{numVertices} * sizeof(std::int32_t));
    next += perAttribute;
    m.numUnique = numVertices;
    for (std::uint32_t v = 0; v < numVertices; ++v) m.map[v] = -1;
    const ZwGCNAttrStream& s = streams[a];
    for (std::uint32_t t = 0; t < numVertices; ++t) {
      // A vertex already marked as a duplicate is skipped, so map entries always point at a first
      // occurrence and never form a chain. Comparing pairs makes the cost grow with the square of
      // the vertex count.
      if (m.map[t] != -1) continue;
      for (std::uint32_t v = t + 1; v < numVertices; ++v) {
        if (m.map[v] != -1 || !Equal(s, t, v)) continue;
        bool same = true;
        // Linked streams must agree as well before two vertices merge. A byte with its top bit set
        // ends the list, and an index outside the streams blocks the merge before it could be used
        // to read one.
        for (const std::uint8_t* l = s.links; same && l != nullptr && (*l & 0x80) == 0; ++l)
          same = *l < numAttributes && Equal(streams[*l], t, v);
        if (!same) continue;
        m.map[v] = static_cast<std::int32_t>(t);
        --m.numUnique;
      }
    }
    // The packed position of every vertex's representative.
    std::uint32_t rank = 0;
    // A duplicate's representative has a lower index, so its packed position is already filled in.
    // For values A B A C B, map is -1 -1 0 -1 1, numUnique is 3 and packed is 0 1 0 2 1.
    for (std::uint32_t v = 0; v < numVertices; ++v)
      m.packed[v] = m.map[v] == -1 ? rank++ : m.packed[static_cast<std::uint32_t>(m.map[v])];
  }
  return maps;
}

ZwGCNRemappedData* VertexDataCreateRemapped(const ZwGCNVertexMap* maps, const ZwGCNAttrStream* streams,
                                            std::uint32_t numAttributes, std::uint32_t numVertices) {
  const std::size_t head = Align8(sizeof(ZwGCNRemappedData) * numAttributes);
  std::size_t bytes = head;
  // Each attribute's data is rounded up, so the next array starts at a multiple of 8 within the
  // block: three unique 12-byte elements take 36 bytes and reserve 40.
  for (std::uint32_t a = 0; a < numAttributes; ++a)
    bytes += Align8(std::size_t{TypeGetSize(streams[a].type)} * maps[a].numUnique);
  auto* block = static_cast<std::uint8_t*>(Allocate(bytes + 1));
  if (block == nullptr) return nullptr;
  auto* out = reinterpret_cast<ZwGCNRemappedData*>(block);
  std::uint8_t* next = block + head;
  for (std::uint32_t a = 0; a < numAttributes; ++a) {
    const std::uint32_t size = TypeGetSize(streams[a].type);
    out[a].data = next;
    out[a].count = maps[a].numUnique;
    const auto* source = static_cast<const std::uint8_t*>(streams[a].data);
    std::uint8_t* write = next;
    for (std::uint32_t v = 0; v < numVertices; ++v) {
      // First occurrences are written in vertex order, the same order in which
      // VertexDataCreateMaps numbered them; that is what makes the packed positions valid indices
      // into this array.
      if (maps[a].map[v] != -1) continue;
      std::memcpy(write, source + std::size_t{v} * size, size);
      write += size;
    }
    next += Align8(std::size_t{size} * maps[a].numUnique);
  }
  return out;
}

void IndicesRemap(std::uint16_t* destination, const std::uint16_t* source, const ZwGCNVertexMap* map,
                  std::uint32_t count) {
  // Each source index must be below the vertex count used for the maps. A packed position is never
  // larger than its vertex's own index, so the result fits in 16 bits again. With packed 0 1 0 2
  // 1, indices 2 4 3 become 0 1 2.
  for (std::uint32_t i = 0; i < count; ++i) destination[i] = static_cast<std::uint16_t>(map->packed[source[i]]);
}

std::uint16_t** IndexDataCreateRemapped(const ZwGCNVertexMap* maps, const std::uint16_t* const* sources,
                                        std::uint32_t numAttributes, std::uint32_t numIndices) {
  // The pointer table and all the lists share one block, so the table's pointer is the only one to
  // free.
  const std::size_t head = Align8(sizeof(std::uint16_t*) * numAttributes);
  const std::size_t list = Align8(std::size_t{numIndices} * sizeof(std::uint16_t));
  auto* block = static_cast<std::uint8_t*>(Allocate(head + list * numAttributes + 1));
  if (block == nullptr) return nullptr;
  auto** table = reinterpret_cast<std::uint16_t**>(block);
  for (std::uint32_t a = 0; a < numAttributes; ++a) {
    table[a] = reinterpret_cast<std::uint16_t*>(block + head + list * a);
    IndicesRemap(table[a], sources[a], &maps[a], numIndices);
  }
  return table;
}

ZwV3d _zwGCNSnapOrigin(const ZwV3d& origin, float scale) {
  // fmod keeps the sign of its first argument, so the origin moves toward zero: at scale 4 the
  // step is 0.25, and 1.3 becomes 1.25 while -1.3 becomes -1.25. The scale must not be zero.
  const float step = 1.0f / scale;
  return ZwV3d{origin.x - std::fmod(origin.x, step), origin.y - std::fmod(origin.y, step),
               origin.z - std::fmod(origin.z, step)};
}

std::uint32_t _zwGCNPosElementSize(std::uint32_t type) { return 3 * ComponentSize(type); }

// Types 0 and 2 give 0, which makes the normal writers return without writing.
std::uint32_t _zwGCNNrmElementSize(std::uint32_t type) {
  switch (type) {
    case 1: return 3;
    case 3: return 6;
    case 4: return 12;
    default: return 0;
  }
}

std::uint32_t _zwGCNClrElementSize(std::uint32_t format) {
  static constexpr std::uint32_t sizes[6] = {2, 3, 4, 2, 3, 4};
  return format < 6 ? sizes[format] : 0;
}

std::uint32_t _zwGCNTexElementSize(std::uint32_t type) { return 2 * ComponentSize(type); }

std::uint32_t _zwGCNVtxFmtInstPos3D(void* destination, const ZwV3d* positions, std::uint32_t type,
                                    std::uint32_t count, std::uint32_t stride, const ZwV3d* origin, float scale) {
  const std::uint32_t size = _zwGCNPosElementSize(type);
  if (size == 0) return 0;
  if (stride == 0) stride = size;
  auto* out = static_cast<std::uint8_t*>(destination);
  // The origin is snapped so that it spans whole grid steps and shifts the scaled positions by
  // whole units. With scale 4, origin 1.3 and position 3.5, the snapped origin is 1.25 and the
  // stored value is 2.25 x 4 = 9. Float positions ignore the origin.
  const ZwV3d o = type == kFloat || origin == nullptr ? ZwV3d{0, 0, 0} : _zwGCNSnapOrigin(*origin, scale);
  for (std::uint32_t i = 0; i < count; ++i, out += stride) {
    const ZwV3d& p = positions[i];
    if (type == kFloat) {
      const float v[3] = {p.x, p.y, p.z};
      PutVector(out, v, type, 1.0f);
    } else {
      const float v[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
      PutVector(out, v, type, scale);
    }
  }
  // Counts element bytes only; gaps left by a larger stride are neither written nor included.
  return count * size;
}

namespace {

// Normal scale of the signed types the chip takes for normals; 0 for others.
float NormalScale(std::uint32_t type) {
  switch (type) {
    case 1: return 64.0f;
    case 3: return 16384.0f;
    case 4: return 1.0f;
    default: return 0.0f;
  }
}

// Shared loop of the four normal writers: `read` fetches normal i as three floats, and
// `elementVectors` is 1 for plain normals or 3 for normal-binormal-tangent elements. Only the
// first vector of an element is written, yet the packed stride and the returned size cover all of
// them: with type 3 and three vectors, 6 of every 18 bytes are filled and the rest keep their old
// contents.
template <class Read>
std::uint32_t WriteNormals(void* destination, std::uint32_t type, std::uint32_t count, std::uint32_t stride,
                           std::uint32_t elementVectors, Read read) {
  const std::uint32_t size = _zwGCNNrmElementSize(type);
  if (size == 0) return 0;
  if (stride == 0) stride = size * elementVectors;
  auto* out = static_cast<std::uint8_t*>(destination);
  const float scale = NormalScale(type);
  for (std::uint32_t i = 0; i < count; ++i, out += stride) {
    float v[3];
    read(i, v);
    PutVector(out, v, type, scale);
  }
  return count * size * elementVectors;
}

void ReadFloatNormal(const ZwV3d* normals, std::uint32_t i, float* v) {
  v[0] = normals[i].x;
  v[1] = normals[i].y;
  v[2] = normals[i].z;
}

void ReadCompressedNormal(const ZpVertexNormal* normals, std::uint32_t i, float* v) {
  // The range is -1 to 127/128, so a byte of 127 comes out just under 1.0 and is stored as 63 at
  // scale 64.
  v[0] = normals[i].x / 128.0f;
  v[1] = normals[i].y / 128.0f;
  v[2] = normals[i].z / 128.0f;
}

}  // namespace

std::uint32_t _zwGCNVtxFmtInstNrm(void* destination, const ZwV3d* normals, std::uint32_t type, std::uint32_t count,
                                  std::uint32_t stride) {
  return WriteNormals(destination, type, count, stride, 1,
                      [&](std::uint32_t i, float* v) { ReadFloatNormal(normals, i, v); });
}

std::uint32_t _zwGCNVtxFmtInstNrmCmp(void* destination, const ZpVertexNormal* normals, std::uint32_t type,
                                     std::uint32_t count, std::uint32_t stride) {
  return WriteNormals(destination, type, count, stride, 1,
                      [&](std::uint32_t i, float* v) { ReadCompressedNormal(normals, i, v); });
}

std::uint32_t _zwGCNVtxFmtInstNBT(void* destination, const ZwV3d* normals, std::uint32_t type, std::uint32_t count,
                                  std::uint32_t stride) {
  return WriteNormals(destination, type, count, stride, 3,
                      [&](std::uint32_t i, float* v) { ReadFloatNormal(normals, i, v); });
}

std::uint32_t _zwGCNVtxFmtInstNBTCmp(void* destination, const ZpVertexNormal* normals, std::uint32_t type,
                                     std::uint32_t count, std::uint32_t stride) {
  return WriteNormals(destination, type, count, stride, 3,
                      [&](std::uint32_t i, float* v) { ReadCompressedNormal(normals, i, v); });
}

std::uint32_t _zwGCNVtxFmtInstClr(void* destination, const ZwRGBA* colours, std::uint32_t format,
                                  std::uint32_t count, std::uint32_t stride) {
  const std::uint32_t size = _zwGCNClrElementSize(format);
  // Formats above 5 stop here, which leaves only 2 and 5 for the default case below.
  if (size == 0) return 0;
  if (stride == 0) stride = size;
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t i = 0; i < count; ++i, out += stride) {
    const std::uint32_t r = colours[i].red, g = colours[i].green, b = colours[i].blue, a = colours[i].alpha;
    switch (format) {
      case 0:
        // Five, six and five bits, with alpha dropped: red 255, green 128, blue 0 gives 0xFC00.
        KZ::Endian::big_put(out, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3), 2);
        break;
      case 1:
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        break;
      case 3:
        // The top four bits of each channel: 0x12, 0x34, 0x56, 0x78 gives 0x1357.
        KZ::Endian::big_put(out, (r >> 4) << 12 | (g >> 4) << 8 | (b & 0xF0) | (a >> 4), 2);
        break;
      case 4:
        // Four six-bit channels run across three bytes, so green is split between the first two
        // and blue between the last two. Red 255, green 0x44, blue 0x0C, alpha 255 gives FD 10 FF.
        out[0] = static_cast<std::uint8_t>((r & 0xFC) | (g >> 6));
        out[1] = static_cast<std::uint8_t>(((g >> 2) << 4 | (b >> 4)) & 0xFF);
        out[2] = static_cast<std::uint8_t>(((b >> 2) << 6 | (a >> 2)) & 0xFF);
        break;
      default:  // RGBX8 and RGBA8
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = static_cast<std::uint8_t>(a);
        break;
    }
  }
  return count * size;
}

std::uint32_t _zwGCNVtxFmtInstTex(void* destination, const ZwTexCoords* coords, std::uint32_t type,
                                  std::uint32_t count, std::uint32_t stride, float scale) {
  const std::uint32_t size = _zwGCNTexElementSize(type);
  if (size == 0) return 0;
  if (stride == 0) stride = size;
  const std::uint32_t component = ComponentSize(type);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t i = 0; i < count; ++i, out += stride) {
    // Float coordinates are stored unscaled.
    if (type == kFloat) {
      PutFloat(out, coords[i].u);
      PutFloat(out + 4, coords[i].v);
    } else {
      // Truncated, not rounded or clamped: 0.5 at scale 1024 is 512, stored as 02 00 in a two-byte
      // type. In signed type 1 at scale 64, a coordinate of 2.0 gives 128, which no longer fits,
      // so the scale must suit the largest coordinate.
      PutFixed(out, coords[i].u * scale, component);
      PutFixed(out + component, coords[i].v * scale, component);
    }
  }
  return count * size;
}

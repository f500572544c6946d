/*
 * Turns geometries and world sectors into one block the graphics chip can draw from: a header, a
 * table of display lists, the lists and the vertex arrays they index. A Source gathers an object's
 * streams; Instance may condition them so that equal values are stored once, then describes the
 * vertex layout, adds up the size, allocates once and fills lists before arrays. The vertex
 * descriptor drives both sizing and filling, and both cut primitives with the same walker, so a
 * change to one pass must be made in the other or writes leave the block.
 */
#include "engine/driver/dl_instance.h"

#include <cstring>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/geometry.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/world.h"
#include "engine/driver/dl_condition.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"

std::int32_t _ZwDlPreInstanceOptimize = 1;

namespace {

// These are the GX attribute numbers. Numbers below position are the matrix indices, hence the
// many tests against kAttrPos.
constexpr std::uint32_t kAttrPos = 9;
constexpr std::uint32_t kAttrNrm = 10;
constexpr std::uint32_t kAttrClr0 = 11;
constexpr std::uint32_t kAttrClr1 = 12;
constexpr std::uint32_t kAttrTex0 = 13;
// A bit in the object's flags that makes Instance take the entry from the heap even when it does
// not optimise.
constexpr std::uint32_t kNativeInstanceRequest = 0x02000000;
constexpr std::uint32_t kTextured = zpGEOMETRYTEXTURED | zpGEOMETRYTEXTURED2;

// GX wants display lists aligned to 32 bytes and sized in multiples of 32. 0 stays 0, 1 becomes
// 32, 32 stays 32 and 33 becomes 64.
std::uint32_t RoundUp32(std::uint32_t n) { return (n + 31u) & ~31u; }

template <class T>
T* AlignUp32(T* p) {
  // Moves the pointer by at most 31 bytes, which is the slack Instance adds to its size.
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<T*>((a + 31u) & ~std::uintptr_t{31});
}

// Where the format fields of an attribute sit: word (0 A, 1 B, 2 C), count
// bit, type shift, and the word and shift of the five fraction bits (no
// fraction field when fracWord is 3).
struct FormatField {
  std::uint8_t word, countBit, typeShift, fracWord, fracShift;
};

// Null for matrix indices and for numbers past the last attribute; setters then do nothing and
// getters give 0. Attribute 13, texture 0, picks entry 4: count at bit 21, type at bits 22 to 24
// and fraction at bits 25 to 29 of word A.
const FormatField* FieldOf(std::uint32_t attr) {
  static constexpr FormatField fields[] = {
      {0, 0, 1, 0, 4},      // position
      {0, 9, 10, 3, 0},     // normal
      {0, 13, 14, 3, 0},    // colour 0
      {0, 17, 18, 3, 0},    // colour 1
      {0, 21, 22, 0, 25},   // texture 0
      {1, 0, 1, 1, 4},      // texture 1
      {1, 9, 10, 1, 13},    // texture 2
      {1, 18, 19, 1, 22},   // texture 3
      {1, 27, 28, 2, 0},    // texture 4
      {2, 5, 6, 2, 9},      // texture 5
      {2, 14, 15, 2, 18},   // texture 6
      {2, 23, 24, 2, 27},   // texture 7
  };
  if (attr == zwGCNATTRNBT) attr = kAttrNrm;
  if (attr < kAttrPos || attr >= zwGCNNUMATTR) return nullptr;
  return &fields[attr - kAttrPos];
}

// Returns a reference so that SetBits can change the chosen word in place.
std::uint32_t& Word(ZwGCNVertexDescriptor* desc, std::uint32_t word) {
  return word == 0 ? desc->formatA : word == 1 ? desc->formatB : desc->formatC;
}
std::uint32_t Word(const ZwGCNVertexDescriptor* desc, std::uint32_t word) {
  // The cast only reuses the selection above; the word is returned by value, so the const
  // descriptor is not changed.
  return Word(const_cast<ZwGCNVertexDescriptor*>(desc), word);
}

// A value too wide for its field is cut by the mask instead of spilling into the neighbours. With
// shift 4 and width 5 the mask is 0x1F0, and value 3 is stored as 0x30. The width must stay below
// 32.
void SetBits(std::uint32_t& word, std::uint32_t shift, std::uint32_t width, std::uint32_t value) {
  const std::uint32_t mask = ((1u << width) - 1u) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}

std::uint32_t GetBits(std::uint32_t word, std::uint32_t shift, std::uint32_t width) {
  return (word >> shift) & ((1u << width) - 1u);
}

// The descriptor field of an attribute: the word and the shift (one bit for
// matrix indices, two bits otherwise).
void DescField(std::uint32_t attr, bool* high, std::uint32_t* shift, std::uint32_t* width) {
  if (attr == zwGCNATTRNBT) attr = kAttrNrm;
  *high = attr >= kAttrTex0;
  *width = attr < kAttrPos ? 1 : 2;
  // In the low word the matrix indices take bits 0 to 8, position bits 9 and 10, normal 11 and 12,
  // the colours 13 to 16. Textures start again at bit 0 of the high word, so texture 2 (attribute
  // 15) has bits 4 and 5.
  if (attr < kAttrPos) *shift = attr;
  else if (attr < kAttrTex0) *shift = 9 + 2 * (attr - kAttrPos);
  else *shift = 2 * (attr - kAttrTex0);
}

// Indexed by the GX component type: two 8-bit types, two 16-bit types, then float. An unknown type
// gives size 0.
std::uint32_t ComponentSize(std::uint32_t type) {
  static constexpr std::uint32_t sizes[5] = {1, 1, 2, 2, 4};
  return type < 5 ? sizes[type] : 0;
}

bool Declared(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  return _zwGCNVertexDescGetElementDesc(desc, attr) != GX_NONE;
}

bool Indexed(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  // Relies on the GX order none, direct, 8-bit index, 16-bit index.
  return _zwGCNVertexDescGetElementDesc(desc, attr) >= GX_INDEX8;
}

// Bytes of one array element of an attribute (normal-binormal-tangent: three
// normals).
std::uint32_t ElementSize(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  if (attr == kAttrPos) return zwGCNPosGetSize(desc);
  if (attr == kAttrNrm) return zwGCNNrmGetSize(desc) * (_zwGCNVertexDescIsNBT(desc) ? 3 : 1);
  if (attr == kAttrClr0 || attr == kAttrClr1) return zwGCNClrGetSize(desc, attr);
  return zwGCNTexGetSize(desc, attr);
}

// The attributes with arrays, in chip order.
template <class F>
void ForEachArrayAttr(const ZwGCNVertexDescriptor* desc, F f) {
  // Starts at position because matrix indices have no arrays. The size, initialise and fill passes
  // all go through here, which keeps their attribute entries and addresses in the same order.
  for (std::uint32_t attr = kAttrPos; attr < zwGCNNUMATTR; ++attr)
    if (Indexed(desc, attr)) f(attr);
}

// Walks the primitives of one mesh: calls f(first, count) for each. Unsplit
// meshes are cut under the primitive limit (lists in whole triangles, strips
// restarted two indices back at an even triangle so that winding holds);
// split strips are the runs between degenerate joins.
template <class F>
void ForEachPrimitive(const std::uint16_t* p, std::uint32_t count, bool split, bool strip, bool keep, F f) {
  // Cuts a run so that its vertex count fits the 16-bit count of a primitive header.
  auto emit = [&](std::uint32_t first, std::uint32_t n) {
    if (!strip) {
      constexpr std::uint32_t limit = zwGCNMAXPRIMVERTICES;  // 21845 whole triangles
      // The limit is a multiple of three, so no triangle straddles a cut: 65538 vertices give
      // primitives of 65535 and 3.
      for (std::uint32_t done = 0; done < n; done += limit) f(first + done, n - done < limit ? n - done : limit);
      return;
    }
    constexpr std::uint32_t limit = zwGCNMAXPRIMVERTICES - 1;  // an even triangle count
    std::uint32_t start = 0;
    // Each new piece repeats the last two vertices of the one before. 70000 vertices give 65534
    // from vertex 0, then 4468 from vertex 65532. The loop goes on only while more than the limit
    // is left, so the last piece has at least three vertices.
    while (n - start > limit) {
      f(first + start, limit);
      start += limit - 2;
    }
    f(first + start, n - start);
  };
  if (!split) {
    // An empty unsplit mesh still yields one primitive of no vertices, so its list holds one
    // header and its size is not 0.
    if (count == 0) f(0, 0);
    else emit(0, count);
    return;
  }
  // Triangle i uses indices i to i + 2 and has no area when two of them are equal.
  auto degenerate = [&](std::uint32_t i) { return p[i] == p[i + 1] || p[i + 1] == p[i + 2] || p[i] == p[i + 2]; };
  // The number of triangles in the open run; 0 means no run is open. A run of j triangles takes j
  // + 2 vertices.
  std::uint32_t j = 0;
  // Indices 0 1 2 3 3 4 4 5 6 have degenerate triangles 2 to 5 and give runs of 4 vertices from 0
  // and 3 from 6. Writing the bound as i + 2 avoids unsigned underflow, so fewer than three
  // indices yield no run.
  for (std::uint32_t i = 0; i + 2 < count; ++i) {
    if (degenerate(i)) {
      if (j == 0) continue;
      // A lone degenerate triangle at an even place stays in the run. The next triangle is odd, so
      // a new run would have to start on this same degenerate one to hold its winding, and would
      // cost another header and repeated vertices. The test of i + 3 makes sure that the next
      // triangle exists.
      if (keep && i + 3 < count && !degenerate(i + 1) && i % 2 == 0) {
        ++j;
      } else {
        emit(i - j, j + 2);
        j = 0;
      }
    } else if (j == 0) {
      // A run opening on an odd triangle takes in the degenerate one before it, so that it starts
      // on an even place and keeps its winding. Indices 0 1 2 2 3 4 give 3 vertices from 0, then 4
      // from 2, that is 2 2 3 4.
      j = (i % 2 == 1 && keep) ? 2 : 1;
    } else {
      ++j;
    }
  }
  // Closes a run that reaches the end. The list has count - 2 triangles, so the run began j
  // triangles before that.
  if (j > 0) emit(count - 2 - j, j + 2);
}

const ZpMesh* Meshes(const ZpMeshHeader* header) {
  return reinterpret_cast<const ZpMesh*>(reinterpret_cast<const char*>(header) + header->firstMeshOffset);
}

// Bit 0 of the vertex-buffer flags for pre-lit data.
bool PreLitAlpha(const ZpGameCubeVtxFmt* fmt, const ZwRGBA* colours, std::uint32_t count) {
  // With a format record the colour type alone decides, whatever the values are: types 3 and up
  // carry alpha, matching the choice of RGBA in _zwGCNVertexDescInitObject. Without a record the
  // colours are searched for one that is not opaque.
  if (fmt != nullptr) return fmt->preLight >= 3;
  if (colours == nullptr) return false;
  for (std::uint32_t i = 0; i < count; ++i)
    if (colours[i].alpha != 255) return true;
  return false;
}

// The source data of one object to instance.
struct Source {
  const ZpGameCubeVtxFmt* fmt;  // the object's record, or null
  std::uint32_t flags;
  std::int32_t numTexCoordSets;
  std::uint32_t numVertices;
  const ZwV3d* positions;
  const void* normals;  // float or compressed
  bool compressedNormals;
  const ZwRGBA* colours;
  const ZwTexCoords* const* texCoords;
  const ZpMeshHeader* mesh;
  const ZwV3d* origin;  // null for geometry
  const ZpSkin* skin;   // chip-skinned geometry: bone data join the conditioning
  bool chipSkin;        // vertices carry position-matrix indices
};

// The conditioned form of a source: packed data and per-mesh index lists.
struct Conditioned {
  ZwGCNRemappedData* data = nullptr;
  // lists[m][a] is the index list of mesh m for stream a; each lists[m] is freed as a single
  // block.
  std::uint16_t*** lists = nullptr;  // per mesh, per stream
  std::uint16_t** listBlock = nullptr;
  std::uint32_t numMeshes = 0;
  // Gives the attribute number of each stream. Stream 0 is the position, and Instance relies on
  // that when it picks the list that decides splitting.
  std::uint32_t attrOfStream[zwGCNNUMATTR] = {};
  // Counts the streams that get index lists; the bone streams come after them and are left out.
  std::uint32_t numStreams = 0;
};

// Copes with a half-built form, since unset pointers are null, and resets it, so a second call
// does nothing.
void FreeConditioned(Conditioned& c) {
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (c.lists != nullptr) {
    for (std::uint32_t m = 0; m < c.numMeshes; ++m)
      if (c.lists[m] != nullptr) mem.zwfree(c.lists[m]);
    mem.zwfree(c.lists);
  }
  if (c.data != nullptr) mem.zwfree(c.data);
  c = Conditioned{};
}

// Conditions the source's streams: position, normal, colour, texture sets
// (and bone indices and weights of a skin).
bool Condition(const Source& s, Conditioned& c, ZpVertexNormal* normalCopy) {
  ZwGCNAttrStream streams[zwGCNNUMATTR];
  std::uint32_t n = 0;
  auto add = [&](std::uint32_t attr, const void* data, std::uint32_t type) {
    streams[n] = ZwGCNAttrStream{data, type, nullptr};
    c.attrOfStream[n++] = attr;
  };
  // The order matters below: position is stream 0 and normals, when present, are stream 1.
  add(kAttrPos, s.positions, zwGCNTYPE_V3);
  // Compressed normals are compared as one 32-bit word, pad byte included, which is why they come
  // from the cleaned copy and not from the source.
  if ((s.flags & zpGEOMETRYNORMALS) != 0 && s.normals != nullptr)
    add(kAttrNrm, s.compressedNormals ? static_cast<const void*>(normalCopy) : s.normals,
        s.compressedNormals ? zwGCNTYPE_U32 : zwGCNTYPE_V3);
  if ((s.flags & zpGEOMETRYPRELIT) != 0 && s.colours != nullptr) add(kAttrClr0, s.colours, zwGCNTYPE_U32);
  if ((s.flags & kTextured) != 0)
    for (std::int32_t k = 0; k < s.numTexCoordSets && k < 8; ++k)
      if (s.texCoords[k] != nullptr) add(kAttrTex0 + static_cast<std::uint32_t>(k), s.texCoords[k], zwGCNTYPE_V2);
  // Bone data: positions, normals, bone indices and weights merge only together.
  std::uint8_t links[4][4];
  // Remembers where the drawable streams end, before the two bone streams are added.
  std::uint32_t listed = n;
  if (s.skin != nullptr) {
    const ZpSkin* skin = s.skin;
    // The bone streams carry attribute number 0 only as a filler; readers of attrOfStream stop at
    // numStreams.
    add(0, skin->matrixIndices, zwGCNTYPE_U32);
    add(0, skin->matrixWeights, zwGCNTYPE_V4);
    const bool normals = n == listed + 2 && listed >= 2 && c.attrOfStream[1] == kAttrNrm;
    // The streams that must agree before two vertices merge: position, normals if there are any,
    // bone indices and bone weights. Without this, vertices at one position but with different
    // bones could merge.
    const std::uint8_t bound[4] = {0, static_cast<std::uint8_t>(normals ? 1 : zwGCNLINKEND),
                                   static_cast<std::uint8_t>(n - 2), static_cast<std::uint8_t>(n - 1)};
    const std::uint32_t streamsOfBound[4] = {0, 1, n - 2, n - 1};
    // Each bound stream lists the others and an end mark, at most four bytes. With position,
    // normals, one colour and the bones as streams 0 to 4, stream 0 links to 1, 3, 4 and stream 3
    // to 0, 1, 4; the colour in stream 2 merges on its own. The links array is local, so the
    // streams may not be used after this function returns.
    for (std::uint32_t b = 0; b < 4; ++b) {
      if (bound[b] == zwGCNLINKEND) continue;
      std::uint32_t k = 0;
      for (std::uint32_t o = 0; o < 4; ++o)
        if (o != b && bound[o] != zwGCNLINKEND) links[b][k++] = bound[o];
      links[b][k] = zwGCNLINKEND;
      streams[streamsOfBound[b]].links = links[b];
    }
  }
  c.numStreams = listed;
  ZwGCNVertexMap* maps = VertexDataCreateMaps(streams, n, s.numVertices);
  if (maps == nullptr) return false;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  c.data = VertexDataCreateRemapped(maps, streams, n, s.numVertices);
  c.numMeshes = s.mesh->numMeshes;
  // The extra element keeps the request above zero bytes for an object without meshes, so null can
  // be taken as failure.
  c.lists = c.data != nullptr ? static_cast<std::uint16_t***>(
                                    mem.zwmalloc(sizeof(std::uint16_t**) * (c.numMeshes + 1), zwMEMHINT_CONDITIONTEMP))
                              : nullptr;
  bool ok = c.lists != nullptr;
  // Cleared first so that FreeConditioned can tell which meshes already have lists if a later one
  // fails.
  if (ok) std::memset(c.lists, 0, sizeof(std::uint16_t**) * (c.numMeshes + 1));
  const ZpMesh* meshes = Meshes(s.mesh);
  for (std::uint32_t m = 0; ok && m < c.numMeshes; ++m) {
    const std::uint16_t* sources[zwGCNNUMATTR];
    // Before conditioning every stream shares the mesh's own indices; the maps then give each
    // stream its own list.
    for (std::uint32_t a = 0; a < listed; ++a) sources[a] = meshes[m].indices;
    c.lists[m] = IndexDataCreateRemapped(maps, sources, listed, meshes[m].numIndices);
    ok = c.lists[m] != nullptr;
  }
  // The maps serve both the packed data and the lists, so they go only after the last mesh.
  mem.zwfree(maps);
  if (!ok) FreeConditioned(c);
  return ok;
}

// Everything about the object except where its bytes go.
struct Plan {
  // Decides the size and form of every list and array, so it must be complete before the sizes are
  // added up.
  ZwGCNVertexDescriptor desc;
  ZwGCNAttrTable table;
  std::uint32_t stride;
  std::uint8_t command;
  bool split;
};

// Without conditioning the table points straight at the object's own arrays. Streams it lacks stay
// null.
void FillTableData(const Source& s, ZwGCNAttrTable* table) {
  table->data[kAttrPos] = s.positions;
  table->data[kAttrNrm] = s.normals;
  table->data[kAttrClr0] = s.colours;
  for (std::int32_t k = 0; k < s.numTexCoordSets && k < 8; ++k) table->data[kAttrTex0 + k] = s.texCoords[k];
}

ZwResEntry* Allocate(void* owner, ZwResEntry** ownerRef, std::uint32_t size, bool plain) {
  // Both paths register the same callback, which waits for the chip before the entry is given up.
  if (!plain) return ZwResourcesAllocateResEntry(owner, ownerRef, static_cast<std::int32_t>(size), &_zxGCResEntryWaitDone);
  const std::size_t bytes = std::size_t{size} + sizeof(ZwResEntry);
  auto* entry = static_cast<ZwResEntry*>(ZwEngineInstance->memoryFunctions.zwmalloc(bytes, zwMEMHINT_CONDITION));
  if (entry == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    return nullptr;
  }
  // A heap entry belongs to no resource list, so its links are null and the remaining fields are
  // filled in by hand. The recorded size leaves out the entry's own header.
  entry->link.next = entry->link.prev = nullptr;
  entry->size = static_cast<std::int32_t>(size);
  entry->owner = owner;
  entry->ownerRef = ownerRef;
  entry->destroyNotify = &_zxGCResEntryWaitDone;
  if (ownerRef != nullptr) *ownerRef = entry;
  return entry;
}

// Builds the instanced data of a source, fast or optimised.
ZwResEntry* Instance(const Source& s, void* owner, ZwResEntry** ownerRef, bool optimised) {
  if (s.mesh == nullptr) return nullptr;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  Conditioned c;
  ZpVertexNormal* normalCopy = nullptr;
  if (optimised) {
    // Only conditioning compares normals, so the fast path needs no copy.
    if (s.compressedNormals && s.normals != nullptr && (s.flags & zpGEOMETRYNORMALS) != 0) {
      // The pad byte takes no part in equality.
      normalCopy = static_cast<ZpVertexNormal*>(
          mem.zwmalloc(sizeof(ZpVertexNormal) * (s.numVertices + 1), zwMEMHINT_CONDITIONTEMP));
      if (normalCopy == nullptr) return nullptr;
      const auto* from = static_cast<const ZpVertexNormal*>(s.normals);
      // Two normals equal in x, y and z but with different pad bytes would otherwise count as
      // different words and not merge.
      for (std::uint32_t v = 0; v < s.numVertices; ++v) normalCopy[v] = {from[v].x, from[v].y, from[v].z, 0};
    }
    const bool ok = Condition(s, c, normalCopy);
    if (!ok) {
      if (normalCopy != nullptr) mem.zwfree(normalCopy);
      return nullptr;
    }
  }

  Plan plan{};
  std::uint32_t counts[zwGCNNUMATTR];
  // Without conditioning each stream has one value per vertex.
  for (std::uint32_t& n : counts) n = s.numVertices;
  if (optimised) {
    // Merged streams are shorter. A stream cut from 1000 values to 200 can then use 8-bit indices.
    for (std::uint32_t a = 0; a < c.numStreams; ++a) counts[c.attrOfStream[a]] = c.data[a].count;
  }
  _zwGCNVertexDescInitObject(&plan.desc, s.fmt, s.flags, s.numTexCoordSets, counts);
  // Must follow the initialisation, which resets the descriptor, and precede the stride, which
  // grows by this one direct byte per vertex.
  if (s.chipSkin) _zwGCNVertexDescSetElementDesc(&plan.desc, GX_VA_PNMTXIDX, GX_DIRECT);
  for (std::uint32_t a = 0; a < zwGCNNUMATTR; ++a) plan.table.count[a] = counts[a];
  if (optimised) {
    for (std::uint32_t a = 0; a < c.numStreams; ++a) plan.table.data[c.attrOfStream[a]] = c.data[a].data;
  } else {
    FillTableData(s, &plan.table);
  }
  plan.stride = _zwGCNDisplayListGetStride(&plan.desc);
  const bool strip = (s.flags & zpGEOMETRYTRISTRIP) != 0;
  plan.command = strip ? zwGCNPRIMTRISTRIP : zwGCNPRIMTRIANGLES;
  // Only conditioned strips are cut at their degenerate joins; the fast path sends each strip with
  // its joins in place.
  plan.split = optimised && strip;

  const std::uint32_t numMeshes = s.mesh->numMeshes;
  const ZpMesh* meshes = Meshes(s.mesh);
  // Index list per stream of mesh m in the optimised form; the position one decides splitting.
  auto positionList = [&](std::uint32_t m) -> const std::uint16_t* {
    return optimised ? c.lists[m][0] : meshes[m].indices;
  };
  std::uint32_t listBytes = 0;
  // Sizing pass. It must make the same choice of walker, with the same arguments, as the fill pass
  // below, or the lists will not fit the space reserved for them.
  for (std::uint32_t m = 0; m < numMeshes; ++m) {
    std::uint32_t primitives = 0, vertices = 0;
    if (plan.split) _zwGCNTriStripGetStats(positionList(m), meshes[m].numIndices, &primitives, &vertices, true);
    else _zwGCNPrimitiveGetStats(meshes[m].numIndices, strip, &primitives, &vertices);
    listBytes += _zwGCNDisplayListGetSize(&plan.desc, primitives, vertices);
  }
  const std::uint32_t headerBytes = _zwGCNVertexBufferHeaderGetSize(&plan.desc);
  // Header with attribute entries, table of lists, alignment slack, lists and arrays, in the order
  // they are laid out. One slack of 31 bytes is enough because each list and array size is itself
  // a multiple of 32.
  const std::uint32_t size = headerBytes + static_cast<std::uint32_t>(sizeof(ZxGameCubeDisplayList)) * numMeshes +
                             31 + listBytes + _zwGCNVertexBufferGetSize(&plan.desc, &plan.table);
  const bool plain = optimised || (s.flags & kNativeInstanceRequest) != 0;
  ZwResEntry* entry = Allocate(owner, ownerRef, size, plain);
  if (entry == nullptr) {
    FreeConditioned(c);
    if (normalCopy != nullptr) mem.zwfree(normalCopy);
    return nullptr;
  }
  auto* data = static_cast<std::uint8_t*>(ZwResEntryGetData(entry));
  // The zeros matter: a zero byte is a no-operation to the chip, so the padding behind the last
  // primitive of a list is harmless. The flags below are also set by or-ing into zero.
  std::memset(data, 0, size);
  auto* vb = reinterpret_cast<ZxGameCubeVertexBuffer*>(data);
  // _zxGCResEntryWaitDone waits on this token before the entry goes.
  vb->token = _ZwDlTokenCurrent;
  vb->serialNumber = s.mesh->serialNum;
  if ((s.flags & zpGEOMETRYPRELIT) != 0 && PreLitAlpha(s.fmt, s.colours, s.numVertices))
    vb->flags |= zxGCVBPRELITALPHA;
  if (optimised) vb->flags |= zxGCVBCONDITIONED;
  vb->numAttrArrays = static_cast<std::uint32_t>(plan.desc.numIndexedAttr);
  ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  // The block itself need not start on a 32-byte boundary, so the first list is aligned by
  // address. If the table ends 4 bytes past a boundary, this skips 28 bytes.
  std::uint8_t* next = AlignUp32(reinterpret_cast<std::uint8_t*>(lists + numMeshes));
  for (std::uint32_t m = 0; m < numMeshes; ++m) {
    std::uint32_t primitives = 0, vertices = 0;
    if (plan.split) _zwGCNTriStripGetStats(positionList(m), meshes[m].numIndices, &primitives, &vertices, true);
    else _zwGCNPrimitiveGetStats(meshes[m].numIndices, strip, &primitives, &vertices);
    const std::uint32_t bytes = _zwGCNDisplayListGetSize(&plan.desc, primitives, vertices);
    _zwGCNDisplayListInitialize(lists, m, bytes, next);
    // Every attribute first gets the mesh's own indices. Conditioning then replaces those of the
    // streams it has lists for.
    for (std::uint32_t a = 0; a < zwGCNNUMATTR; ++a) plan.table.indices[a] = meshes[m].indices;
    if (optimised) {
      for (std::uint32_t a = 0; a < c.numStreams; ++a) plan.table.indices[c.attrOfStream[a]] = c.lists[m][a];
    }
    std::uint8_t* matrixIndices = nullptr;
    if (s.chipSkin) {
      // Looked up through the mesh's original indices, since the skin's data is in original vertex
      // order. The result has one byte per place in the index list, a place that conditioning does
      // not move, so it fits the remapped lists too.
      matrixIndices = _zwDlSkinMatrixIndices(s.skin, m, meshes[m].indices, meshes[m].numIndices);
      if (matrixIndices == nullptr) {
        ZwResourcesFreeResEntry(entry);
        FreeConditioned(c);
        if (normalCopy != nullptr) mem.zwfree(normalCopy);
        return nullptr;
      }
    }
    plan.table.matrixIndices = matrixIndices;
    _zwGCNDisplayListFill(&plan.desc, &lists[m], &plan.table, meshes[m].numIndices, plan.split, plan.stride, true,
                          plan.command, s.origin);
    if (matrixIndices != nullptr) mem.zwfree(matrixIndices);
    // The size is a multiple of 32, so the next list starts aligned as well.
    next += bytes;
  }
  // The arrays start where the lists end. This call sets the addresses and strides that the fill
  // after it reads.
  _zwGCNVertexBufferInitialize(&plan.desc, vb, &plan.table, next);
  _zwGCNVertexBufferFill(&plan.desc, vb, &plan.table, s.compressedNormals && !optimised, s.origin);
  FreeConditioned(c);
  if (normalCopy != nullptr) mem.zwfree(normalCopy);
  // The chip reads main memory, not the processor's cache, so the data must be written back before
  // a draw. The vertex cache is invalidated after that, as it may hold older data for the same
  // addresses.
  DCFlushRange(data, size);
  GXInvalidateVtxCache();
  return entry;
}

Source GeometrySource(ZpGeometry* geometry) {
  Source s{};
  s.fmt = _zpDlGeometryGetVtxFmt(geometry);
  s.flags = geometry->flags;
  s.numTexCoordSets = geometry->numTexCoordSets;
  s.numVertices = static_cast<std::uint32_t>(geometry->numVertices);
  // Only the first morph target is instanced; without one, positions and normals are null.
  const ZpMorphTarget* target = geometry->numMorphTargets > 0 ? &geometry->morphTarget[0] : nullptr;
  s.positions = target != nullptr ? target->verts : nullptr;
  s.normals = target != nullptr ? target->normals : nullptr;
  // Likewise only the first set of pre-lit colours is used.
  s.colours = geometry->numPreLitLumSets > 0 && geometry->preLitLumX != nullptr ? geometry->preLitLumX[0] : nullptr;
  s.texCoords = geometry->texCoords;
  s.mesh = geometry->mesh;
  return s;
}

// The skin's bone data join a geometry source.
Source SkinnedSource(ZpGeometry* geometry) {
  Source s = GeometrySource(geometry);
  const ZpSkin* skin = ZpSkinGeometryGetSkin(geometry);
  // A skin that the chip cannot apply is left out, and the geometry is then instanced like an
  // unskinned one.
  s.chipSkin = skin != nullptr && _zwDlSkinIsChipSkinned(skin);
  s.skin = s.chipSkin ? skin : nullptr;
  return s;
}

Source SectorSource(ZpWorld* world, ZpWorldSector* sector) {
  Source s{};
  s.fmt = _zpDlWorldGetVtxFmt(world);
  s.flags = world->flags;
  s.numTexCoordSets = 0;
  // The sets are counted up to the first null pointer, so a set behind a gap is not used.
  for (std::int32_t k = 0; k < zpMAXTEXCOORDSETS && sector->texCoords[k] != nullptr; ++k) s.numTexCoordSets = k + 1;
  s.numVertices = sector->numVertices;
  s.positions = sector->vertices;
  s.normals = sector->normals;
  s.compressedNormals = true;
  s.colours = sector->preLitLum;
  s.texCoords = sector->texCoords;
  s.mesh = sector->mesh;
  // Positions are converted relative to the lower corner of the sector's box, unlike geometry,
  // which passes no origin. The pointer reaches into the sector, so it is valid only while the
  // sector lives.
  s.origin = &sector->tightBoundingBox.inf;
  return s;
}

}  // namespace

void _zwVertexDescriptorInit(ZwGCNVertexDescriptor* desc) {
  *desc = ZwGCNVertexDescriptor{0, 0x40000000u, 0x80000000u, 0, 0, 0, 0, 0};
}

void _zwGCNVertexDescSetVAT(ZwGCNVertexDescriptor* desc, std::uint32_t vtxFmt) { desc->vtxFmt = vtxFmt; }

void _zwGCNVertexDescSetElementAttr(ZwGCNVertexDescriptor* desc, std::uint32_t attr, std::uint32_t count,
                                    std::uint32_t type, std::uint32_t frac) {
  const FormatField* f = FieldOf(attr);
  // Matrix indices have no format, so setting one is silently ignored.
  if (f == nullptr) return;
  std::uint32_t& word = Word(desc, f->word);
  // The field holds one bit, so any count other than 0 is stored as 1.
  SetBits(word, f->countBit, 1, count != 0 ? 1 : 0);
  SetBits(word, f->typeShift, 3, type);
  if (f->fracWord != 3) SetBits(Word(desc, f->fracWord), f->fracShift, 5, frac);
  // Bit 31 of word A says that the normal, binormal and tangent each have an index of their own.
  // It is set only for count 2 of the combined attribute, and VertexBytes reads it back.
  if (attr == kAttrNrm) SetBits(desc->formatA, 31, 1, 0);
  if (attr == zwGCNATTRNBT) SetBits(desc->formatA, 31, 1, count == 2 ? 1 : 0);
}

void _zwGCNVertexDescSetElementDesc(ZwGCNVertexDescriptor* desc, std::uint32_t attr, std::uint32_t attrType) {
  bool high;
  std::uint32_t shift, width;
  DescField(attr, &high, &shift, &width);
  // A matrix index is either there or not, so its one-bit field takes any kind but none as 1.
  SetBits(high ? desc->descHigh : desc->descLow, shift, width, attr < kAttrPos ? (attrType != 0 ? 1 : 0) : attrType);
  // Bits 2 and 3 hold 0 for no normal, 1 for a plain normal and 2 for the combined one, which is
  // what _zwGCNVertexDescIsNBT tests.
  if (attr == kAttrNrm || attr == zwGCNATTRNBT)
    SetBits(desc->inputSpec, 2, 2, attrType == GX_NONE ? 0 : attr == zwGCNATTRNBT ? 2 : 1);
  // Counted afresh each time rather than incremented, so declaring an attribute twice or removing
  // it keeps the totals right. A normal, one colour and two texture sets give 1 + 4 + 32, or 0x25.
  std::uint32_t colours = 0, textures = 0;
  for (std::uint32_t a = kAttrClr0; a <= kAttrClr1; ++a) colours += Declared(desc, a) ? 1 : 0;
  for (std::uint32_t a = kAttrTex0; a < zwGCNNUMATTR; ++a) textures += Declared(desc, a) ? 1 : 0;
  SetBits(desc->inputSpec, 0, 2, colours);
  SetBits(desc->inputSpec, 4, 4, textures);
}

// The descriptor does not work this out itself. The header size depends on it, so it must match
// the number of indexed attributes.
void _zwGCNVertexDescSetNumIndexedAttr(ZwGCNVertexDescriptor* desc, std::int32_t count) {
  desc->numIndexedAttr = count;
}

std::uint32_t _zwGCNVertexDescGetElementDesc(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  bool high;
  std::uint32_t shift, width;
  DescField(attr, &high, &shift, &width);
  return GetBits(high ? desc->descHigh : desc->descLow, shift, width);
}

// Gives the raw count bit, not a number of components; the size functions add the base count.
std::uint32_t _zwGCNVertexDescGetCount(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  const FormatField* f = FieldOf(attr);
  return f != nullptr ? GetBits(Word(desc, f->word), f->countBit, 1) : 0;
}

std::uint32_t _zwGCNVertexDescGetType(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  const FormatField* f = FieldOf(attr);
  return f != nullptr ? GetBits(Word(desc, f->word), f->typeShift, 3) : 0;
}

std::uint32_t _zwGCNVertexDescGetFrac(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  const FormatField* f = FieldOf(attr);
  return f != nullptr && f->fracWord != 3 ? GetBits(Word(desc, f->fracWord), f->fracShift, 5) : 0;
}

bool _zwGCNVertexDescIsNBT(const ZwGCNVertexDescriptor* desc) { return GetBits(desc->inputSpec, 2, 2) == 2; }

std::uint32_t zwGCNPosGetSize(const ZwGCNVertexDescriptor* desc) {
  // The count bit chooses two or three components: three of a 16-bit type take 6 bytes.
  return (_zwGCNVertexDescGetCount(desc, kAttrPos) + 2) * ComponentSize(_zwGCNVertexDescGetType(desc, kAttrPos));
}

std::uint32_t zwGCNNrmGetSize(const ZwGCNVertexDescriptor* desc) {
  return _zwGCNNrmElementSize(_zwGCNVertexDescGetType(desc, kAttrNrm));
}

std::uint32_t zwGCNClrGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  return _zwGCNClrElementSize(_zwGCNVertexDescGetType(desc, attr));
}

std::uint32_t zwGCNTexGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  // The count bit chooses one or two components: two of a 16-bit type take 4 bytes.
  return (_zwGCNVertexDescGetCount(desc, attr) + 1) * ComponentSize(_zwGCNVertexDescGetType(desc, attr));
}

std::uint32_t _zwGCNVertexBufferHeaderGetSize(const ZwGCNVertexDescriptor* desc) {
  return static_cast<std::uint32_t>(sizeof(ZxGameCubeVertexBuffer) +
                                    sizeof(ZxGameCubeVertexAttr) * static_cast<std::uint32_t>(desc->numIndexedAttr));
}

std::uint32_t _zwGCNVertexBufferGetSize(const ZwGCNVertexDescriptor* desc, const ZwGCNAttrTable* table) {
  std::uint32_t size = 0;
  // Each array is rounded up on its own so that the next one starts aligned: 100 positions of 6
  // bytes are 600 bytes and take 608.
  ForEachArrayAttr(desc, [&](std::uint32_t attr) { size += RoundUp32(ElementSize(desc, attr) * table->count[attr]); });
  return size;
}

void _zwGCNVertexBufferInitialize(const ZwGCNVertexDescriptor* desc, ZxGameCubeVertexBuffer* vb,
                                  const ZwGCNAttrTable* table, std::uint8_t* arrayBase) {
  ZxGameCubeVertexAttr* entries = ZxGameCubeVertexBufferAttrs(vb);
  std::uint32_t n = 0;
  ForEachArrayAttr(desc, [&](std::uint32_t attr) {
    const std::uint32_t element = ElementSize(desc, attr);
    ZxGameCubeVertexAttr& e = entries[n++];
    e.array = arrayBase;
    // The combined normal is recorded under its own attribute number, although the descriptor
    // keeps it in the normal's field.
    e.attr = static_cast<std::uint8_t>(attr == kAttrNrm && _zwGCNVertexDescIsNBT(desc) ? zwGCNATTRNBT : attr);
    e.stride = static_cast<std::uint8_t>(element);
    e.indexType = static_cast<std::uint8_t>(_zwGCNVertexDescGetElementDesc(desc, attr));
    e.pad = 0;
    e.count = table->count[attr];
    // Uses the same rounding as _zwGCNVertexBufferGetSize, so the last array ends at the end of
    // the block.
    arrayBase += RoundUp32(element * table->count[attr]);
  });
  vb->numAttrArrays = n;
}

void _zwGCNVertexBufferFill(const ZwGCNVertexDescriptor* desc, ZxGameCubeVertexBuffer* vb,
                            const ZwGCNAttrTable* table, bool compressedNormals, const ZwV3d* origin) {
  ZxGameCubeVertexAttr* entries = ZxGameCubeVertexBufferAttrs(vb);
  std::uint32_t n = 0;
  ForEachArrayAttr(desc, [&](std::uint32_t attr) {
    // The entry is counted before the null test below, so a stream without data does not shift the
    // ones after it.
    ZxGameCubeVertexAttr& e = entries[n++];
    const void* data = table->data[attr];
    const std::uint32_t count = table->count[attr];
    const std::uint32_t type = _zwGCNVertexDescGetType(desc, attr);
    // A stream that is declared but has no source data keeps the zeros of the cleared block.
    if (data == nullptr) return;
    if (attr == kAttrPos) {
      if (_zwGCNVertexDescGetCount(desc, attr) == GX_POS_XYZ) {
        // The fraction field counts binary places: 8 gives a scale of 256, so 1.5 is stored as
        // 384.
        const float scale = static_cast<float>(1u << _zwGCNVertexDescGetFrac(desc, attr));
        _zwGCNVtxFmtInstPos3D(e.array, static_cast<const ZwV3d*>(data), type, count, e.stride, origin, scale);
      }
    } else if (attr == kAttrNrm) {
      const bool nbt = _zwGCNVertexDescIsNBT(desc);
      if (compressedNormals) {
        const auto* normals = static_cast<const ZpVertexNormal*>(data);
        if (nbt) _zwGCNVtxFmtInstNBTCmp(e.array, normals, type, count, e.stride);
        else _zwGCNVtxFmtInstNrmCmp(e.array, normals, type, count, e.stride);
      } else {
        const auto* normals = static_cast<const ZwV3d*>(data);
        if (nbt) _zwGCNVtxFmtInstNBT(e.array, normals, type, count, e.stride);
        else _zwGCNVtxFmtInstNrm(e.array, normals, type, count, e.stride);
      }
    } else if (attr == kAttrClr0 || attr == kAttrClr1) {
      _zwGCNVtxFmtInstClr(e.array, static_cast<const ZwRGBA*>(data), type, count, e.stride);
    } else {
      const float scale = static_cast<float>(1u << _zwGCNVertexDescGetFrac(desc, attr));
      _zwGCNVtxFmtInstTex(e.array, static_cast<const ZwTexCoords*>(data), type, count, e.stride, scale);
    }
  });
}

namespace {

// Bytes an attribute takes in one display-list vertex.
std::uint32_t VertexBytes(const ZwGCNVertexDescriptor* desc, std::uint32_t attr) {
  const std::uint32_t kind = _zwGCNVertexDescGetElementDesc(desc, attr);
  if (kind == GX_NONE) return 0;
  if (attr < kAttrPos) return 1;
  // The index is repeated three times only when bit 31 of word A asks for separate indices.
  const std::uint32_t times = attr == kAttrNrm && (desc->formatA >> 31) != 0 ? 3 : 1;
  // A direct normal is not multiplied here, because ElementSize already counts all three vectors
  // of the combined form.
  if (kind == GX_DIRECT) return attr == kAttrNrm ? ElementSize(desc, attr) : ElementSize(desc, attr) * times;
  return (kind == GX_INDEX8 ? 1 : 2) * times;
}

}  // namespace

std::uint32_t _zwGCNDisplayListGetStride(const ZwGCNVertexDescriptor* desc) {
  std::uint32_t stride = 0;
  // One skin matrix index, a 16-bit position index and 8-bit normal and texture indices make 1 + 2
  // + 1 + 1 = 5 bytes.
  for (std::uint32_t attr = 0; attr < zwGCNNUMATTR; ++attr) stride += VertexBytes(desc, attr);
  return stride;
}

std::uint32_t _zwGCNDisplayListGetSize(const ZwGCNVertexDescriptor* desc, std::uint32_t primitives,
                                       std::uint32_t vertices) {
  // Each primitive has a header of three bytes, the command and a 16-bit count. One primitive of
  // 36 vertices at stride 4 needs 147 bytes and takes 160.
  return RoundUp32(3 * primitives + _zwGCNDisplayListGetStride(desc) * vertices);
}

void _zwGCNDisplayListInitialize(ZxGameCubeDisplayList* table, std::uint32_t mesh, std::uint32_t size,
                                 void* address) {
  table[mesh].displayList = address;
  table[mesh].size = size;
}

void _zwGCNTriStripGetStats(const std::uint16_t* indices, std::uint32_t count, std::uint32_t* strips,
                            std::uint32_t* vertices, bool keep) {
  *strips = *vertices = 0;
  // Runs the walker without writing anything, so the totals include repeated vertices and extra
  // headers. Pass the same keep value as the later fill.
  ForEachPrimitive(indices, count, true, true, keep, [&](std::uint32_t, std::uint32_t n) {
    ++*strips;
    *vertices += n;
  });
}

void _zwGCNPrimitiveGetStats(std::uint32_t count, bool strip, std::uint32_t* primitives, std::uint32_t* vertices) {
  *primitives = *vertices = 0;
  // The null index list is fine because the unsplit walk goes by the count alone.
  ForEachPrimitive(nullptr, count, false, strip, true, [&](std::uint32_t, std::uint32_t n) {
    ++*primitives;
    *vertices += n;
  });
}

void _zwGCNDisplayListFill(const ZwGCNVertexDescriptor* desc, const ZxGameCubeDisplayList* entry,
                           const ZwGCNAttrTable* table, std::uint32_t vertexCount, bool split, std::uint32_t stride,
                           bool keep, std::uint8_t command, const ZwV3d* origin) {
  auto* out = static_cast<std::uint8_t*>(entry->displayList);
  const bool strip = command == zwGCNPRIMTRISTRIP;
  // The low three bits of a draw command select one of the chip's eight vertex formats.
  const std::uint8_t head = static_cast<std::uint8_t>(command | (desc->vtxFmt & 7));
  // The declared attributes in chip order, read from the descriptor once.
  struct Slot {
    std::uint32_t attr, kind, bytes, type;
    float scale;
  };
  Slot slots[zwGCNNUMATTR];
  std::uint32_t numSlots = 0;
  // Ascending order is required: the chip takes the matrix index first, then position, normal,
  // colours and texture coordinates.
  for (std::uint32_t attr = 0; attr < zwGCNNUMATTR; ++attr) {
    const std::uint32_t kind = _zwGCNVertexDescGetElementDesc(desc, attr);
    if (kind == GX_NONE) continue;
    slots[numSlots++] = Slot{attr, kind, VertexBytes(desc, attr), _zwGCNVertexDescGetType(desc, attr),
                             static_cast<float>(1u << _zwGCNVertexDescGetFrac(desc, attr))};
  }
  // Positions alone decide where a strip is cut. The other streams have lists of the same length,
  // so the range applies to them unchanged.
  ForEachPrimitive(table->indices[kAttrPos], vertexCount, split, strip, keep, [&](std::uint32_t first,
                                                                                   std::uint32_t n) {
    out[0] = head;
    // The high byte goes first, as the chip expects; the walker's limit keeps the count within 16
    // bits.
    out[1] = static_cast<std::uint8_t>(n >> 8);
    out[2] = static_cast<std::uint8_t>(n);
    out += 3;
    for (std::uint32_t q = first; q < first + n; ++q) {
      std::uint8_t* v = out;
      for (std::uint32_t k = 0; k < numSlots; ++k) {
        const Slot& slot = slots[k];
        const std::uint32_t attr = slot.attr;
        // Without a matrix table the byte is 0, the first matrix.
        if (attr < kAttrPos) {
          *v = table->matrixIndices != nullptr ? table->matrixIndices[q] : 0;
        } else if (slot.kind == GX_INDEX8) {
          const std::uint16_t index = table->indices[attr][q];
          // The combined normal with separate indices gets the same index three times.
          for (std::uint32_t t = 0; t < slot.bytes; ++t) v[t] = static_cast<std::uint8_t>(index);
        } else if (slot.kind == GX_INDEX16) {
          const std::uint16_t index = table->indices[attr][q];
          for (std::uint32_t t = 0; t < slot.bytes; t += 2) {
            // Written byte by byte, since a vertex may start at an odd address.
            v[t] = static_cast<std::uint8_t>(index >> 8);
            v[t + 1] = static_cast<std::uint8_t>(index);
          }
        } else {
          // Direct attributes have no array: the value is fetched through the index now and
          // converted into the list.
          const std::uint16_t index = table->indices[attr][q];
          if (attr == kAttrPos)
            _zwGCNVtxFmtInstPos3D(v, static_cast<const ZwV3d*>(table->data[attr]) + index, slot.type, 1, 0, origin,
                                  slot.scale);
          else if (attr == kAttrNrm)
            _zwGCNVtxFmtInstNrm(v, static_cast<const ZwV3d*>(table->data[attr]) + index, slot.type, 1, 0);
          else if (attr == kAttrClr0 || attr == kAttrClr1)
            _zwGCNVtxFmtInstClr(v, static_cast<const ZwRGBA*>(table->data[attr]) + index, slot.type, 1, 0);
          else
            _zwGCNVtxFmtInstTex(v, static_cast<const ZwTexCoords*>(table->data[attr]) + index, slot.type, 1, 0,
                                slot.scale);
        }
        v += slot.bytes;
      }
      // Advances by the whole stride, which must equal the sum of the slots' bytes.
      out += stride;
    }
  });
}

void _zwGCNVertexDescInitObject(ZwGCNVertexDescriptor* desc, const ZpGameCubeVtxFmt* fmt, std::uint32_t flags,
                                std::int32_t numTexCoordSets, const std::uint32_t* counts) {
  // An object without a format record uses the default one.
  if (fmt == nullptr) fmt = _zpGameCubeVtxFmtGetDefault();
  _zwVertexDescriptorInit(desc);
  _zwGCNVertexDescSetVAT(desc, 0);
  std::int32_t declared = 0;
  // The attribute and its count are passed separately because the combined normal is declared
  // under its own number but counted in the normal's slot.
  auto index = [&](std::uint32_t attr, std::uint32_t slot) {
    // 254 values use 8-bit indices up to 253; from 255 values on, 16-bit indices are used.
    _zwGCNVertexDescSetElementDesc(desc, attr, counts[slot] < 255 ? GX_INDEX8 : GX_INDEX16);
    ++declared;
  };
  _zwGCNVertexDescSetElementAttr(desc, kAttrPos, GX_POS_XYZ, fmt->pos, fmt->posFrac);
  index(kAttrPos, kAttrPos);
  if ((flags & zpGEOMETRYNORMALS) != 0) {
    const std::uint32_t attr = fmt->nbt != 0 ? zwGCNATTRNBT : kAttrNrm;
    // Count 1, not 2, selects three vectors reached through a single index.
    _zwGCNVertexDescSetElementAttr(desc, attr, fmt->nbt != 0 ? 1 : 0, fmt->norm, 0);
    index(attr, kAttrNrm);
  }
  if ((flags & zpGEOMETRYPRELIT) != 0) {
    _zwGCNVertexDescSetElementAttr(desc, kAttrClr0, fmt->preLight > 2 ? GX_CLR_RGBA : GX_CLR_RGB, fmt->preLight, 0);
    index(kAttrClr0, kAttrClr0);
  }
  if ((flags & kTextured) != 0) {
    for (std::int32_t k = 0; k < numTexCoordSets && k < 8; ++k) {
      const std::uint32_t attr = kAttrTex0 + static_cast<std::uint32_t>(k);
      _zwGCNVertexDescSetElementAttr(desc, attr, GX_TEX_ST, fmt->texCoord[k], fmt->texCoordFrac[k]);
      index(attr, attr);
    }
  }
  // Covers only the attributes declared here. The skin's matrix index is added later as a direct
  // one and has no array, so it must not be counted.
  _zwGCNVertexDescSetNumIndexedAttr(desc, declared);
}

// Keeps the object's values and indices as they are. The entry comes from the resource allocator
// unless the flags ask for a heap one.
ZwResEntry* _zwDlGeometryInstanceFast(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef) {
  return Instance(GeometrySource(geometry), owner, ownerRef, false);
}

// Stores equal values once and cuts strips at their joins, which takes longer to build. The entry
// is always a heap block.
ZwResEntry* _zwDlGeometryInstanceOptimized(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef) {
  return Instance(GeometrySource(geometry), owner, ownerRef, true);
}

ZwResEntry* _zwDlWorldSectorInstanceFast(ZpWorld* world, ZpWorldSector* sector, void* owner, ZwResEntry** ownerRef) {
  return Instance(SectorSource(world, sector), owner, ownerRef, false);
}

// Needs temporary memory for the cleaned normals, maps and lists; when any of it runs out the
// result is null.
ZwResEntry* _zwDlWorldSectorInstanceOptimized(ZpWorld* world, ZpWorldSector* sector, void* owner,
                                              ZwResEntry** ownerRef) {
  return Instance(SectorSource(world, sector), owner, ownerRef, true);
}

ZxGameCubeVertexBuffer* _zxGCResEntryVertexBuffer(ZwResEntry* entry) {
  // The vertex buffer starts at the entry's data, so a null entry is the only case to guard.
  return entry != nullptr ? static_cast<ZxGameCubeVertexBuffer*>(ZwResEntryGetData(entry)) : nullptr;
}

// Blocks until the token stored in the buffer has passed. The entry must not be null.
void _zxGCResEntryWaitDone(ZwResEntry* entry) { _zwDlTokenWait(_zxGCResEntryVertexBuffer(entry)->token); }

// Returns one byte per index of the mesh, which the caller frees, or null when memory runs out.
std::uint8_t* _zwDlSkinMatrixIndices(const ZpSkin* skin, std::uint32_t mesh, const std::uint16_t* indices,
                                     std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(count + 1, zwMEMHINT_CONDITIONTEMP));
  if (out == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, count + 1));
    return nullptr;
  }
  // The mesh's palette: the bones of its run-length entries, or the used bones.
  std::uint8_t palette[256];
  // Stays below the palette limit in both branches; further bones are left out.
  std::uint32_t size = 0;
  const ZpSkinSplitData& split = skin->skinSplitData;
  if (split.numMeshes > 0 && split.meshRLECount != nullptr) {
    // A mesh number past the split table leaves the palette empty, so each vertex gets 0.
    if (mesh < static_cast<std::uint32_t>(split.numMeshes)) {
      // Each mesh has a pair: its first run and its number of runs. Each run is a pair too: its
      // first bone and its length, so a run of 10 and 3 adds bones 10, 11 and 12.
      const std::uint32_t first = split.meshRLECount[2 * mesh], runs = split.meshRLECount[2 * mesh + 1];
      for (std::uint32_t e = first; e < first + runs && e < static_cast<std::uint32_t>(split.numRLE); ++e)
        for (std::uint32_t b = 0; b < split.meshRLE[2 * e + 1] && size < zwDlSKINMAXPALETTE; ++b)
          palette[size++] = static_cast<std::uint8_t>(split.meshRLE[2 * e] + b);
    }
  } else {
    for (std::int32_t i = 0; i < skin->numUsedBones && size < zwDlSKINMAXPALETTE; ++i)
      palette[size++] = skin->usedBoneList[i];
  }
  for (std::uint32_t q = 0; q < count; ++q) {
    // Only the lowest byte, the first of the vertex's bones, is used; that is enough because chip
    // skinning takes at most one weight per vertex.
    const auto bone = static_cast<std::uint8_t>(skin->matrixIndices[indices[q]] & 0xFFu);
    std::uint32_t at = 0;
    while (at < size && palette[at] != bone) ++at;
    // The chip counts position matrices in rows, three to each, so palette place 4 gives 12. A
    // bone missing from the palette falls back to 0.
    out[q] = static_cast<std::uint8_t>(at < size ? 3 * at : 0);
  }
  return out;
}

// Same as the plain version unless the skin suits the chip; then each vertex also carries a matrix
// index.
ZwResEntry* _zwDlGeometrySkinInstanceFast(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef) {
  return Instance(SkinnedSource(geometry), owner, ownerRef, false);
}

// Bone data also takes part in the merging here, so vertices with different bones stay apart.
ZwResEntry* _zwDlGeometrySkinInstanceOptimized(ZpGeometry* geometry, void* owner, ZwResEntry** ownerRef) {
  return Instance(SkinnedSource(geometry), owner, ownerRef, true);
}

bool _zwDlSkinIsChipSkinned(const ZpSkin* skin) {
  // A vertex can name only one position matrix, so blending several bones is ruled out; skin type
  // 3 is refused whatever its weights.
  return skin->maxWeights <= 1 && skin->platformData.skinType != 3;
}

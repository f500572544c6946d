/*
 * Loads, saves and shares the morph-target data attached to a geometry. ReadMorphTargetData walks
 * a big-endian payload from front to back with one Cursor and builds heap arrays;
 * WriteMorphTargetData emits the same layout, and the Size methods work out its length without
 * building it. The callbacks registered by MorphTargetDataPlugin_Attach tie these to a geometry's
 * lifetime. Each geometry holds a small record whose data is reference-counted, so a copied
 * geometry shares the arrays. Attach has to run before MorphTargetDataPlugin_GetData can return a
 * record.
 */
#include "framework/core/graphics/morph_target.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/stream.h"
#include "foundation/endian.h"
#include "framework/core/graphics/morph_target_format.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
namespace {

using namespace MorphChunk;

// Where the record sits inside a geometry, as returned by the registration in
// MorphTargetDataPlugin_Attach. Zero or less means not registered, which
// MorphTargetDataPlugin_GetData answers with null.
std::int32_t g_morphDataOffset = -1;

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
std::int32_t BeS32(const std::uint8_t* p) { return static_cast<std::int32_t>(Be32(p)); }
float BeFloat(const std::uint8_t* p) { return std::bit_cast<float>(Be32(p)); }

// Elements are value-initialized, so a pointer array starts out all null and its owner's
// destructor can run over it after a read that stopped halfway. A count of 0 still allocates one
// element; a null result means only that memory ran out.
template <typename T>
T* NewArray(std::uint64_t count) {
  return new (std::nothrow) T[count > 0 ? count : 1]();
}

// Reads through the payload, refusing anything past its end.
class Cursor {
 public:
  // The bytes and the message string are borrowed and have to outlive the cursor. `message` may be
  // null; failures then show in the return values alone.
  Cursor(const std::uint8_t* bytes, std::size_t size, std::string* message)
      : bytes_(bytes), size_(size), message_(message) {}

  // The next `bytes` bytes, or null (with a message naming `what`).
  const std::uint8_t* Take(std::uint64_t bytes, const char* what) {
    // at_ never passes size_, so the subtraction cannot wrap, and the 64-bit request keeps a
    // 32-bit count times its element size from wrapping before the compare. With 100 bytes and at_
    // at 88, a request for 12 is granted and one for 13 refused.
    if (bytes > size_ - at_) {
      Fail("the %s (%llu bytes at %zu) run past the chunk of %zu bytes", what,
           static_cast<unsigned long long>(bytes), at_, size_);
      return nullptr;
    }
    const std::uint8_t* p = bytes_ + at_;
    at_ += static_cast<std::size_t>(bytes);
    return p;
  }

  // Returns false in every case so that callers can write `return in.Fail(...)`. Only the first
  // failure is kept: a message already in the string is not overwritten. Formatted text beyond 255
  // characters is cut off.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (message_ != nullptr && message_->empty()) {
      char text[256];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      *message_ = std::string("morph-target data: ") + text;
    }
    return false;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::string* message_;
};

// `count` s32 words each in [0, limit).
bool ReadIndices(Cursor& in, std::uint64_t count, std::int64_t limit, const char* what, std::int32_t** out) {
  // Taking the bytes first bounds the allocation: a count the chunk cannot hold is refused before
  // any memory is asked for.
  const std::uint8_t* p = in.Take(count * 4, what);
  if (p == nullptr) return false;
  *out = NewArray<std::int32_t>(count);
  if (*out == nullptr) return in.Fail("no memory for the %s", what);
  for (std::uint64_t k = 0; k < count; ++k) {
    // With a limit of 0 no value passes, so a non-empty list fails. On failure the partly filled
    // array stays in `*out`, and the destructor of the structure holding that pointer frees it.
    const std::int32_t v = BeS32(p + 4 * k);
    if (v < 0 || v >= limit) return in.Fail("%s %llu is %d, outside 0..%lld", what, static_cast<unsigned long long>(k), v,
                                            static_cast<long long>(limit) - 1);
    (*out)[k] = v;
  }
  return true;
}

// `count` words taken as they are.
template <typename T>
bool ReadWords(Cursor& in, std::uint64_t count, const char* what, T** out) {
  // The bits are carried over unchanged, so one template serves keys, signed words and floats;
  // bit_cast needs the 4-byte size.
  static_assert(sizeof(T) == 4);
  const std::uint8_t* p = in.Take(count * 4, what);
  if (p == nullptr) return false;
  *out = NewArray<T>(count);
  if (*out == nullptr) return in.Fail("no memory for the %s", what);
  for (std::uint64_t k = 0; k < count; ++k) (*out)[k] = std::bit_cast<T>(Be32(p + 4 * k));
  return true;
}

// Reads one present part: its fixed record, then the arrays whose words in that record are not 0,
// in the order WriteMorphTargetData puts them. The part already sits in its slot of `d`, so a
// false return needs no cleanup here.
bool ReadPart(Cursor& in, const SerializedMorphData& d, std::int32_t slot, PartInfo* part) {
  const std::uint8_t* r = in.Take(kPartBytes, "part record");
  if (r == nullptr) return false;
  part->m_numVertices = Be32(r + kPartNumVerticesAt);
  part->m_numMorphs = Be32(r + kPartNumMorphsAt);
  part->m_state = Be32(r + kPartStateAt);
  if (part->m_state > kPartDirty) return in.Fail("part %d has state %u", slot, part->m_state);
  const std::uint64_t nv = part->m_numVertices;
  if (Be32(r + kPartVertexIndicesAt) != 0 &&
      !ReadIndices(in, nv, d.m_numVertices, "part vertex index", &part->m_pVertexIndices))
    return false;
  if (Be32(r + kPartMorphIndicesAt) != 0 &&
      !ReadWords(in, part->m_numMorphs, "part morph indices", &part->m_pMorphIndices))
    return false;
  for (std::uint32_t k = 0; part->m_pMorphIndices != nullptr && k < part->m_numMorphs; ++k) {
    if (part->m_pMorphIndices[k] >= static_cast<std::uint32_t>(d.m_numDMorphTargets))
      return in.Fail("part %d names morph target %u of %d", slot, part->m_pMorphIndices[k], d.m_numDMorphTargets);
  }
  // The part record stores no number of entries; it is the sum of the per-vertex counts. Counts 2,
  // 0 and 3 give 5 entries, or 160 bytes. That is why entries without counts are refused below.
  std::uint64_t entries = 0;
  if (Be32(r + kPartMorphCountsAt) != 0) {
    if (!ReadWords(in, nv, "part morph counts", &part->m_pVertexMorphsCount)) return false;
    for (std::uint64_t k = 0; k < nv; ++k) entries += part->m_pVertexMorphsCount[k];
  }
  if (Be32(r + kPartMorphVerticesAt) == 0) return true;
  if (part->m_pVertexMorphsCount == nullptr) return in.Fail("part %d has morph entries without counts", slot);
  const std::uint8_t* p = in.Take(entries * kMorphVertexBytes, "morph entries");
  if (p == nullptr) return false;
  part->m_numEntries = static_cast<std::uint32_t>(entries);
  part->m_pEntries = NewArray<MorphVertex>(entries);
  part->m_ppVertexMorphsVertex = NewArray<MorphVertex*>(nv);
  if (part->m_pEntries == nullptr || part->m_ppVertexMorphsVertex == nullptr)
    return in.Fail("no memory for the morph entries");
  for (std::uint64_t e = 0; e < entries; ++e, p += kMorphVertexBytes) {
    MorphVertex& m = part->m_pEntries[e];
    for (int c = 0; c < 3; ++c) {
      m.vertex[c] = BeFloat(p + 4 * c);
      m.normal[c] = BeFloat(p + 12 + 4 * c);
    }
    m.vertexIndex = Be32(p + 24);
    m.morphIndex = Be32(p + 28);
    if (m.morphIndex >= static_cast<std::uint32_t>(d.m_numDMorphTargets))
      return in.Fail("part %d morph entry %llu names morph target %u of %d", slot,
                     static_cast<unsigned long long>(e), m.morphIndex, d.m_numDMorphTargets);
  }
  // Cuts the flat entry array into one run per vertex. With counts 2, 0 and 3 the pointers land on
  // entries 0, 2 and 2: a vertex without entries gets the start of the next run, so a pointer
  // means something only together with its count.
  MorphVertex* next = part->m_pEntries;
  for (std::uint64_t k = 0; k < nv; ++k) {
    part->m_ppVertexMorphsVertex[k] = next;
    next += part->m_pVertexMorphsCount[k];
  }
  return true;
}

// The payload stores no offsets, so each array begins where the one before it ended. The order of
// the reads is therefore the format and has to stay in step with WriteMorphTargetData. Expects at
// least one morph target, and vertex and part counts that are not negative; ReadMorphTargetData
// checks both before the call.
bool ReadArrays(Cursor& in, std::int32_t version, const std::uint8_t* r, std::int32_t geometryVertices,
                SerializedMorphData* d) {
  const std::uint64_t nv = static_cast<std::uint64_t>(d->m_numVertices);
  if (!ReadWords(in, static_cast<std::uint64_t>(d->m_numDMorphTargets), "morph-target keys", &d->m_pMorphTargetHash))
    return false;
  if (version >= kFirstPartVersion && Be32(r + kPartInfoAt) != 0) {
    // All slot words come first and the records of the present parts follow, so the slots are
    // taken in one piece. A slot word of 0 leaves a null pointer and has no record.
    const std::uint8_t* slots = in.Take(static_cast<std::uint64_t>(d->m_numParts) * 4, "part slots");
    if (slots == nullptr) return false;
    d->m_ppPartInfo = NewArray<PartInfo*>(static_cast<std::uint64_t>(d->m_numParts));
    if (d->m_ppPartInfo == nullptr) return in.Fail("no memory for the part slots");
    for (std::int32_t k = 0; k < d->m_numParts; ++k) {
      if (Be32(slots + 4 * k) == 0) continue;
      // Stored in its slot before it is filled, so that the destructor of `d` also frees a part
      // whose read fails.
      d->m_ppPartInfo[k] = new (std::nothrow) PartInfo;
      if (d->m_ppPartInfo[k] == nullptr) return in.Fail("no memory for part %d", k);
      if (!ReadPart(in, *d, k, d->m_ppPartInfo[k])) return false;
    }
  }
  // An absent array counts as success and leaves its pointer null; the chain below stops at the
  // first array that fails.
  auto floats = [&](std::uint32_t at, const char* what, float** out) {
    return Be32(r + at) == 0 || ReadWords(in, nv * 3, what, out);
  };
  if (!floats(kOriginalVerticesAt, "original vertices", &d->m_pOriginalVertices) ||
      !floats(kOriginalNormalsAt, "original normals", &d->m_pOriginalNormals))
    return false;
  // The mapping indexes the compressed arrays, which hold at most the
  // geometry's vertices (16-bit indices when the geometry is not known).
  const std::int64_t mappingLimit = geometryVertices >= 0 ? geometryVertices : 65536;
  if (Be32(r + kIndexMappingAt) != 0 &&
      !ReadIndices(in, nv, mappingLimit, "compressed-index mapping", &d->m_pRVLIndexMapping))
    return false;
  auto words = [&](std::uint32_t at, std::uint64_t count, const char* what, std::int32_t** out) {
    return Be32(r + at) == 0 || ReadWords(in, count, what, out);
  };
  return words(kOtherVertexIndexAt, nv, "other-platform vertex index", &d->m_pXenonVertexIndex) &&
         words(kOtherBinaryVertexAt, nv, "other-platform binary vertex", &d->m_pXenonBinaryVertex) &&
         words(kOtherBinaryMaterialAt, static_cast<std::uint64_t>(d->m_numParts), "other-platform binary material",
               &d->m_pXenonBinaryMaterial);
}

// --- the plug-in callbacks ---

SerializedMorphDataPtr* Record(void* geometry, std::int32_t offset) {
  return _zwPluginData<SerializedMorphDataPtr>(geometry, offset);
}

// Drops one geometry's share, and the last one deletes the arrays. The count is a plain integer,
// so geometries that share data must not be copied or destroyed concurrently.
void Release(SerializedMorphData* data) {
  if (data != nullptr && --data->m_refCount == 0) delete data;
}

// Writes the default record without releasing anything, because a geometry under construction
// holds no valid record yet.
void* Construct(void* geometry, std::int32_t offset, std::int32_t) {
  *Record(geometry, offset) = SerializedMorphDataPtr{};
  return geometry;
}

void* Destruct(void* geometry, std::int32_t offset, std::int32_t) {
  SerializedMorphDataPtr* record = Record(geometry, offset);
  Release(record->pSerializedMorphData);
  record->pSerializedMorphData = nullptr;
  return geometry;
}

void* Copy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  SerializedMorphDataPtr* to = Record(dst, offset);
  const SerializedMorphDataPtr* from = _zwPluginData<SerializedMorphDataPtr>(src, offset);
  // Covers a geometry copied onto itself: with a count of 1, the release below would delete the
  // very data that is about to be shared.
  if (to->pSerializedMorphData == from->pSerializedMorphData) return dst;
  Release(to->pSerializedMorphData);
  *to = *from;
  if (to->pSerializedMorphData != nullptr) ++to->pSerializedMorphData->m_refCount;
  return dst;
}

// Parses into a local record first, so a refused payload leaves the geometry's present data as it
// was and returns null. The payload is brought into memory whole because the parser works on
// bytes, not on the stream.
ZwStream* ChunkRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t) {
  if (object == nullptr || offset <= 0) return nullptr;
  ZwChunkPayloadReader in(stream, length);
  std::vector<std::uint8_t> bytes(in.Remaining());
  if (!in.Raw(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return nullptr;
  auto* geometry = static_cast<ZpGeometry*>(object);
  SerializedMorphDataPtr* record = Record(object, offset);
  SerializedMorphDataPtr read;
  std::string message;
  if (!ReadMorphTargetData(bytes.data(), bytes.size(), geometry->numVertices, &read, &message)) {
    PXD::CResourceHandler::ReportChannel().Print("%s\n", message.c_str());
    return nullptr;
  }
  // The new data arrives with a count of 1, which becomes this geometry's share, so nothing is
  // incremented here.
  Release(record->pSerializedMorphData);
  *record = read;
  if (read.pSerializedMorphData != nullptr) read.pSerializedMorphData->m_pGeometry = geometry;
  return in.Finish();
}

// Passes 0 as the payload start, which makes the leading padding 8 bytes: the 88 bytes of the two
// records lie 8 past a multiple of 16.
ZwStream* ChunkWrite(ZwStream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t) {
  if (object == nullptr || offset <= 0) return nullptr;
  const std::vector<std::uint8_t> bytes = WriteMorphTargetData(*_zwPluginData<SerializedMorphDataPtr>(object, offset), 0);
  return ZwStreamWrite(stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Has to agree with the length ChunkWrite produces; both go by which pointers are null. A record
// without data measures 8 bytes.
std::int32_t ChunkSize(const void* object, std::int32_t offset, std::int32_t) {
  if (object == nullptr || offset <= 0) return -1;
  return _zwPluginData<SerializedMorphDataPtr>(object, offset)->Size();
}

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  KZ::Endian::big_put(b, v, 4);
  out.insert(out.end(), b, b + 4);
}
void PutFloat(std::vector<std::uint8_t>& out, float v) { Put(out, std::bit_cast<std::uint32_t>(v)); }
// A null array writes nothing, in agreement with the 0 that Flag gives for it.
template <typename T>
void PutArray(std::vector<std::uint8_t>& out, const T* values, std::uint64_t count) {
  for (std::uint64_t k = 0; values != nullptr && k < count; ++k) Put(out, std::bit_cast<std::uint32_t>(values[k]));
}
std::uint32_t Flag(const void* p) { return p != nullptr ? kPresent : 0; }

}  // namespace

// m_ppVertexMorphsVertex only points into m_pEntries, so the entries are freed once through
// m_pEntries and the pointer array by itself.
PartInfo::~PartInfo() {
  delete[] m_pVertexIndices;
  delete[] m_pVertexMorphsCount;
  delete[] m_ppVertexMorphsVertex;
  delete[] m_pMorphIndices;
  delete[] m_pEntries;
}

// Tests the same pointers as WriteMorphTargetData. With 3 vertices, 2 morphs, 5 entries and every
// array present the sum is 28 + 12 + 8 + 12 + 160 = 220 bytes.
std::uint32_t PartInfo::Size() const {
  std::uint32_t size = kPartBytes;
  if (m_pVertexIndices != nullptr) size += 4 * m_numVertices;
  if (m_pMorphIndices != nullptr) size += 4 * m_numMorphs;
  if (m_pVertexMorphsCount != nullptr) size += 4 * m_numVertices;
  if (m_ppVertexMorphsVertex != nullptr) size += kMorphVertexBytes * m_numEntries;
  return size;
}

// Relies on m_numParts being the length of m_ppPartInfo: lowering it after the slots are allocated
// would leak parts, raising it would run past the array.
SerializedMorphData::~SerializedMorphData() {
  for (std::int32_t k = 0; m_ppPartInfo != nullptr && k < m_numParts; ++k) delete m_ppPartInfo[k];
  delete[] m_ppPartInfo;
  delete[] m_pMorphTargetHash;
  delete[] m_pOriginalVertices;
  delete[] m_pOriginalNormals;
  delete[] m_pRVLIndexMapping;
  delete[] m_pXenonVertexIndex;
  delete[] m_pXenonBinaryVertex;
  delete[] m_pXenonBinaryMaterial;
}

// The two paddings are counted as their fixed sum, so the result does not depend on how the writer
// splits them. Without targets only the serialized record and the paddings remain, 96 bytes.
// Version 7 with 2 targets, 4 vertices and only the original positions gives 96 + 8 + 48 = 152.
std::int32_t SerializedMorphData::Size(std::int32_t version) const {
  std::int64_t size = kDataBytes + kPaddingTotal;
  if (m_numDMorphTargets <= 0) return static_cast<std::int32_t>(size);
  const std::int64_t nv = m_numVertices > 0 ? m_numVertices : 0;
  size += 4 * static_cast<std::int64_t>(m_numDMorphTargets);
  if (version >= kFirstPartVersion && m_ppPartInfo != nullptr) {
    size += 4 * static_cast<std::int64_t>(m_numParts);
    for (std::int32_t k = 0; k < m_numParts; ++k)
      if (m_ppPartInfo[k] != nullptr) size += m_ppPartInfo[k]->Size();
  }
  if (m_pOriginalVertices != nullptr) size += 12 * nv;
  if (m_pOriginalNormals != nullptr) size += 12 * nv;
  if (m_pRVLIndexMapping != nullptr) size += 4 * nv;
  if (m_pXenonVertexIndex != nullptr) size += 4 * nv;
  if (m_pXenonBinaryVertex != nullptr) size += 4 * nv;
  if (m_pXenonBinaryMaterial != nullptr) size += 4 * static_cast<std::int64_t>(m_numParts);
  return static_cast<std::int32_t>(size);
}

std::int32_t SerializedMorphDataPtr::Size() const {
  return static_cast<std::int32_t>(kRecordBytes) +
         (pSerializedMorphData != nullptr ? pSerializedMorphData->Size(version) : 0);
}

// The stream callbacks are registered only once the extension has a valid offset. If that second
// step fails the result is false, but the offset stays set.
bool MorphTargetDataPlugin_Attach() {
  g_morphDataOffset = ZpGeometryRegisterPlugin(static_cast<std::int32_t>(sizeof(SerializedMorphDataPtr)),
                                               kMorphTargetDataPluginID, &Construct, &Destruct, &Copy);
  _zwEngineResetOffsetAtTerm(&g_morphDataOffset);
  if (g_morphDataOffset <= 0) return false;
  return ZpGeometryRegisterPluginStream(kMorphTargetDataPluginID, &ChunkRead, &ChunkWrite, &ChunkSize) > 0;
}

SerializedMorphDataPtr* MorphTargetDataPlugin_GetData(ZpGeometry* geometry) {
  if (geometry == nullptr || g_morphDataOffset <= 0) return nullptr;
  return Record(geometry, g_morphDataOffset);
}

bool ReadMorphTargetData(const std::uint8_t* bytes, std::size_t size, std::int32_t geometryVertices,
                         SerializedMorphDataPtr* out, std::string* message) {
  *out = SerializedMorphDataPtr{};
  Cursor in(bytes, size, message);
  const std::uint8_t* record = in.Take(kRecordBytes, "record");
  if (record == nullptr) return false;
  // Kept in `out` from here on, so the chunk's version is there even when a later step fails.
  const std::int32_t version = BeS32(record);
  out->version = version;
  if (Be32(record + 4) == 0) return true;
  const std::uint8_t* r = in.Take(kDataBytes, "serialized record");
  if (r == nullptr) return false;
  // Owns the data, and through it every array read so far, until the release at the end; each
  // early return frees all of it.
  std::unique_ptr<SerializedMorphData> d(new (std::nothrow) SerializedMorphData);
  if (d == nullptr) return in.Fail("no memory");
  d->m_numDMorphTargets = BeS32(r + kNumMorphTargetsAt);
  d->m_numVertices = BeS32(r + kNumVerticesAt);
  d->m_numTexCoords = BeS32(r + kNumTexCoordsAt);
  d->m_numParts = BeS32(r + kNumPartsAt);
  d->m_totalDMorphTargetGeometries = BeS32(r + kTotalGeometriesAt);
  d->m_numXenonBinaries = BeS32(r + kNumOtherBinariesAt);
  d->m_padSize[0] = BeS32(r + kPadSizeAt);
  d->m_padSize[1] = BeS32(r + kPadSizeAt + 4);
  // Checked here because the `>= 1` tests on the paddings would pass over a negative size in
  // silence.
  if (d->m_padSize[0] < 0 || d->m_padSize[1] < 0)
    return in.Fail("padding sizes %d and %d", d->m_padSize[0], d->m_padSize[1]);
  if (d->m_padSize[0] >= 1 && in.Take(static_cast<std::uint64_t>(d->m_padSize[0]), "leading padding") == nullptr)
    return false;
  if (d->m_numDMorphTargets >= 1) {
    // ReadArrays casts these counts to unsigned, where a negative one would become huge.
    if (d->m_numVertices < 0 || d->m_numParts < 0)
      return in.Fail("%d vertices and %d parts", d->m_numVertices, d->m_numParts);
    if (!ReadArrays(in, version, r, geometryVertices, d.get())) return false;
  } else {
    d->m_numParts = d->m_numParts < 0 ? 0 : d->m_numParts;  // nothing was read for them
    d->m_ppPartInfo = nullptr;
  }
  if (d->m_padSize[1] >= 1 && in.Take(static_cast<std::uint64_t>(d->m_padSize[1]), "trailing padding") == nullptr)
    return false;
  out->pSerializedMorphData = d.release();
  return true;
}

std::vector<std::uint8_t> WriteMorphTargetData(const SerializedMorphDataPtr& record, std::uint32_t payloadStart) {
  std::vector<std::uint8_t> out;
  const SerializedMorphData* d = record.pSerializedMorphData;
  Put(out, static_cast<std::uint32_t>(record.version));
  Put(out, Flag(d));
  if (d == nullptr) return out;
  const bool arrays = d->m_numDMorphTargets >= 1;
  const bool parts = arrays && record.version >= kFirstPartVersion && d->m_ppPartInfo != nullptr;
  // Runs from 1 to 16, never 0: when the records already end on a multiple of 16, the lead takes
  // all 16 bytes and nothing trails. A payloadStart of 12 gives 100 % 16 = 4, so 12 bytes lead and
  // 4 trail. The m_padSize read from a chunk is not used.
  const std::uint32_t lead = kPaddingTotal - (payloadStart + kRecordBytes + kDataBytes) % kPaddingTotal;
  const std::uint64_t nv = d->m_numVertices > 0 ? static_cast<std::uint64_t>(d->m_numVertices) : 0;
  // These twenty words fill the 80-byte record in the order of the MorphChunk offsets, with
  // pointers reduced to presence words. Adding or moving one would shift everything the reader
  // finds after it.
  Put(out, static_cast<std::uint32_t>(d->m_numDMorphTargets));
  Put(out, static_cast<std::uint32_t>(d->m_numVertices));
  Put(out, static_cast<std::uint32_t>(d->m_numTexCoords));
  Put(out, 0);  // the geometry
  Put(out, static_cast<std::uint32_t>(d->m_numParts));
  Put(out, parts ? kPresent : 0);
  Put(out, Flag(d->m_pMorphTargetHash));
  Put(out, static_cast<std::uint32_t>(d->m_totalDMorphTargetGeometries));
  Put(out, Flag(d->m_pOriginalVertices));
  Put(out, Flag(d->m_pOriginalNormals));
  Put(out, Flag(d->m_pRVLIndexMapping));
  Put(out, Flag(d->m_pXenonVertexIndex));
  Put(out, static_cast<std::uint32_t>(d->m_numXenonBinaries));
  Put(out, Flag(d->m_pXenonBinaryVertex));
  Put(out, Flag(d->m_pXenonBinaryMaterial));
  Put(out, 0);  // the scratch pointer
  Put(out, kPresent);
  Put(out, kPresent);
  Put(out, lead);
  Put(out, kPaddingTotal - lead);
  out.insert(out.end(), lead, 0);
  if (arrays) {
    PutArray(out, d->m_pMorphTargetHash, static_cast<std::uint64_t>(d->m_numDMorphTargets));
    for (std::int32_t k = 0; parts && k < d->m_numParts; ++k) Put(out, Flag(d->m_ppPartInfo[k]));
    for (std::int32_t k = 0; parts && k < d->m_numParts; ++k) {
      const PartInfo* p = d->m_ppPartInfo[k];
      if (p == nullptr) continue;
      Put(out, p->m_numVertices);
      Put(out, Flag(p->m_pVertexIndices));
      Put(out, Flag(p->m_pVertexMorphsCount));
      Put(out, Flag(p->m_ppVertexMorphsVertex));
      Put(out, p->m_numMorphs);
      Put(out, Flag(p->m_pMorphIndices));
      Put(out, p->m_state);
      // The arrays do not follow the order of their words in the record: the morph indices go
      // before the counts here, although the word for the counts comes earlier. ReadPart expects
      // exactly this order.
      PutArray(out, p->m_pVertexIndices, p->m_numVertices);
      PutArray(out, p->m_pMorphIndices, p->m_numMorphs);
      PutArray(out, p->m_pVertexMorphsCount, p->m_numVertices);
      for (std::uint32_t e = 0; p->m_ppVertexMorphsVertex != nullptr && e < p->m_numEntries; ++e) {
        const MorphVertex& m = p->m_pEntries[e];
        for (float v : m.vertex) PutFloat(out, v);
        for (float v : m.normal) PutFloat(out, v);
        Put(out, m.vertexIndex);
        Put(out, m.morphIndex);
      }
    }
    PutArray(out, d->m_pOriginalVertices, nv * 3);
    PutArray(out, d->m_pOriginalNormals, nv * 3);
    PutArray(out, d->m_pRVLIndexMapping, nv);
    PutArray(out, d->m_pXenonVertexIndex, nv);
    PutArray(out, d->m_pXenonBinaryVertex, nv);
    PutArray(out, d->m_pXenonBinaryMaterial, static_cast<std::uint64_t>(d->m_numParts));
  }
  out.insert(out.end(), kPaddingTotal - lead, 0);
  return out;
}

// The clamp comes before the cast because converting a float that does not fit the integer type is
// undefined. 1.5 gives 6144; 8.0 gives 32768, which is held to 32767.
std::int16_t ToFrac_4_12(float x) {
  float v = x * 4096.0f;
  if (!(v > -32768.0f)) v = -32768.0f;  // NaN gives the low end
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<std::int16_t>(v);
}

std::int8_t ToFrac_2_6(float x) {
  float v = x * 64.0f;
  if (!(v > -128.0f)) v = -128.0f;
  if (v > 127.0f) v = 127.0f;
  return static_cast<std::int8_t>(v);
}

}  // namespace TULM::Framework

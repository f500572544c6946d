/*
 * Turns descriptions of world streams into byte images: a stream file, a table of contents, a
 * simulation group, and the engine chunks that wrap a group, a table or a version number.
 * LayOutRecords serves both the stream header and the table of contents, which differ in the
 * origin its offsets count from and in the order of the records. Build fills the section table,
 * appends the record tree behind it, pads the header to its fixed size and only then adds the
 * section bodies.
 */
#include "writers/world_stream_writer.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "foundation/guid.h"
#include "framework/core/world_stream_format.h"
#include "platform/allocator/allocator.h"
#include "platform/compression/vornic_compressor.h"
#include "writers/embedded_asset_writer.h"
#include "writers/engine_chunk_writer.h"

namespace quillmoor::writers {

namespace F = TULM::Framework::WorldStreamFormat;

namespace {

// Puts the most significant byte first: 0x01020304 written at 8 gives 01 in out[8] and 04 in
// out[11]. The four bytes must already exist, since nothing here grows the vector.
void PutU32At(StreamBytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutU16At(StreamBytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v);
}

void PutU32(StreamBytes& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  PutU32At(out, out.size() - 4, v);
}

// Pads by the size of the whole buffer, not by the distance from an origin. Build therefore aligns
// the header before it takes `top`, so that offsets from `top` keep the alignment too.
void Align(StreamBytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// The sum is taken in 64 bits, so adding alignment - 1 to a 32-bit size cannot wrap before the
// division. With n = 5 and alignment 4 the result is (5 + 3) / 4 * 4 = 8.
std::uint32_t AlignUp(std::uint64_t n, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((n + alignment - 1) / alignment * alignment);
}

// Blocks for the compressor.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  // A size of 0 still asks for one byte, since malloc(0) may return null, which could be taken for
  // a failed allocation.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size == 0 ? 1 : size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  // No count is kept: the object lives on Build's stack, so a release must not end its life.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// Lays out a set of records at `base` of `out` (offsets relative to `origin`):
// the records, then their relatives arrays, then section infos, then names.
// Returns false when an index names no record.
bool LayOutRecords(const std::vector<StreamRecordDesc>& records, const std::vector<std::uint32_t>& order,
                   StreamBytes& out, std::size_t origin, std::size_t* poolAt, std::uint32_t* poolCount,
                   std::string* error) {
  const std::size_t n = records.size();
  std::vector<std::uint32_t> position(n);  // where record i is written (slot in order)
  // Inverts `order`, which must be a permutation of 0..n-1. Ids 30, 10, 20 sorted give order {1,
  // 2, 0} and position {2, 0, 1}, so a relative given as index 0 resolves to slot 2. Descriptions
  // can thus name records by their own list position, whatever order is written.
  for (std::uint32_t slot = 0; slot < n; ++slot) position[order[slot]] = slot;
  const std::size_t recordsAt = out.size();
  // Reserves the records as zeros, because their offsets to relatives, infos and names are known
  // only after those have been appended. The last loop fills them in by index, so reallocation in
  // between does no harm.
  out.resize(recordsAt + n * F::kStreamFileSize, 0);
  auto recordOffset = [&](std::uint32_t index) {
    return static_cast<std::uint32_t>(recordsAt + position[index] * F::kStreamFileSize - origin);
  };
  // Relatives: one pool after the records, each record's entries together.
  Align(out, 4);
  *poolAt = out.size();
  // 0 marks a record without relatives, and likewise in infoAt one without sections. It cannot
  // clash with a real position, as the records themselves come earlier in `out`.
  std::vector<std::size_t> relativesAt(n, 0);
  std::uint32_t count = 0;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const StreamRecordDesc& r = records[order[slot]];
    if (r.parents.empty() && r.forceLoad.empty()) continue;
    relativesAt[order[slot]] = out.size();
    // Parents come first and companions straight after, so the single offset at +12 serves both
    // lists; the counts at +8 and +9 tell where one ends and the other begins.
    for (const std::vector<std::uint32_t>* list : {&r.parents, &r.forceLoad}) {
      for (std::uint32_t index : *list) {
        // Checked before recordOffset, which would otherwise read past the end of `position`. On
        // failure `out` stays partly written, and both callers drop it.
        if (index >= n) {
          if (error != nullptr) *error = "a relative names no record";
          return false;
        }
        PutU32(out, recordOffset(index));
        ++count;
      }
    }
  }
  *poolCount = count;
  std::vector<std::size_t> infoAt(n, 0);
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const StreamRecordDesc& r = records[order[slot]];
    if (r.sections.empty()) continue;
    infoAt[order[slot]] = out.size();
    for (const auto& [size, policy] : r.sections) {
      // Rounds up to whole units: with a unit of 256, 600 bytes give (600 + 255) / 256 = 3, stored
      // as the bytes 00 03 in front of the policy index.
      const std::uint32_t units = (size + F::kSectionInfoUnit - 1) / F::kSectionInfoUnit;
      out.push_back(static_cast<std::uint8_t>(units >> 8));
      out.push_back(static_cast<std::uint8_t>(units));
      out.push_back(policy);
    }
  }
  std::vector<std::size_t> nameAt(n, 0);
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const StreamRecordDesc& r = records[order[slot]];
    // Every record gets a name, an empty one being just the terminator, so the offset at +4 has no
    // "none" case.
    nameAt[order[slot]] = out.size();
    out.insert(out.end(), r.fileName.begin(), r.fileName.end());
    out.push_back(0);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const StreamRecordDesc& r = records[i];
    const std::size_t at = recordsAt + position[i] * F::kStreamFileSize;
    PutU32At(out, at + 0, r.guid);
    PutU32At(out, at + 4, static_cast<std::uint32_t>(nameAt[i] - origin));
    out[at + 8] = static_cast<std::uint8_t>(r.parents.size());
    out[at + 9] = static_cast<std::uint8_t>(r.forceLoad.size());
    out[at + 10] = static_cast<std::uint8_t>(r.sections.size());
    out[at + 11] = r.flags;
    // The 0 for "none" is kept out of the subtraction, which would turn it into a large wrapped
    // value when the origin is not 0.
    PutU32At(out, at + 12, relativesAt[i] != 0 ? static_cast<std::uint32_t>(relativesAt[i] - origin) : 0);
    PutU32At(out, at + 16, infoAt[i] != 0 ? static_cast<std::uint32_t>(infoAt[i] - origin) : 0);
  }
  return true;
}

}  // namespace

StreamSectionDesc StoredSection(StreamBytes data, std::uint32_t memPolicyID) {
  StreamSectionDesc s;
  s.data = std::move(data);
  s.memPolicyID = memPolicyID;
  return s;
}

// Only sets the flag; the compression itself happens in Build.
StreamSectionDesc CompressedSection(StreamBytes data, std::uint32_t memPolicyID) {
  StreamSectionDesc s = StoredSection(std::move(data), memPolicyID);
  s.compressed = true;
  return s;
}

bool WorldStreamWriter::Build(const StreamFileDesc& desc, StreamBytes* file, std::string* error,
                              std::vector<StreamSectionEntry>* entries) {
  // Cleared first and assigned only once the header is complete, so a failed call leaves an empty
  // file; `entries` is then left as it was.
  file->clear();
  const std::size_t n = desc.sections.size();
  if (n > F::kMaxHeaderSections) {
    if (error != nullptr) *error = "more sections than the header's table holds";
    return false;
  }
  StreamBytes header;
  header.resize(F::kHeaderFixedSize, 0);
  PutU32At(header, 0, desc.magic.value_or(F::kStreamMagic));
  PutU32At(header, 4, desc.version.value_or(F::kStreamVersion));
  // An override changes this count byte alone: the table still gets n entries and the file n
  // bodies.
  header[8] = desc.nSections.value_or(static_cast<std::uint8_t>(n));
  header[9] = desc.platformID;
  PutU32At(header, 16, n > 0 ? F::kHeaderFixedSize : 0);
  // Room for the table is made before the record tree is appended, so that the tree lands behind
  // it.
  header.resize(F::kHeaderFixedSize + n * F::kSectionEntrySize, 0);

  // Sections: stored ones as they are, compressed ones at the end of their memory.
  std::vector<StreamBytes> bodies(n);
  std::vector<StreamSectionEntry> table(n);
  MallocAllocator allocator;
  for (std::size_t i = 0; i < n; ++i) {
    const StreamSectionDesc& s = desc.sections[i];
    StreamSectionEntry& e = table[i];
    e.memPolicyID = s.memPolicyID;
    e.dataSize = static_cast<std::uint32_t>(s.data.size());
    // An empty section takes the stored branch even when compression is asked for, so the
    // compressor is not called with zero bytes.
    if (s.compressed && !s.data.empty()) {
      // The process's compressor when there is one (a second instance would
      // take over its singleton pointer).
      std::optional<TULM::Compression::VornicCompressor> local;
      TULM::Compression::VornicCompressor* compressor = TULM::Compression::VornicCompressor::GetSingletonPtr();
      if (compressor == nullptr) compressor = &local.emplace();
      TULM::Compression::CompressionRecord record;
      if (!compressor->CompressData(s.data.data(), s.data.size(), &record, &allocator)) {
        if (error != nullptr) *error = "a section could not be compressed";
        return false;
      }
      const auto* bytes = static_cast<const std::uint8_t*>(record.pData);
      bodies[i].assign(bytes, bytes + record.compressedLen);
      // The bytes were copied into bodies[i] first, since record.pData is dead after this.
      allocator.Free(record.pData, record.compressedLen);
      e.compressorID = TULM::Compression::VornicCompressor::kID;
      e.readSize = record.compressedLen;
      // The memory has to hold the larger of the raw and compressed sizes plus the overhead the
      // compressor reports for unpacking.
      e.allocSize = AlignUp(std::uint64_t{std::max(record.rawLen, record.compressedLen)} + record.decompressOverhead,
                            F::kSectionAlignment);
      // Puts the compressed bytes against the end of the memory: with allocSize 4096 and readSize
      // 1500 they start at 2596. Any rounding of allocSize widens the gap in front of them.
      e.readOffset = e.allocSize - e.readSize;
    } else {
      bodies[i] = s.data;
      e.compressorID = F::kCompressorStored;
      e.readSize = e.dataSize;
      e.allocSize = AlignUp(e.dataSize, F::kSectionAlignment);
      e.readOffset = 0;
    }
    // Overrides come last and do not feed into each other: setting allocSize leaves readOffset as
    // computed from the earlier value. They show up in `entries` as well.
    if (s.compressorID) e.compressorID = *s.compressorID;
    if (s.dataSize) e.dataSize = *s.dataSize;
    if (s.allocSize) e.allocSize = *s.allocSize;
    if (s.readSize) e.readSize = *s.readSize;
    if (s.readOffset) e.readOffset = *s.readOffset;
    // Replaces the bytes alone; readSize keeps its value, so entry and body may differ in length.
    if (s.fileBytes) bodies[i] = *s.fileBytes;
    const std::size_t at = F::kHeaderFixedSize + i * F::kSectionEntrySize;
    PutU32At(header, at + 0, e.memPolicyID);
    PutU32At(header, at + 4, e.compressorID);
    PutU32At(header, at + 8, e.dataSize);
    PutU32At(header, at + 12, e.allocSize);
    PutU32At(header, at + 16, e.readSize);
    PutU32At(header, at + 20, e.readOffset);
  }

  if (!desc.embedded.empty()) {
    Align(header, 4);
    // Offsets inside the tree count from here, while the header word at 12 gives the tree's place
    // from the start of the file.
    const std::size_t top = header.size();
    std::vector<std::uint32_t> order(desc.embedded.size());
    std::iota(order.begin(), order.end(), 0u);
    std::size_t poolAt = 0;
    std::uint32_t poolCount = 0;
    if (!LayOutRecords(desc.embedded, order, header, top, &poolAt, &poolCount, error)) return false;
    PutU32At(header, 12, static_cast<std::uint32_t>(top));
  }
  // Tested before the resize below, which would otherwise cut off the end of the tree unnoticed.
  if (header.size() > F::kHeaderSize) {
    if (error != nullptr) *error = "the section table and the record tree do not fit the 2048-byte header";
    return false;
  }
  header.resize(F::kHeaderSize, 0);
  *file = std::move(header);
  // The file holds each section's read bytes back to back.
  for (std::size_t i = 0; i < n; ++i) file->insert(file->end(), bodies[i].begin(), bodies[i].end());
  if (entries != nullptr) *entries = table;
  return true;
}

// Drops the message and reports failure only as an empty vector, which a successful build cannot
// return because it includes the padded header.
StreamBytes WorldStreamWriter::Build(const StreamFileDesc& desc) {
  StreamBytes file;
  if (!Build(desc, &file)) file.clear();
  return file;
}

StreamBytes BuildStreamTOC(const StreamTocDesc& desc, std::string* error) {
  const std::size_t n = desc.records.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  if (desc.sortById) {
    // Sorts indices rather than records, so parents go on meaning positions in desc.records. Being
    // stable, it keeps records with equal ids in the description's order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return desc.records[a].guid < desc.records[b].guid; });
  }
  StreamBytes out(F::kTocHeaderSize, 0);
  PutU32At(out, 0, desc.magic.value_or(F::kTocMagic));
  PutU32At(out, 4, desc.version.value_or(F::kTocVersion));
  std::size_t poolAt = 0;
  std::uint32_t poolCount = 0;
  if (!LayOutRecords(desc.records, order, out, 0, &poolAt, &poolCount, error)) return {};
  Align(out, 4);
  const std::size_t policiesAt = out.size();
  for (std::uint32_t id : desc.memPolicies) PutU32(out, id);
  const std::size_t rootAt = out.size();
  out.insert(out.end(), desc.root.begin(), desc.root.end());
  out.push_back(0);
  Align(out, 4);
  PutU32At(out, 8, static_cast<std::uint32_t>(rootAt));
  // poolAt is set even when no record has relatives, so the count decides between an offset and 0.
  PutU32At(out, 12, poolCount > 0 ? static_cast<std::uint32_t>(poolAt) : 0);
  PutU16At(out, 16, static_cast<std::uint16_t>(n));
  PutU16At(out, 18, static_cast<std::uint16_t>(poolCount));
  PutU32At(out, 20, static_cast<std::uint32_t>(desc.memPolicies.size()));
  PutU32At(out, 24, desc.memPolicies.empty() ? 0 : static_cast<std::uint32_t>(policiesAt));
  return out;
}

StreamBytes BuildSimGroup(const SimGroupDesc& desc) {
  const std::uint32_t n = static_cast<std::uint32_t>(desc.packets.size());
  // Laid out first, then written into one buffer of the final size: the
  // header, the packet offsets, the shared data and the dictionary, then
  // each packet on a 4-byte boundary, the end padded to 4.
  const std::size_t tableAt = F::kSimGroupHeaderSize;
  std::size_t end = tableAt + 4 * std::size_t{n} + desc.sharedData.size() + desc.dictionary.size();
  std::vector<std::size_t> packetAt(n);
  // If the dictionary ends at 100, packets of 5 and 3 bytes go to 100 and 108, and the buffer is
  // 112 bytes long. It starts zeroed, so the gaps need no writes.
  for (std::uint32_t i = 0; i < n; ++i) {
    packetAt[i] = AlignUp(end, 4);
    end = packetAt[i] + desc.packets[i].size();
  }
  StreamBytes out(AlignUp(end, 4), 0);
  PutU32At(out, F::kSimGroupMagicOffset, desc.magic.value_or(F::kSimGroupMagic));
  PutU32At(out, F::kSimGroupVersionOffset, desc.version.value_or(F::kSimGroupVersion));
  PutU32At(out, F::kSimGroupGuidOffset, desc.guid);
  PutU32At(out, F::kSimGroupFlagsOffset, desc.flags);
  PutU32At(out, F::kSimGroupNumEntsOffset, n);
  PutU32At(out, F::kSimGroupSharedDataSizeOffset, static_cast<std::uint32_t>(desc.sharedData.size()));
  PutU32At(out, F::kSimGroupDictionarySizeOffset, static_cast<std::uint32_t>(desc.dictionary.size()));
  PutU32At(out, F::kSimGroupEntPacketsOffset, n > 0 ? static_cast<std::uint32_t>(tableAt) : 0);
  const auto copyTo = [&out](std::size_t at, const StreamBytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The header gets the sizes of these two blocks but no offsets. Their place follows from the
  // packet count and the sizes, so they must sit directly behind the offset table without padding.
  const std::size_t sharedAt = tableAt + 4 * std::size_t{n};
  copyTo(sharedAt, desc.sharedData);
  copyTo(sharedAt + desc.sharedData.size(), desc.dictionary);
  for (std::uint32_t i = 0; i < n; ++i) {
    PutU32At(out, tableAt + 4 * i, static_cast<std::uint32_t>(packetAt[i]));
    copyTo(packetAt[i], desc.packets[i]);
  }
  return out;
}

StreamBytes SimGroupChunk(const StreamBytes& group) {
  ::writers::EngineChunkWriter w;
  w.Chunk(F::kSimGroupChunkType, group);
  return w.Data();
}

// Wraps twice: the table becomes the data of an asset payload, and that payload the body of one
// chunk.
StreamBytes TocAssetChunk(const StreamBytes& toc, const std::string& name, const TULM::Common::guid128_t& id) {
  ::writers::EmbeddedAsset asset;
  asset.name = name;
  asset.id = id;
  asset.typeName = F::kTocResourceType;
  asset.data = toc;
  ::writers::EngineChunkWriter w;
  w.Chunk(F::kChunkEmbeddedAsset, ::writers::BuildEmbeddedAssetPayload(asset));
  return w.Data();
}

StreamBytes VersionChunk(std::uint32_t version) {
  ::writers::EngineChunkWriter w;
  w.Begin(F::kChunkVersionNumber).U32(version).End();
  return w.Data();
}

}  // namespace quillmoor::writers

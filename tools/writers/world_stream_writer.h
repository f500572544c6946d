#pragma once
// Writer of world stream files (".str"): the 2048-byte 'SToc' header with its
// section table and embedded stream-record tree, the sections (stored, or
// compressed with the platform's Vornic compressor and placed at the end of
// their memory), tables of contents ("StreamTOC") and simulation groups
// ('SimG', the payload of chunk 0x722). The layout constants come from
// framework/core/world_stream_format.h, which the readers share; every value
// is big-endian.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

using StreamBytes = std::vector<std::uint8_t>;

// One stream record. Parents and companions are indices into the list the
// record is written with (the table's records, or the embedded tree).
struct StreamRecordDesc {
  std::uint32_t guid = 0;
  std::string fileName;  // below the table's root folder, without extension
  std::uint8_t flags = 0;
  std::vector<std::uint32_t> parents;
  std::vector<std::uint32_t> forceLoad;
  // Section info of a table's record: {allocation size in bytes (stored in
  // units of 256, rounded up), index into the table's policy list}.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> sections;
};

// One section: its chunk data (as the dispatcher walks it) and how it is stored.
struct StreamSectionDesc {
  StreamBytes data;
  std::uint32_t memPolicyID = 0;
  bool compressed = false;
  // Values written in place of the computed ones (for damaged fixtures).
  std::optional<std::uint32_t> compressorID;
  std::optional<std::uint32_t> dataSize;
  std::optional<std::uint32_t> allocSize;
  std::optional<std::uint32_t> readSize;
  std::optional<std::uint32_t> readOffset;
  // Bytes written to the file for the section in place of the stored ones.
  std::optional<StreamBytes> fileBytes;
};

StreamSectionDesc StoredSection(StreamBytes data, std::uint32_t memPolicyID = 0);
StreamSectionDesc CompressedSection(StreamBytes data, std::uint32_t memPolicyID = 0);

// What a written section's table entry holds.
struct StreamSectionEntry {
  std::uint32_t memPolicyID;
  std::uint32_t compressorID;
  std::uint32_t dataSize;
  std::uint32_t allocSize;
  std::uint32_t readSize;
  std::uint32_t readOffset;
};

struct StreamFileDesc {
  std::vector<StreamSectionDesc> sections;
  // The embedded record tree; record 0 is the stream's own record. Empty: none.
  std::vector<StreamRecordDesc> embedded;
  std::uint8_t platformID = 0;
  // Header words written in place of the computed ones.
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> version;
  std::optional<std::uint8_t> nSections;
};

class WorldStreamWriter {
 public:
  // The whole file; false with a message when the header cannot hold the
  // section table and the record tree, or a section cannot be compressed.
  static bool Build(const StreamFileDesc& desc, StreamBytes* file, std::string* error = nullptr,
                    std::vector<StreamSectionEntry>* entries = nullptr);
  // As Build, for descriptions known to fit (an empty file otherwise).
  static StreamBytes Build(const StreamFileDesc& desc);
};

struct StreamTocDesc {
  std::string root;
  std::vector<StreamRecordDesc> records;
  std::vector<std::uint32_t> memPolicies;
  // Records are written in ascending id order unless this is false.
  bool sortById = true;
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> version;
};

// The table-of-contents image; empty with a message for a description whose
// indices name no record.
StreamBytes BuildStreamTOC(const StreamTocDesc& desc, std::string* error = nullptr);

struct SimGroupDesc {
  std::uint32_t guid = 0;
  std::uint32_t flags = 1;  // bit 0: dispatched by default
  std::vector<StreamBytes> packets;
  StreamBytes sharedData;
  StreamBytes dictionary;
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> version;
};

// The simulation-group image: header, packet offsets, shared data,
// dictionary, then the packets, each at a 4-byte boundary.
StreamBytes BuildSimGroup(const SimGroupDesc& desc);

// Section data helpers: one engine chunk holding a simulation group, a table
// of contents as an embedded asset of type "StreamTOC", or a version record.
StreamBytes SimGroupChunk(const StreamBytes& group);
StreamBytes TocAssetChunk(const StreamBytes& toc, const std::string& name = "toc",
                          const TULM::Common::guid128_t& id = TULM::Common::guid128_t(0x544F4301, 1, 2, 3));
StreamBytes VersionChunk(std::uint32_t version = 1);

}  // namespace quillmoor::writers

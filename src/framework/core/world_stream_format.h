#pragma once
// World stream files (".str"): the 2048-byte 'SToc' header with its section
// table and embedded stream-record tree, tables of contents ("StreamTOC") and
// simulation groups ('SimG', payload of chunk 0x722). Every multi-byte value is
// big-endian; the engine chunk headers inside section data are little-endian.
// Shared by the stream manager, the simulation manager and the writer in
// tools/writers/world_stream_writer.h.
//
// Offsets stored in headers and tables of contents are converted in place into
// self-relative references (foundation/image.h), but only after the whole image
// has been checked: every offset inside the image, records on record
// boundaries, names terminated, relatives arrays inside their pool, sections
// that fit their memory, no cycle through parent links. A rejected image is
// left as it was and the reason goes to the caller's message buffer.
//
// Simulation groups are never written to: the fields the simulation manager
// changes at run time live in its own records, so SimGroupView only reads.
#include <cstddef>
#include <cstdint>

#include "foundation/endian.h"
#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Framework {

using TULM::Common::guid32_t;

namespace WorldStreamFormat {

// Stream file header.
inline constexpr std::uint32_t kStreamMagic = 0x53546F63;  // 'SToc'
inline constexpr std::uint32_t kStreamVersion = 6;
inline constexpr std::uint32_t kHeaderSize = 2048;
inline constexpr std::uint32_t kHeaderFixedSize = 20;  // fields before the free area
inline constexpr std::uint32_t kSectionEntrySize = 24;
// Sections whose table fits after the fixed fields of the header.
inline constexpr std::uint32_t kMaxHeaderSections = (kHeaderSize - kHeaderFixedSize) / kSectionEntrySize;
// A section stored as it is (no compressor).
inline constexpr std::uint32_t kCompressorStored = 0x0C3C15C8;
// Section memory is allocated with this alignment.
inline constexpr std::uint32_t kSectionAlignment = 32;

// Stream record.
inline constexpr std::uint32_t kStreamFileSize = 20;
inline constexpr std::uint32_t kSectionInfoSize = 3;
inline constexpr std::uint32_t kSectionInfoUnit = 256;
inline constexpr std::uint8_t kFlagLoadDisabled = 0x01;
inline constexpr std::uint8_t kFlagForceLoadOn = 0x02;
inline constexpr std::uint8_t kFlagForceLoadOff = 0x04;
inline constexpr std::uint8_t kFlagDownloaded = 0x08;
inline constexpr std::uint32_t kDownloadPrefixShift = 4;
// Longest chain of parents a hierarchy may have (the hierarchy iterator's stack).
inline constexpr std::uint32_t kMaxHierarchyDepth = 15;

// Table of contents.
inline constexpr std::uint32_t kTocMagic = 0x9CBA7B28;
inline constexpr std::uint32_t kTocVersion = 8;
inline constexpr std::uint32_t kTocHeaderSize = 28;
inline constexpr const char kTocResourceType[] = "StreamTOC";
// Memory policy of a table without a policy list: an id no policy has.
inline constexpr std::uint32_t kNoMemPolicy = 0xBEEFCEEC;

// Simulation group.
inline constexpr std::uint32_t kSimGroupChunkType = 0x722;
inline constexpr std::uint32_t kSimGroupMagic = 0x53696D47;  // 'SimG'
inline constexpr std::uint32_t kSimGroupVersion = 1;
inline constexpr std::uint32_t kSimGroupHeaderSize = 48;
inline constexpr std::uint32_t kSimGroupLink0Offset = 0;
inline constexpr std::uint32_t kSimGroupLink1Offset = 4;
inline constexpr std::uint32_t kSimGroupMagicOffset = 8;
inline constexpr std::uint32_t kSimGroupVersionOffset = 12;
inline constexpr std::uint32_t kSimGroupGuidOffset = 16;
inline constexpr std::uint32_t kSimGroupFlagsOffset = 20;
inline constexpr std::uint32_t kSimGroupNumEntsOffset = 24;
inline constexpr std::uint32_t kSimGroupNumDispatchedOffset = 28;
inline constexpr std::uint32_t kSimGroupSharedDataSizeOffset = 32;
inline constexpr std::uint32_t kSimGroupDictionarySizeOffset = 36;
inline constexpr std::uint32_t kSimGroupEntPacketsOffset = 40;
inline constexpr std::uint32_t kSimGroupStreamHandleOffset = 44;
inline constexpr std::uint32_t kSimGroupDispatchByDefault = 0x01;

// Chunk ids found in stream sections.
inline constexpr std::uint32_t kChunkMainLoopReset = 0x700;
inline constexpr std::uint32_t kChunkStartSystem = 0x70B;
inline constexpr std::uint32_t kChunkStopSystem = 0x70C;
inline constexpr std::uint32_t kChunkSendTestEvent = 0x712;
inline constexpr std::uint32_t kChunkEmbeddedAsset = 0x716;
inline constexpr std::uint32_t kChunkMainLoopInit = 0x71D;
inline constexpr std::uint32_t kChunkEmbeddedAssetCompact = 0x723;
inline constexpr std::uint32_t kChunkVersionNumber = 0x7FF;

}  // namespace WorldStreamFormat

// One entry of a header's section table (24 bytes).
struct StreamSection {
  BE<std::uint32_t> memPolicyID;
  BE<std::uint32_t> compressorID;
  BE<std::uint32_t> dataSize;
  BE<std::uint32_t> allocSize;
  BE<std::uint32_t> readSize;
  BE<std::uint32_t> readOffset;
};
static_assert(sizeof(StreamSection) == WorldStreamFormat::kSectionEntrySize);

// A stream record (20 bytes), in a table of contents or embedded in a header.
// Its accessors are valid once the image holding it has been converted.
class StreamFile {
 public:
  StreamFile() = delete;
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  guid32_t GetGUID() const { return guid32_t(m_guid32.get()); }
  // The file name below the table's root folder, without extension ("" for none).
  const char* GetFileName() const {
    const char* name = m_pFileName.get();
    return name != nullptr ? name : "";
  }
  std::uint32_t GetNumParents() const { return m_nParents; }
  std::uint32_t GetNumForceLoad() const { return m_nForceLoad; }
  std::uint32_t GetNumSections() const { return m_nSections; }
  std::uint8_t GetFlags() const { return m_flags; }

  // Relatives: the parents first, then the force-load companions.
  const StreamFile* GetRelative(std::uint32_t i) const;
  StreamFile* GetRelative(std::uint32_t i);
  const StreamFile* GetParent(std::uint32_t i) const { return i < m_nParents ? GetRelative(i) : nullptr; }
  StreamFile* GetParent(std::uint32_t i) { return i < m_nParents ? GetRelative(i) : nullptr; }
  std::uint32_t GetForceLoadIdx(std::uint32_t i) const { return std::uint32_t{m_nParents} + i; }
  const StreamFile* GetForceLoad(std::uint32_t i) const {
    return i < m_nForceLoad ? GetRelative(GetForceLoadIdx(i)) : nullptr;
  }

  bool HasSectionInfo() const { return m_pSectionInfo.get() != nullptr; }
  // Allocation size of section i in bytes (0 without section info).
  std::uint32_t GetSectionAllocSize(std::uint32_t i) const;
  // Index of section i's memory policy in its table's policy list.
  std::uint32_t GetSectionMemPolicyIndex(std::uint32_t i) const;
  // The sum of the sections' allocation sizes.
  std::uint32_t GetContentSize() const;

  // Load-enable rule: forced on, else forced off, else enabled unless disabled
  // by default.
  bool IsLoadEnabled() const;
  void ForceLoadEnable(bool on);
  void ReleaseForceLoadEnable(bool on);
  bool IsDownloadedContent() const { return (m_flags & WorldStreamFormat::kFlagDownloaded) != 0; }
  std::uint32_t GetDownloadedContentIndex() const {
    return IsDownloadedContent() ? (m_flags >> WorldStreamFormat::kDownloadPrefixShift) : 0u;
  }

  BE<std::uint32_t> m_guid32;
  ImageRef<char> m_pFileName;
  std::uint8_t m_nParents;
  std::uint8_t m_nForceLoad;
  std::uint8_t m_nSections;
  std::uint8_t m_flags;
  ImageRef<ImageRef<StreamFile>> m_pRelatives;
  ImageRef<std::uint8_t> m_pSectionInfo;
};
static_assert(sizeof(StreamFile) == WorldStreamFormat::kStreamFileSize && alignof(StreamFile) == 4);

// The fixed fields at the start of a stream header.
struct StreamHeader {
  BE<std::uint32_t> magicNumber;
  BE<std::uint32_t> version;
  std::uint8_t nSections;
  std::uint8_t platformID;
  std::uint8_t pad1;
  std::uint8_t pad2;
  ImageRef<StreamFile> pStreamFile;
  ImageRef<StreamSection> pSectionArr;

  // Section i of the converted table (nullptr past the end).
  const StreamSection* GetSection(std::uint32_t i) const {
    return i < nSections && pSectionArr.get() != nullptr ? pSectionArr.get() + i : nullptr;
  }
};
static_assert(sizeof(StreamHeader) == WorldStreamFormat::kHeaderFixedSize);

// Result of checking a stream header.
enum class StreamHeaderCheck { Ok, BadMagic, BadVersion, BadLayout };

// Checks a header of 2048 bytes (magic, version, section table inside the
// header, each section fitting its memory, the embedded record tree) without
// changing it. A message goes to error (when given) for anything but Ok.
StreamHeaderCheck ValidateStreamHeader(const void* header, char* error = nullptr, std::size_t errorSize = 0);

// Checks and then converts the header's offsets in place (section table and
// the embedded record tree). False, the header unchanged, when it is rejected.
StreamHeaderCheck FixupStreamHeader(void* header, char* error = nullptr, std::size_t errorSize = 0);

// Table of contents: the 28-byte header and then m_nFiles records sorted by
// ascending id; offsets count from the table's start.
class StreamTOC {
 public:
  StreamTOC() = delete;
  StreamTOC(const StreamTOC&) = delete;
  StreamTOC& operator=(const StreamTOC&) = delete;

  // Checks an unconverted table of size bytes (4-byte aligned) and writes a
  // message into error when it is rejected. Changes nothing.
  static bool Validate(const void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);
  // Checks and converts the table in place; null (the data unchanged) when it
  // is rejected.
  static StreamTOC* InplaceFixup(void* data, std::size_t size, char* error = nullptr, std::size_t errorSize = 0);

  const char* GetStreamRoot() const {
    const char* root = m_pStreamRoot.get();
    return root != nullptr ? root : "";
  }
  std::uint32_t GetNumFiles() const { return m_nFiles; }
  std::uint32_t GetNumMemPolicies() const { return m_nMemPolicies; }
  const StreamFile* GetFile(std::uint32_t i) const { return i < m_nFiles ? FileArr() + i : nullptr; }
  StreamFile* GetFile(std::uint32_t i) { return i < m_nFiles ? FileArr() + i : nullptr; }

  // The record with that id (search by halving; the records must be sorted).
  StreamFile* Lookup(guid32_t id);
  const StreamFile* Lookup(guid32_t id) const { return const_cast<StreamTOC*>(this)->Lookup(id); }
  // The record whose file name follows the root folder name (and one
  // separator) inside name, compared without regard to case.
  StreamFile* LookupByName(const char* name);
  // Memory-policy id of index i: entry i of the policy list, kNoMemPolicy when
  // the table has none (or i lies past its end).
  std::uint32_t GetMemPolicy(std::uint32_t i) const;
  // True when the record lies inside this table's record array.
  bool Contains(const StreamFile* file) const;

  BE<std::uint32_t> m_magicNumber;
  BE<std::uint32_t> m_version;
  ImageRef<char> m_pStreamRoot;
  ImageRef<ImageRef<StreamFile>> m_pParentStreams;
  BE<std::uint16_t> m_nFiles;
  BE<std::uint16_t> m_nParentStreams;
  BE<std::uint32_t> m_nMemPolicies;
  ImageRef<BE<std::uint32_t>> m_pMemPolicies;

 private:
  StreamFile* FileArr() { return reinterpret_cast<StreamFile*>(this + 1); }
  const StreamFile* FileArr() const { return reinterpret_cast<const StreamFile*>(this + 1); }
};
static_assert(sizeof(StreamTOC) == WorldStreamFormat::kTocHeaderSize && alignof(StreamTOC) == 4);

// Read-only view of a simulation group image (the payload of chunk 0x722).
// Valid() tells whether magic, version and the packet table are sound; a
// group that is not valid creates no objects.
class SimGroupView {
 public:
  enum class Check { Ok, TooShort, BadMagic, BadVersion, BadPacketTable };

  SimGroupView(const void* data, std::uint32_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {
    m_check = Examine();
  }

  Check Result() const { return m_check; }
  bool Valid() const { return m_check == Check::Ok; }
  const std::uint8_t* Data() const { return m_data; }
  std::uint32_t Size() const { return m_size; }

  // Fields; valid when the header is present (at least TooShort passed).
  std::uint32_t Magic() const { return Word(WorldStreamFormat::kSimGroupMagicOffset); }
  std::uint32_t Version() const { return Word(WorldStreamFormat::kSimGroupVersionOffset); }
  guid32_t Guid() const { return guid32_t(Word(WorldStreamFormat::kSimGroupGuidOffset)); }
  std::uint32_t Flags() const { return Word(WorldStreamFormat::kSimGroupFlagsOffset); }
  bool DispatchByDefault() const { return (Flags() & WorldStreamFormat::kSimGroupDispatchByDefault) != 0; }
  std::uint32_t NumEnts() const { return Word(WorldStreamFormat::kSimGroupNumEntsOffset); }
  std::uint32_t SharedDataSize() const { return Word(WorldStreamFormat::kSimGroupSharedDataSizeOffset); }
  std::uint32_t DictionarySize() const { return Word(WorldStreamFormat::kSimGroupDictionarySizeOffset); }
  std::uint32_t PacketTableOffset() const { return Word(WorldStreamFormat::kSimGroupEntPacketsOffset); }

  // Offset (from the group's start) of packet i; only for a valid group.
  std::uint32_t PacketOffset(std::uint32_t i) const { return Word(PacketTableOffset() + 4u * i); }
  const std::uint8_t* Packet(std::uint32_t i) const { return m_data + PacketOffset(i); }
  // Bytes packet i may use: up to the next packet when that one starts later,
  // else up to the end of the group.
  std::uint32_t PacketExtent(std::uint32_t i) const {
    const std::uint32_t at = PacketOffset(i);
    if (i + 1 < NumEnts()) {
      const std::uint32_t next = PacketOffset(i + 1);
      if (next > at) return next - at;
    }
    return m_size - at;
  }

  static const char* CheckName(Check check) {
    switch (check) {
      case Check::Ok: return "ok";
      case Check::TooShort: return "shorter than its 48-byte header";
      case Check::BadMagic: return "magic is not 'SimG'";
      case Check::BadVersion: return "version is not 1";
      case Check::BadPacketTable: return "packet table or a packet offset lies outside the group";
    }
    return "?";
  }

 private:
  std::uint32_t Word(std::uint32_t offset) const { return KZ::Endian::big_get(m_data + offset, 4); }

  Check Examine() const {
    using namespace WorldStreamFormat;
    if (m_data == nullptr || m_size < kSimGroupHeaderSize) return Check::TooShort;
    if (Magic() != kSimGroupMagic) return Check::BadMagic;
    if (Version() != kSimGroupVersion) return Check::BadVersion;
    const std::uint32_t n = NumEnts();
    if (n == 0) return Check::Ok;
    const std::uint32_t table = PacketTableOffset();
    if (table < kSimGroupHeaderSize || table > m_size || n > (m_size - table) / 4u) return Check::BadPacketTable;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t at = PacketOffset(i);
      if (at < kSimGroupHeaderSize || at >= m_size) return Check::BadPacketTable;
    }
    return Check::Ok;
  }

  const std::uint8_t* m_data;
  std::uint32_t m_size;
  Check m_check;
};

}  // namespace TULM::Framework

#pragma once
// Attribute packets: the data that creates one object (class to create,
// 128-bit instance id, attached resources, one attribute section per class of
// its hierarchy), in the chunked and the compact form, and the iterators with
// which each class reads its own section by numeric command ids.
//
// On the host the packet's run-time fields (list links, handler list, hash
// chaining) live in the CAttributePacket record; the image (file layout, see
// attribute_packet_format.h) is read in place and never written. Every walk is
// bounded by the region the packet was bound to: bad data ends an iteration
// and reads as absent values, with a report on the packet channel.
#include <cstddef>
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "framework/core/attribute_packet_format.h"

struct ZwRGBA;

namespace KZ::Core::Debug {
class Channel;
}

namespace PXD {

using TULM::Common::guid128_t;

class CAttributeHandler;
class CAttributePacket;
class CResource;

// The compact shape of a command: the attribute's word (null for a zero
// attribute), its index as command id, the marker and the word's value.
struct CompactData {
  const std::uint8_t* pData;
  std::uint16_t commandId;
  std::uint16_t compactTag;
  std::uint32_t data;
};

// One command of a class section, as the command iterator yields it: either a
// chunk of the chunked form or a compact attribute.
class CAttributeCommand {
 public:
  CAttributeCommand() = default;

  std::uint32_t GetCommandId() const;
  bool IsCompact() const { return m_pChunk == nullptr && m_compact.compactTag == AttributePacketFormat::kCompactTag; }
  // A compact attribute whose zero bit is set (it has no word).
  bool IsZeroAttribute() const { return IsCompact() && m_compact.pData == nullptr; }

  // Text values; "" (never null) when absent or not terminated inside the packet.
  const char* GetAs_char_ptr() const;
  const char* GetAs_ZwChar_ptr() const { return GetAs_char_ptr(); }
  // The 128-bit id; the zero id when absent.
  guid128_t GetAs_PXDGUID() const;

  // The value word: the first data word of a chunk, the word of a compact
  // attribute (0 when absent). Colours, flags and 32-bit ids are this word.
  std::uint32_t GetAs_u32() const;
  std::int32_t GetAs_s32() const { return static_cast<std::int32_t>(GetAs_u32()); }
  float GetAs_f32() const;
  // 8-bit values and flags stored in a 32-bit cell: its first byte in file
  // order (the most significant byte of the word).
  std::uint8_t GetAs_u8() const { return static_cast<std::uint8_t>(GetAs_u32() >> 24); }
  bool GetAs_bool() const { return GetAs_u8() != 0; }
  std::uint32_t GetAs_ZwRGBA() const { return GetAs_u32(); }

  // Three floats; the zero vector when absent.
  ZwV3d GetAs_ZwV3d() const;

  void GetCommandData(std::uint32_t& out) const { out = GetAs_u32(); }
  void GetCommandData(std::int32_t& out) const { out = GetAs_s32(); }
  void GetCommandData(float& out) const { out = GetAs_f32(); }
  void GetCommandData(guid128_t& out) const { out = GetAs_PXDGUID(); }
  void GetCommandData(ZwV3d& out) const { out = GetAs_ZwV3d(); }
  // The sixteen words of a matrix (right, flags, up, pad, at, pad, pos, pad)
  // copied word by word; the identity when absent.
  void GetCommandData(ZwMatrix& out) const;
  // The value word's bytes in file order: red, green, blue, alpha.
  void GetCommandData(ZwRGBA& out) const;
  // The matrix, orthonormalised by the engine's matrix routine.
  void GetMatrix_Orthonormalized(ZwMatrix& out) const;

  // count consecutive big-endian words of a value larger than one word (three
  // for a vector, sixteen for a matrix), copied word by word into out. False,
  // leaving out untouched, when the value is absent or does not fit.
  bool GetCommandWords(std::uint32_t* out, std::uint32_t count) const;

  // The data bytes of the value: a chunk's data, or for a compact attribute
  // the bytes its word addresses (null for a zero attribute). bytes receives
  // how many bytes of the packet lie from there to the end of what may be read.
  const std::uint8_t* GetValueBytes(std::size_t* bytes) const;

 private:
  friend class CAttributeCommandIterator;

  const std::uint8_t* m_pChunk = nullptr;  // chunk shape
  CompactData m_compact{nullptr, 0, 0, 0};  // compact shape
  const std::uint8_t* m_pRegionBegin = nullptr;
  const std::uint8_t* m_pRegionEnd = nullptr;
};

// The packet record. Bound to an image (Bind) or laid over a run-time buffer
// (CreateDynamic).
class CAttributePacket {
 public:
  CAttributePacket() = default;
  CAttributePacket(const CAttributePacket&) = delete;
  CAttributePacket& operator=(const CAttributePacket&) = delete;

  // Binds the packet image of size bytes and validates it. Compact packets may
  // address ids and values outside their own bytes: the second form gives the
  // region (for instance the simulation group) that the offsets may reach,
  // which must hold the packet. False, with a report, for data that does not fit.
  bool Bind(const void* image, std::size_t size);
  bool Bind(const void* image, std::size_t size, const void* region, std::size_t regionSize);
  // Checks the whole packet against its region; false with a report on the
  // first problem. Bind calls it; spawn code calls it on run-time packets.
  bool Validate() const;
  bool IsBound() const { return m_pImage != nullptr; }

  std::uint8_t GetFlags() const;
  bool IsCompact() const { return (GetFlags() & AttributePacketFormat::kFlagCompact) != 0; }
  bool IsDynamic() const { return (GetFlags() & AttributePacketFormat::kFlagDynamic) != 0; }
  // Compact form only (0 for the chunked form).
  std::uint8_t GetSpawnMask() const;

  // Compact: the stored class id; chunked: the name hash of the first chunk's
  // name; 0 when there is none.
  std::uint32_t GetIdOfClassToCreate() const;
  // Compact: the id m_guid addresses; chunked: the first instance-id chunk;
  // the zero id when there is none.
  guid128_t GetInstanceId() const;

  // Puts a handler created from this packet at the front of m_entityList.
  void AddEntity(CAttributeHandler* handler);

  const std::uint8_t* GetImage() const { return m_pImage; }
  std::size_t GetImageSize() const { return m_size; }
  const std::uint8_t* GetRegionBegin() const { return m_pRegionBegin; }
  const std::uint8_t* GetRegionEnd() const { return m_pRegionEnd; }

  // Run-time packets: lays the record at the start of buffer, then the image;
  // zeroes the image's 20-byte head and sets the dynamic flag. headerSize
  // receives the buffer offset at which chunks are written (the record plus
  // 20 bytes on this host). Null, with a report, when the buffer is too small.
  static CAttributePacket* CreateDynamic(void* buffer, std::uint32_t bufferSize, std::uint32_t* headerSize);
  // Nothing: the caller owns the buffer.
  static void FreeDynamic(CAttributePacket* packet);

  // Chunk builders: each returns the chunk's size in bytes. With out null
  // they only compute it; with out non-null they write the chunk when it fits
  // in capacity bytes, and otherwise write nothing, report and return 0.
  static std::uint32_t BuildCreateClassIdChunk(const char* name, void* out, std::uint32_t capacity = 0);
  static std::uint32_t BuildClassIdChunk(const char* name, void* out, std::uint32_t capacity = 0);
  static std::uint32_t BuildInstanceIdChunk(const guid128_t& id, void* out, std::uint32_t capacity = 0);
  static std::uint32_t BuildCommandDataChunk(std::uint32_t commandId, const void* data, std::uint32_t length,
                                             void* out, std::uint32_t* headerSize = nullptr,
                                             std::uint32_t capacity = 0);
  static std::uint32_t BuildTerminatorChunk(void* out, std::uint32_t capacity = 0);

  // Where packet problems are reported (a channel named "AttributePacket").
  static KZ::Core::Debug::Channel& ReportChannel();

  // Run-time fields.
  CAttributePacket* m_pPrev = nullptr;  // the simulation manager's packet list
  CAttributePacket* m_pNext = nullptr;
  CAttributeHandler* m_entityList = nullptr;  // handlers created from this packet
  CAttributePacket* m_pHashNext = nullptr;    // the simulation manager's packet hash

 private:
  friend class CAttributeCommandIterator;
  friend class CAttachResourceIterator;

  bool ValidateChunked() const;
  bool ValidateCompact() const;

  const std::uint8_t* m_pImage = nullptr;
  std::size_t m_size = 0;
  const std::uint8_t* m_pRegionBegin = nullptr;
  const std::uint8_t* m_pRegionEnd = nullptr;
};

// Walks the commands of one class's section(s) of a packet.
class CAttributeCommandIterator {
 public:
  CAttributeCommandIterator() = default;
  CAttributeCommandIterator(const CAttributePacket& packet, std::uint32_t classId) { Init(packet, classId); }

  void Init(const CAttributePacket& packet, std::uint32_t classId);
  bool IsFinished() const;
  CAttributeCommandIterator& operator++();
  const CAttributeCommand* operator->() const { return &m_compactCommand; }
  const CAttributeCommand& operator*() const { return m_compactCommand; }
  // Advances until the current command has commandId or the iteration is finished.
  void SeekTo(std::uint32_t commandId);

 private:
  void SkipChunks(bool insideTarget);
  void SyncCompact();

  bool m_bCompact = false;
  const std::uint8_t* m_pZeroValueBitVec = nullptr;
  const std::uint8_t* m_pAttrDataCursor = nullptr;
  std::int32_t m_curIdx = 0;
  std::int32_t m_numAttrs = 0;
  CAttributeCommand m_compactCommand;  // the current command, either shape
  const std::uint8_t* chunkIt_ = nullptr;  // current chunk; null when finished
  std::uint32_t targetClassID = 0;
  const std::uint8_t* m_pEnd = nullptr;  // end of the packet's bytes
};

// Walks the ids of a packet's attached resources.
class CAttachResourceIterator {
 public:
  explicit CAttachResourceIterator(const CAttributePacket& packet);

  bool IsFinished() const;
  CAttachResourceIterator& operator++();
  guid128_t operator*() const;

 private:
  bool m_bCompact = false;
  const std::uint8_t* m_pCur = nullptr;  // compact: current resource offset
  const std::uint8_t* m_pEnd = nullptr;  // compact: end of the resource offsets
  const std::uint8_t* chunkIt_ = nullptr;  // chunked: the current command, null when finished
  const std::uint8_t* m_pPacketEnd = nullptr;
  const std::uint8_t* m_pRegionBegin = nullptr;
  const std::uint8_t* m_pRegionEnd = nullptr;
};

// The class whose name marks the resource-attachment section.
class CSystemCommands {
 public:
  static constexpr const char* kName = AttributePacketFormat::kSystemCommandsName;

  // The loaded resource of the packet's first attached id, or null.
  static CResource* FindFirstResource(const CAttributePacket& packet);
  // The first attached id, in order, whose loaded resource has the type id; null when none.
  static CResource* FindFirstResourceOfType(const CAttributePacket& packet, std::uint32_t typeId);
};

}  // namespace PXD

/*
 * Reads, checks and builds attribute packets, which come in two big-endian forms. A chunked packet
 * is a run of sized chunks ended by a zero size, where a class-section chunk names the class that
 * the following commands belong to. A compact packet has a fixed header and tables of signed
 * offsets, each counted from its own field, that lead to ids and to one attribute block per class.
 * Bind attaches an image and validates it, after which the iterators walk the commands of one
 * class or the attached resources and decode values on request. The Build functions write single
 * chunks into the caller's memory, normally behind the head that CreateDynamic prepares.
 */
#include "framework/core/attribute_packet.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/resource_manager.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

namespace {

namespace F = AttributePacketFormat;
using u8 = std::uint8_t;
using u32 = std::uint32_t;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  // Longer messages are cut to 255 characters; vsnprintf still terminates them.
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  CAttributePacket::ReportChannel().Print("AttributePacket: %s\n", message);
}

u32 Rd32(const u8* p) { return KZ::Endian::big_get(p, 4); }
u32 Rd16(const u8* p) { return KZ::Endian::big_get(p, 2); }
void Wr32(u8* p, u32 v) { KZ::Endian::big_put(p, v, 4); }

// True when the n bytes from p lie in [begin, end).
bool Fits(const u8* p, std::size_t n, const u8* begin, const u8* end) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  const auto e = reinterpret_cast<std::uintptr_t>(end);
  // Comparing n with the space left, instead of adding n to the address, keeps a huge n from
  // wrapping around.
  return p != nullptr && at >= b && at <= e && n <= e - at;
}

// field + signed 32-bit offset, when count bytes from there lie in the region;
// otherwise null. Computed on integers so no pointer leaves its object.
const u8* Relative(const u8* field, const u8* begin, const u8* end, std::size_t count) {
  // The offset counts from the field itself and may be negative: 0xFFFFFFF0 is -16 and leads to 16
  // bytes before the field. A count of 0 also accepts a target exactly at the end.
  const std::int32_t offset = static_cast<std::int32_t>(Rd32(field));
  const std::uintptr_t target = reinterpret_cast<std::uintptr_t>(field) + static_cast<std::uintptr_t>(std::intptr_t{offset});
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  const auto e = reinterpret_cast<std::uintptr_t>(end);
  if (target < b || target > e || count > e - target) return nullptr;
  return begin + (target - b);
}

// The NUL-terminated text at p if it ends before end, else null.
const char* Terminated(const u8* p, const u8* end) {
  if (p == nullptr || p >= end) return nullptr;
  const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
  return nul != nullptr ? reinterpret_cast<const char*>(p) : nullptr;
}

guid128_t ReadGuid(const u8* p) { return guid128_t(Rd32(p), Rd32(p + 4), Rd32(p + 8), Rd32(p + 12)); }

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = TOLOWER(static_cast<unsigned char>(*a));
    const int cb = TOLOWER(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// One step of a chunk walk.
enum class Chunk { kTerminator, kChunk, kBad };

// Classifies the chunk at c. The size includes the 8-byte header, so requiring at least 8 also
// guarantees that a walk adding it moves forward. When fewer than 4 bytes are left, *size is not
// written.
Chunk Examine(const u8* c, const u8* end, u32* size) {
  if (!Fits(c, 4, c, end)) return Chunk::kBad;
  *size = Rd32(c);
  if (*size == 0) return Chunk::kTerminator;
  if (*size < F::kChunkHeaderSize || (*size & 3u) != 0 || *size > static_cast<std::size_t>(end - c)) {
    return Chunk::kBad;
  }
  return Chunk::kChunk;
}

// These chunks describe the packet or open a section; the iterators never hand them out as
// commands.
bool IsMetaChunk(u32 type) {
  return type == F::kChunkCreateClass || type == F::kChunkInstanceId || type == F::kChunkClassSection;
}

// The name a create-class or class-section chunk carries, or null.
const char* ChunkName(const u8* c, u32 size) { return Terminated(c + F::kChunkHeaderSize, c + size); }

constexpr guid128_t kZeroId(0, 0, 0, 0);
constexpr u32 kMaxNameLength = 0x10000;

}  // namespace

KZ::Core::Debug::Channel& CAttributePacket::ReportChannel() {
  // Built on the first call, so the order in which static objects are constructed does not matter.
  // CAttributeHandler reports through it too.
  static KZ::Core::Debug::Channel channel("AttributePacket");
  return channel;
}

// --- CAttributeCommand ---

u32 CAttributeCommand::GetCommandId() const {
  // A command chunk keeps its id in the type word. In the compact form the id is the attribute's
  // index in its block.
  if (m_pChunk != nullptr) return Rd32(m_pChunk + 4);
  return m_compact.commandId;
}

// Finds the bytes of a value too large for one word. In a chunk they follow the header, and the
// count includes padding. In the compact form the stored word is an offset from its own position,
// and the count runs to the end of the region, because the value's real length is not recorded.
const u8* CAttributeCommand::GetValueBytes(std::size_t* bytes) const {
  *bytes = 0;
  if (m_pChunk != nullptr) {
    *bytes = Rd32(m_pChunk) - F::kChunkHeaderSize;
    return m_pChunk + F::kChunkHeaderSize;
  }
  // An attribute whose zero bit is set has no stored word. Callers turn the null into their
  // default: empty text, zero id, zero vector or identity matrix.
  if (m_compact.pData == nullptr) return nullptr;
  const u8* value = Relative(m_compact.pData, m_pRegionBegin, m_pRegionEnd, 0);
  if (value == nullptr) {
    Report("command %u: value offset 0x%08X lies outside the packet", m_compact.commandId, m_compact.data);
    return nullptr;
  }
  *bytes = static_cast<std::size_t>(m_pRegionEnd - value);
  return value;
}

const char* CAttributeCommand::GetAs_char_ptr() const {
  std::size_t bytes = 0;
  const u8* p = GetValueBytes(&bytes);
  if (p == nullptr) return "";
  const char* text = Terminated(p, p + bytes);
  if (text == nullptr) {
    Report("command %u: text is not terminated inside the packet", GetCommandId());
    return "";
  }
  return text;
}

guid128_t CAttributeCommand::GetAs_PXDGUID() const {
  u32 w[4];
  if (!GetCommandWords(w, 4)) return kZeroId;
  return guid128_t(w[0], w[1], w[2], w[3]);
}

u32 CAttributeCommand::GetAs_u32() const {
  if (m_pChunk != nullptr) {
    // A chunk with a header and no data reads as 0, like a compact attribute with its zero bit
    // set.
    if (Rd32(m_pChunk) < F::kChunkHeaderSize + 4) return 0;
    return Rd32(m_pChunk + F::kChunkHeaderSize);
  }
  // Here the word is the value itself, not an offset, so the same compact attribute must be read
  // with the getter that fits its kind.
  return m_compact.data;
}

float CAttributeCommand::GetAs_f32() const { return std::bit_cast<float>(GetAs_u32()); }

bool CAttributeCommand::GetCommandWords(u32* out, u32 count) const {
  std::size_t bytes = 0;
  const u8* p = GetValueBytes(&bytes);
  if (p == nullptr) return false;
  // Dividing avoids overflow in 4 * count. With 15 bytes left, 15 / 4 = 3 words fit, enough for a
  // vector but not for an id.
  if (bytes / 4 < count) {
    Report("command %u: %u words do not fit in the %zu bytes of its value", GetCommandId(), count, bytes);
    return false;
  }
  for (u32 i = 0; i < count; ++i) out[i] = Rd32(p + 4 * i);
  return true;
}

ZwV3d CAttributeCommand::GetAs_ZwV3d() const {
  u32 w[3];
  if (!GetCommandWords(w, 3)) return ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2])};
}

void CAttributeCommand::GetCommandData(ZwMatrix& out) const {
  // The memcpy below needs a matrix of exactly 16 words. GetCommandWords has already brought them
  // into host byte order.
  static_assert(sizeof(ZwMatrix) == 16 * sizeof(u32));
  u32 words[16];
  if (!GetCommandWords(words, 16)) {
    _zwMatrixSetIdentity(&out);
    return;
  }
  std::memcpy(&out, words, sizeof words);
}

void CAttributeCommand::GetCommandData(ZwRGBA& out) const {
  // Red is the top byte whatever the host byte order: 0xFF8000C0 gives red 255, green 128, blue 0,
  // alpha 192.
  const u32 word = GetAs_u32();
  out.red = static_cast<std::uint8_t>(word >> 24);
  out.green = static_cast<std::uint8_t>(word >> 16);
  out.blue = static_cast<std::uint8_t>(word >> 8);
  out.alpha = static_cast<std::uint8_t>(word);
}

void CAttributeCommand::GetMatrix_Orthonormalized(ZwMatrix& out) const {
  GetCommandData(out);
  ZwMatrixOrthoNormalize(&out, &out);
}

// --- CAttributePacket ---

bool CAttributePacket::Bind(const void* image, std::size_t size) { return Bind(image, size, image, size); }

// Keeps pointers into the caller's memory and copies nothing, so image and region must outlive the
// binding. The region may be larger than the packet, since compact offsets can lead to data
// outside the packet itself.
bool CAttributePacket::Bind(const void* image, std::size_t size, const void* region, std::size_t regionSize) {
  // Cleared first, so a failed call also drops an earlier binding.
  m_pImage = nullptr;
  m_size = 0;
  m_pRegionBegin = m_pRegionEnd = nullptr;
  const u8* p = static_cast<const u8*>(image);
  const u8* r = static_cast<const u8*>(region);
  if (p == nullptr || r == nullptr || !Fits(p, size, r, r + regionSize)) {
    Report("packet of %zu bytes does not lie in its region of %zu bytes", size, regionSize);
    return false;
  }
  m_pImage = p;
  m_size = size;
  m_pRegionBegin = r;
  m_pRegionEnd = r + regionSize;
  // Validate reads the members, so they have to be set before the result is known and are taken
  // back if it fails.
  if (!Validate()) {
    m_pImage = nullptr;
    m_size = 0;
    m_pRegionBegin = m_pRegionEnd = nullptr;
    return false;
  }
  return true;
}

bool CAttributePacket::Validate() const {
  if (m_pImage == nullptr) {
    Report("no packet");
    return false;
  }
  // The flags byte must lie inside the packet before the form is chosen.
  if (m_size <= F::kFlagsOffset) {
    Report("packet of %zu bytes is too small for its head", m_size);
    return false;
  }
  return IsCompact() ? ValidateCompact() : ValidateChunked();
}

// Walks the chunks up to the first zero size; bytes after that are not looked at. The create-class
// chunk must come first, and names must end inside their chunks, because GetIdOfClassToCreate and
// the command iterator hash them later.
bool CAttributePacket::ValidateChunked() const {
  const u8* end = m_pImage + m_size;
  const u8* c = m_pImage + F::kFirstChunkOffset;
  if (m_size < F::kFirstChunkOffset) {
    Report("chunked packet of %zu bytes is too small", m_size);
    return false;
  }
  bool first = true;
  for (;;) {
    u32 size = 0;
    const Chunk kind = Examine(c, end, &size);
    const std::size_t at = static_cast<std::size_t>(c - m_pImage);
    if (kind == Chunk::kBad) {
      // Examine gives kBad both for a missing size word and for a wrong size. Only in the second
      // case may the size be read again for the message.
      if (!Fits(c, 4, c, end)) {
        Report("chunked packet ends without a terminator (%zu bytes)", m_size);
      } else {
        Report("chunk at offset %zu has size %u (need a multiple of 4, at least 8, inside %zu bytes)", at, Rd32(c),
               m_size);
      }
      return false;
    }
    if (kind == Chunk::kTerminator) {
      if (first) {
        Report("chunked packet has no create-class chunk");
        return false;
      }
      return true;
    }
    const u32 type = Rd32(c + 4);
    if (first && type != F::kChunkCreateClass) {
      Report("first chunk has type 0x%08X, not the create-class chunk", type);
      return false;
    }
    if ((type == F::kChunkCreateClass || type == F::kChunkClassSection) && ChunkName(c, size) == nullptr) {
      Report("class name of the chunk at offset %zu is not terminated inside it", at);
      return false;
    }
    if (type == F::kChunkInstanceId && size < F::kInstanceIdChunkSize) {
      Report("instance-id chunk at offset %zu holds %u bytes, not 16", at, size - F::kChunkHeaderSize);
      return false;
    }
    first = false;
    c += size;
  }
}

bool CAttributePacket::ValidateCompact() const {
  const u8* end = m_pImage + m_size;
  if (m_size < F::kCompactTablesOffset) {
    Report("compact packet of %zu bytes is smaller than its header", m_size);
    return false;
  }
  const u32 numRes = m_pImage[F::kCompactNumResOffset];
  const u32 numBlocks = m_pImage[F::kCompactNumBlocksOffset];
  // Both counts are single bytes, so the tables take at most 4 * (255 + 255) = 2040 bytes and the
  // sum cannot overflow.
  const std::size_t tables = F::kCompactTablesOffset + 4u * (numRes + numBlocks);
  if (tables > m_size) {
    Report("compact packet of %zu bytes cannot hold %u resource and %u block offsets", m_size, numRes, numBlocks);
    return false;
  }
  const u8* guidField = m_pImage + F::kCompactGuidOffset;
  // An offset of 0 means the packet has no instance id.
  if (Rd32(guidField) != 0 && Relative(guidField, m_pRegionBegin, m_pRegionEnd, F::kGuidSize) == nullptr) {
    Report("instance id offset 0x%08X lies outside the packet", Rd32(guidField));
    return false;
  }
  const u8* table = m_pImage + F::kCompactTablesOffset;
  for (u32 i = 0; i < numRes; ++i, table += 4) {
    if (Rd32(table) != 0 && Relative(table, m_pRegionBegin, m_pRegionEnd, F::kGuidSize) == nullptr) {
      Report("resource %u: offset 0x%08X lies outside the packet", i, Rd32(table));
      return false;
    }
  }
  // The block table follows the resource table directly, so the same pointer simply goes on.
  for (u32 i = 0; i < numBlocks; ++i, table += 4) {
    if (Rd32(table) == 0) continue;  // no block
    const u8* block = Relative(table, m_pRegionBegin, m_pRegionEnd, F::kBlockHeaderSize);
    if (block == nullptr) {
      Report("block %u: offset 0x%08X lies outside the packet", i, Rd32(table));
      return false;
    }
    const u32 n = Rd16(block + 4);
    const u8* bits = block + F::kBlockHeaderSize;
    if (!Fits(bits, F::ZeroBitBytes(n), m_pRegionBegin, m_pRegionEnd)) {
      Report("block %u (class 0x%08X): %u zero bits run past the packet", i, Rd32(block), n);
      return false;
    }
    u32 words = 0;
    // A clear bit means the attribute has a stored word; a set bit means it is zero and takes no
    // space. Ten attributes with bits 0 and 2 set need 8 words.
    for (u32 a = 0; a < n; ++a) words += ((bits[a / 8] >> (a % 8)) & 1u) == 0 ? 1u : 0u;
    const std::size_t used = reinterpret_cast<std::uintptr_t>(bits + F::ZeroBitBytes(n));
    // The words start at the next address divisible by 4: bits ending at an address with remainder
    // 2 give (4 - 2) & 3 = 2 bytes of padding, remainder 0 gives none. The padding follows the
    // address, not the offset in the packet, so an image must keep its address modulo 4 when
    // moved. CAttributeCommandIterator::Init has to use the same formula.
    const std::size_t pad = (4u - (used & 3u)) & 3u;
    const u8* data = bits + F::ZeroBitBytes(n);
    if (!Fits(data, pad + 4u * std::size_t{words}, m_pRegionBegin, m_pRegionEnd)) {
      Report("block %u (class 0x%08X): %u attribute words run past the packet", i, Rd32(block), words);
      return false;
    }
  }
  (void)end;
  return true;
}

std::uint8_t CAttributePacket::GetFlags() const {
  if (m_pImage == nullptr || m_size <= F::kFlagsOffset) return 0;
  return m_pImage[F::kFlagsOffset];
}

std::uint8_t CAttributePacket::GetSpawnMask() const {
  // A chunked packet has no spawn mask and gives 0.
  if (!IsCompact() || m_size <= F::kCompactSpawnMaskOffset) return 0;
  return m_pImage[F::kCompactSpawnMaskOffset];
}

// The compact header stores the class id as a number, while a chunked packet stores the name,
// which is hashed here. Gives 0 when there is no usable head or first chunk.
u32 CAttributePacket::GetIdOfClassToCreate() const {
  if (m_pImage == nullptr) return 0;
  if (IsCompact()) {
    if (m_size < F::kCompactTablesOffset) return 0;
    return Rd32(m_pImage + F::kCompactBehaviorIdOffset);
  }
  const u8* end = m_pImage + m_size;
  const u8* c = m_pImage + F::kFirstChunkOffset;
  u32 size = 0;
  if (m_size < F::kFirstChunkOffset || Examine(c, end, &size) != Chunk::kChunk) return 0;
  return TULM::Common::HashString_SDBM(ChunkName(c, size));
}

guid128_t CAttributePacket::GetInstanceId() const {
  if (m_pImage == nullptr) return kZeroId;
  if (IsCompact()) {
    if (m_size < F::kCompactTablesOffset) return kZeroId;
    const u8* field = m_pImage + F::kCompactGuidOffset;
    if (Rd32(field) == 0) return kZeroId;
    const u8* id = Relative(field, m_pRegionBegin, m_pRegionEnd, F::kGuidSize);
    return id != nullptr ? ReadGuid(id) : kZeroId;
  }
  if (m_size < F::kFirstChunkOffset) return kZeroId;
  const u8* end = m_pImage + m_size;
  u32 size = 0;
  // The first instance-id chunk wins. Reaching the terminator or a bad chunk gives the zero id.
  for (const u8* c = m_pImage + F::kFirstChunkOffset; Examine(c, end, &size) == Chunk::kChunk; c += size) {
    if (Rd32(c + 4) == F::kChunkInstanceId && size >= F::kInstanceIdChunkSize) {
      return ReadGuid(c + F::kChunkHeaderSize);
    }
  }
  return kZeroId;
}

void CAttributePacket::AddEntity(CAttributeHandler* handler) {
  // The list object only points at the packet's head field, so it can be a temporary. The newest
  // handler comes first.
  AttributePacketEntityList list(this);
  list.InsertAtFront(handler);
}

// Lays out the buffer as the packet object, padding, then the image. Nothing is allocated: the
// buffer stays the caller's and must live as long as the packet. The caller appends chunks from
// *headerSize on and has to finish with a terminator.
CAttributePacket* CAttributePacket::CreateDynamic(void* buffer, u32 bufferSize, u32* headerSize) {
  // Rounds the object size up to a multiple of 16, so 40 would become 48 and 48 stays 48.
  constexpr u32 kImageOffset = (sizeof(CAttributePacket) + 15u) & ~15u;
  if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % alignof(CAttributePacket) != 0 ||
      bufferSize < kImageOffset + F::kFirstChunkOffset + F::kTerminatorSize) {
    Report("run-time packet buffer of %u bytes is unusable (need %u bytes, aligned to %zu)", bufferSize,
           kImageOffset + F::kFirstChunkOffset + F::kTerminatorSize, alignof(CAttributePacket));
    return nullptr;
  }
  u8* bytes = static_cast<u8*>(buffer);
  auto* packet = new (buffer) CAttributePacket();
  u8* image = bytes + kImageOffset;
  // Only the head is cleared; the space behind it keeps its old contents until chunks are written
  // there.
  std::memset(image, 0, F::kFirstChunkOffset);
  image[F::kFlagsOffset] = F::kFlagDynamic;
  packet->m_pImage = image;
  // The size covers all the space left in the buffer, not the part in use, so the terminator alone
  // marks where the chunks end.
  packet->m_size = bufferSize - kImageOffset;
  packet->m_pRegionBegin = image;
  packet->m_pRegionEnd = image + packet->m_size;
  if (headerSize != nullptr) *headerSize = kImageOffset + F::kFirstChunkOffset;
  return packet;
}

// Nothing to release, as CreateDynamic builds the packet inside the caller's buffer.
void CAttributePacket::FreeDynamic(CAttributePacket*) {}

namespace {

// Shared by both kinds of name chunk. With a null out it only returns the size needed, so callers
// can measure before they write; 0 means failure, as no chunk is that small. A null name counts as
// empty.
u32 BuildNameChunk(u32 type, const char* name, void* out, u32 capacity) {
  if (name == nullptr) name = "";
  const std::size_t length = std::strlen(name);
  // Checked before the cast, so the length fits in 32 bits and the size cannot overflow.
  if (length > kMaxNameLength) {
    Report("class name of %zu characters is too long for a chunk", length);
    return 0;
  }
  const u32 size = F::ClassChunkSize(static_cast<u32>(length));
  if (out == nullptr) return size;
  if (size > capacity) {
    Report("class chunk for \"%.64s\" needs %u bytes, %u left", name, size, capacity);
    return 0;
  }
  u8* p = static_cast<u8*>(out);
  // The copy below writes the characters alone; the zero fill supplies the NUL and the padding.
  std::memset(p, 0, size);
  Wr32(p, size);
  Wr32(p + 4, type);
  std::memcpy(p + F::kChunkHeaderSize, name, length);
  return size;
}

}  // namespace

u32 CAttributePacket::BuildCreateClassIdChunk(const char* name, void* out, u32 capacity) {
  return BuildNameChunk(F::kChunkCreateClass, name, out, capacity);
}

u32 CAttributePacket::BuildClassIdChunk(const char* name, void* out, u32 capacity) {
  return BuildNameChunk(F::kChunkClassSection, name, out, capacity);
}

u32 CAttributePacket::BuildInstanceIdChunk(const guid128_t& id, void* out, u32 capacity) {
  if (out == nullptr) return F::kInstanceIdChunkSize;
  if (capacity < F::kInstanceIdChunkSize) {
    Report("instance-id chunk needs %u bytes, %u left", F::kInstanceIdChunkSize, capacity);
    return 0;
  }
  u8* p = static_cast<u8*>(out);
  Wr32(p, F::kInstanceIdChunkSize);
  Wr32(p + 4, F::kChunkInstanceId);
  // The four words fill bytes 8 to 23, in the order ReadGuid expects.
  for (int i = 0; i < 4; ++i) Wr32(p + 8 + 4 * i, id.m_data[i]);
  return F::kInstanceIdChunkSize;
}

// Copies the data unchanged, whereas the getters read big-endian words, so the caller has to
// supply numbers in that order. As in the other builders, a null out measures and 0 means failure.
u32 CAttributePacket::BuildCommandDataChunk(u32 commandId, const void* data, u32 length, void* out,
                                            u32* headerSize, u32 capacity) {
  // Set before any check, so the caller learns where the data starts even when only measuring.
  if (headerSize != nullptr) *headerSize = F::kChunkHeaderSize;
  // Leaves room to add the header and round up without overflowing 32 bits.
  if (length > 0x7FFFFFF0u) {
    Report("command %u: %u bytes of data are too many for a chunk", commandId, length);
    return 0;
  }
  const u32 size = F::CommandChunkSize(length);
  if (out == nullptr) return size;
  if (size > capacity) {
    Report("command %u needs %u bytes, %u left", commandId, size, capacity);
    return 0;
  }
  u8* p = static_cast<u8*>(out);
  Wr32(p, size);
  Wr32(p + 4, commandId);
  // With null data the value bytes stay untouched, and the caller can fill them in at *headerSize.
  if (data != nullptr) std::memcpy(p + F::kChunkHeaderSize, data, length);
  // Clears the padding only: 5 data bytes in a 16-byte chunk leave 16 - 8 - 5 = 3 bytes to clear.
  std::memset(p + F::kChunkHeaderSize + length, 0, size - F::kChunkHeaderSize - length);
  return size;
}

u32 CAttributePacket::BuildTerminatorChunk(void* out, u32 capacity) {
  if (out == nullptr) return F::kTerminatorSize;
  if (capacity < F::kTerminatorSize) {
    Report("terminator needs 4 bytes, %u left", capacity);
    return 0;
  }
  Wr32(static_cast<u8*>(out), 0);
  return F::kTerminatorSize;
}

// --- CAttributeCommandIterator ---

void CAttributeCommandIterator::Init(const CAttributePacket& packet, u32 classId) {
  targetClassID = classId;
  m_compactCommand = CAttributeCommand();
  // The command resolves compact offsets by itself and needs the region for that.
  m_compactCommand.m_pRegionBegin = packet.m_pRegionBegin;
  m_compactCommand.m_pRegionEnd = packet.m_pRegionEnd;
  m_pZeroValueBitVec = nullptr;
  m_pAttrDataCursor = nullptr;
  // With index and count both 0, a compact iterator is finished. Every early exit below relies on
  // this to give an empty iteration.
  m_curIdx = 0;
  m_numAttrs = 0;
  chunkIt_ = nullptr;
  m_pEnd = packet.m_pImage != nullptr ? packet.m_pImage + packet.m_size : nullptr;
  m_bCompact = packet.IsCompact();
  if (packet.m_pImage == nullptr) return;

  if (!m_bCompact) {
    m_curIdx = -1;
    if (packet.m_size < F::kFirstChunkOffset) return;
    chunkIt_ = packet.m_pImage + F::kFirstChunkOffset;
    // Starts outside the target, so commands ahead of the first class section are skipped.
    SkipChunks(false);
    return;
  }

  const u8* image = packet.m_pImage;
  if (packet.m_size < F::kCompactTablesOffset) return;
  const u32 numRes = image[F::kCompactNumResOffset];
  const u32 numBlocks = image[F::kCompactNumBlocksOffset];
  const u8* table = image + F::kCompactTablesOffset + 4u * numRes;
  if (!Fits(table, 4u * numBlocks, image, m_pEnd)) return;
  for (u32 i = 0; i < numBlocks; ++i, table += 4) {
    if (Rd32(table) == 0) continue;
    const u8* block = Relative(table, packet.m_pRegionBegin, packet.m_pRegionEnd, F::kBlockHeaderSize);
    // The first block with the class id is used; later ones with the same id are not reached.
    if (block == nullptr || Rd32(block) != classId) continue;
    const u32 n = Rd16(block + 4);
    const u8* bits = block + F::kBlockHeaderSize;
    const u8* data = bits + F::ZeroBitBytes(n);
    if (!Fits(bits, F::ZeroBitBytes(n), packet.m_pRegionBegin, packet.m_pRegionEnd)) break;
    u32 words = 0;
    for (u32 a = 0; a < n; ++a) words += ((bits[a / 8] >> (a % 8)) & 1u) == 0 ? 1u : 0u;
    const std::size_t pad = (4u - (reinterpret_cast<std::uintptr_t>(data) & 3u)) & 3u;
    if (!Fits(data, pad + 4u * std::size_t{words}, packet.m_pRegionBegin, packet.m_pRegionEnd)) {
      Report("block of class 0x%08X: %u attribute words run past the packet", classId, words);
      break;
    }
    m_numAttrs = static_cast<std::int32_t>(n);
    m_pZeroValueBitVec = bits;
    m_pAttrDataCursor = data + pad;
    m_curIdx = 0;
    // A block without attributes has no first bit or word to load.
    if (m_numAttrs > 0) SyncCompact();
    return;
  }
}

// Loads the attribute at m_curIdx and moves the cursor past its word, if it has one. It must
// therefore run exactly once per index, in order. With three attributes and zero bits 0x02,
// attribute 0 takes the first word, attribute 1 is zero and attribute 2 takes the second word.
void CAttributeCommandIterator::SyncCompact() {
  CompactData& c = m_compactCommand.m_compact;
  c.commandId = static_cast<std::uint16_t>(m_curIdx);
  c.compactTag = F::kCompactTag;
  const u32 idx = static_cast<u32>(m_curIdx);
  if (((m_pZeroValueBitVec[idx / 8] >> (idx % 8)) & 1u) != 0) {
    c.pData = nullptr;
    c.data = 0;
  } else {
    // The address is kept along with the word, because an offset value counts from it.
    c.pData = m_pAttrDataCursor;
    c.data = Rd32(m_pAttrDataCursor);
    m_pAttrDataCursor += 4;
  }
}

// Moves chunkIt_ to the next command of the target class, starting with the chunk it is on. At the
// terminator it stays there, and IsFinished recognises the zero size.
void CAttributeCommandIterator::SkipChunks(bool insideTarget) {
  m_compactCommand.m_pChunk = nullptr;
  while (chunkIt_ != nullptr) {
    u32 size = 0;
    const Chunk kind = Examine(chunkIt_, m_pEnd, &size);
    if (kind == Chunk::kTerminator) return;
    if (kind == Chunk::kBad) {
      Report("bad chunk in the packet: iteration of class 0x%08X ends there", targetClassID);
      // A bad chunk has no size to step by, so null ends the walk for good.
      chunkIt_ = nullptr;
      return;
    }
    const u32 type = Rd32(chunkIt_ + 4);
    // Each section decides anew, so a class split over several sections is iterated in full.
    if (type == F::kChunkClassSection) {
      insideTarget = TULM::Common::HashString_SDBM(ChunkName(chunkIt_, size)) == targetClassID &&
                     ChunkName(chunkIt_, size) != nullptr;
    } else if (!IsMetaChunk(type) && insideTarget) {
      m_compactCommand.m_pChunk = chunkIt_;
      return;
    }
    chunkIt_ += size;
  }
}

bool CAttributeCommandIterator::IsFinished() const {
  if (m_bCompact) return m_curIdx == m_numAttrs;
  return chunkIt_ == nullptr || Rd32(chunkIt_) == 0;
}

CAttributeCommandIterator& CAttributeCommandIterator::operator++() {
  if (IsFinished()) return *this;
  if (m_bCompact) {
    ++m_curIdx;
    // Past the last attribute there is no bit or word to load.
    if (m_curIdx != m_numAttrs) SyncCompact();
    return *this;
  }
  chunkIt_ += Rd32(chunkIt_);
  // The command just left was in a target section, so the walk continues inside it.
  SkipChunks(true);
  return *this;
}

// Searches forward from the current command and ends finished if the id does not occur. An id that
// was already passed is found only after another Init.
void CAttributeCommandIterator::SeekTo(u32 commandId) {
  while (!IsFinished() && m_compactCommand.GetCommandId() != commandId) ++*this;
}

// --- CAttachResourceIterator ---

CAttachResourceIterator::CAttachResourceIterator(const CAttributePacket& packet)
    : m_bCompact(packet.IsCompact()), m_pRegionBegin(packet.m_pRegionBegin), m_pRegionEnd(packet.m_pRegionEnd) {
  const u8* image = packet.m_pImage;
  if (image == nullptr) return;
  m_pPacketEnd = image + packet.m_size;
  if (m_bCompact) {
    if (packet.m_size < F::kCompactTablesOffset) return;
    const u32 numRes = image[F::kCompactNumResOffset];
    const u8* table = image + F::kCompactTablesOffset;
    if (!Fits(table, 4u * numRes, image, m_pPacketEnd)) return;
    m_pCur = table;
    m_pEnd = table + 4u * numRes;
    return;
  }
  if (packet.m_size < F::kFirstChunkOffset) return;
  bool inside = false;
  u32 size = 0;
  // Looks for the first command inside a system-commands section. Only if it has type 0 does the
  // list start there; any other command first means no resources.
  for (const u8* c = image + F::kFirstChunkOffset; Examine(c, m_pPacketEnd, &size) == Chunk::kChunk; c += size) {
    const u32 type = Rd32(c + 4);
    if (type == F::kChunkClassSection) {
      const char* name = ChunkName(c, size);
      inside = name != nullptr && EqualNoCase(name, F::kSystemCommandsName);
    } else if (!IsMetaChunk(type) && inside) {
      if (type == 0) chunkIt_ = c;
      return;
    }
  }
}

bool CAttachResourceIterator::IsFinished() const {
  if (m_bCompact) return m_pCur == m_pEnd;
  return chunkIt_ == nullptr;
}

CAttachResourceIterator& CAttachResourceIterator::operator++() {
  if (IsFinished()) return *this;
  if (m_bCompact) {
    m_pCur += 4;
    return *this;
  }
  const u8* next = chunkIt_ + Rd32(chunkIt_);
  u32 size = 0;
  // Resource chunks must follow each other directly: the first chunk of another type, the
  // terminator or a bad chunk ends the list.
  chunkIt_ = (Examine(next, m_pPacketEnd, &size) == Chunk::kChunk && Rd32(next + 4) == 0) ? next : nullptr;
  return *this;
}

guid128_t CAttachResourceIterator::operator*() const {
  if (IsFinished()) return kZeroId;
  if (m_bCompact) {
    // An empty table entry gives the zero id but does not end the iteration, so callers can meet
    // zero ids in the middle.
    if (Rd32(m_pCur) == 0) return kZeroId;
    const u8* id = Relative(m_pCur, m_pRegionBegin, m_pRegionEnd, F::kGuidSize);
    return id != nullptr ? ReadGuid(id) : kZeroId;
  }
  if (Rd32(chunkIt_) < F::kInstanceIdChunkSize) return kZeroId;
  return ReadGuid(chunkIt_ + F::kChunkHeaderSize);
}

// --- CSystemCommands ---

CResource* CSystemCommands::FindFirstResource(const CAttributePacket& packet) {
  // Tries the first entry only. If its id finds no resource, later entries are not considered,
  // unlike in FindFirstResourceOfType.
  CAttachResourceIterator it(packet);
  if (it.IsFinished()) return nullptr;
  const guid128_t id = *it;
  return CResourceManager::FindResourceById(&id);
}

CResource* CSystemCommands::FindFirstResourceOfType(const CAttributePacket& packet, u32 typeId) {
  for (CAttachResourceIterator it(packet); !it.IsFinished(); ++it) {
    const guid128_t id = *it;
    CResource* res = CResourceManager::FindResourceById(&id);
    // Ids without a loaded resource and resources of other types are passed over.
    if (res != nullptr && res->GetTypeID() == typeId) return res;
  }
  return nullptr;
}

}  // namespace PXD

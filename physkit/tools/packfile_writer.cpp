/*
 * Builds a big-endian binary image from chunks of bytes that callers fill field by field. The Add
 * calls return a chunk id, an index into m_chunks, and the Put calls write at offsets inside that
 * chunk. Pointers are only noted while filling, because a chunk's place in the file isn't known
 * until Write lays them all out. Write then emits header, class records, member records, names,
 * object table, relocations and data in that order, and changes nothing in the writer, so it can
 * be called again.
 */
#include "packfile_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physkit/packfile_layout.h"

namespace physkit::tools {
namespace {

namespace P = physkit::packfile;

// Most significant byte first whatever the host's order: 0x01020304 is stored as 01 02 03 04.
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

int ClassIndex(const char* name) {
  for (std::uint32_t i = 0; i < P::NumClasses(); ++i) {
    if (std::strcmp(P::Classes()[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Rounds v up to a multiple of a, which must not be zero: 13 to 4 gives (13 + 3) / 4 * 4 = 16, and
// 16 stays 16.
std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// A growing output buffer addressed by offset, since a resize may move the bytes. A pointer from
// Data is good only until the next Reserve.
class Out {
 public:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
  std::uint32_t Reserve(std::uint32_t bytes, std::uint32_t alignment = 4) {
    // Pads first, then adds the space: at size 10, Reserve(8) pads to 12, returns 12 and leaves
    // the size at 20.
    m_bytes.resize(Align(Size(), alignment), 0);
    const std::uint32_t at = Size();
    m_bytes.resize(m_bytes.size() + bytes, 0);
    return at;
  }
  void Put(std::uint32_t at, std::uint32_t v) { Put32(m_bytes.data() + at, v); }
  std::uint8_t* Data(std::uint32_t at) { return m_bytes.data() + at; }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace

int PackfileWriter::AddObject(const char* className) {
  const int index = ClassIndex(className);
  if (index < 0) {
    std::fprintf(stderr, "packfile writer: no class %s\n", className);
    std::abort();
  }
  m_chunks.push_back(Chunk{std::vector<std::uint8_t>(P::Classes()[index].size, 0), P::kObjectAlignment, index});
  return static_cast<int>(m_chunks.size()) - 1;
}

int PackfileWriter::AddBlock(std::uint32_t size, std::uint32_t alignment) {
  m_chunks.push_back(Chunk{std::vector<std::uint8_t>(size, 0), alignment, -1});
  return static_cast<int>(m_chunks.size()) - 1;
}

std::uint8_t* PackfileWriter::At(int chunk, std::uint32_t offset, std::uint32_t size) {
  std::vector<std::uint8_t>& bytes = m_chunks.at(static_cast<std::size_t>(chunk)).bytes;
  // A 4-byte field at offset 14 of a 16-byte chunk would end at 18 and aborts; a chunk id out of
  // range throws from at() above.
  if (offset + size > bytes.size()) {
    std::fprintf(stderr, "packfile writer: field %u+%u outside chunk %d\n", offset, size, chunk);
    std::abort();
  }
  return bytes.data() + offset;
}

void PackfileWriter::PutUint8(int chunk, std::uint32_t offset, std::uint8_t value) { *At(chunk, offset, 1) = value; }
void PackfileWriter::PutUint32(int chunk, std::uint32_t offset, std::uint32_t value) {
  Put32(At(chunk, offset, 4), value);
}
void PackfileWriter::PutReal(int chunk, std::uint32_t offset, float value) { PutUint32(chunk, offset, FloatBits(value)); }

void PackfileWriter::PutVector4(int chunk, std::uint32_t offset, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  for (int i = 0; i < 4; ++i) PutReal(chunk, offset + 4u * static_cast<std::uint32_t>(i), v[i]);
}

void PackfileWriter::PutPointer(int chunk, std::uint32_t offset, int target, std::uint32_t targetOffset) {
  // The field itself stays zero in the data; the target lives only in the relocation table that
  // Write makes from m_pointers. Set a pointer field once, as a second call adds a record and
  // doesn't replace the first.
  PutUint32(chunk, offset, 0);
  if (target >= 0) m_pointers.push_back(Pointer{chunk, offset, target, targetOffset});
}

void PackfileWriter::PutString(int chunk, std::uint32_t offset, const std::string& text) {
  // One byte more than the text; the block starts zero-filled, so that byte is the terminator.
  const int block = AddBlock(static_cast<std::uint32_t>(text.size() + 1), 4);
  std::memcpy(m_chunks[static_cast<std::size_t>(block)].bytes.data(), text.data(), text.size());
  PutPointer(chunk, offset, block);
}

int PackfileWriter::PutArray(int chunk, std::uint32_t offset, std::uint32_t count, std::uint32_t elementSize) {
  PutUint32(chunk, offset + P::kArraySizeOffset, count);
  PutUint32(chunk, offset + P::kArraySizeOffset + 4, count);
  if (count == 0) {
    PutPointer(chunk, offset, -1);
    return -1;
  }
  const int block = AddBlock(count * elementSize, 16);
  PutPointer(chunk, offset, block);
  return block;
}

std::vector<std::uint8_t> PackfileWriter::Write(int root, PackfileLayout* layout) const {
  Out out;
  // Reserved first so the header sits at offset 0; its fields are filled at the end, when the
  // counts and offsets are known.
  out.Reserve(P::header::kSize);
  const std::uint32_t numClasses = P::NumClasses();
  std::uint32_t numMembers = 0;
  for (std::uint32_t i = 0; i < numClasses; ++i) numMembers += P::Classes()[i].numMembers;

  // Names first, so the records can point into them.
  std::vector<std::uint8_t> names;
  auto name = [&names](const char* text) {
    const auto at = static_cast<std::uint32_t>(names.size());
    names.insert(names.end(), text, text + std::strlen(text) + 1);
    return at;
  };
  std::vector<std::uint32_t> classNames(numClasses);
  // One flat list over all classes, indexed by the same running member number as the records
  // below.
  std::vector<std::uint32_t> memberNames;
  for (std::uint32_t i = 0; i < numClasses; ++i) {
    const P::Class& c = P::Classes()[i];
    classNames[i] = name(c.name);
    for (std::uint32_t m = 0; m < c.numMembers; ++m) memberNames.push_back(name(c.members[m].name));
  }

  const std::uint32_t classes = out.Reserve(numClasses * P::kClassRecordSize);
  const std::uint32_t members = out.Reserve(numMembers * P::kMemberRecordSize);
  std::uint32_t member = 0;
  for (std::uint32_t i = 0; i < numClasses; ++i) {
    const P::Class& c = P::Classes()[i];
    const std::uint32_t at = classes + i * P::kClassRecordSize;
    out.Put(at, classNames[i]);
    out.Put(at + 4, c.parent != nullptr ? static_cast<std::uint32_t>(ClassIndex(c.parent)) : P::kNone);
    out.Put(at + 8, c.size);
    // Index of the class's first member in the shared member table: if the first class has 2
    // members, the second stores 2.
    out.Put(at + 12, member);
    out.Put(at + 16, c.numMembers);
    for (std::uint32_t m = 0; m < c.numMembers; ++m, ++member) {
      const P::Member& mem = c.members[m];
      const std::uint32_t r = members + member * P::kMemberRecordSize;
      out.Put(r, memberNames[member]);
      // Type in the high half, element type in the low: 2 and 5 pack to 0x00020005.
      out.Put(r + 4, (static_cast<std::uint32_t>(mem.type) << 16) | mem.elementType);
      out.Put(r + 8, mem.offset);
      out.Put(r + 12, mem.count);
      out.Put(r + 16, mem.className != nullptr ? static_cast<std::uint32_t>(ClassIndex(mem.className)) : P::kNone);
    }
  }
  const std::uint32_t namesAt = out.Reserve(static_cast<std::uint32_t>(names.size()));
  std::memcpy(out.Data(namesAt), names.data(), names.size());

  // The data section's layout.
  std::vector<std::uint32_t> chunkAt(m_chunks.size());
  std::uint32_t dataSize = 0;
  std::uint32_t numObjects = 0;
  for (std::size_t i = 0; i < m_chunks.size(); ++i) {
    // Offsets count from the data section's start: a 20-byte chunk followed by one aligned to 16
    // puts the second at 32.
    dataSize = Align(dataSize, m_chunks[i].alignment);
    chunkAt[i] = dataSize;
    dataSize += static_cast<std::uint32_t>(m_chunks[i].bytes.size());
    if (m_chunks[i].classIndex >= 0) ++numObjects;
  }

  const std::uint32_t objects = out.Reserve(numObjects * P::kObjectEntrySize);
  std::uint32_t object = 0;
  std::uint32_t rootIndex = P::kNone;
  for (std::size_t i = 0; i < m_chunks.size(); ++i) {
    if (m_chunks[i].classIndex < 0) continue;
    // root is a chunk id, but the file holds a position in the object table, which skips blocks:
    // with object, block, object, root 2 becomes 1. A root that is a block or no chunk leaves
    // kNone.
    if (static_cast<int>(i) == root) rootIndex = object;
    out.Put(objects + object * P::kObjectEntrySize, chunkAt[i]);
    out.Put(objects + object * P::kObjectEntrySize + 4, static_cast<std::uint32_t>(m_chunks[i].classIndex));
    ++object;
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> relocations;
  for (const Pointer& p : m_pointers) {
    relocations.emplace_back(chunkAt[static_cast<std::size_t>(p.chunk)] + p.offset,
                             chunkAt[static_cast<std::size_t>(p.target)] + p.targetOffset);
  }
  // Ordered by the field's offset, so the table doesn't depend on the order of the PutPointer
  // calls.
  std::sort(relocations.begin(), relocations.end());
  const std::uint32_t relocationsAt = out.Reserve(static_cast<std::uint32_t>(relocations.size()) * P::kRelocationSize);
  for (std::size_t i = 0; i < relocations.size(); ++i) {
    out.Put(relocationsAt + static_cast<std::uint32_t>(i) * P::kRelocationSize, relocations[i].first);
    out.Put(relocationsAt + static_cast<std::uint32_t>(i) * P::kRelocationSize + 4, relocations[i].second);
  }

  // The section's start is aligned too, so an offset aligned within it stays aligned in the file,
  // for alignments that divide kObjectAlignment.
  const std::uint32_t data = out.Reserve(dataSize, P::kObjectAlignment);
  for (std::size_t i = 0; i < m_chunks.size(); ++i) {
    if (!m_chunks[i].bytes.empty())
      std::memcpy(out.Data(data + chunkAt[i]), m_chunks[i].bytes.data(), m_chunks[i].bytes.size());
  }

  out.Put(P::header::kMagic0, P::kMagic0);
  out.Put(P::header::kMagic1, P::kMagic1);
  out.Put(P::header::kVersion, P::kVersion);
  out.Put(P::header::kNumClasses, numClasses);
  out.Put(P::header::kClasses, classes);
  out.Put(P::header::kNumMembers, numMembers);
  out.Put(P::header::kMembers, members);
  out.Put(P::header::kNames, namesAt);
  out.Put(P::header::kNamesSize, static_cast<std::uint32_t>(names.size()));
  out.Put(P::header::kNumObjects, numObjects);
  out.Put(P::header::kObjects, objects);
  out.Put(P::header::kNumRelocations, static_cast<std::uint32_t>(relocations.size()));
  out.Put(P::header::kRelocations, relocationsAt);
  out.Put(P::header::kData, data);
  out.Put(P::header::kDataSize, dataSize);
  out.Put(P::header::kRootObject, rootIndex);
  if (layout != nullptr) {
    *layout = PackfileLayout{classes, members, namesAt, objects, relocationsAt, data, chunkAt};
  }
  // Bytes gives a reference, so without the move the return would copy the whole buffer.
  return std::move(out.Bytes());
}

}  // namespace physkit::tools

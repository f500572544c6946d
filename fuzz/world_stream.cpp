// Fuzz target for the world stream readers: the input is tried as a stream
// file (its first 2048 bytes checked and converted as a header, then its
// sections walked as the manager would place them, compressed ones
// decompressed in place by the stream compressor), as a table of contents
// and as a simulation group. A rejected image must stay unchanged; an accepted
// one must be walkable (names, relatives, sections, packets) inside its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/world_stream_format.h"
#include "platform/compression/vornic_compressor.h"
#include "fuzz_check.h"

namespace {

using namespace TULM::Framework;
namespace F = TULM::Framework::WorldStreamFormat;

using qmfuzz::Check;

volatile std::uint32_t g_sink;

// Walks a record tree through parents and companions, bounded by its depth.
void WalkTree(const StreamFile* f, std::uint32_t depth) {
  Check(depth <= F::kMaxHierarchyDepth);
  g_sink = f->GetGUID().m_data + static_cast<std::uint32_t>(std::strlen(f->GetFileName())) + f->GetContentSize();
  for (std::uint32_t i = 0; i < f->GetNumForceLoad(); ++i) {
    const StreamFile* c = f->GetForceLoad(i);
    Check(c != nullptr);
    g_sink = c->GetGUID().m_data;
  }
  for (std::uint32_t i = 0; i < f->GetNumParents(); ++i) {
    const StreamFile* p = f->GetParent(i);
    Check(p != nullptr);
    WalkTree(p, depth + 1);
  }
}

// Decompresses a section in place, from its read offset to the start of its
// memory, in small steps as the manager's dispatch does; true when the data
// came out at the section's size.
bool Decompress(const StreamSection* s, std::uint8_t* memory) {
  if (s->compressorID != TULM::Compression::VornicCompressor::kID) return false;
  static TULM::Compression::VornicCompressor codec;
  const void* src = memory + s->readOffset;
  void* dst = memory;
  std::size_t rawSize = 0;
  TULM::Compression::DecompressBounds bounds;
  int r = codec.DecompressDataStart(src, s->readSize, dst, s->dataSize, &rawSize, &bounds);
  if (r == 1) return s->dataSize == 0;
  if (r != 0 || rawSize != s->dataSize) return false;
  for (int steps = 0; r == 0; ++steps) {
    r = codec.DecompressDataNext(src, dst, nullptr, 256, bounds);
    Check(steps <= static_cast<int>(s->dataSize / 256) + 1);  // every step makes progress
  }
  Check(static_cast<std::uint8_t*>(dst) <= memory + s->dataSize);
  return r == 1;
}

void TryHeader(const std::uint8_t* data, std::size_t size) {
  if (size < F::kHeaderSize) return;
  std::vector<std::uint8_t> header(data, data + F::kHeaderSize);
  const StreamHeaderCheck check = ValidateStreamHeader(header.data());
  char error[160];
  const StreamHeaderCheck fixed = FixupStreamHeader(header.data(), error, sizeof error);
  Check(check == fixed);
  if (fixed != StreamHeaderCheck::Ok) {
    Check(std::memcmp(header.data(), data, F::kHeaderSize) == 0);
    return;
  }
  const auto* h = reinterpret_cast<const StreamHeader*>(header.data());
  if (const StreamFile* top = h->pStreamFile.get()) WalkTree(top, 1);
  std::uint64_t position = F::kHeaderSize;
  for (std::uint32_t i = 0; i < h->nSections; ++i) {
    const StreamSection* s = h->GetSection(i);
    Check(s != nullptr);
    // What the manager reads into the section's memory must fit it.
    Check(std::uint64_t{s->readOffset} + s->readSize <= s->allocSize && s->dataSize <= s->allocSize);
    position += s->readSize;
    if (position > size || s->allocSize > (1u << 20)) break;
    std::vector<std::uint8_t> memory(std::size_t{s->allocSize} + 1);
    std::memcpy(memory.data() + s->readOffset, data + position - s->readSize, s->readSize);
    if (s->compressorID != F::kCompressorStored && !Decompress(s, memory.data())) continue;
    // The chunk walk of the section's data stays inside it.
    std::uint32_t at = 0;
    while (s->dataSize - at >= 12) {
      const std::uint32_t length = KZ::Endian::little_get(memory.data() + at + 4, 4);
      at += 12;
      if (length > s->dataSize - at) break;
      if (KZ::Endian::little_get(memory.data() + at - 12, 4) == F::kSimGroupChunkType) {
        SimGroupView g(memory.data() + at, length);
        if (g.Valid()) {
          for (std::uint32_t p = 0; p < g.NumEnts(); ++p) Check(g.PacketOffset(p) + g.PacketExtent(p) <= length);
        }
      }
      at += length;
    }
  }
}

void TryToc(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> words(size / 4 + 1);
  std::memcpy(words.data(), data, size);
  StreamTOC* toc = StreamTOC::InplaceFixup(words.data(), size);
  if (toc == nullptr) {
    Check(std::memcmp(words.data(), data, size) == 0);
    return;
  }
  g_sink = static_cast<std::uint32_t>(std::strlen(toc->GetStreamRoot()));
  for (std::uint32_t i = 0; i < toc->GetNumFiles(); ++i) {
    StreamFile* f = toc->GetFile(i);
    Check(toc->Contains(f));
    g_sink = f->GetGUID().m_data + static_cast<std::uint32_t>(std::strlen(f->GetFileName()));
    for (std::uint32_t r = 0; r < f->GetNumParents() + f->GetNumForceLoad(); ++r) {
      const StreamFile* rel = f->GetRelative(r);
      Check(rel != nullptr && toc->Contains(rel));
    }
    for (std::uint32_t s = 0; s < f->GetNumSections(); ++s) {
      g_sink = f->GetSectionAllocSize(s) + toc->GetMemPolicy(f->GetSectionMemPolicyIndex(s));
    }
    g_sink = toc->Lookup(f->GetGUID()) != nullptr;
    f->ForceLoadEnable(true);
    f->ReleaseForceLoadEnable(true);
    g_sink = f->IsLoadEnabled();
  }
  // A hierarchy walk over parents ends (no cycles); it is bounded here only
  // to keep shared ancestors from taking long.
  for (std::uint32_t i = 0; i < toc->GetNumFiles() && i < 16; ++i) {
    const StreamFile* stack[64];
    std::uint32_t height = 0, steps = 0;
    stack[height++] = toc->GetFile(i);
    while (height > 0 && ++steps < 4096) {
      const StreamFile* top = stack[--height];
      for (std::uint32_t p = 0; p < top->GetNumParents() && height < 64; ++p) stack[height++] = top->GetParent(p);
    }
  }
  char name[300];
  const std::size_t n = size < 200 ? size : 200;
  std::memcpy(name, data, n);
  name[n] = '\0';
  g_sink = toc->LookupByName(name) != nullptr;
}

void TryGroup(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return;
  SimGroupView g(data, static_cast<std::uint32_t>(size));
  if (!g.Valid()) return;
  for (std::uint32_t i = 0; i < g.NumEnts(); ++i) {
    const std::uint32_t at = g.PacketOffset(i);
    Check(at < size && g.PacketExtent(i) <= size - at);
    g_sink = *g.Packet(i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TryHeader(data, size);
  TryToc(data, size);
  TryGroup(data, size);
  return 0;
}

// qmtool stream: world stream files (".str").
//   build DESCRIPTION OUT   writes the stream a text description gives
//                           (writers/stream_description.h)
//   dump FILE               prints the header, the embedded stream-record
//                           tree, each section with its place in the file and
//                           its chunks, the tables of contents and simulation
//                           groups those chunks hold
//   extract FILE NAME OUT   writes the data of the embedded asset NAME
//   samples FOLDER          writes sample stream files made by the writer
//                           (the fuzz seeds in fuzz/corpus/world_stream)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "framework/core/embedded_asset_format.h"
#include "framework/core/world_stream_format.h"
#include "platform/compression/vornic_compressor.h"
#include "qmtool/command.h"
#include "writers/attribute_packet_writer.h"
#include "writers/stream_description.h"
#include "writers/world_stream_writer.h"

namespace {

using namespace TULM::Framework;
namespace F = TULM::Framework::WorldStreamFormat;
namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kCmd = "stream";

// Stream header fields and embedded asset headers are read big-endian, the type and length of a
// chunk little-endian.
std::uint32_t BE32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
std::uint32_t LE32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }

const char* ChunkName(std::uint32_t type) {
  switch (type) {
    case F::kChunkMainLoopReset: return "main-loop reset";
    case F::kChunkStartSystem: return "start system";
    case F::kChunkStopSystem: return "stop system";
    case F::kChunkSendTestEvent: return "send test event";
    case F::kChunkEmbeddedAsset: return "embedded asset";
    case F::kChunkMainLoopInit: return "main-loop init";
    case F::kSimGroupChunkType: return "simulation group";
    case F::kChunkEmbeddedAssetCompact: return "embedded asset, compact";
    case F::kChunkVersionNumber: return "version number";
    default: return "other";
  }
}

// Shared by the record tree and the table of contents, which differ only in the indent. Sections
// are mentioned only when the record has some.
void PrintRecord(const StreamFile* f, const char* indent) {
  std::printf("%s0x%08X \"%s\" flags 0x%02X (%s), %u parents, %u companions", indent, f->GetGUID().m_data,
              f->GetFileName(), f->GetFlags(), f->IsLoadEnabled() ? "loads" : "disabled", f->GetNumParents(),
              f->GetNumForceLoad());
  if (f->GetNumSections() > 0) std::printf(", %u sections (%u bytes)", f->GetNumSections(), f->GetContentSize());
  std::printf("\n");
}

// Prints a record and then its parents, two spaces deeper per level: depth 0 is indented by 2 and
// depth 3 by 8. A parent reached by two paths is printed once for each path. Companions are listed
// by id and not followed.
void PrintTree(const StreamFile* f, int depth) {
  std::string indent(2 + 2 * static_cast<std::size_t>(depth), ' ');
  PrintRecord(f, indent.c_str());
  for (std::uint32_t i = 0; i < f->GetNumForceLoad(); ++i) {
    std::printf("%s  companion 0x%08X\n", indent.c_str(), f->GetForceLoad(i)->GetGUID().m_data);
  }
  // The tree was checked to be acyclic and at most 15 deep.
  for (std::uint32_t i = 0; i < f->GetNumParents(); ++i) PrintTree(f->GetParent(i), depth + 1);
}

void DumpToc(const std::uint8_t* data, std::uint32_t size) {
  // Rounds up to whole words and adds one, so that even a size of 0 gives a real buffer: 10 bytes
  // need 3 words and get 4.
  std::vector<std::uint32_t> words((size + 3) / 4 + 1, 0);
  std::memcpy(words.data(), data, size);  // a 4-byte aligned copy
  char error[160] = "";
  // The fixup works in place on the copy, and `toc` points into `words`, so the buffer has to live
  // as long as the records are being printed.
  StreamTOC* toc = StreamTOC::InplaceFixup(words.data(), size, error, sizeof error);
  if (toc == nullptr) {
    std::printf("      table of contents rejected: %s\n", error);
    return;
  }
  std::printf("      table of contents: root \"%s\", %u records, %u memory policies\n", toc->GetStreamRoot(),
              toc->GetNumFiles(), toc->GetNumMemPolicies());
  for (std::uint32_t i = 0; i < toc->GetNumMemPolicies(); ++i) std::printf("        policy %u: 0x%08X\n", i, toc->GetMemPolicy(i));
  for (std::uint32_t i = 0; i < toc->GetNumFiles(); ++i) {
    const StreamFile* f = toc->GetFile(i);
    PrintRecord(f, "        ");
    for (std::uint32_t p = 0; p < f->GetNumParents(); ++p) std::printf("          parent 0x%08X\n", f->GetParent(p)->GetGUID().m_data);
    for (std::uint32_t c = 0; c < f->GetNumForceLoad(); ++c) {
      std::printf("          companion 0x%08X\n", f->GetForceLoad(c)->GetGUID().m_data);
    }
    // A section holds an index into the table's list of memory policies, not the policy id itself,
    // so it is looked up before printing.
    for (std::uint32_t s = 0; s < f->GetNumSections(); ++s) {
      std::printf("          section %u: %u bytes, policy 0x%08X\n", s, f->GetSectionAllocSize(s),
                  toc->GetMemPolicy(f->GetSectionMemPolicyIndex(s)));
    }
  }
}

void DumpSimGroup(const std::uint8_t* data, std::uint32_t size) {
  SimGroupView g(data, size);
  // The counts and offsets below are read only once the view has accepted the data; a rejected
  // group prints the reason, and the dump goes on with the next chunk.
  if (!g.Valid()) {
    std::printf("      simulation group ignored: %s\n", SimGroupView::CheckName(g.Result()));
    return;
  }
  std::printf("      simulation group 0x%08X, flags 0x%X (%s), %u objects, shared data %u, dictionary %u\n",
              g.Guid().m_data, g.Flags(), g.DispatchByDefault() ? "dispatched by default" : "held", g.NumEnts(),
              g.SharedDataSize(), g.DictionarySize());
  for (std::uint32_t i = 0; i < g.NumEnts(); ++i) {
    std::printf("        packet %u at %u, up to %u bytes\n", i, g.PacketOffset(i), g.PacketExtent(i));
  }
}

// The payload of a 0x716 chunk: the type name and the data (and the asset's
// name), or false.
bool ParseAsset(const std::uint8_t* p, std::uint32_t n, std::string* type, const std::uint8_t** data,
                std::uint32_t* size, std::string* name = nullptr) {
  // The payload is a 4-byte header length `h`, then `h` header bytes, then the asset's data. In
  // the header come a length-prefixed name, a GUID, a length-prefixed type name, two more
  // length-prefixed fields, one word, and the data size.
  if (n < 4) return false;
  const std::uint32_t h = BE32(p);
  if (h > n - 4) return false;
  const std::uint8_t* b = p + 4;
  std::uint32_t at = 0;
  auto word = [&](std::uint32_t* out) {
    // `at` stays at or below `h` throughout, so `h - at` cannot wrap. Each length below is tested
    // against what is left before `at` moves past its field, which keeps this true.
    if (h - at < 4) return false;
    *out = BE32(b + at);
    at += 4;
    return true;
  };
  std::uint32_t l1 = 0, l2 = 0, l3 = 0, l4 = 0, w = 0, dataSize = 0;
  // The name may be empty, unlike the type name further down, where a length of 0 is rejected.
  if (!word(&l1) || l1 > h - at) return false;
  if (name != nullptr)
    name->assign(reinterpret_cast<const char*>(b + at), strnlen(reinterpret_cast<const char*>(b + at), l1));
  at += l1;
  if (h - at < PXD::EmbeddedAssetFormat::kGuidSize) return false;
  at += PXD::EmbeddedAssetFormat::kGuidSize;
  if (!word(&l2) || l2 > h - at || l2 == 0) return false;
  // The copy stops at the first zero byte or at the field's length, whichever comes first, so text
  // without a terminator does not run into the next field.
  type->assign(reinterpret_cast<const char*>(b + at), strnlen(reinterpret_cast<const char*>(b + at), l2));
  at += l2;
  if (!word(&l3) || l3 > h - at) return false;
  at += l3;
  if (!word(&l4) || l4 > h - at) return false;
  at += l4;
  // `w` is read only to step over its word and reach the data size.
  if (!word(&w) || !word(&dataSize)) return false;
  // The data starts at 4 + h even if the fields end earlier in the header. With n = 100 and h =
  // 60, at most 36 bytes of data fit.
  if (dataSize > n - 4 - h) return false;
  *data = p + 4 + h;
  *size = dataSize;
  // `data` and `size` are set only on success, but `type` and `name` may already have been changed
  // when false is returned.
  return true;
}

// Walks the chunks of one section and prints them. Simulation groups and embedded assets are
// opened up; other types, the compact asset form among them, get just their header line.
void DumpChunks(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t at = 0;
  while (at < size) {
    // A chunk header takes 12 bytes, of which the type and the length are used here. A shorter
    // rest is reported and ends the walk of this section.
    if (size - at < 12) {
      std::printf("    %u trailing bytes, too few for a chunk header\n", size - at);
      return;
    }
    const std::uint32_t type = LE32(data + at);
    const std::uint32_t length = LE32(data + at + 4);
    std::printf("    chunk 0x%X (%s), %u bytes\n", type, ChunkName(type), length);
    // Stepping over the header first makes `size - at` the room left for the payload, since the
    // length does not include the 12 header bytes. With 50 bytes left before the header, a length
    // of up to 38 is accepted.
    at += 12;
    if (length > size - at) {
      std::printf("    chunk claims %u bytes, only %u remain\n", length, size - at);
      return;
    }
    const std::uint8_t* payload = data + at;
    if (type == F::kSimGroupChunkType) DumpSimGroup(payload, length);
    if (type == F::kChunkEmbeddedAsset) {
      std::string typeName;
      const std::uint8_t* asset = nullptr;
      std::uint32_t assetSize = 0;
      // An asset header that does not fit spoils only its own chunk; the chunk's length is already
      // checked, so the walk can go on to the next one.
      if (!ParseAsset(payload, length, &typeName, &asset, &assetSize)) {
        std::printf("      asset header does not fit its chunk\n");
      } else {
        std::printf("      asset of type \"%s\", %u bytes\n", typeName.c_str(), assetSize);
        if (typeName == F::kTocResourceType) DumpToc(asset, assetSize);
      }
    }
    at += length;
  }
}

// Each section's data as the game holds it (decompressed), to fn; with
// `print` each section's line and its faults are printed. 1 when a section
// does not read.
template <typename Fn>
int Sections(const Bytes& file, const StreamHeader* hdr, bool print, Fn fn) {
  // Sections lie back to back in the file right after the header, so each one's place is the sum
  // of the read sizes before it. The sum is kept in 64 bits so that it cannot wrap.
  std::uint64_t position = F::kHeaderSize;
  int status = 0;
  for (std::uint32_t i = 0; i < hdr->nSections; ++i) {
    const StreamSection* s = hdr->GetSection(i);
    const bool stored = s->compressorID == F::kCompressorStored;
    if (print)
      std::printf("section %u: policy 0x%08X, %s, data %u, memory %u, read %u at memory offset %u, file offset %llu\n",
                  i, s->memPolicyID.get(), stored ? "stored" : "compressed", s->dataSize.get(), s->allocSize.get(),
                  s->readSize.get(), s->readOffset.get(), static_cast<unsigned long long>(position));
    if (position + s->readSize > file.size()) {
      // Fault lines are printed even when `print` is false, so `extract` shows the reason ahead of
      // its own message. This fault ends the loop, because the sections after it would start even
      // further on.
      std::printf("  the file ends inside the section\n");
      status = 1;
      break;
    }
    // Rebuilds the section's memory block: zero-filled at its full size, with the bytes from the
    // file placed at the read offset.
    Bytes memory(s->allocSize, 0);
    std::memcpy(memory.data() + s->readOffset, file.data() + position, s->readSize);
    // Moved on before decompression, so that a section that fails below can be skipped with
    // `continue` and the next one is still found at its right place.
    position += s->readSize;
    if (!stored) {
      if (s->compressorID != TULM::Compression::VornicCompressor::kID) {
        std::printf("  compressor 0x%08X is unknown\n", s->compressorID.get());
        status = 1;
        continue;
      }
      // Uses the running compressor instance if there is one, and otherwise a local one, so the
      // command works without the singleton having been set up.
      TULM::Compression::VornicCompressor* codec = TULM::Compression::VornicCompressor::GetSingletonPtr();
      TULM::Compression::VornicCompressor local;
      if (codec == nullptr) codec = &local;
      std::size_t got = 0;
      // The extra byte keeps the buffer non-empty for a section with a data size of 0.
      Bytes raw(s->dataSize + std::size_t{1});
      // Success needs both the return value 1 and exactly the announced number of bytes; a shorter
      // result counts as a fault.
      if (codec->DecompressData(memory.data() + s->readOffset, s->readSize, raw.data(), s->dataSize, &got) != 1 ||
          got != s->dataSize) {
        std::printf("  the data does not decompress to %u bytes\n", s->dataSize.get());
        status = 1;
        continue;
      }
      // The compressed bytes sit in the same block that receives the result, so decompression goes
      // to `raw` first and its output is then copied to the start of the block.
      std::memcpy(memory.data(), raw.data(), s->dataSize);
    }
    // The memory belongs to this pass of the loop, so a callback that wants to keep data must copy
    // it.
    fn(memory.data(), s->dataSize);
  }
  if (print && position < file.size())
    std::printf("%llu bytes after the last section\n", static_cast<unsigned long long>(file.size() - position));
  return status;
}

// The header of a stream file, checked; null with a message.
const StreamHeader* ReadHeader(const char* path, Bytes* file, Bytes* header, bool print) {
  if (!qmtool::ReadFile(kCmd, path, file)) return nullptr;
  if (file->size() < F::kHeaderSize) {
    qmtool::Fail(kCmd, "%s: %zu bytes are too few for the 2048-byte stream header", path, file->size());
    return nullptr;
  }
  // The fixup changes the header in place, so it gets a copy and the file's bytes stay as read.
  // The returned pointer points into `header`, which the caller must keep alive and leave
  // unresized.
  header->assign(file->begin(), file->begin() + F::kHeaderSize);
  // Printed from the raw bytes before the check, so that a rejected file still shows its magic,
  // version and counts.
  if (print) {
    std::printf("magic       0x%08X%s\n", BE32(header->data()), BE32(header->data()) == F::kStreamMagic ? " 'SToc'" : "");
    std::printf("version     %u\n", BE32(header->data() + 4));
    std::printf("sections    %u\n", (*header)[8]);
    std::printf("platform    %u\n", (*header)[9]);
  }
  char error[160] = "";
  if (FixupStreamHeader(header->data(), error, sizeof error) != StreamHeaderCheck::Ok) {
    qmtool::Fail(kCmd, "%s: header rejected: %s", path, error);
    return nullptr;
  }
  return reinterpret_cast<const StreamHeader*>(header->data());
}

int Dump(const char* path) {
  Bytes file, header;
  const StreamHeader* hdr = ReadHeader(path, &file, &header, true);
  if (hdr == nullptr) return 1;
  // The tree is optional: with a null top record the heading is left out as well.
  if (const StreamFile* top = hdr->pStreamFile.get()) {
    std::printf("stream record tree:\n");
    PrintTree(top, 0);
  }
  // The status of the sections becomes the exit code, so a dump that met an unreadable section
  // returns 1 even though the rest was printed.
  return Sections(file, hdr, true, [](const std::uint8_t* data, std::uint32_t size) { DumpChunks(data, size); });
}

// Writes the data of the embedded asset called `name` to `out`.
int Extract(const char* path, const char* name, const char* out) {
  Bytes file, header;
  const StreamHeader* hdr = ReadHeader(path, &file, &header, false);
  if (hdr == nullptr) return 1;
  Bytes found;
  bool have = false;
  const int status = Sections(file, hdr, false, [&](const std::uint8_t* data, std::uint32_t size) {
    // `have` stops the search at the first match, so later assets of the same name are ignored.
    // Here a rest of under 12 bytes ends the section without a message.
    for (std::uint32_t at = 0; !have && size - at >= 12;) {
      const std::uint32_t type = LE32(data + at), length = LE32(data + at + 4);
      at += 12;
      // Leaves only the current section; the search goes on with the next one.
      if (length > size - at) return;
      std::string typeName, assetName;
      const std::uint8_t* asset = nullptr;
      std::uint32_t assetSize = 0;
      if (type == F::kChunkEmbeddedAsset && ParseAsset(data + at, length, &typeName, &asset, &assetSize, &assetName) &&
          assetName == name) {
        // Copied because the section's memory is gone once the callback returns.
        found.assign(asset, asset + assetSize);
        have = true;
      }
      at += length;
    }
  });
  // Tested before `have`: an unreadable section fails the whole command even if the asset was
  // found in another one, and no output file is written.
  if (status != 0) return qmtool::Fail(kCmd, "%s: a section does not read", path);
  if (!have) return qmtool::Fail(kCmd, "%s: no asset \"%s\"", path, name);
  return qmtool::WriteFile(kCmd, out, found.data(), found.size()) ? 0 : 1;
}

int WriteSamples(const std::string& folder) {
  const Bytes packet = W::ChunkedPacketWriter("Entity").InstanceId({0x1234, 1, 2, 3}).Section("Base").Word(0, 1).Finish();
  W::SimGroupDesc group;
  group.guid = 0x51510001;
  group.packets = {packet, packet};
  group.sharedData = {1, 2, 3, 4};
  W::StreamTocDesc toc;
  toc.root = "world";
  toc.memPolicies = {0xA0, 0xA1};
  toc.records = {{0x1000, "maps\\level", 0, {1}, {2}, {{4096, 1}}},
                 {0x2000, "maps\\base", 0x01, {}, {}, {}},
                 {0x3000, "maps\\buddy", 0, {}, {}, {}}};

  W::StreamFileDesc minimal;
  W::StreamFileDesc sections;
  // One section stored and one compressed, so that reading this sample back goes through both ways
  // of loading a section.
  sections.sections.push_back(W::StoredSection(W::VersionChunk()));
  sections.sections.push_back(W::CompressedSection(W::SimGroupChunk(W::BuildSimGroup(group)), 0xA1));
  sections.embedded = {{0x10, "maps\\level", 0, {1, 2}, {}, {}}, {0x20, "base", 0, {}, {3}, {}},
                       {0x30, "shared", 0x04, {}, {}, {}}, {0x40, "extra", 0, {}, {}, {}}};
  W::StreamFileDesc tables;
  tables.sections.push_back(W::StoredSection(W::TocAssetChunk(W::BuildStreamTOC(toc))));
  // Carries the same version chunk as the first section above, but has its header version set
  // explicitly.
  W::StreamFileDesc badVersion;
  badVersion.version = 5;
  badVersion.sections.push_back(W::StoredSection(W::VersionChunk()));

  struct Sample {
    const char* name;
    Bytes bytes;
  };
  // The two ".img" entries are the bare table and group images, without the stream header, section
  // and chunk around them.
  const Sample samples[] = {
      {"minimal.str", W::WorldStreamWriter::Build(minimal)},
      {"sections.str", W::WorldStreamWriter::Build(sections)},
      {"toc.str", W::WorldStreamWriter::Build(tables)},
      {"bad_version.str", W::WorldStreamWriter::Build(badVersion)},
      {"toc.img", W::BuildStreamTOC(toc)},
      {"group.img", W::BuildSimGroup(group)},
  };
  for (const Sample& s : samples) {
    const std::string path = folder + "/" + s.name;
    // An empty result is how a failed build shows here, as these calls take no error string.
    // Samples earlier in the list have already been written by then.
    if (s.bytes.empty()) return qmtool::Fail(kCmd, "the writer made nothing for %s", s.name);
    if (!qmtool::WriteFile(kCmd, path.c_str(), s.bytes.data(), s.bytes.size())) return 1;
    std::printf("%s (%zu bytes)\n", path.c_str(), s.bytes.size());
  }
  return 0;
}

int Build(const char* description, const char* out) {
  W::StreamDescription desc;
  std::string error;
  // Reading the description and building the file are separate steps with separate errors: the
  // reader's message is printed as it is, while the writer's gets the description's path in front.
  if (!W::ReadStreamDescriptionFile(description, "", &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  Bytes file;
  if (!W::WorldStreamWriter::Build(desc.file, &file, &error)) return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  if (!qmtool::WriteFile(kCmd, out, file.data(), file.size())) return 1;
  std::printf("%s: %zu bytes, %zu sections, %u objects, %u assets, stream id 0x%08X\n", out, file.size(),
              desc.file.sections.size(), desc.objects, desc.assets, desc.id);
  return 0;
}

constexpr const char* kUsage = "usage: stream build DESCRIPTION OUT | dump FILE | extract FILE NAME OUT | samples FOLDER";

// A verb counts only together with its exact number of arguments, so a known verb with a wrong
// count falls through to the same usage line as an unknown one.
int Run(int argc, char** argv) {
  if (argc < 2) return qmtool::Fail(kCmd, "%s", kUsage);
  const std::string verb = argv[1];
  if (verb == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (verb == "dump" && argc == 3) return Dump(argv[2]);
  if (verb == "samples" && argc == 3) return WriteSamples(argv[2]);
  if (verb == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  return qmtool::Fail(kCmd, "%s", kUsage);
}

qmtool::Command streamCommand{kCmd, "build DESC OUT | dump FILE | extract FILE NAME OUT | samples DIR",
                              "build a world stream file from a description, or print one", &Run};

}  // namespace
